// The installed program starts on the offscreen platform and ends cleanly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "app/ui/main_window.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

TEST(ProgramSmokeTest, InstalledProgramStartsAndEndsOnSigterm) {
    const std::string program = kvtest::InstallFolder() + "/kolvanto";
    kvtest::TempFolder runtime;
    platform::Process p;
    platform::ProcessOptions o;
    o.argv = {program};
    o.workingFolder = kvtest::InstallFolder();
    o.logFile = runtime / "out.log";
    o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime.Path(),
                          "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() +
                              "/offscreen-1280x1024.json"};
    ASSERT_TRUE(p.Start(o));
    // Still running after start-up: it did not fail early.
    EXPECT_EQ(p.Wait(1500), platform::Process::StillActive) << kvtest::ReadFileBytes(runtime / "out.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(p.Pid()), SIGTERM), 0);
    EXPECT_EQ(p.Wait(30000), 0) << kvtest::ReadFileBytes(runtime / "out.log");
}

TEST(MainWindowTest, TitledKolvantoAndClosingEndsTheLoop) {
    auto window = app::ui::CreateMainWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("KOLVANTO"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy spy(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });  // bound
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(spy.count(), 1);
}
