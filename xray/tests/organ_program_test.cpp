/*
 * Tests the readers that fill the two global records OrganProgram and PipelineSettings.
 * GetOKennDat takes a settings file and an organ code and fills both; ReadOrganProgram reads one
 * organ of rntorgan.ini by its indices, and SelectOrganByKennung finds that organ by its code. A
 * typical test writes a small file into a temporary program folder, puts marker values into the
 * globals, calls a reader and compares what changed and what stayed. Because the globals outlive a
 * test, the fixture resets them before and after each one, and message boxes are recorded so their
 * texts can be checked.
 */
#include "processing/organ_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "processing/murip_params.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace fs = std::filesystem;

namespace {

using processing::OrganProgram;
using processing::PipelineSettings;

// A program folder with "ini/" and "proto/"; the current folder starts elsewhere, so the
// readers have to make the program folder current themselves.
class OrganProgramTest : public ::testing::Test {
protected:
    // The current folder is remembered before anything changes it, and the folders are created
    // before one of them becomes current.
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ + "/ini");
        fs::create_directories(root_ + "/proto");
        fs::create_directories(elsewhere_);
        shell::SetRootFolder(root_);
        platform::SetCurrentFolder(elsewhere_);
        processing::ResetOrganProgram();
        shell::ResetStartState();
        shell::LanguageCode[0] = '\0';
        shell::GermanVersion = true;
        platform::SetTimeScale(1000);
    }
    // Undoes every global that SetUp touched, so no test depends on the order of running. Members
    // are destroyed after this method, so the process has left the folders below tmp_ by then.
    void TearDown() override {
        platform::SetTimeScale(0);
        processing::ResetOrganProgram();
        shell::ResetStartState();
        shell::LanguageCode[0] = '\0';
        shell::GermanVersion = true;
        shell::SetRootFolder("");
        platform::SetCurrentFolder(saved_);
    }

    // The name is relative to "ini". Loops call this again with the same name, so each case starts
    // from a file of its own.
    void WriteIni(const std::string& name, const std::string& text) { kvtest::WriteFileBytes(root_ + "/ini/" + name, text); }
    // Returns all texts in the order they appeared; comparing the whole list also catches a
    // missing or an additional box.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes_.Boxes()) texts.push_back(b.text);
        return texts;
    }

    // Must stay in front of root_ and elsewhere_: members are initialised in the order of
    // declaration, and both paths are built from it.
    kvtest::TempFolder tmp_;
    std::string root_ = tmp_ / "root";
    std::string elsewhere_ = tmp_ / "elsewhere";
    std::string saved_;
    platform::MessageBoxRecorder boxes_;
};

// ---- GetOKennDat -----------------------------------------------------------------------------

const char* const kProcessingFile =
    "[GENERAL]\n"
    "denoise=1\n"
    "shuttertyp=1\n"
    "bildrand=120\n"
    "linearisierungstyp=1\n"
    "fehlerpixel=1\n"
    "spikebreite_untergrenze=3\n"
    "spikebreite_obergrenze=9\n"
    "maxpix=4095\n"
    "[THORAXPA]\n"
    "APLATZ=Raum 2\n"
    "FORMAT=35x43\n"
    "kV=125\n"
    "mAs=25\n"
    "KURVE=1\n"
    "SHIFT=900\n"
    "STEIL=8000\n"
    "MAX=4000\n"
    "OGAIN=140\n"
    "APrae=4\n"
    "nsteps=9\n"
    "contrast=0.65\n"
    "hand3=2.5\n"
    "Raster=2\n"
    "rpfa=0.02\n"
    "vmkern=0.30\n"
    "nmkern=0.70\n"
    "O_SHUTTER=257\n"
    "O_LINEAR=1\n"
    "O_LOFFSET=100\n"
    "O_LTYP=2\n"
    "DCMORG=CHEST_AND_ABDOMEN_X\n"
    "ROIX=40\n"
    "[default]\n"
    "APLATZ=Standard\n"
    "kV=70\n";

