// The installed program starts on the offscreen platform and ends cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "app/ui/main_frame.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

// Two folders keep the runs apart: one holds the installed copy, the other its log, message box
// record and runtime data, so nothing reaches a real installation.
TEST(ProgramSmokeTest, InstalledProgramStartsAndEndsOnSigterm) {
    kvtest::TempFolder runtime, folder;
    kvtest::CopyInstallation(folder.Path());
    const std::string program = folder / "kolvanto";
    platform::Process p;
    platform::ProcessOptions o;
    o.argv = {program};
    o.workingFolder = folder.Path();
    o.logFile = runtime / "out.log";
    o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime.Path(), "KOLVANTO_TEST_MESSAGEBOX_LOG=" + (runtime / "boxes.log"),
                          "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() +
                              "/offscreen-1280x1024.json"};
    ASSERT_TRUE(p.Start(o));
    // Started: its main window is there.
    ASSERT_TRUE(kvtest::WaitForWindows("KOLVANTO MAIN", runtime.Path())) << kvtest::ReadFileBytes(runtime / "out.log");
    // This short wait has to run out, which shows that the program stays up after its window
    // appeared and did not end by itself.
    EXPECT_EQ(p.Wait(10), platform::Process::StillActive) << kvtest::ReadFileBytes(runtime / "out.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(p.Pid()), SIGTERM), 0);
    // SIGTERM by default kills a process, so an exit code of 0 needs the program to catch the
    // signal and leave in the normal way.
    EXPECT_EQ(p.Wait(30000), 0) << kvtest::ReadFileBytes(runtime / "out.log");
}

TEST(MainWindowTest, MainFrameIsTitledWithTheDisplayNameAndDestroysCleanly) {
    // The name is set before LoadFrame because the window title is expected to come from it.
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    auto* frame = new app::ui::CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(2));
    EXPECT_EQ(frame->GetWindowText(), "KOLVANTO");
    // LoadFrame has to set this pointer and DestroyWindow has to clear it again.
    EXPECT_NE(shell::pVData, nullptr);
    // The window goes and takes the frame with it (its records too).
    EXPECT_TRUE(frame->DestroyWindow());
    EXPECT_EQ(shell::pVData, nullptr);
}
