#pragma once
// What the journal tests share: a work root of their own, every setting and context the journal
// reads put back afterwards, an image record with a suffix list, and a message-box recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "base/suffix_block.h"
#include "document/image_record.h"
#include "orders/xray_journal.h"
#include "context/patient_context.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "context/exposure_context.h"
#include "processing/organ_program.h"

namespace journal_test {

class JournalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        app::SetRootFolder(folder.Path());
        savedXray_ = app::Xray;
        savedOverlay_ = app::Overlay;
        savedSite_ = app::Site;
        savedModes_ = app::Modes;
        savedPractices_ = std::make_unique<app::PracticeEntry[]>(app::kPracticeCount);
        std::copy(std::begin(app::PracticeTable), std::end(app::PracticeTable), savedPractices_.get());
        std::snprintf(savedUnit_, sizeof savedUnit_, "%s", app::DoseAreaUnitText);
        std::snprintf(savedUnitDefault_, sizeof savedUnitDefault_, "%s", app::DoseAreaUnitDefault);
        savedMode_ = app::OperatingMode;
        savedSubMode_ = app::OperatingSubMode;
        savedReader_ = app::ReaderXROENT;
        savedClient_ = app::ClientSwitch;
        savedVet_ = app::VeterinaryVersion;
        savedTouch_ = app::Screen.touchscreen;
        savedOptionY_ = app::JournalOnAcquisition;
        app::JournalOnAcquisition = 0;
        app::Xray = app::XraySettings();
        app::Overlay = app::OverlaySettings();
        app::Modes = app::ModeSettings();
        for (app::PracticeEntry& p : app::PracticeTable) p = app::PracticeEntry{};
        std::snprintf(app::DoseAreaUnitText, sizeof app::DoseAreaUnitText, "cGycm\xB2");
        std::snprintf(app::DoseAreaUnitDefault, sizeof app::DoseAreaUnitDefault, "cGycm\xB2");
        app::OperatingMode = app::kModeXray;
        app::OperatingSubMode = app::kSubModeStoeFiles;
        app::ReaderXROENT = 0;
        app::ClientSwitch = 0;
        app::VeterinaryVersion = 0;
        app::Screen.touchscreen = 0;
        patient::ResetPatientContext();
        xray::ClearExposureContext();
        xray::ResetOrganProgram();
        document::InitImageRecord(&record);
    }
    void TearDown() override {
        document::ReleaseImageRecord(&record);
        platform::SetProgramFolder(savedProgram_);
        app::SetRootFolder("");
        app::Xray = savedXray_;
        app::Overlay = savedOverlay_;
        app::Site = savedSite_;
        app::Modes = savedModes_;
        std::copy(savedPractices_.get(), savedPractices_.get() + app::kPracticeCount, app::PracticeTable);
        std::snprintf(app::DoseAreaUnitText, sizeof app::DoseAreaUnitText, "%s", savedUnit_);
        std::snprintf(app::DoseAreaUnitDefault, sizeof app::DoseAreaUnitDefault, "%s", savedUnitDefault_);
        app::OperatingMode = savedMode_;
        app::OperatingSubMode = savedSubMode_;
        app::ReaderXROENT = savedReader_;
        app::ClientSwitch = savedClient_;
        app::VeterinaryVersion = savedVet_;
        app::Screen.touchscreen = savedTouch_;
        app::JournalOnAcquisition = savedOptionY_;
        patient::ResetPatientContext();
        xray::ClearExposureContext();
        xray::ResetOrganProgram();
    }

    std::string Key(const char* key) const {
        char value[512];
        return kv::SuffixGet(record.suffixList, key, value, sizeof value) ? value : "<none>";
    }
    void SetKey(const char* key, const char* value) { kv::SuffixSet(record.suffixList, key, value); }

    // A journal whose every check passes (X-ray mode, "kvmas" on).
    static void FillValid(orders::MemoryJournalFields& f) {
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
    ImageRecord record;
    platform::MessageBoxRecorder boxes;

private:
    std::string savedProgram_;
    app::XraySettings savedXray_;
    app::OverlaySettings savedOverlay_;
    app::SiteSettings savedSite_;
    app::ModeSettings savedModes_;
    std::unique_ptr<app::PracticeEntry[]> savedPractices_;
    char savedUnit_[app::kPathTextSize] = {}, savedUnitDefault_[app::kPathTextSize] = {};
    int savedMode_ = 0, savedSubMode_ = 0, savedReader_ = 0, savedClient_ = 0, savedVet_ = 0, savedTouch_ = 0, savedOptionY_ = 0;
};

}  // namespace journal_test