// Covers the normal path with both sections present. Keys left out of THORAXPA, such as MIN, nlat
// and ROIY, show their defaults next to the values read.
TEST_F(OrganProgramTest, ReadsTheOrganSectionAndTheGeneralSettings) {
    WriteIni("proc.ini", kProcessingFile);
    // Markers for fields this reader must not touch; they are compared again after the call.
    std::strcpy(OrganProgram.AUFNAHME, "kept");
    std::strcpy(OrganProgram.ORGKENNUNG, "kept code");
    OrganProgram.groupIndex = 3;

    // Finds section THORAXPA: upper and lower case do not matter, and the tail ".v2" does not take
    // part in the match.
    processing::GetOKennDat("proc.ini", "thoraxpa.v2");  // twelve characters, other case

    EXPECT_TRUE(BoxTexts().empty());
    // The test began in another folder, so this shows that the reader switched folders itself, and
    // that it stays in the program folder afterwards.
    EXPECT_EQ(platform::CurrentFolder(), shell::RootFolder());
    const auto& p = OrganProgram;
    EXPECT_EQ(p.OrganLoaded, 1);
    EXPECT_STREQ(p.APLATZ, "Raum 2");
    EXPECT_STREQ(p.FORMAT, "35x43");
    EXPECT_EQ(p.kV, 125);
    EXPECT_EQ(p.mAs, 25);
    EXPECT_EQ(p.KURVE, 1);
    EXPECT_EQ(p.SHIFT, 900);
    EXPECT_EQ(p.STEIL, 8000);
    EXPECT_EQ(p.MIN, 0);
    EXPECT_EQ(p.MAX, 4000);
    EXPECT_EQ(p.OGAIN, 140);
    EXPECT_EQ(p.APrae, 4);
    EXPECT_EQ(p.MuripParams.nsteps, 9);
    EXPECT_EQ(p.MuripParams.nlat, 5);
    EXPECT_DOUBLE_EQ(p.MuripParams.contrast, 0.65);
    // Keys count from 1, so hand3 fills index 2; index 0 belongs to the missing hand1 and gets
    // 1.0.
    EXPECT_DOUBLE_EQ(p.MuripParams.hand[2], 2.5);
    EXPECT_DOUBLE_EQ(p.MuripParams.hand[0], 1.0);
    EXPECT_EQ(p.Raster, 2);
    EXPECT_DOUBLE_EQ(p.rpfa, 0.02);
    EXPECT_DOUBLE_EQ(p.rcleanf, 1.0);
    EXPECT_DOUBLE_EQ(p.vmkern, 0.30);  // pre-filter median kernel from "vmkern"
    EXPECT_DOUBLE_EQ(p.nmkern, 0.70);  // post-filter median kernel from "nmkern"
    // The shutter stays on because this section sets neither raw image nor constancy, either of
    // which would clear it.
    EXPECT_EQ(p.O_SHUTTER, 1);  // 257: the low 8 bits
    EXPECT_EQ(p.O_LINEAR, 1);
    EXPECT_EQ(p.O_LOFFSET, 100);
    EXPECT_EQ(p.O_LTYP, 2);
    EXPECT_STREQ(p.DCMORG, "CHEST_AND_ABDOME");  // cut to 16 characters
    EXPECT_EQ(p.ROIX, 40);
    EXPECT_EQ(p.ROIY, 25);
    // What only rntorgan.ini gives stays.
    EXPECT_STREQ(p.AUFNAHME, "kept");
    EXPECT_STREQ(p.ORGKENNUNG, "kept code");
    EXPECT_EQ(p.groupIndex, 3);
    // The one multiscale set is the organ program's.
    EXPECT_EQ(&processing::CurrentMuripParams(), &OrganProgram.MuripParams);

    // These come from GENERAL, whatever organ code was asked for. The values in the file all lie
    // inside their limits, so they arrive unchanged.
    const auto& s = PipelineSettings;
    EXPECT_EQ(s.denoise, 1);
    EXPECT_EQ(s.shuttertyp, 1);
    EXPECT_EQ(s.bildrand, 120);
    EXPECT_EQ(s.linearisierungstyp, 1);
    EXPECT_EQ(s.fehlerpixel, 1);
    EXPECT_EQ(s.spikebreite_untergrenze, 3);
    EXPECT_EQ(s.spikebreite_obergrenze, 9);
    EXPECT_EQ(s.maxpix, 4095);
}

