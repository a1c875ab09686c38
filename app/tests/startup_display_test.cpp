// What the start-up shows: the progress window drawn with its status line before the message
// loop runs, the status bar's two panes, a menu taller than the screen, the About box's version,
// and the installed demo root reaching its main window with no box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ui/about_dialog.h"
#include "app/ui/main_frame.h"
#include "app/ui/startup.h"
#include "build_info.h"
#include "controls/menu_resource.h"
#include "controls/ui/gradient_menu.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dialog.h"
#include "shell/language.h"
#include "shell/shell_state.h"

namespace {

// The screen as the offscreen platform has drawn it (its windows' backing stores), cut to a
// window's frame; saved as PNG into $KV_TEST_SCREENSHOT_DIR when that is set.
QImage Drawn(QWidget* w, const char* name) {
    const QRect frame = w->frameGeometry();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage image = screen.copy(frame);
    if (const char* dir = std::getenv("KV_TEST_SCREENSHOT_DIR"))
        image.save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
    return image;
}

// Pixels much darker than the dialog's face: text.
int DarkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80) ++n;
    return n;
}

}  // namespace

// The start-up runs before the message loop; still the window shows, with each status text.
// Qt's own dialogs speak the workstation's language: German by default and for "DE", English
// texts for a language without a Qt catalogue; so do the buttons of a message box.
TEST(StartupDisplayTest, QtsOwnTextsFollowTheLanguage) {
    const std::string kept = shell::LanguageCode;
    const struct {
        const char* code;
        bool installed;
        const char *cancel, *yes, *no;
    } cases[] = {{"", true, "Abbrechen", "&Ja", "&Nein"}, {"DE", true, "Abbrechen", "&Ja", "&Nein"},
                 {"EN", false, "Cancel", "&Yes", "&No"},    {"XX", false, "Cancel", "&Yes", "&No"},
                 {"de", true, "Abbrechen", "&Ja", "&Nein"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", c.code);
        EXPECT_EQ(app::ui::InstallQtTranslations(), c.installed);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), c.cancel);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), c.yes);
        EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), c.no);
    }
    std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", "EN");
    app::ui::InstallQtTranslations();
    std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", kept.c_str());
}

TEST(StartupDisplayTest, ProgressWindowIsDrawnWithEachStatusText) {
    app::ui::CreateProgressWindow();
    platform::ui::CDialog* progress = app::ui::ProgressWindow();
    ASSERT_NE(progress, nullptr);
    QWidget* w = progress->GetWidget();
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(progress->GetDlgItemText(app::ui::kProgressStatusControl), "init");
    const QImage first = Drawn(w, "progress-init");
    EXPECT_GT(DarkPixels(first), 50);

    app::ui::SetProgressStatus("create dir's ...");
    EXPECT_EQ(progress->GetDlgItemText(app::ui::kProgressStatusControl), "create dir's ...");
    const QImage second = Drawn(w, "progress-status");
    EXPECT_NE(first, second);
    app::ui::DestroyProgressWindow();
    EXPECT_EQ(app::ui::ProgressWindow(), nullptr);
}

TEST(StartupDisplayTest, StatusBarHasATextPaneAndADisabledSecondPane) {
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    auto* frame = new app::ui::CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(2));
    frame->ShowWindow(platform::SW_SHOWMAXIMIZED);
    controls::ui::CMyStatusbar& bar = frame->StatusBar();
    ASSERT_EQ(bar.GetCount(), 2);
    using Bar = controls::ui::CMyStatusbar;
    EXPECT_TRUE(bar.GetPane(0).style & Bar::SBPS_STRETCH);
    EXPECT_TRUE(bar.GetPane(1).style & Bar::SBPS_DISABLED);
    EXPECT_TRUE(bar.GetPane(1).style & Bar::SBPS_NOBORDERS);
    const platform::CRect text = bar.GetItemRect(0), second = bar.GetItemRect(1);
    platform::CRect client;
    bar.GetClientRect(&client);
    EXPECT_GT(second.Width(), 0);
    EXPECT_LE(text.right, second.left);
    EXPECT_GT(text.Width(), client.Width() / 2);  // the text pane takes the rest
    EXPECT_LE(second.right, client.right);
    EXPECT_EQ(bar.StatusText(), "Ready...");
    if (QWidget* w = frame->GetWidget()) Drawn(w, "main-frame");
    EXPECT_TRUE(frame->DestroyWindow());
}

