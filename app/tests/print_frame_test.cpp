// Printing from the real main frame on the 1280 x 1024 screen, in English and in German, as a
// new user meets it on a machine without a system printer: "Printsettings..." sets up the page
// that "Print..." then prints into the PDF file, and the fast print leaves the filter
// information panel in front of the main window. Set KV_SCREENSHOT_DIR for the printed page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/frame_images_fixture.h"
#include "app/ui/kolvan32_app.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/window_messages.h"
#include "print/ui/fast_print_window.h"
#include "print/ui/image_selection_dialog.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/tool_windows.h"
#include "view/ui/filter_panel.h"

namespace fs = std::filesystem;

namespace {

// The order the windows came to the front in, the last in front: without a window manager
// that keeps owned windows above their owner (a bare X server), that is what the user sees.
// Nothing here moves a window back, so every change of a window's place counts as a raise.
class FrontOrder : public QObject {
public:
    FrontOrder() { qApp->installEventFilter(this); }
    ~FrontOrder() override { qApp->removeEventFilter(this); }
    bool InFrontOf(const QWidget* a, const QWidget* b) const { return Place(a) > Place(b); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show && e->type() != QEvent::ZOrderChange) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow()) return false;
        std::erase(order_, w);
        order_.push_back(w);
        return false;
    }

private:
    int Place(const QWidget* w) const {
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i] == w) return static_cast<int>(i);
        return -1;  // shown before the recording: behind every window recorded
    }
    std::vector<const QWidget*> order_;
};

// The program's own application object, whose table holds "Printsettings...", under the frame.
class PrintFrameTest : public kvtest::BasicFrameImagesTest<app::ui::CKolvan32App>,
                       public ::testing::WithParamInterface<kvtest::FrameLanguage> {
protected:
    void SetUp() override {
        OpenFrame(&GetParam());
        doc_ = OpenGradient("cr.png", 240, 160);  // smaller than the page: no region to choose
        ASSERT_NE(doc_, nullptr);
        kvtest::RunEventsFor(50);
    }
    bool Enabled(platform::UINT id) {
        platform::CCmdTarget* route[] = {frame_, &app_};
        platform::CCmdUI ui(id);
        EXPECT_TRUE(platform::RouteUpdate(route, ui, false)) << id;
        return ui.IsEnabled();
    }
    static void Press(platform::ui::CWnd* dialog, int id) {
        dialog->SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), platform::BN_CLICKED), 0);
    }
    template <class Dialog>
    static Dialog* ShownDialog() {
        for (const platform::ipc::WindowInfo& w : platform::ipc::ListWindows())
            if (platform::ipc::IsOwnHandle(w.handle))
                if (auto* d = dynamic_cast<Dialog*>(platform::ui::CWnd::FromHandle(w.handle))) return d;
        return nullptr;
    }
    // "Page size:  842 x 595 pts (A4)" of the PDF's first page; 0 x 0 when unreadable.
    std::pair<double, double> PdfPageSize(const std::string& pdf) {
        platform::ProcessOptions run;
        run.argv = {"pdfinfo", pdf};
        run.logFile = root_ / "pdfinfo.txt";
        fs::remove(run.logFile);
        if (platform::RunProcess(run, 60000) != 0) return {0, 0};
        const std::string info = kvtest::ReadFileBytes(root_ / "pdfinfo.txt");
        const std::size_t at = info.find("Page size:");
        double w = 0, h = 0;
        if (at == std::string::npos || std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h) != 2) return {0, 0};
        return {w, h};
    }

    CKolvan32Doc* doc_ = nullptr;
};

