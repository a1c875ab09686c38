/*
 * Gives the order tests a station of their own: one function serves worklist orders and a gtest
 * fixture points the shell's global settings at a temporary folder. SetUp copies those globals
 * before changing them and TearDown puts the copies back, because they outlive the test. A derived
 * fixture therefore calls the base SetUp first and the base TearDown last.
 */
#pragma once
// A work root with an orders folder, short pauses and a fresh patient, for the order tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "context/patient_context.h"
#include "orders/worklist_dataset.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace orderstest {

// An order for Eva <surname>, born 05.03.1948, "Thorax pa" on 14.12.2026, written into the
// worklist service's folder by the data-set writer after the template in "rislist.txt".
inline void ServeWorklistOrder(const char* surname, const char* accession) {
    // The accession doubles as patient code and study number, so orders served with different
    // accessions also differ in their patient code.
    orders::RisHandOver v;
    v.firstName = "Eva";
    v.surname = surname;
    v.patientCode = accession;
    v.birthYear = "1948";
    v.birthMonth = "03";
    v.birthDay = "05";
    v.sex = "W";
    v.examText = "Thorax pa";
    v.accession = v.study = accession;
    v.date = "20261214";
    v.time = "080000";
    // The writer returns 1, or 2 when the template has an accession line, and -1 on failure, so
    // both successes pass. A failed assertion leaves only this function; the calling test runs on.
    ASSERT_GT(orders::WriteWorklistDataset(v), 0);
}

class OrdersTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        savedCurrent = platform::CurrentFolder();
        savedFolders = shell::Folders;
        savedSite = shell::Site;
        savedWorklist = shell::WorklistSettings;
        savedMode = shell::OperatingMode;
        savedSubMode = shell::OperatingSubMode;
        shell::SetRootFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        platform::SetProgramFolder(root.Path());
        platform::CreateFolders(root / "orders");
        platform::CreateFolders(root / "proto");
        // Has to name the folder that OrderFile() points into.
        std::strcpy(shell::Folders.aufnPath, (root / "orders").c_str());
        shell::Folders.rntaPath[0] = '\0';
        shell::Site.practiceId[0] = '\0';
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        // Clears ownTitle too, so a test that needs a title sets it after this SetUp.
        shell::WorklistSettings = shell::WorklistSettingsData{};
        context::ResetPatientContext();
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        shell::Folders = savedFolders;
        shell::Site = savedSite;
        shell::WorklistSettings = savedWorklist;
        shell::OperatingMode = savedMode;
        shell::OperatingSubMode = savedSubMode;
        platform::SetProgramFolder(savedProgram);
        // Leaves the temporary folder while it still exists: root is destroyed only after
        // TearDown.
        platform::SetCurrentFolder(savedCurrent);
        shell::SetRootFolder("");
        context::ResetPatientContext();
    }
    std::string OrderFile() const { return root / "orders/auftrag.ini"; }
    std::string Protocol() const { return kvtest::ReadFileBytes(root / "proto/kolvanto.pro"); }

    kvtest::TempFolder root;
    std::string savedProgram, savedCurrent;
    shell::FolderSettings savedFolders;
    shell::SiteSettings savedSite;
    shell::WorklistSettingsData savedWorklist;
    int savedMode = 0, savedSubMode = 0;
};

}  // namespace orderstest
