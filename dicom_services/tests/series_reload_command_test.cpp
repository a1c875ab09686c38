// The image view's "Load DICOM image series" in the running main frame: offered for a single
// DICOM image, which it replaces by its series, and not for a window that is itself a series.
#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRect>

#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/kolvan32_doc.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/ui/kolvan32_view.h"

namespace {

namespace fs = std::filesystem;

// In the workstation's language: English, or German by "ini/aqs.ini".
class SeriesReloadCommandTest : public dicomtest::DicomTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        fs::create_directories(Path("ini"));
        fs::copy(kvtest::InstallFolder() + "/lang", Path("lang"), fs::copy_options::recursive);
        if (std::string(GetParam()) == "de") kvtest::WriteFileBytes(Path("ini/aqs.ini"), "[Allgemein]\nsprachversion=DE\n");
        fs::create_directories(Path("ct"));
        fs::create_directories(Path("proto"));
        fs::create_directories(Path("tomoin"));
        for (int i = 0; i < 3; ++i) {
            files_.push_back(Path("ct/slice" + std::to_string(i) + ".dcm"));
            ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, files_.back(),
                                              [i](DcmDataset* ds) {
                                                  ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.1143.77");
                                                  ds->putAndInsertString(DCM_SeriesNumber, "1");
                                                  ds->putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
                                              }));
        }
        kvtest::StartMainFrameState(root.Path());
        platform::SetCurrentFolder(root.Path());
        shell::SetUpLanguage();
        kvtest::AddImageTemplate(app_);
        frame_ = kvtest::OpenMainFrame(app_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        shell::ProgramClosing = 1;
        if (frame_) kvtest::CloseMainFrame(app_, frame_);
        kvtest::EndMainFrameState();
        shell::ResetLanguage();
        shell::OpenMode = shell::kOpenModeByFileKind;
        DicomTest::TearDown();
    }
    bool Enabled(unsigned id) {
        platform::CCmdUI ui(id);
        frame_->UpdateCommandUI(ui);
        return ui.IsEnabled();
    }
    // Open documents that are single images. Judged by what the documents hold, not by an
    // address: the series may take the memory of the single image it replaced.
    int SingleImagesOpen() const {
        int n = 0;
        for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
            if (const CKolvan32Doc* d = shell::OpenDocumentTable.docs[i]; d && !d->record.seriesDocument) ++n;
        return n;
    }

    platform::ui::CMDIChildWnd* FrameOf(CKolvan32Doc* doc) {
        view::ui::CKolvan32View* v = doc ? view::ui::FirstImageView(doc) : nullptr;
        return v ? v->GetParentFrame() : nullptr;
    }
    // The window lies inside the image area and no window in front of it covers any of it.
    bool OnScreen(CKolvan32Doc* doc) {
        platform::ui::CMDIChildWnd* frame = FrameOf(doc);
        if (!frame || !frame->GetWidget()->isVisible()) return false;
        const QRect g = frame->GetWidget()->geometry();
        if (!frame_->MdiArea()->viewport()->rect().contains(g)) return false;
        const QList<QMdiSubWindow*> order = frame_->MdiArea()->subWindowList(QMdiArea::StackingOrder);
        const qsizetype at = order.indexOf(static_cast<QMdiSubWindow*>(frame->GetWidget()));
        if (at < 0) return false;
        for (qsizetype i = at + 1; i < order.size(); ++i)
            if (order[i]->isVisible() && order[i]->geometry().intersects(g)) return false;
        return true;
    }
    CKolvan32Doc* SeriesDocument() {
        for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
            if (CKolvan32Doc* d = shell::OpenDocumentTable.docs[i]; d && d->record.seriesDocument) return d;
        return nullptr;
    }
    int IndexOf(const CKolvan32Doc* doc) {
        for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
            if (shell::OpenDocumentTable.docs[i] == doc) return i;
        return -1;
    }

    std::vector<std::string> files_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
};

TEST_P(SeriesReloadCommandTest, OfferedForASingleImageNotForASeries) {
    // A single image of the series: the command replaces it by the series it belongs to.
    auto* single = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(files_[1].c_str()));
    ASSERT_NE(single, nullptr);
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(Enabled(shell::kReloadDicomSeriesCommand));
    frame_->SendMessage(platform::WM_COMMAND, shell::kReloadDicomSeriesCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(SingleImagesOpen(), 0);
    ASSERT_EQ(shell::OpenDocumentTable.count, 1);
    CKolvan32Doc* series = SeriesDocument();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(series->record.pageCount, 3);
    // The series' own window: nothing to load, so nothing offered, and a command that comes all
    // the same (its key) leaves the window as it is.
    frame_->MDIActivate(view::ui::FirstImageView(series)->GetParentFrame());
    kvtest::RunEventsFor(20);
    const int open = shell::OpenDocumentTable.count;
    EXPECT_FALSE(Enabled(shell::kReloadDicomSeriesCommand));
    frame_->SendMessage(platform::WM_COMMAND, shell::kReloadDicomSeriesCommand, 0);
    kvtest::RunEventsFor(20);
    EXPECT_EQ(SeriesDocument(), series);
    EXPECT_EQ(shell::OpenDocumentTable.count, open);
}

// In a fixed 2x2 arrangement whose cells four other patients fill, the series the command loads
// is the active window and is in front, and so is any window chosen in the Window menu.
TEST_P(SeriesReloadCommandTest, TheLoadedSeriesIsShownInAFullFixedArrangement) {
    const shell::FixedArrangementSettings saved = shell::FixedArrangement;
    shell::FixedArrangement.active = 1;
    shell::FixedArrangement.rows = shell::FixedArrangement.columns = 2;
    fs::create_directories(Path("others"));
    std::vector<CKolvan32Doc*> others;
    for (int i = 0; i < 4; ++i) {
        const std::string path = Path("others/p" + std::to_string(i) + ".dcm");
        ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, path, [i](DcmDataset* ds) {
            ds->putAndInsertString(DCM_PatientName, ("Other^Patient" + std::to_string(i)).c_str());
            ds->putAndInsertString(DCM_PatientID, ("OTHER" + std::to_string(i)).c_str());
        }));
        others.push_back(dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(path.c_str())));
        ASSERT_NE(others.back(), nullptr);
    }
    ASSERT_NE(app_.OpenDocumentFile(files_[1].c_str()), nullptr);
    kvtest::RunEventsFor(20);
    frame_->SendMessage(platform::WM_COMMAND, shell::kReloadDicomSeriesCommand, 0);
    kvtest::RunEventsFor(20);
    CKolvan32Doc* series = SeriesDocument();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(frame_->MDIGetActive(), FrameOf(series));
    EXPECT_EQ(shell::OpenDocumentTable.current, IndexOf(series));
    EXPECT_TRUE(OnScreen(series));
    // Chosen in the Window menu: another patient, then the series again.
    for (CKolvan32Doc* chosen : {series, others[0], series, others[3], series}) {
        frame_->SendMessage(platform::WM_COMMAND, shell::kFirstWindowListId + static_cast<unsigned>(IndexOf(chosen)), 0);
        kvtest::RunEventsFor(20);
        EXPECT_EQ(frame_->MDIGetActive(), FrameOf(chosen)) << chosen->record.fileName;
        EXPECT_TRUE(OnScreen(chosen)) << chosen->record.fileName;
    }
    shell::FixedArrangement = saved;
}

INSTANTIATE_TEST_SUITE_P(Languages, SeriesReloadCommandTest, ::testing::Values("en", "de"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
