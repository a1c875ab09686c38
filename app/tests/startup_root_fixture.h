#pragma once
// A fresh root folder that is program, root and current folder for one test, with the
// start-up state reset before and restored after, and pauses scaled down.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/startup_sequence.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace kvtest {

class StartupRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        shell::ClientSwitch = 0;
        savedProgramFolder = platform::ProgramFolder();
        savedCurrent = platform::CurrentFolder();
        platform::SetProgramFolder(root.Path());
        shell::SetRootFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        platform::SetProgramFolder(savedProgramFolder);
        platform::SetCurrentFolder(savedCurrent);
        shell::SetRootFolder("");
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::ClientSwitch = 0;
        platform::SetTimeScale(0);
        platform::SetTestFreeSpace(UINT64_MAX);
        platform::SetTestNow(0);
    }

    TempFolder root;
    std::string savedProgramFolder, savedCurrent;
};

}  // namespace kvtest
