#pragma once
// A work root with an orders folder, short pauses and a fresh patient, for the order tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "context/patient_context.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace orderstest {

class OrdersTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        savedCurrent = platform::CurrentFolder();
        savedFolders = app::Folders;
        savedSite = app::Site;
        savedWorklist = app::WorklistSettings;
        savedMode = app::OperatingMode;
        savedSubMode = app::OperatingSubMode;
        app::SetRootFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        platform::SetProgramFolder(root.Path());
        platform::CreateFolders(root / "orders");
        platform::CreateFolders(root / "proto");
        std::strcpy(app::Folders.aufnPath, (root / "orders").c_str());
        app::Folders.rntaPath[0] = '\0';
        app::Site.practiceId[0] = '\0';
        app::OperatingMode = app::kModeNormal;
        app::OperatingSubMode = app::kSubModeNone;
        app::WorklistSettings = app::WorklistSettingsData{};
        patient::ResetPatientContext();
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        app::Folders = savedFolders;
        app::Site = savedSite;
        app::WorklistSettings = savedWorklist;
        app::OperatingMode = savedMode;
        app::OperatingSubMode = savedSubMode;
        platform::SetProgramFolder(savedProgram);
        platform::SetCurrentFolder(savedCurrent);
        app::SetRootFolder("");
        patient::ResetPatientContext();
    }
    std::string OrderFile() const { return root / "orders/auftrag.ini"; }
    std::string Protocol() const { return kvtest::ReadFileBytes(root / "proto/kolvanto.pro"); }

    kvtest::TempFolder root;
    std::string savedProgram, savedCurrent;
    app::FolderSettings savedFolders;
    app::SiteSettings savedSite;
    app::WorklistSettingsData savedWorklist;
    int savedMode = 0, savedSubMode = 0;
};

}  // namespace orderstest