// Without a system printer "Print..." prints into a PDF file; "Printsettings..." is offered
// with it, and a Landscape choice there gives the printed page its landscape shape.
TEST_P(PrintFrameTest, PrintSettingsSetUpThePageThePdfIsPrintedOn) {
    kvtest::ScopedEnv noPdf("KOLVANTO_TEST_PRINT_PDF", nullptr);
    EXPECT_TRUE(Enabled(shell::kPrintCommand));
    EXPECT_TRUE(Enabled(platform::ui::ID_FILE_PRINT_SETUP)) << "greyed although \"Print...\" prints into a PDF file";

    const std::string pdf = root_ / "printed.pdf";
    kvtest::ScopedEnv toPdf("KOLVANTO_TEST_PRINT_PDF", pdf.c_str());
    kvtest::ScopedEnv dpi("KOLVANTO_TEST_PRINT_DPI", "50");
    bool landscapeChosen = false;
    kvtest::WhenModal([&](QWidget* dialog) {
        auto* landscape = dialog->findChild<QRadioButton*>("landscape");
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!landscape || !buttons || !buttons->button(QDialogButtonBox::Ok)) {
            static_cast<QDialog*>(dialog)->reject();
            return ADD_FAILURE() << "no page setup in " << dialog->metaObject()->className();
        }
        landscape->click();
        landscapeChosen = landscape->isChecked();
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    frame_->SendMessage(platform::WM_COMMAND, platform::ui::ID_FILE_PRINT_SETUP, 0);
    kvtest::RunEventsFor(10);
    ASSERT_TRUE(landscapeChosen);

    boxes_.AnswerDialog("178", 1254);  // one image to the page, the landscape layout
    kvtest::WhenModal([&](QWidget*) {
        auto* select = ShownDialog<print::ui::CPSelect>();
        if (!select) return ADD_FAILURE() << "no image selection";
        EXPECT_GT(select->pageWidth, select->pageHeight) << "the program's print page stayed portrait";
        Press(select, print::ui::CPSelect::IDC_FIRST_THUMBNAIL);
        Press(select, platform::IDOK);
    });
    frame_->SendMessage(platform::WM_COMMAND, shell::kPrintCommand, 0);
    kvtest::RunEventsFor(20);
    for (const platform::RecordedBox& b : boxes_.Boxes()) EXPECT_TRUE(b.dialog) << b.text;
    const auto [w, h] = PdfPageSize(pdf);
    ASSERT_GT(w, 0) << "no PDF page (pdfinfo of poppler-utils is needed)";
    EXPECT_NEAR(w, 842, 1);
    EXPECT_NEAR(h, 595, 1);
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) {
        platform::ProcessOptions run;
        run.argv = {"pdftoppm", "-png", "-r", "40", "-singlefile", pdf,
                    std::string(dir) + "/printed-landscape-" + GetParam().name};
        EXPECT_EQ(platform::RunProcess(run, 60000), 0);
    }
}

// Ctrl+Shift+P brings the main window forward for the fast print, and again when the fast
// print ends; the filter information panel stays in front of it all the while.
TEST_P(PrintFrameTest, TheFilterInformationPanelStaysInFrontThroughTheFastPrint) {
    const std::string server = root_ / "server";
    fs::create_directories(server + "/spool");
    kvtest::WriteFileBytes(server + "/pserv.ini",
                           "[PRINT]\nGDX=2480\nGDY=3508\nGOX=40\nGOY=50\nDDX=2400\nDDY=3400\nDPX=300\nDPY=300\nCLR=0\nWBD=1\n");
    std::snprintf(shell::Folders.remotePrintPath, sizeof shell::Folders.remotePrintPath, "%s", server.c_str());
    doc_->record.FilterMarks[kFilterUnsharpMask] = 1;

    FrontOrder order;
    frame_->SendMessage(platform::WM_COMMAND, shell::kFilterPanelOpenCommand, 0);
    kvtest::RunEventsFor(20);
    ASSERT_TRUE(shell::ToolWindowShown("CShowFilter"));
    const QWidget* panel = view::ui::FilterPanel().GetWidget();
    const QWidget* main = frame_->GetWidget()->window();
    ASSERT_TRUE(order.InFrontOf(panel, main)) << "before the fast print";

    QTest::keyClick(Focus(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    kvtest::RunEventsFor(20);
    ASSERT_TRUE(shell::ToolWindowShown("CFastPrint")) << (boxes_.Boxes().empty() ? "" : boxes_.Boxes().back().text);
    const QWidget* fastPrint = print::ui::FastPrintWindow().GetWidget();
    EXPECT_TRUE(order.InFrontOf(panel, main)) << "with the fast print open";
    EXPECT_TRUE(order.InFrontOf(fastPrint, panel));

    Press(&print::ui::FastPrintWindow(), platform::IDOK);  // "Ready"
    kvtest::RunEventsFor(20);
    ASSERT_FALSE(shell::ToolWindowShown("CFastPrint"));
    ASSERT_TRUE(shell::ToolWindowShown("CShowFilter"));
    EXPECT_TRUE(order.InFrontOf(panel, main)) << "after the fast print";
}

INSTANTIATE_TEST_SUITE_P(Languages, PrintFrameTest, ::testing::ValuesIn(kvtest::kFrameLanguages),
                         kvtest::FrameLanguageName);

}  // namespace
