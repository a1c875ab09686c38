// The application object with its About box, the splash window and the image windows' frame.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/about_dialog.h"
#include "app/ui/child_frame.h"
#include "app/ui/kolvan32_app.h"
#include "app/ui/shell_pictures.h"
#include "app/ui/splash_window.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/frames.h"
#include "shell/language.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;
using platform::CRect;

namespace {

using kvtest::RunEventsFor;

// A root folder of its own, with the installed catalogues.
class ShellWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The working folder belongs to the whole process, so it is kept before the test moves
        // into its own folder, and TearDown puts it back.
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ / "ini");
        fs::create_directories(root_ / "proto");
        fs::copy(kvtest::InstallFolder() + "/lang", root_ / "lang", fs::copy_options::recursive);
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        platform::SetTimeScale(1000);
        shell::ResetLanguage();
        // The expected captions and product lines below contain this name, so they have to change
        // together with it.
        std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "KOLVANTO");
    }
    // Undoes the process-wide settings of SetUp. The old working folder is back before the member
    // root_ is destroyed, as members outlive TearDown.
    void TearDown() override {
        shell::ResetLanguage();
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
        platform::SetCurrentFolder(saved_);
    }
    // Sets the language a case runs in. A null aqs leaves the root without an aqs.ini, and a text
    // becomes its whole content. The old file goes first so that a null case after another one
    // does not inherit its setting; SetUpLanguage comes last because it must find the new state of
    // the folder.
    void Language(const char* aqs) {
        fs::remove(root_ / "ini/aqs.ini");
        if (aqs) kvtest::WriteFileBytes(root_ / "ini/aqs.ini", aqs);
        shell::SetUpLanguage();
    }

    kvtest::TempFolder root_;
    std::string saved_;
};

// Keeps what the About box showed when it opened.
class ShownAbout : public app::ui::CAboutDlg {
public:
    // Copied while the box is open, so that a test can look at them after DoModal has returned.
    std::string caption, product;
    std::vector<std::string> labels;
    // Starts as true so that the test's EXPECT_FALSE can hold only if OnInitDialog really ran and
    // returned false.
    bool focus = true;

protected:
    // The base class runs first, so the texts read afterwards are the ones it leaves in the box.
    // Its result is passed on unchanged.
    bool OnInitDialog() override {
        focus = CAboutDlg::OnInitDialog();
        caption = GetWindowText();
        product = GetDlgItemText(IDC_PRODUCT_LINE);
        // Qt holds the label texts as Unicode, while the expected strings are CP1252 bytes (\xFC
        // for the u with two dots), hence the conversion before they are compared.
        for (QLabel* l : GetWidget()->findChildren<QLabel*>())
            labels.push_back(platform::Utf8ToCp1252(l->text().toStdString()));
        return focus;
    }
};

