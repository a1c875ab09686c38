#pragma once
// What the tests of the CR stations share: a station whose "server" holds lock bytes, and a
// fixture that keeps the program-wide station state of the other tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace crtest {

// A station folder whose server holds the given lock bytes, as a server process would.
class HeldStation {
public:
    HeldStation(const std::string& folder, bool ready, bool scanning) {
        platform::CreateFolders(folder + "/roentin");
        fd_ = platform::OpenDescriptor(folder + "/zevo.lok", platform::OpenFlags::ReadWrite | platform::OpenFlags::Create);
        Hold(ready, scanning);
    }
    ~HeldStation() {
        ready_.Unlock();
        scanning_.Unlock();
        platform::CloseDescriptor(fd_);
    }
    void Hold(bool ready, bool scanning) {
        if (ready) {
            EXPECT_TRUE(ready_.TryLock(fd_, 0, 1));
        }
        if (scanning) {
            EXPECT_TRUE(scanning_.TryLock(fd_, 1, 1));
        }
    }

private:
    int fd_ = -1;
    platform::FileLock ready_, scanning_;
};

// Sub-mode 1 of a "DROENT" reader with an empty station table, in a root of its own.
class CrStationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedTable_ = shell::CrStationTable;
        savedSubMode_ = shell::OperatingSubMode;
        savedReader_ = shell::CrReader;
        savedDroent_ = shell::ReaderDROENT;
        shell::CrStationTable = {};
        shell::OperatingSubMode = shell::kSubModeCrStations;
        shell::CrReader = {};
        shell::ReaderDROENT = 1;
        shell::SetRootFolder(root_.Path());
    }
    void TearDown() override {
        shell::CrStationTable = savedTable_;
        shell::OperatingSubMode = savedSubMode_;
        shell::CrReader = savedReader_;
        shell::ReaderDROENT = savedDroent_;
        shell::SetRootFolder("");
    }
    // Station i's folder below the root, entered in the table.
    std::string Station(int i) {
        const std::string folder = root_ / ("station" + std::to_string(i + 1));
        platform::CreateFolders(folder);
        std::snprintf(shell::CrStationTable.folders[i], sizeof shell::CrStationTable.folders[i], "%s", folder.c_str());
        return folder;
    }

    kvtest::TempFolder root_;

private:
    shell::CrStationTableData savedTable_;
    int savedSubMode_ = 0;
    shell::CrReaderSettings savedReader_;
    int savedDroent_ = 0;
};

}  // namespace crtest
