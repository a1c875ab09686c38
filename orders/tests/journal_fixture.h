/*
 * Runs each journal test against known global settings and a work folder of its own. SetUp copies
 * the shell globals into private members, sets all of them but Site to fixed values, clears the
 * contexts and prepares the image record. Tests then work on that record, and Key reads back what
 * the journal stored in it. TearDown releases the record and writes the copies back, so a setting
 * added to SetUp needs its counterpart there.
 */
#pragma once
// What the journal tests share: a work root of their own, every setting and context the journal
// reads put back afterwards, an image record with a suffix list, and a message-box recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/suffix_block.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "orders/xray_journal.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace journal_test {

class JournalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = platform::ProgramFolder();
        // Both folders now lead into the temporary folder, so what a test writes under them, such
        // as update.ini, stays out of the installation.
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        savedXray_ = shell::Xray;
        savedOverlay_ = shell::Overlay;
        savedSite_ = shell::Site;
        savedModes_ = shell::Modes;
        // PracticeTable is a plain array and cannot be assigned as a whole, so its entries are
        // copied; the buffer must be as long as the table.
        savedPractices_ = std::make_unique<shell::PracticeEntry[]>(shell::kPracticeCount);
        std::copy(std::begin(shell::PracticeTable), std::end(shell::PracticeTable), savedPractices_.get());
        std::snprintf(savedUnit_, sizeof savedUnit_, "%s", shell::DoseAreaUnitText);
        std::snprintf(savedUnitDefault_, sizeof savedUnitDefault_, "%s", shell::DoseAreaUnitDefault);
        savedMode_ = shell::OperatingMode;
        savedSubMode_ = shell::OperatingSubMode;
        savedReader_ = shell::ReaderXROENT;
        savedClient_ = shell::ClientSwitch;
        savedVet_ = shell::VeterinaryVersion;
        savedTouch_ = shell::Screen.touchscreen;
        savedOptionY_ = shell::JournalOnAcquisition;
        shell::JournalOnAcquisition = 0;
        shell::Xray = shell::XraySettings();
        shell::Overlay = shell::OverlaySettings();
        shell::Modes = shell::ModeSettings();
        for (shell::PracticeEntry& p : shell::PracticeTable) p = shell::PracticeEntry{};
        // With this unit the factor is 0.1: a typed "12,5" is stored as DAP1 "1.250".
        std::snprintf(shell::DoseAreaUnitText, sizeof shell::DoseAreaUnitText, "cGycm\xB2");
        std::snprintf(shell::DoseAreaUnitDefault, sizeof shell::DoseAreaUnitDefault, "cGycm\xB2");
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeStoeFiles;
        shell::ReaderXROENT = 0;
        shell::ClientSwitch = 0;
        shell::VeterinaryVersion = 0;
        shell::Screen.touchscreen = 0;
        // The contexts are global, so they are cleared here too, in case code run before this test
        // left values in them.
        context::ResetPatientContext();
        context::ClearExposureContext();
        processing::ResetOrganProgram();
        document::InitImageRecord(&record);
    }
    // GoogleTest calls this even after a failed ASSERT in the test body, so the globals are put
    // back then too. The folder member is destroyed only later, when the paths no longer lead to
    // it.
    void TearDown() override {
        document::ReleaseImageRecord(&record);
        platform::SetProgramFolder(savedProgram_);
        shell::SetRootFolder("");
        shell::Xray = savedXray_;
        shell::Overlay = savedOverlay_;
        shell::Site = savedSite_;
        shell::Modes = savedModes_;
        std::copy(savedPractices_.get(), savedPractices_.get() + shell::kPracticeCount, shell::PracticeTable);
        std::snprintf(shell::DoseAreaUnitText, sizeof shell::DoseAreaUnitText, "%s", savedUnit_);
        std::snprintf(shell::DoseAreaUnitDefault, sizeof shell::DoseAreaUnitDefault, "%s", savedUnitDefault_);
        shell::OperatingMode = savedMode_;
        shell::OperatingSubMode = savedSubMode_;
        shell::ReaderXROENT = savedReader_;
        shell::ClientSwitch = savedClient_;
        shell::VeterinaryVersion = savedVet_;
        shell::Screen.touchscreen = savedTouch_;
        shell::JournalOnAcquisition = savedOptionY_;
        context::ResetPatientContext();
        context::ClearExposureContext();
        processing::ResetOrganProgram();
    }

    std::string Key(const char* key) const {
        char value[512];
        return kv::SuffixGet(record.suffixList, key, value, sizeof value) ? value : "<none>";
    }
    void SetKey(const char* key, const char* value) { kv::SuffixSet(record.suffixList, key, value); }

    // A journal whose every check passes (X-ray mode, "kvmas" on).
    static void FillValid(orders::MemoryJournalFields& f) {
        // The assignment replaces all earlier texts, so a test adds its own entries after this
        // call. Day "5" and month "7" are stored as "05" and "07".
        f.texts = {{orders::kSurnameField, "Muster"},  {orders::kFirstNameField, "Max"},
                   {orders::kBirthDayField, "5"},      {orders::kBirthMonthField, "7"},
                   {orders::kBirthYearField, "1970"},  {orders::kPatientCodeField, "MUSMAX7007"},
                   {orders::kCaptureField, "Thorax"},  {orders::kFormatWidthField, "35"},
                   {orders::kFormatHeightField, "43"}, {orders::kWorkstationField, "WS1"},
                   {orders::kUserField, "Op"},         {orders::KvField(1), "70"},
                   {orders::MasField(1), "12,5"}};
        f.checked = {orders::kMaleRadio};
    }

    kvtest::TempFolder folder;
    // Valid from InitImageRecord to ReleaseImageRecord; a test that needs it fresh midway releases
    // it first, then initialises it again.
    ImageRecord record;
    platform::MessageBoxRecorder boxes;

private:
    std::string savedProgram_;
    shell::XraySettings savedXray_;
    shell::OverlaySettings savedOverlay_;
    shell::SiteSettings savedSite_;
    shell::ModeSettings savedModes_;
    std::unique_ptr<shell::PracticeEntry[]> savedPractices_;
    char savedUnit_[shell::kPathTextSize] = {}, savedUnitDefault_[shell::kPathTextSize] = {};
    int savedMode_ = 0, savedSubMode_ = 0, savedReader_ = 0, savedClient_ = 0, savedVet_ = 0, savedTouch_ = 0, savedOptionY_ = 0;
};

}  // namespace journal_test