TEST_F(ShellWindowsTest, TheAboutBoxSpeaksTheWorkstationsLanguage) {
    // Only the German row changes the caption and the template's texts. The code in brackets
    // follows its own rule: no file gives [en], DE gives [E], PL gives [L] and an empty value
    // gives [DE], the last two with English texts.
    struct Case {
        const char* what;
        const char* aqs;
        // In CP1252 bytes. The German literal is split after \xFC because a hex escape takes every
        // hex digit that follows, and the "b" and "e" of "ber" are such digits.
        const char* caption;
        const char* product;
        const char* line;  // one of the template's texts
    } cases[] = {
        {"English resources", nullptr, "Info on KOLVANTO", "KOLVANTO [en]", "Medical imaging workstation"},
        {"German", "[Allgemein]\nsprachversion=DE\n", "Info \xFC" "ber KOLVANTO", "KOLVANTO [E]",
         "Arbeitsplatz f\xFCr medizinische Bilder"},
        {"Polish without a catalogue", "[Allgemein]\nsprachversion=PL\n", "Info on KOLVANTO", "KOLVANTO [L]",
         "Medical imaging workstation"},
        {"no language code", "[Allgemein]\nsprachversion=\n", "Info on KOLVANTO", "KOLVANTO [DE]",
         "Medical imaging workstation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to come before the box is made, so that it opens in the language of this case.
        Language(c.aqs);
        platform::MessageBoxRecorder recorder;
        // Answers the box with OK as soon as it is asked for, so DoModal returns without a user.
        recorder.AnswerDialog("100", platform::IDOK);
        ShownAbout about;
        EXPECT_EQ(about.DoModal(), platform::IDOK);
        EXPECT_EQ(about.caption, c.caption);
        EXPECT_EQ(about.product, c.product);
        // Searched among all labels, so the test does not depend on their order in the template.
        EXPECT_NE(std::find(about.labels.begin(), about.labels.end(), c.line), about.labels.end());
        EXPECT_FALSE(about.focus);
    }
}

TEST_F(ShellWindowsTest, TheApplicationRunsTheAboutBoxOnItsCommand) {
    Language(nullptr);
    app::ui::CKolvan32App application;
    EXPECT_EQ(application.m_pszAppName, "KOLVANTO");
    platform::MessageBoxRecorder recorder;
    recorder.AnswerDialog("100", platform::IDOK);
    // The application is the only target on the route, so a handled command can only have been
    // handled by it.
    platform::CCmdTarget* route[] = {&application};
    EXPECT_TRUE(platform::RouteCommand(route, platform::ui::ID_APP_ABOUT));
    // An ASSERT, since the next lines index the first box.
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_TRUE(recorder.Boxes()[0].dialog);
    EXPECT_EQ(recorder.Boxes()[0].text, "100");
    // "Parallel" belongs to the application; commands of modules that do not exist yet are
    // not on its table.
    EXPECT_TRUE(application.HasCommandHandler(32939));
    EXPECT_FALSE(application.HasCommandHandler(32909));
    EXPECT_TRUE(application.HasCommandHandler(platform::ui::ID_FILE_NEW));
}

// "Printsettings..." runs the print setup, offered as "Print..." can always print into a PDF file.
TEST_F(ShellWindowsTest, PrintSettingsRunThePrintSetupWhileThereIsAPrinter) {
    app::ui::CKolvan32App application;
    platform::CCmdTarget* route[] = {&application};
    // Makes a fresh CCmdUI for each question, so the second answer cannot be left over from the
    // first. The inner check also demands that the application has an update handler for the
    // command.
    const auto enabled = [&] {
        platform::CCmdUI ui(platform::ui::ID_FILE_PRINT_SETUP);
        EXPECT_TRUE(platform::RouteUpdate(route, ui, false));
        return ui.IsEnabled();
    };
    {
        // The variable and the recorder last until the end of this block, so the second half
        // starts without either.
        kvtest::ScopedEnv pdf("KOLVANTO_TEST_PRINT_PDF", "printed.pdf");  // the unattended printer
        EXPECT_TRUE(enabled());
        platform::MessageBoxRecorder recorder;
        recorder.AnswerDialog("PRINTSETUP", platform::IDOK);
        EXPECT_TRUE(platform::RouteCommand(route, platform::ui::ID_FILE_PRINT_SETUP));
        ASSERT_EQ(recorder.Boxes().size(), 1u);
        EXPECT_TRUE(recorder.Boxes()[0].dialog);
        EXPECT_EQ(recorder.Boxes()[0].text, "PRINTSETUP");
    }
    // Without a system printer the print dialog still prints into a PDF file.
    kvtest::ScopedEnv noPdf("KOLVANTO_TEST_PRINT_PDF", nullptr);
    EXPECT_TRUE(enabled());
}

TEST_F(ShellWindowsTest, TheAboutBoxReadsWell) {
    const char* shot = std::getenv("KV_SCREENSHOT_DIR");
    // The test is there for its pictures, so it is skipped unless a folder for them is given.
    if (!shot) GTEST_SKIP() << "set KV_SCREENSHOT_DIR for pictures of the About box";
    // The cast gives both elements of the list the same type; a bare nullptr beside a string
    // literal would leave the loop no common type to deduce.
    for (const char* aqs : {static_cast<const char*>(nullptr), "[Allgemein]\nsprachversion=DE\n"}) {
        Language(aqs);
        app::ui::CAboutDlg about;
        // Create instead of DoModal: the call returns with the box open, and the test can take its
        // picture.
        ASSERT_TRUE(about.Create(app::ui::CAboutDlg::IDD));
        RunEventsFor(30);
        about.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + (aqs ? "/about_de.png" : "/about_en.png"));
        about.DestroyWindow();
    }
}

