#include "processing/filter_history.h"

#include <gtest/gtest.h>

#include <string>

#include "base/settings_file.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "processing/murip_params.h"

namespace {

const std::string kMultiscale =
    "#MUR11#5#3#0#1.000#0.800#1.400#1.700#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000"
    "#1.000#1.000#1.000";

class OrganFilterStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        processing::CurrentMuripParams() = {};
    }
    void TearDown() override { platform::SetProgramFolder(saved); }
    void Set(const char* section, const char* key, const char* value) {
        kv::IniWriteString(section, key, value, (folder / "medfilter.ini").c_str());
    }
    kvtest::TempFolder folder;
    std::string saved;
};

TEST_F(OrganFilterStringTest, NumbersAndTheirTexts) {
    EXPECT_STREQ(processing::BuildOrganFilterString(0), "");
    EXPECT_STREQ(processing::BuildOrganFilterString(3), "");  // every stage off by default
    EXPECT_EQ(processing::BuildOrganFilterString(5), kMultiscale);
    EXPECT_EQ(processing::BuildOrganFilterString(50), kMultiscale);
    EXPECT_STREQ(processing::BuildOrganFilterString(20), "");

    Set("organflt0", "ucheck1", "1");
    Set("organflt0", "mcheck", "1");
    EXPECT_EQ(processing::BuildOrganFilterString(51), kMultiscale + "#USM01.0000.80#MED00.10");
    EXPECT_STREQ(processing::BuildOrganFilterString(1), "#USM01.0000.80#MED00.10");

    Set("organflt3", "ucheck2", "1");
    Set("organflt3", "hcheck", "1");
    EXPECT_STREQ(processing::BuildOrganFilterString(4), "#USM01.0000.50#ADF01.0000.50");
}

TEST_F(OrganFilterStringTest, KernelsAndMultipliersAreClamped) {
    Set("organflt0", "ucheck1", "1");
    Set("organflt0", "ukern1", "30");
    Set("organflt0", "umult1", "0.01");
    EXPECT_STREQ(processing::BuildOrganFilterString(1), "#USM25.5000.10");
}

TEST_F(OrganFilterStringTest, MultiscaleStepFollowsTheCurrentValues) {
    processing::CurrentMuripParams().nsteps = 7;
    processing::CurrentMuripParams().modus = -1;
    processing::CurrentMuripParams().contrast = 0.25;
    const std::string text = processing::BuildOrganFilterString(5);
    EXPECT_EQ(text.rfind("#MUR7#5#3#-1#1.000#0.250#", 0), 0u) << text;
}

}  // namespace