// The fallback is silent, and it replaces the whole section: OGAIN is the built-in 120, not the
// 140 of THORAXPA, because "default" has no such key.
TEST_F(OrganProgramTest, UnknownCodesFallBackToTheDefaultSection) {
    WriteIni("proc.ini", kProcessingFile);
    processing::GetOKennDat("proc.ini", "HAND");
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_STREQ(OrganProgram.APLATZ, "Standard");
    EXPECT_EQ(OrganProgram.kV, 70);
    EXPECT_EQ(OrganProgram.OGAIN, 120);
    EXPECT_EQ(OrganProgram.OrganLoaded, 1);
}

// Without a section to fall back on, the reader reports the problem once and still completes the
// load with built-in values.
TEST_F(OrganProgramTest, WithoutOrganOrDefaultSectionEveryKeyTakesItsDefault) {
    WriteIni("proc.ini", "[THORAX]\nkV=90\n");
    // Old values that differ from every default checked below, so a field the reader skipped would
    // be noticed.
    OrganProgram.MuripParams = {0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, {}};
    OrganProgram.kV = 33;
    std::strcpy(OrganProgram.APLATZ, "old");
    processing::GetOKennDat("proc.ini", "HAND");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"GetOKennDat (): okenn == default : unknown"});
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, shell::ProgramDisplayName);
    const auto& p = OrganProgram;
    // Still counts as loaded: the message is a notice here, unlike the argument and file problems,
    // which leave 0.
    EXPECT_EQ(p.OrganLoaded, 1);
    EXPECT_STREQ(p.APLATZ, "");
    EXPECT_EQ(p.kV, 0);
    // The organ editor shows 200 for a file without agf_sen, so this default belongs to the reader
    // alone.
    EXPECT_EQ(p.agf_sen, 12);
    EXPECT_EQ(p.agf_exp, 100);
    EXPECT_EQ(p.SHIFT, 1000);
    EXPECT_EQ(p.STEIL, 10000);
    EXPECT_EQ(p.MAX, 65535);
    EXPECT_EQ(p.OGAIN, 120);
    EXPECT_EQ(p.MuripParams.nsteps, 11);
    EXPECT_EQ(p.MuripParams.nlat, 5);
    EXPECT_EQ(p.MuripParams.nedge, 3);
    EXPECT_DOUBLE_EQ(p.MuripParams.xc, 1.0);
    EXPECT_DOUBLE_EQ(p.MuripParams.contrast, 0.8);
    EXPECT_DOUBLE_EQ(p.MuripParams.flat, 1.4);
    EXPECT_DOUBLE_EQ(p.MuripParams.fedge, 1.7);
    EXPECT_DOUBLE_EQ(p.MuripParams.hand[14], 1.0);
    EXPECT_DOUBLE_EQ(p.rpfa, 0.01);
    EXPECT_DOUBLE_EQ(p.rcleanf, 1.0);
    EXPECT_EQ(p.vu0enbl, 1);
    EXPECT_DOUBLE_EQ(p.vu0kern, 1.0);
    EXPECT_DOUBLE_EQ(p.vu0mult, 0.8);
    EXPECT_DOUBLE_EQ(p.vu1kern, 2.0);
    EXPECT_DOUBLE_EQ(p.vu1mult, 0.3);
    EXPECT_EQ(p.vaenbl, 0);
    EXPECT_DOUBLE_EQ(p.vamult, 0.5);
    EXPECT_EQ(p.nmenbl, 1);
    EXPECT_DOUBLE_EQ(p.nmkern, 0.1);
    EXPECT_EQ(p.ROIX, 25);
    EXPECT_EQ(p.ROIY, 25);
    // A missing section "GENERAL".
    EXPECT_EQ(PipelineSettings.linearisierungstyp, 2);
    EXPECT_EQ(PipelineSettings.maxpix, 65535);
    EXPECT_EQ(PipelineSettings.bildrand, 0);
    EXPECT_EQ(PipelineSettings.denoise, 0);
}

// A key that is there but empty is not a missing key: agf_sen gives 0 instead of 12, and contrast
// 0.0 instead of 0.8.
TEST_F(OrganProgramTest, PresentEmptyKeysReadAsZero) {
    WriteIni("proc.ini", "[default]\nagf_sen=\ncontrast=\nAPLATZ=\n");
    processing::GetOKennDat("proc.ini", "X");
    EXPECT_EQ(OrganProgram.agf_sen, 0);
    EXPECT_DOUBLE_EQ(OrganProgram.MuripParams.contrast, 0.0);
    EXPECT_STREQ(OrganProgram.APLATZ, "");
}