// ---- the splash window ----

class SplashTest : public ShellWindowsTest {
protected:
    void SetUp() override {
        ShellWindowsTest::SetUp();
        // A fixed screen makes the centred positions independent of the machine. The odd height
        // also shows how halves are rounded.
        platform::SetTestMetric(platform::SM_CXFULLSCREEN, 1280);
        platform::SetTestMetric(platform::SM_CYFULLSCREEN, 1001);
    }
    void TearDown() override {
        // These values are shared by the whole process and would otherwise reach later tests.
        platform::SetTestMetric(platform::SM_CXFULLSCREEN, -1);
        platform::SetTestMetric(platform::SM_CYFULLSCREEN, -1);
        ShellWindowsTest::TearDown();
    }
    // A 24-bit "werbung.bmp" of one colour.
    void Picture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // BMP rows are padded to a multiple of 4 bytes. A width of 100 needs 300 bytes and no
        // padding; a width of 101 would need 303 and get (2424 + 31) / 32 * 4 = 304.
        const int stride = (24 * width + 31) / 32 * 4;
        std::string bits;
        for (int y = 0; y < height; ++y) {
            std::string row;
            // BMP stores a pixel as blue, green, red.
            for (int x = 0; x < width; ++x) row += {char(b), char(g), char(r)};
            row.resize(static_cast<std::size_t>(stride), '\0');
            bits += row;
        }
        std::string file = "BM";
        // BMP numbers are little-endian, so the lowest byte is written first: 54 becomes 36 00 00
        // 00 in hex.
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) file.push_back(char(v >> (8 * i)));
        };
        auto u16 = [&](unsigned v) {
            file.push_back(char(v));
            file.push_back(char(v >> 8));
        };
        // The pixels follow 14 bytes of file header and 40 of info header. For 100 x 50 pixels the
        // file has 54 + 15000 = 15054 bytes.
        u32(static_cast<std::uint32_t>(54 + bits.size()));
        u32(0);
        u32(54);
        u32(40);
        u32(static_cast<std::uint32_t>(width));
        // A positive height means that the rows are stored from the bottom up, which makes no
        // difference in a picture of one colour.
        u32(static_cast<std::uint32_t>(height));
        u16(1);
        u16(24);
        // Compression (0 is uncompressed), image size (may be 0 then), two resolutions and two
        // colour counts.
        for (int i = 0; i < 6; ++i) u32(0);
        kvtest::WriteFileBytes(root_ / "werbung.bmp", file + bits);
    }
};