// The "File" menu is taller than a low screen: it breaks into columns that fit, every item keeps
// its place, and on a tall screen it is one column.
TEST(StartupDisplayTest, MenuTallerThanTheScreenBreaksIntoColumns) {
    controls::ui::CGradientMenu menu(0, 0, 16);
    ASSERT_TRUE(menu.LoadMenu(30));
    const int items = static_cast<int>(menu.Items().size());
    ASSERT_GT(items, 20);

    menu.LayoutItems(100000);
    const int oneColumn = menu.MenuWidth();
    for (int i = 1; i < items; ++i) EXPECT_EQ(menu.ItemRect(i).left(), menu.ItemRect(0).left());

    const int screenHeight = 300;
    menu.LayoutItems(screenHeight);
    EXPECT_LE(menu.MenuHeight(), screenHeight);
    EXPECT_GE(menu.MenuWidth(), 2 * (oneColumn - 6));
    int columns = 1;
    for (int i = 1; i < items; ++i) {
        const QRect r = menu.ItemRect(i), before = menu.ItemRect(i - 1);
        EXPECT_LE(r.bottom(), screenHeight);
        if (r.left() != before.left()) {
            ++columns;
            EXPECT_GT(r.left(), before.left());
            EXPECT_LT(r.top(), before.top());
        } else {
            EXPECT_EQ(r.top(), before.top() + before.height());
        }
    }
    EXPECT_GE(columns, 2);
}

TEST(StartupDisplayTest, AboutBoxShowsNameLanguageAndVersion) {
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    app::ui::CAboutDlg about;
    ASSERT_TRUE(about.Create(app::ui::CAboutDlg::IDD));
    EXPECT_EQ(about.GetDlgItemText(app::ui::CAboutDlg::IDC_VERSION_LINE), std::string("Version ") + KV_VERSION_STRING);
    EXPECT_EQ(about.GetWindowText(), "Info on KOLVANTO");
    about.DestroyWindow();
}

// A newcomer's first start: a fresh copy of the installed demo root, started by the demo script
// on the offscreen platform with nothing answering boxes, reaches its main window, shows no box
// (each would be echoed to standard error) and keeps its files inside the root.
TEST(DemoRootTest, FreshDemoRootReachesTheMainWindowWithNoBox) {
    namespace fs = std::filesystem;
    kvtest::TempFolder work;
    const fs::path root = fs::path(work.Path()) / "demo-root";
    kvtest::CopyInstallation(root);
    const std::string runtime = work / "runtime";
    fs::create_directories(runtime);

    platform::Process p;
    platform::ProcessOptions o;
    o.argv = {"bash", kvtest::ScriptsFolder() + "/run-demo.sh", root.string()};
    o.workingFolder = work.Path();
    o.logFile = work / "out.log";
    o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime, "DISPLAY=", "WAYLAND_DISPLAY=",
                          "KOLVANTO_DRIVES=", "KOLVANTO_WINDIR="};
    ASSERT_TRUE(p.Start(o));
    const bool started = kvtest::WaitForWindows("KOLVANTO MAIN", runtime, 1, 60000);
    const std::string out = kvtest::ReadFileBytes(work / "out.log");
    EXPECT_TRUE(started) << out;
    EXPECT_EQ(out.find("KOLVANTO message box"), std::string::npos) << out;
    EXPECT_EQ(p.Wait(10), platform::Process::StillActive) << out;
    if (p.Wait(10) == platform::Process::StillActive) {
        ::kill(static_cast<pid_t>(p.Pid()), SIGTERM);
        EXPECT_EQ(p.Wait(30000), 0) << kvtest::ReadFileBytes(work / "out.log");
    }
    // The drive and Windows folders of the run lay inside the root.
    EXPECT_TRUE(fs::is_directory(root / "drives"));
    EXPECT_TRUE(fs::is_directory(root / "windows"));
    EXPECT_TRUE(fs::is_directory(root / "proto"));
}