// Values of GENERAL are limited to a range instead of losing their high bits. bildrand runs from 0
// to 500, linearisierungstyp from 1 to 2, maxpix from 32 to 65535, and the switches from 0 to 1.
// The spike widths are only kept from going below 0, so 40000 passes.
TEST_F(OrganProgramTest, GeneralSettingsAreClamped) {
    struct Case {
        const char* key;
        const char* value;
        // A function rather than a value, because the field must be read after the load; long
        // holds both the int-like fields and maxpix.
        std::function<long()> field;
        long expected;
    };
    const auto& s = PipelineSettings;
    // The empty maxpix reads as 0 and is then raised to 32. It does not take the default 65535,
    // which applies only when the key is missing.
    const Case cases[] = {
        {"bildrand", "900", [&] { return long(s.bildrand); }, 500},
        {"bildrand", "-4", [&] { return long(s.bildrand); }, 0},
        {"linearisierungstyp", "0", [&] { return long(s.linearisierungstyp); }, 1},
        {"linearisierungstyp", "3", [&] { return long(s.linearisierungstyp); }, 2},
        {"maxpix", "10", [&] { return s.maxpix; }, 32},
        {"maxpix", "70000", [&] { return s.maxpix; }, 65535},
        {"maxpix", "", [&] { return s.maxpix; }, 32},
        {"denoise", "5", [&] { return long(s.denoise); }, 1},
        {"denoise", "-1", [&] { return long(s.denoise); }, 0},
        {"shuttertyp", "2", [&] { return long(s.shuttertyp); }, 1},
        {"fehlerpixel", "7", [&] { return long(s.fehlerpixel); }, 1},
        {"spikebreite_untergrenze", "-3", [&] { return long(s.spikebreite_untergrenze); }, 0},
        {"spikebreite_obergrenze", "-1", [&] { return long(s.spikebreite_obergrenze); }, 0},
        {"spikebreite_obergrenze", "40000", [&] { return long(s.spikebreite_obergrenze); }, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The empty section "default" lets the unknown code X load without a message, so only the
        // key under test matters.
        WriteIni("proc.ini", std::string("[GENERAL]\n") + c.key + "=" + c.value + "\n[default]\n");
        processing::GetOKennDat("proc.ini", "X");
        EXPECT_EQ(c.field(), c.expected);
    }
}

// Raw image switches constancy on, and constancy switches the shutter off, so O_SHUTTER=1 survives
// only when both are off. The low 8 bits are taken before the rule is applied: 256 becomes 0 and
// counts as off, while 513 is 2 * 256 + 1 and counts as on.
TEST_F(OrganProgramTest, RawImageAndConstancyRules) {
    struct Case {
        const char* keys;
        int rawImage, constancy, shutter;
    };
    const Case cases[] = {
        {"O_RAWIMG=1\nO_SHUTTER=1\n", 1, 1, 0},
        {"O_RAWIMG=0\nO_KONSTANZ=1\nO_SHUTTER=1\n", 0, 1, 0},
        {"O_KONSTANZ=0\nO_SHUTTER=1\n", 0, 0, 1},
        {"O_RAWIMG=256\nO_SHUTTER=1\n", 0, 0, 1},  // low 8 bits of 256 are zero
        {"O_KONSTANZ=513\nO_SHUTTER=1\n", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WriteIni("proc.ini", std::string("[default]\n") + c.keys);
        processing::GetOKennDat("proc.ini", "X");
        EXPECT_EQ(OrganProgram.O_RAWIMG, c.rawImage);
        EXPECT_EQ(OrganProgram.O_KONSTANZ, c.constancy);
        EXPECT_EQ(OrganProgram.O_SHUTTER, c.shutter);
    }
}

// Organ values wrap to the width of their field and are not limited, in contrast to GENERAL. kV
// 300 becomes 44, mAs 70000 becomes 4464, and -1 becomes 255 in 8 bits or 65535 in 16. rcmodus is
// signed, so 40000 turns into -25536.
TEST_F(OrganProgramTest, NarrowFieldsKeepTheirLowBits) {
    WriteIni("proc.ini", "[default]\nkV=300\nmAs=70000\nAUTOMAT=-1\nrcmodus=40000\nO_LOFFSET=-1\nO_MINMAX=511\n");
    processing::GetOKennDat("proc.ini", "X");
    EXPECT_EQ(OrganProgram.kV, 300 & 0xFF);
    EXPECT_EQ(OrganProgram.mAs, 70000 & 0xFFFF);
    EXPECT_EQ(OrganProgram.AUTOMAT, 255);
    EXPECT_EQ(OrganProgram.rcmodus, std::int16_t(40000 - 65536));
    EXPECT_EQ(OrganProgram.O_LOFFSET, 65535);
    EXPECT_EQ(OrganProgram.O_MINMAX, 255);
}

TEST_F(OrganProgramTest, ArgumentAndFileProblemsAreReported) {
    WriteIni("proc.ini", kProcessingFile);
    struct Case {
        const char* file;
        const char* code;
        const char* message;
        // Whether the text also goes to the log file: a failed load is logged, a bad argument only
        // shows its box.
        bool logged;
    };
    // The order of checks is visible in the double faults: the file name is examined before the
    // code, so with both missing or both empty only the name is reported. The path cases cover a
    // slash, a backslash, a drive colon and the bare "..".
    const Case cases[] = {
        {nullptr, "X", "GetOKennDat (): filename == NULL", false},
        {"proc.ini", nullptr, "GetOKennDat (): okenn == NULL", false},
        {nullptr, nullptr, "GetOKennDat (): filename == NULL", false},
        {"", "X", "GetOKennDat (): strlen(filename) == 0", false},
        {"proc.ini", "", "GetOKennDat (): strlen(okenn) == 0", false},
        {"", "", "GetOKennDat (): strlen(filename) == 0", false},
        // Outside text names the file: only a bare name in folder "ini" is taken.
        {"../root/ini/proc.ini", "X", "GetOKennDat (): ini_load(../root/ini/proc.ini) = -1", true},
        {"ini\\proc.ini", "X", "GetOKennDat (): ini_load(ini\\proc.ini) = -1", true},
        {"C:proc.ini", "X", "GetOKennDat (): ini_load(C:proc.ini) = -1", true},
        {"..", "X", "GetOKennDat (): ini_load(..) = -1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Boxes and log are emptied for each case, otherwise the text of an earlier case could
        // satisfy a later one.
        boxes_.Clear();
        fs::remove(root_ + "/proto/kolvanto.pro");
        // Marker values: a failed call has to clear the first two and leave kV as it was, so the
        // program then holds old values with OrganLoaded at 0.
        OrganProgram.OrganLoaded = 1;
        OrganProgram.O_RAWIMG = 1;
        OrganProgram.kV = 99;
        processing::GetOKennDat(c.file, c.code);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
        EXPECT_EQ(OrganProgram.OrganLoaded, 0);
        EXPECT_EQ(OrganProgram.O_RAWIMG, 0);
        EXPECT_EQ(OrganProgram.kV, 99);  // the other values stay
        // The log was deleted above and a bad argument need not create it again, so a missing file
        // is read as empty text.
        const std::string log = fs::exists(root_ + "/proto/kolvanto.pro")
                                    ? kvtest::ReadFileBytes(root_ + "/proto/kolvanto.pro")
                                    : std::string();
        // Compares both ways: an unlogged case fails if its message does turn up in the log.
        EXPECT_EQ(log.find(c.message) != std::string::npos, c.logged) << log;
    }
}

// Runs through the three kinds of trouble: a missing argument, a refused path and an unknown
// section. Suppressing the boxes changes nothing else. The first two calls leave OrganLoaded at 0,
// so the 1 at the end comes from the third.
TEST_F(OrganProgramTest, ControlledOperationSuppressesTheMessages) {
    shell::ControlledOperation = 1;
    processing::GetOKennDat(nullptr, "X");
    processing::GetOKennDat("../x.ini", "X");
    WriteIni("proc.ini", "[GENERAL]\nbildrand=7\n");
    processing::GetOKennDat("proc.ini", "X");
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_EQ(OrganProgram.OrganLoaded, 1);  // the unknown section still goes on
    EXPECT_EQ(PipelineSettings.bildrand, 7);
}

// ---- start-up values -------------------------------------------------------------------------

TEST_F(OrganProgramTest, StartUpSeedsThePipelineSettings) {
    // The fixture does not reset the start-up settings, so this test does it itself, here and at
    // the end. The checks between are EXPECTs, which do not leave the function, so the last reset
    // is reached even when one fails.
    shell::ResetStartupSettings();
    shell::PixelClean.active = 1;
    shell::PixelClean.low = 2;
    shell::PixelClean.high = 6;
    shell::PixelClean.drOff = 30;
    shell::PixelClean.maxPix = 16383;
    shell::CrReader.shutterType = 1;
    shell::CrReader.linear = 1;
    // A marker: SeedPipelineSettings copies the fields that have a start-up value and must leave
    // this one as it is.
    PipelineSettings.denoise = 1;
    processing::SeedPipelineSettings();
    const auto& s = PipelineSettings;
    EXPECT_EQ(s.fehlerpixel, 1);
    EXPECT_EQ(s.spikebreite_untergrenze, 2);
    EXPECT_EQ(s.spikebreite_obergrenze, 6);
    EXPECT_EQ(s.bildrand, 30);
    EXPECT_EQ(s.maxpix, 16383);
    EXPECT_EQ(s.shuttertyp, 1);
    EXPECT_EQ(s.linearisierungstyp, 1);
    EXPECT_EQ(s.denoise, 1);  // no start-up source
    shell::ResetStartupSettings();
}

// ---- rntorgan.ini ----------------------------------------------------------------------------

std::string OrganFile(int version) {
    // Only the version differs between callers, and it decides whether keys with a language suffix
    // count: 110 uses them, 100 does not. The sections hold the special cases: empty suffixed
    // names in group 1, umlauts in ORGAN2-5, a disabled organ that shares the code PELVIS, and an
    // organ whose code is empty.
    return "[Fileinfo]\nVersion=" + std::to_string(version) +
           "\n"
           "[ORGTYP]\n"
           "ORGAN0=Thorax\n"
           "ORGAN0_en=Chest\n"
           "ORGAN1=Becken\n"
           "ORGAN1_en=\n"
           "ORGAN2=Gruppe mit einem zu langen Namen\n"
           "[ORGAN0-0]\n"
           "AUFNAHME=Thorax pa\n"
           "AUFNAHME_en=Chest pa\n"
           "AUFTEXT=Thorax Auftrag\n"
           "AUFTEXT_en=Chest order\n"
           "ORGKENNUNG=THX\n"
           "kV=125\n"
           "O_KONSTANZ=1\n"
           "O_SHUTTER=1\n"
           "O_RAWIMG=1\n"
           "DCMORG=CHEST\n"
           "ROISEARCH=1\n"
           "[ORGAN1-3]\n"
           "AUFNAHME=Becken ap\n"
           "AUFNAHME_en=\n"
           "AUFTEXT=Becken Auftrag\n"
           "ORGKENNUNG=PELVIS\n"
           "O_SHUTTER=1\n"
           "[ORGAN2-5]\n"
           "AUFNAHME=H\xFC" "fte\n"
           "ORGKENNUNG=H\xDC" "FTE\n"
           "[ORGAN3-1]\n"
           "Disable=1\n"
           "ORGKENNUNG=PELVIS\n"
           "AUFNAHME=Locked pelvis\n"
           "[ORGAN0-1]\n"
           "ORGKENNUNG=\n";
}

TEST_F(OrganProgramTest, ReadsAnOrganWithItsLanguageKeys) {
    shell::GermanVersion = false;
    std::strcpy(shell::LanguageCode, "_en");
    struct Case {
        int version, group, organ;
        const char* groupName;
        const char* name;
        const char* order;
    };
    // The same file read under both versions. ORGAN1-3 has no AUFTEXT_en, so version 110 gives an
    // empty order text although AUFTEXT is filled. ORGAN2-0 has no section at all: the group name
    // still comes from ORGTYP, while the organ's own texts are empty.
    const Case cases[] = {
        {110, 0, 0, "Chest", "Chest pa", "Chest order"},
        {110, 1, 3, "Becken", "Becken ap", ""},  // empty suffixed names fall back, the order text does not
        {100, 0, 0, "Thorax", "Thorax pa", "Thorax Auftrag"},
        {100, 1, 3, "Becken", "Becken ap", "Becken Auftrag"},
        {100, 2, 0, "Gruppe mit einem zu", "", ""},  // group name cut to 19 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.name);
        WriteIni("rntorgan.ini", OrganFile(c.version));
        // Set again for each case; ORGAN0-0 contains O_RAWIMG=1, so a reader that took the key
        // would replace the 7.
        OrganProgram.O_RAWIMG = 7;
        processing::ReadOrganProgram(c.group, c.organ);
        EXPECT_EQ(platform::CurrentFolder(), shell::RootFolder());
        EXPECT_EQ(OrganProgram.groupIndex, c.group);
        EXPECT_EQ(OrganProgram.organIndex, c.organ);
        EXPECT_EQ(OrganProgram.OrganLoaded, 1);
        EXPECT_STREQ(OrganProgram.groupName, c.groupName);
        EXPECT_STREQ(OrganProgram.AUFNAHME, c.name);
        EXPECT_STREQ(OrganProgram.AUFTEXT, c.order);
        EXPECT_EQ(OrganProgram.O_RAWIMG, 7);  // never read from rntorgan.ini
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// Constancy clears the shutter here as in GetOKennDat, but it comes from its own key only, since
// O_RAWIMG is ignored in this file.
TEST_F(OrganProgramTest, OrganValuesAndConstancyRule) {
    WriteIni("rntorgan.ini", OrganFile(100));
    processing::ReadOrganProgram(0, 0);
    EXPECT_STREQ(OrganProgram.ORGKENNUNG, "THX");
    EXPECT_EQ(OrganProgram.kV, 125);
    EXPECT_EQ(OrganProgram.O_KONSTANZ, 1);
    EXPECT_EQ(OrganProgram.O_SHUTTER, 0);
    EXPECT_STREQ(OrganProgram.DCMORG, "CHEST");
    EXPECT_EQ(OrganProgram.ROISEARCH, 1);
    EXPECT_EQ(OrganProgram.ROIX, 25);

    // A second read without a reset in between. ORGAN1-3 has no kV and no DCMORG, so the 125 and
    // CHEST of the first organ must give way to defaults.
    processing::ReadOrganProgram(1, 3);
    EXPECT_EQ(OrganProgram.O_KONSTANZ, 0);
    EXPECT_EQ(OrganProgram.O_SHUTTER, 1);
    EXPECT_EQ(OrganProgram.kV, 0);  // every field read again
    EXPECT_STREQ(OrganProgram.DCMORG, "");
}

// The organ file a new installation ships: a chest and a hand program, found by their codes,
// with nothing that changes the picture.
TEST_F(OrganProgramTest, TheShippedOrganGroupHasTwoNeutralPrograms) {
    // Three levels above the test data lies the folder that contains "resources"; moving the test
    // data changes this count.
    const fs::path source = fs::path(KV_TEST_DATA_DIR).parent_path().parent_path().parent_path();
    // Copied into the test's program folder, because the reader looks for the file there under its
    // fixed name.
    WriteIni("rntorgan.ini", kvtest::ReadFileBytes((source / "resources/defaults/rntorgan.ini").string()));
    const struct {
        const char* code;
        const char* name;
        int kV, mAs;
    } organs[] = {{"THORAX", "Thorax p.a.", 125, 32}, {"HAND", "Hand d.p.", 50, 20}};
    for (const auto& o : organs) {
        // An ASSERT, because after a failed search the values below would belong to the previous
        // organ. It also shows that each code can be found as written.
        ASSERT_EQ(processing::SelectOrganByKennung(o.code), 1) << o.code;
        EXPECT_STREQ(OrganProgram.AUFNAHME, o.name);
        EXPECT_EQ(OrganProgram.kV, o.kV);
        // Compared as stored. The editor treats the number as tenths and would show 32 as 3.2.
        EXPECT_EQ(OrganProgram.mAs, o.mAs);
        EXPECT_EQ(OrganProgram.APrae, 0);
        EXPECT_EQ(OrganProgram.VFlt, 0);
        EXPECT_EQ(OrganProgram.NFlt, 0);
        EXPECT_EQ(OrganProgram.Raster, 0);
        EXPECT_EQ(OrganProgram.KURVE, 0);
        EXPECT_EQ(OrganProgram.MIN, 0);
        // The default for a missing key is 65535, so this value has to stand in the shipped file.
        EXPECT_EQ(OrganProgram.MAX, 4095);
    }
}

// A missing rntorgan.ini is not an error: no box appears, the indices are taken over, OrganLoaded
// becomes 1 and old values make way for defaults. Reading must not create the file either, which
// the last line checks.
TEST_F(OrganProgramTest, MissingOrganFileGivesDefaults) {
    std::strcpy(OrganProgram.AUFNAHME, "old");
    OrganProgram.MAX = 5;
    processing::ReadOrganProgram(4, 7);
    EXPECT_EQ(OrganProgram.groupIndex, 4);
    EXPECT_EQ(OrganProgram.organIndex, 7);
    EXPECT_STREQ(OrganProgram.AUFNAHME, "");
    EXPECT_STREQ(OrganProgram.groupName, "");
    EXPECT_EQ(OrganProgram.MAX, 65535);
    EXPECT_EQ(OrganProgram.OrganLoaded, 1);
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_FALSE(fs::exists(root_ + "/ini/rntorgan.ini"));
}

// With the German version, texts are converted from the Windows code page to code page 850 while
// they are read: 0xFC becomes 0x81 and 0xDC becomes 0x9A. Otherwise the bytes stay as they are in
// the file, so changing the flag takes effect only with the next read.
TEST_F(OrganProgramTest, OemConversionOfTheFourTexts) {
    WriteIni("rntorgan.ini", OrganFile(100));
    shell::GermanVersion = true;
    processing::ReadOrganProgram(2, 5);
    // The literal is split because "f" is a hex digit and would otherwise be taken into the escape
    // before it.
    EXPECT_STREQ(OrganProgram.AUFNAHME, "H\x81" "fte");  // u-umlaut in code page 850
    EXPECT_STREQ(OrganProgram.ORGKENNUNG, "H\x9A" "FTE");
    shell::GermanVersion = false;
    processing::ReadOrganProgram(2, 5);
    EXPECT_STREQ(OrganProgram.AUFNAHME, "H\xFC" "fte");
}

TEST_F(OrganProgramTest, SelectOrganByKennung) {
    WriteIni("rntorgan.ini", OrganFile(100));
    shell::GermanVersion = true;
    struct Case {
        const char* code;
        int found, group, organ;
    };
    // The umlaut case matches only because the stored 0xDC is converted to 0x9A before the
    // comparison. An empty code finds nothing, although ORGAN0-1 has an empty ORGKENNUNG that
    // would equal it.
    const Case cases[] = {
        {"PELVIS", 1, 1, 3},  // shared with a locked organ of a later group: the first wins
        {"THX", 1, 0, 0},
        {"thx", 0, -1, -1},  // case-sensitive
        {"H\x9A" "FTE", 1, 2, 5},  // the code arrives in the OEM code page
        {"", 0, -1, -1},
        {nullptr, 0, -1, -1},
        {"NONE", 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        // Indices no organ can have: after a failed search they must still be there, which shows
        // that a miss leaves the current selection alone.
        OrganProgram.groupIndex = OrganProgram.organIndex = -1;
        OrganProgram.OrganLoaded = 0;
        EXPECT_EQ(processing::SelectOrganByKennung(c.code), c.found);
        EXPECT_EQ(OrganProgram.groupIndex, c.group);
        EXPECT_EQ(OrganProgram.organIndex, c.organ);
        EXPECT_EQ(OrganProgram.OrganLoaded, c.found);
    }
    // The file is closed again: its lock is free for the next reader.
    EXPECT_EQ(processing::SelectOrganByKennung("THX"), 1);
    EXPECT_EQ(processing::SelectOrganByKennung("THX"), 1);
}

// The state before any reader has run. An organ program starts with zeros, not with the reader's
// defaults: MAX is 0 here but 65535 after a load without that key, and nsteps is 0 instead of 11.
// The pipeline settings already start with the values that a file without GENERAL gives.
TEST_F(OrganProgramTest, ProcessStartValues) {
    const processing::OrganProgramData fresh;
    EXPECT_EQ(fresh.OrganLoaded, 0);
    EXPECT_EQ(fresh.MAX, 0);
    EXPECT_EQ(fresh.MuripParams.nsteps, 0);
    EXPECT_DOUBLE_EQ(fresh.MuripParams.hand[0], 0.0);
    const processing::PipelineSettingsData settings;
    EXPECT_EQ(settings.linearisierungstyp, 2);
    EXPECT_EQ(settings.maxpix, 65535);
}

}  // namespace