TEST_F(SplashTest, ThePictureOfTheRootFolderIsCentredAtItsOwnSize) {
    struct Case {
        const char* what;
        int width, height;
        // Half of what the picture leaves free, cut towards zero: (1001 - 50) / 2 gives 475, and
        // (1001 - 1100) / 2 gives -49, not -50. Right and bottom add the full picture size, as in
        // -60 + 1400 = 1340.
        CRect expected;
    } cases[] = {
        {"small", 100, 50, {590, 475, 690, 525}},
        // Larger than the screen: the centring is not clipped.
        {"larger than the screen", 1400, 1100, {-60, -49, 1340, 1051}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the window is created, and over the picture of the previous case.
        Picture(c.width, c.height, 200, 30, 60);
        app::ui::CAuPWerb splash;
        ASSERT_TRUE(splash.Create(app::ui::CAuPWerb::IDD));
        CRect r;
        splash.GetWindowRect(&r);
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(splash.GetExStyle() & platform::WS_EX_TOPMOST);
        ASSERT_TRUE(splash.Picture());
        EXPECT_EQ(splash.Picture()->size(), QSize(c.width, c.height));
        // Drawn when it was made.
        const QImage* shown = splash.BackBuffer();
        ASSERT_TRUE(shown);
        // No events have run since Create, so the pixel must have been drawn during it. The three
        // channels differ, so a swapped byte order would show.
        EXPECT_EQ(shown->pixel(5, 5), qRgb(200, 30, 60));
        splash.DestroyWindow();
        // Destroying the window also gives up its picture, though the object itself still exists.
        EXPECT_FALSE(splash.Picture());
    }
}

TEST_F(SplashTest, WithoutAPictureTheProgramsOwnShows) {
    app::ui::CAuPWerb splash;
    ASSERT_TRUE(splash.Create(app::ui::CAuPWerb::IDD));
    CRect r;
    splash.GetWindowRect(&r);
    // 640 x 480 centred on the test screen: (1280 - 640) / 2 = 320 and (1001 - 480) / 2 cut to
    // 260.
    EXPECT_EQ(r, CRect(320, 260, 960, 740));
    ASSERT_TRUE(splash.Picture());
    EXPECT_EQ(*splash.Picture(), app::ui::ShellPicture(210));
    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
        splash.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/splash.png");
    splash.DestroyWindow();
}

TEST_F(SplashTest, ItEndsByItsTimerAndTheMainWindowComesForward) {
    platform::ui::CWinApp application;
    auto* main = new platform::ui::CMDIFrameWnd;
    ASSERT_TRUE(main->LoadFrame(2));
    application.m_pMainWnd = main;

    // A display time of 0: made and ended at once.
    ASSERT_TRUE(app::ui::StartSplash(0));
    EXPECT_EQ(app::ui::CurrentSplash(), nullptr);

    ASSERT_TRUE(app::ui::StartSplash(40));
    app::ui::CAuPWerb* splash = app::ui::CurrentSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->IsWindowVisible());
    // Taken while the splash is alive. The pointer must not be used once the timer has ended it,
    // but the handle can still be looked up.
    const platform::WindowHandle handle = splash->GetSafeHwnd();
    // Stops as soon as the splash has gone. The limit of 200 rounds keeps a splash that does not
    // end from hanging the test.
    for (int i = 0; i < 200 && app::ui::CurrentSplash(); ++i) RunEventsFor(10);
    EXPECT_EQ(app::ui::CurrentSplash(), nullptr);
    EXPECT_EQ(platform::ui::CWnd::FromHandle(handle), nullptr);
    main->DestroyWindow();
    // Lets events left over from the destruction run while the application object still exists.
    RunEventsFor(10);
}

// ---- the image windows' frame ----

TEST(ChildFrameTest, TheFrameSitsInTheMainWindowsClientArea) {
    platform::ui::CWinApp application;
    auto* main = new platform::ui::CMDIFrameWnd;
    ASSERT_TRUE(main->LoadFrame(2));
    application.m_pMainWnd = main;
    auto* child = new app::ui::CChildFrame;
    ASSERT_TRUE(child->LoadFrame(main));
    // An ASSERT, since the next line takes the first child.
    ASSERT_EQ(main->GetMDIChildren().size(), 1u);
    EXPECT_EQ(main->GetMDIChildren()[0], child);
    EXPECT_EQ(child->GetMDIFrame(), main);
    // The About command is the application's, so the frame must not claim it.
    EXPECT_FALSE(child->HasCommandHandler(platform::ui::ID_APP_ABOUT));
    main->DestroyWindow();
    RunEventsFor(10);
}

}  // namespace
