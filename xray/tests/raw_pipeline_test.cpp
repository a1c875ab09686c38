/*
 * Runs the raw X-ray pipeline end to end on small exposures written to disk, then checks its
 * arithmetic helpers on plain arrays and numbers. The fixture supplies two inputs, an organ
 * program in an ini file and a pixel file carrying a key block, and puts recorders in place of the
 * image sender and the close command. A load is then judged by its return code, the filled record,
 * the keys of the stored image, the files left behind and what the recorders saw. The pixel
 * offset, the storage limit and the sender are process-wide, so the fixture sets them before each
 * of its tests and clears them afterwards.
 */
#include "xray/raw_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "base/suffix_block.h"
#include "context/tests/patient_fixture.h"
#include "document/kolvan32_doc.h"
#include "document/tests/record_fixture.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/testsupport/standing_clock.h"
#include "processing/burn_in.h"
#include "shell/frame_commands.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/raw_loaders.h"
#include "xray/store_image.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::pair<std::string, std::string>>;

// Targets handed to the fake sender, in call order. They live at namespace scope because the
// sender is a plain function pointer and cannot carry state of its own.
std::vector<std::string> PipelineSent;
// What the fake sender answers: 1 lets a load count as stored, 0 makes it take the failure path
// with -2100.
int PipelineSendAnswer = 1;
int PipelineSender(const char* target) {
    PipelineSent.emplace_back(target);
    return PipelineSendAnswer;
}
std::vector<int> Closes;  // 1 hidden and closed, 0 closed

// Switches shared by the tests. Tests that want a border search for the exact text "bildrand=0"
// and replace its 10 characters, so that line must keep its spelling.
const char* const kGeneral =
    "[GENERAL]\n"
    "denoise=1\n"
    "shuttertyp=0\n"
    "bildrand=0\n"
    "linearisierungstyp=2\n"
    "fehlerpixel=0\n"
    "maxpix=65535\n";

// Extends the raw file fixture with the pipeline's surroundings and with writers for its two
// inputs. Organ() and Exposure() only put files on disk; nothing is loaded until a test calls a
// loader.
class RawPipelineTest : public rawtest::RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        // The base set-up has to run first, since the paths here are built on root_.
        fs::create_directories(root_ + "/ini");
        PipelineSent.clear();
        PipelineSendAnswer = 1;
        Closes.clear();
        xray::BindImageSender(&PipelineSender);
        shell::FrameCommandSink sink;
        // The lambda needs no capture because Closes is a namespace variable. It records the hide
        // flag, so a test can tell a finished run (1) from a failed one (0).
        sink.close = [](bool hide) { Closes.push_back(hide ? 1 : 0); };
        shell::BindFrameCommandSink(sink);
        // A pixel offset survives from one load to the next, so one left by an earlier test would
        // shift the S values computed here.
        xray::pixoff = 0;
        shell::StorageLimits.maxTestPic = 0;
        platform::SetTestNow(1700000000);
        // Provides a default.ini with an empty DEFAULT section, so a test without special organ
        // settings can load at once. A later Organ() call replaces the file.
        Organ("");
    }
    // Unbinds the recorders and resets the globals before the base class tears down its own part.
    void TearDown() override {
        xray::BindImageSender(nullptr);
        shell::BindFrameCommandSink({});
        xray::pixoff = 0;
        shell::StorageLimits.maxTestPic = 0;
        platform::SetTestNow(0);
        RawFileTest::TearDown();
    }
    // How many pixels of the bottom strip of a 400 x 120 exposure differ, burnt or not, from the
    // line `textUtf8` as it renders on an image of the same size and range.
    static int BottomStripDiffersFrom(ImageRecord* r, const std::string& textUtf8) {
        // The reference starts as an all-zero image and takes over the range of the loaded one
        // before the burn, so both lines are rendered for the same minimum and maximum.
        kvtest::Record expected;
        FillRaw(expected.get(), 400, 120, [](int) { return 0; });
        expected->smallestPixelValue = r->smallestPixelValue;
        expected->largestPixelValue = r->largestPixelValue;
        processing::BurnTextLineUtf8(expected.get(), textUtf8, 0);
        int differing = 0;
        // Rows 104 to 119, the last 16 of 120. Each pixel is reduced to "holds the minimum or
        // not", because the other pixel values of the exposure and of the blank reference differ
        // anyway.
        for (int i = 400 * 104; i < 400 * 120; ++i)
            differing += (r->rawBuffer[i] == r->smallestPixelValue) != (expected->rawBuffer[i] == r->smallestPixelValue);
        return differing;
    }
    // "default.ini" with the switches and a DEFAULT organ section holding the given lines.
    void Organ(const std::string& organLines, const std::string& general = kGeneral, const char* name = "default.ini") {
        // The organ lines come last, so a test can append a further section to the file. The
        // general part has to end in a newline, or the section header would join its last line.
        kvtest::WriteFileBytes(root_ + "/ini/" + name, general + "[DEFAULT]\n" + organLines);
    }
    // A raw exposure: little-endian pixels (only `rows` rows of them when given) and the keys.
    std::string Exposure(int width, int height, const std::function<int(int, int)>& value, Keys keys = {},
                         const char* name = "aufnahme.roh", int rows = -1) {
        std::string bytes;
        // A negative row count writes the full height. A smaller one leaves the file too short for
        // the height its keys announce.
        const int written = rows < 0 ? height : rows;
        for (int y = 0; y < written; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = value(x, y);
                // Low byte first: 1000 is 0x03E8 and is written as E8, 03.
                bytes += static_cast<char>(v & 0xFF);
                bytes += static_cast<char>((v >> 8) & 0xFF);
            }
        const std::string path = root_ + "/" + name;
        kvtest::WriteFileBytes(path, bytes);
        // This record serves only as the owner of the suffix list; its image fields stay unused.
        kvtest::Record list;
        bool sized = false;
        // A given IMGWIDTH, even an empty one, switches off both size defaults, so such a test
        // must supply IMGHEIGHT itself.
        for (const auto& [k, v] : keys) sized = sized || k == "IMGWIDTH";
        if (!sized) {
            keys.emplace_back("IMGWIDTH", std::to_string(width));
            keys.emplace_back("IMGHEIGHT", std::to_string(height));
        }
        // Fills in the image name and the organ only where the caller gave none. The first letter
        // tells the two keys apart: 'd' gets the file name, the other "DEFAULT".
        for (const char* key : {"digi_name", "OKENN"})
            if (std::none_of(keys.begin(), keys.end(), [key](auto& kv) { return kv.first == key; }))
                keys.emplace_back(key, key[0] == 'd' ? "11221030.23a" : "DEFAULT");
        for (const auto& [k, v] : keys) kv::SuffixSet(list->suffixList, k.c_str(), v.c_str());
        // The block goes onto the pixel file that is already there; writing the pixels after it
        // would overwrite the keys.
        EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), list->suffixList), 1);
        return path;
    }
    // Rises in both directions. At 1000 x 800 the largest value is 1000 + 19980 + 7990 = 28970,
    // which still fits 16 bits.
    static int Ramp(int x, int y) { return 1000 + 20 * x + 10 * y; }
    // At a width of 40 each value occurs exactly once, row after row, so the mean is known: 40
    // rows give 2000 to 3599. Another width would bring duplicates or gaps.
    static int Contiguous(int x, int y) { return 2000 + x + 40 * y; }
    // Looks under the default image name, so it fits only exposures that leave "digi_name" to
    // Exposure().
    std::string StoredKey(const char* key) const {
        return kvtest::FileSuffixKey(root_ + "/inbuff/11221030.23a", key);
    }
};

// ---- the whole pipeline ----------------------------------------------------------------------

// A raw exposure whose names the image keeps as the RIS sent them sets the current patient's names
// with those kept forms, so what shows the patient next shows them as sent.
TEST_F(RawPipelineTest, TheExposuresNamesAsSentBecomeThePatients) {
    Organ("APrae=0\n");
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        // Without the reset, names left by the previous language could satisfy the checks even if
        // this load set none.
        context::ResetPatientContext();
        const std::string path = Exposure(100, 80, Ramp,
                                          {{"T-FName", kvtest::HeldOem(n.surname)},
                                           {"T-VName", kvtest::HeldOem(n.firstName)},
                                           {context::kNameUtf8Key, kvtest::CarriedName(n)}});
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        const context::NamesUtf8 names = context::CurrentNamesUtf8();
        EXPECT_EQ(names.surname, n.surname);
        EXPECT_EQ(names.firstName, n.firstName);
    }
}

TEST_F(RawPipelineTest, ProcessedExposureIsStoredTheInputDeletedAndTheRunEnded) {
    // A border of 10 is cut from all four sides, so 1000 x 800 becomes 980 x 780 in the record and
    // in the stored keys.
    Organ("APrae=0\n", std::string(kGeneral).replace(std::string(kGeneral).find("bildrand=0"), 10, "bildrand=10"));
    // The dump files are the test's only view of which stages ran.
    shell::StageDumps = 1;
    fs::create_directories(root_ + "/zwischenbild");
    const std::string path = Exposure(1000, 800, Ramp,
                                      {{"T-FName", "Alt"}, {"T-VName", "Otto"}, {"T-GTag", "1"}, {"T-GMon", "2"},
                                       {"T-GJhr", "1950"}, {"InstitutionName", "Praxis Nord"}, {"T-PraxName", "x"},
                                       {"T-BTime", "2468035423"}, {"MANU", "ZEVO"}, {"EI-Value", "812"}});
    kvtest::Record r;
    ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
    EXPECT_EQ(r->width, 980);
    EXPECT_EQ(r->height, 780);
    EXPECT_EQ(StoredKey("IMGWIDTH"), "980");
    EXPECT_EQ(StoredKey("IMGHEIGHT"), "780");
    EXPECT_EQ(StoredKey("BEFU"), "nein");
    EXPECT_EQ(StoredKey("ZUORD"), "automatisch");
    // InstitutionName wins over the "x" given as T-PraxName, and the same name reaches the site
    // settings checked below.
    EXPECT_EQ(StoredKey("T-PraxName"), "Praxis Nord");
    // The reader's own index is taken over unchanged, with "EI" as its unit, instead of being
    // computed from the pixels.
    EXPECT_EQ(StoredKey("SWERT"), "812");
    EXPECT_EQ(StoredKey("EUNIT"), "EI");
    EXPECT_EQ(StoredKey("PRAE"), "0");
    EXPECT_STREQ(context::ExposureContext.manufacturer, "ZEVO");
    EXPECT_STREQ(context::ExposureContext.exposureIndex, "812");
    EXPECT_STREQ(shell::Site.practiceName, "Praxis Nord");
    EXPECT_STREQ(context::PatientContext.surname, "Alt");
    ASSERT_EQ(PipelineSent.size(), 1u);
    // The folder part after root_ is sent with backslashes, unlike the slashes this test uses for
    // its own paths.
    EXPECT_EQ(PipelineSent[0], root_ + "\\proc\\11221030.23a");
    // Worked on as "aufnahme.rohp0", which is deleted; the dumps of the stages that ran exist.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + "p0"));
    // "aufnahme.rohp0" has 14 characters, hence the cut from the end of the full path.
    EXPECT_EQ(std::string(r->filePath).substr(std::string(r->filePath).size() - 14), "aufnahme.rohp0");
    EXPECT_STREQ(r->fileName, "aufnahme.rohp0");
    EXPECT_TRUE(fs::exists(root_ + "/zwischenbild/040_nach_einles.img"));
    EXPECT_TRUE(fs::exists(root_ + "/zwischenbild/090_vor_linear.img"));
    // The organ section does not switch the grid stage on, so its dump must be missing although
    // dumps are enabled.
    EXPECT_FALSE(fs::exists(root_ + "/zwischenbild/050_vor_raster.img"));
    EXPECT_EQ(Closes, std::vector<int>{1});
    // The end of the run marks the organ program as not loaded, so its settings do not pass for
    // those of the next exposure.
    EXPECT_EQ(processing::OrganProgram.OrganLoaded, 0);
}

TEST_F(RawPipelineTest, WorkingNameAndOrganSectionFollowTheStartWord) {
    // Grid suppression, pre-filter and multiscale step leave their dumps when they run.
    Organ("Raster=1\nrpfa=0.01\nVFlt=1\nvmenbl=1\nvmkern=1\nAPrae=5\n");
    // OKTHORAX turns none of the stages on, so a stage dump proves that DEFAULT was read instead
    // of the section the exposure names.
    kvtest::WriteFileBytes(root_ + "/ini/default.ini",
                           kvtest::ReadFileBytes(root_ + "/ini/default.ini") + "[OKTHORAX]\nDREH=0\n");
    shell::StageDumps = 1;
    fs::create_directories(root_ + "/zwischenbild");
    struct Case {
        // The start word to set for the case; null means none.
        int* flag;
        bool keepsName, stages;
    } cases[] = {{nullptr, false, true}, {&shell::ReaderVROEND, true, true}, {&shell::ReaderVROENN, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepsName + 2 * !c.stages);
        // Emptied for each case, since dumps left by the previous one would count as this one's.
        fs::remove_all(root_ + "/zwischenbild");
        fs::create_directories(root_ + "/zwischenbild");
        shell::ReaderVROEND = shell::ReaderVROENN = 0;
        if (c.flag) *c.flag = 1;
        // The counter is global, and the 5 read from DEFAULT in one case must not reach the next.
        processing::OrganProgram.APrae = 0;
        const std::string path = Exposure(64, 64, Ramp, {{"OKENN", "OKTHORAX"}});
        // Occupies the first working name. The load has to go on to the next free one and leave
        // this file as it is.
        kvtest::WriteFileBytes(path + "p0", "held by the station");
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        // An existing "p0" makes the working name "p1"; the start words work on the file itself.
        EXPECT_TRUE(fs::exists(path + "p0"));
        // The file that was worked on is gone after a successful run: the exposure itself with a
        // start word, its "p1" name without.
        EXPECT_FALSE(fs::exists(c.keepsName ? path : path + "p1"));
        if (!c.keepsName) { EXPECT_STREQ(r->fileName, "aufnahme.rohp1"); }
        // The organ section: DEFAULT for the start words (APrae 5 read), else "OKTHORAX" (none).
        const bool multiscale = fs::exists(root_ + "/zwischenbild/150_vor_murip.img");
        // ReaderVROENN reads DEFAULT as well but skips the stages, so only the ReaderVROEND case
        // leaves these dumps.
        EXPECT_EQ(multiscale, c.keepsName && c.stages);
        EXPECT_EQ(fs::exists(root_ + "/zwischenbild/050_vor_raster.img"), c.keepsName && c.stages);
        EXPECT_EQ(fs::exists(root_ + "/zwischenbild/120_vor_vorfilt.img"), c.keepsName && c.stages);
        fs::remove(path + "p0");
    }
    // Both words are process-wide and would change the working name in later tests.
    shell::ReaderVROEND = shell::ReaderVROENN = 0;
}

TEST_F(RawPipelineTest, EmptyProcessingFileNameReadsDefaultIni) {
    // The two programs differ only in the quarter turn, so the resulting width reveals which file
    // was read: 30 for default.ini, 40 for other.ini.
    Organ("DREH=1\n");
    Organ("DREH=0\n", kGeneral, "other.ini");
    for (const char* procini : {"", "other.ini"}) {
        SCOPED_TRACE(procini);
        const std::string path = Exposure(40, 30, Ramp, {{"procini", procini}});
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        // An empty string starts with the terminating zero, which selects the turned width of
        // default.ini.
        EXPECT_EQ(r->width, procini[0] ? 40 : 30);
    }
}

TEST_F(RawPipelineTest, MultiscaleCounterAndOrientation) {
    // The multiscale stage takes its share off the counter and leaves the rest: 51 ends at 1 and
    // 50 at 0, both with the stage run, while 4 is too small and stays. DREH 5 swaps width and
    // height; 12 keeps them.
    struct Case {
        int aPrae, aPraeAfter, dreh, width, height;
        bool multiscale;
    } cases[] = {{51, 1, 0, 48, 32, true},  {50, 0, 0, 48, 32, true}, {4, 4, 0, 48, 32, false},
                 {0, 0, 12, 48, 32, false}, {0, 0, 5, 32, 48, false}};
    shell::StageDumps = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aPrae * 100 + c.dreh);
        fs::remove_all(root_ + "/zwischenbild");
        fs::create_directories(root_ + "/zwischenbild");
        Organ("APrae=" + std::to_string(c.aPrae) + "\nDREH=" + std::to_string(c.dreh) + "\nnsteps=3\nnlat=2\n");
        const std::string path = Exposure(48, 32, Ramp);
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        EXPECT_EQ(processing::OrganProgram.APrae, c.aPraeAfter);
        EXPECT_EQ(fs::exists(root_ + "/zwischenbild/150_vor_murip.img"), c.multiscale);
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        // The orientation is already in the pixels. Rotation, mirrors and DREH must therefore read
        // zero, or a later step would turn the image a second time.
        EXPECT_EQ(r->rotation, 0);
        EXPECT_EQ(r->verticalMirror + r->horizontalMirror, 0);
        EXPECT_EQ(processing::OrganProgram.DREH, 0);
        for (const char* key : {"DCM_GRD", "DCM_SPX", "DCM_SPY"})
            EXPECT_TRUE(Key(r.get(), key) == "0" || Key(r.get(), key) == "<none>") << key;
    }
}

TEST_F(RawPipelineTest, CollimationCornersFromTheSuffixOrTheDetectedEdges) {
    // Three corners as x/y pairs, the last y empty. One unusable value discards all six, so no
    // field is built from a mix of given and missing corners.
    const Keys fiveAndEmpty = {{"ZEVO_X0", "10"}, {"ZEVO_Y0", "12"}, {"ZEVO_X1", "50"},
                               {"ZEVO_Y1", "8"},  {"ZEVO_X2", "14"}, {"ZEVO_Y2", ""}};
    {
        const std::string path = Exposure(64, 64, Ramp, fiveAndEmpty);
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r->collimation[i], -1);
        EXPECT_EQ(r->collimationValid, 0);
        // The discarded corners are written to the stored image as -1 too, in place of the empty
        // text.
        EXPECT_EQ(StoredKey("ZEVO_Y2"), "-1");
    }
    // The field from the edges; a small image keeps every corner inside it.
    Organ("O_SHUTTER=1\n");
    // Together with O_SHUTTER=1 this makes the load look for the field edges itself when the
    // exposure's corners are unusable.
    shell::SmartShutterActive = 1;
    const std::string path = Exposure(40, 30, Ramp, fiveAndEmpty);
    kvtest::Record r;
    ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
    EXPECT_EQ(r->collimationValid, 1);
    // Highest allowed x0, y0, x1, y1, x2, y2 for 40 x 30. The last column is 39 and the last row
    // 29; the left corners stop at 38 and the top ones at 28, which leaves a pixel for the
    // opposite edge.
    const int limits[6] = {38, 28, 39, 28, 38, 29};
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(r->collimation[i], 0) << i;
        EXPECT_LE(r->collimation[i], limits[i]) << i;
    }
    // With h = 30 the computed edge is -22, which is raised to 0.
    EXPECT_EQ(r->collimation[5], 0);  // bottom edge h - 52 lies above the image
    EXPECT_EQ(StoredKey("ZEVO_Y2"), "0");
}

TEST_F(RawPipelineTest, ShutterWithoutFieldKeepsTheFinalWindow) {
    Organ("O_SHUTTER=2\n");
    // No corner keys are given, so this shutter mode has no field to work from.
    const std::string path = Exposure(64, 64, Ramp);
    kvtest::Record r;
    ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
    // The window of the value range (denoise on), not the 256-bin candidate.
    EXPECT_EQ(r->windowMinimum, r->smallestPixelValue);
    EXPECT_EQ(r->windowMaximum, r->largestPixelValue);
}

TEST_F(RawPipelineTest, EmptyPatientTextsAreBurntAsPlaceholders) {
    // The first name, day and month are missing altogether and the year is present but empty; both
    // kinds must end in the same placeholders.
    const std::string path = Exposure(300, 120, Ramp, {{"T-FName", "Meier"}, {"T-GJhr", ""}});
    kvtest::Record r;
    ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
    // The bottom strip as the placeholders render it on an image of the same size and range.
    kvtest::Record expected;
    FillRaw(expected.get(), 300, 120, [](int) { return 0; });
    expected->smallestPixelValue = r->smallestPixelValue;
    expected->largestPixelValue = r->largestPixelValue;
    processing::BurnTextLine(expected.get(), "Meier,???, 00.00.0000", 0);
    // The last 16 of 120 rows. The assertion stops at the first differing pixel, where counting on
    // would print thousands of failures.
    for (int i = 300 * 104; i < 300 * 120; ++i)
        ASSERT_EQ(r->rawBuffer[i] == r->smallestPixelValue, expected->rawBuffer[i] == r->smallestPixelValue) << i;
}

TEST_F(RawPipelineTest, TheBurntPatientLineShowsTheNameAsTheRisSentIt) {
    // Both program languages are tried, since the burnt name and the day-first date must not
    // depend on them.
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (german ? " German" : " English"));
            // The T- keys hold the names in their OEM form, the extra key as UTF-8. The strip is
            // compared with the UTF-8 text, so a line burnt from the OEM form would show up as
            // differing pixels.
            const std::string path =
                Exposure(400, 120, Ramp,
                         {{"T-FName", kvtest::HeldOem(n.surname)}, {"T-VName", kvtest::HeldOem(n.firstName)},
                          {"T-GTag", "17"}, {"T-GMon", "03"}, {"T-GJhr", "1958"},
                          {context::kNameUtf8Key, kvtest::CarriedName(n)}});
            kvtest::Record r;
            ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
            EXPECT_EQ(BottomStripDiffersFrom(r.get(), std::string(n.surname) + "," + n.firstName + ", 17.03.1958"), 0);
        }
    }
    shell::GermanVersion = false;
}

// The veterinary line burns the owner as typed, then the animal and its birth date.
TEST_F(RawPipelineTest, TheBurntVeterinaryLineShowsTheOwnerAsTyped) {
    shell::VeterinaryVersion = 1;
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        // The owner is one text with a comma and a space inside, whereas the patient line joins
        // its two names with a bare comma.
        const std::string owner = std::string(n.surname) + ", " + n.firstName;
        const std::string path = Exposure(400, 120, Ramp,
                                          {{"T-FName", "Bello"}, {"T-GTag", "05"}, {"T-GMon", "03"}, {"T-GJhr", "2019"},
                                           {"ORT", kvtest::HeldOem(owner)}, {context::kPlaceUtf8Key, owner}});
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        // The three blanks between animal and date belong to the line; any other spacing would
        // shift the glyphs and fail the comparison.
        EXPECT_EQ(BottomStripDiffersFrom(r.get(), owner + ", Bello   05.03.2019"), 0);
    }
    shell::VeterinaryVersion = 0;
}

TEST_F(RawPipelineTest, FailedStoringKeepsTheInputAndEndsTheRun) {
    PipelineSendAnswer = 0;
    const std::string path = Exposure(40, 30, Ramp);
    kvtest::Record r;
    EXPECT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), -2100);
    // The exposure was renamed before the storing failed, so the kept input is found under its
    // working name.
    EXPECT_TRUE(fs::exists(path + "p0"));
    EXPECT_EQ(Codes(), "11902 11353");
    EXPECT_EQ(boxes_.Boxes().back().caption, std::string(r->filePath));
    EXPECT_NE(Protocol().find("IG_load_RawAufnahme: Unable to save file after preprocessing: "), std::string::npos);
    // The run still ends, but with a visible close, in contrast to the hidden one after success.
    EXPECT_EQ(Closes, std::vector<int>{0});
}

TEST_F(RawPipelineTest, UnusableSizesFailBeforeAnythingIsAllocated) {
    // Results split by cause: -2100 when the keys give no usable size, -2110 when the size looks
    // valid but the pixels cannot be had. A height of 20 loses 10 rows at top and bottom and
    // leaves none. The huge size asks for 4e18 pixels, far beyond 32-bit arithmetic. The short
    // file holds 29 rows, 2320 of the 2400 bytes needed.
    struct Case {
        const char* what;
        Keys keys;
        int rows;
        int result;
    } cases[] = {{"no width", {{"IMGWIDTH", ""}, {"IMGHEIGHT", "30"}}, -1, -2100},
                 {"negative height", {{"IMGWIDTH", "40"}, {"IMGHEIGHT", "-3"}}, -1, -2100},
                 {"border of half the size", {{"IMGWIDTH", "40"}, {"IMGHEIGHT", "20"}}, -1, -2100},
                 {"huge size", {{"IMGWIDTH", "2000000000"}, {"IMGHEIGHT", "2000000000"}}, -1, -2110},
                 {"short file", {{"IMGWIDTH", "40"}, {"IMGHEIGHT", "30"}}, 29, -2110}};
    Organ("", std::string(kGeneral).replace(std::string(kGeneral).find("bildrand=0"), 10, "bildrand=10"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Exposure(40, 30, Ramp, c.keys, "aufnahme.roh", c.rows);
        kvtest::Record r;
        EXPECT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), c.result);
        EXPECT_EQ(r->rawBuffer, nullptr);
        EXPECT_TRUE(fs::exists(path + "p0"));
        // An unreadable exposure does not end the run, unlike one that was processed and could not
        // be stored.
        EXPECT_TRUE(Closes.empty());
        // Frees the working name, so the next case is given "p0" again.
        fs::remove(path + "p0");
    }
}

TEST_F(RawPipelineTest, InputHeldByAWriterIsReadUnlockedAfterFiveTries) {
    shell::ReaderVROEND = 1;  // the file keeps its name, so the writer's lock stays on it
    // Sleeps of a load without and with the lock held. The first round measures the pauses a load
    // makes anyway, so the difference belongs to the lock alone.
    std::uint64_t sleeps[2] = {};
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held);
        const std::string path = Exposure(40, 30, Ramp);
        // Opened in both rounds, so that the lock itself is the only thing that changes.
        const int writer = platform::OpenDescriptor(path, platform::OpenFlags::ReadWrite);
        ASSERT_GE(writer, 0);
        platform::FileLock lock;
        if (held) { ASSERT_TRUE(lock.TryLock(writer, 0, 1)); }
        // The counter is cleared after the lock is taken, so only pauses of the load are counted.
        platform::ResetSleepCount();
        kvtest::Record r;
        EXPECT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        sleeps[held] = platform::SleepCount();
        EXPECT_EQ(Protocol().find("going on without lock") != std::string::npos, held == 1);
        // Released while its descriptor is still open; after the close the number could refer to
        // another file.
        lock.Unlock();
        platform::CloseDescriptor(writer);
    }
    // Five tries, four pauses between them.
    EXPECT_EQ(sleeps[1] - sleeps[0], 4u);
    shell::ReaderVROEND = 0;
}

TEST_F(RawPipelineTest, RawCopyRingKeepsTheNewestAndRefusesFolderNames) {
    fs::create_directories(root_ + "/rohbild/sub");
    // Three old copies and the new one make four, so the two oldest have to go. The subfolder must
    // neither be deleted nor count towards the limit.
    shell::StorageLimits.maxTestPic = 2;
    for (const char* old : {"01010000.20a", "02010000.20a", "03010000.20a"})
        kvtest::WriteFileBytes(root_ + "/rohbild/" + old, "old");
    const std::string path = Exposure(40, 30, Ramp, {{"digi_name", "04010000.20a"}});
    kvtest::Record r;
    ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ + "/rohbild")) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"03010000.20a", "04010000.20a", "sub"}));

    // A name with a folder part is neither copied nor stored, and the input stays.
    const std::string other = Exposure(40, 30, Ramp, {{"digi_name", "../evil"}});
    kvtest::Record s;
    EXPECT_EQ(xray::IG_load_RawAufnahme(other.c_str(), s.get()), -2100);
    EXPECT_FALSE(fs::exists(root_ + "/evil"));
    EXPECT_TRUE(fs::exists(other + "p0"));
    EXPECT_NE(Protocol().find("image name refused"), std::string::npos);
}

TEST_F(RawPipelineTest, PruningStopsWhenADeletionFails) {
    // File permissions do not hold the superuser back, so the deletion would succeed and there
    // would be nothing to observe.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser deletes from read-only folders";
    fs::create_directories(root_ + "/rohbild");
    // The three old copies exceed this limit, so pruning has to try a deletion. In a read-only
    // folder it fails; a loop that waited for the count to drop would not come back.
    shell::StorageLimits.maxTestPic = 1;
    for (const char* old : {"01010000.20a", "02010000.20a", "03010000.20a"})
        kvtest::WriteFileBytes(root_ + "/rohbild/" + old, "old");
    ::chmod((root_ + "/rohbild").c_str(), 0555);
    const std::string path = Exposure(40, 30, Ramp);
    kvtest::Record r;
    // EXPECT instead of ASSERT, so that a failure still reaches the line restoring the folder's
    // permissions. Keeping raw copies is secondary: its failure must not fail the load.
    EXPECT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0);
    ::chmod((root_ + "/rohbild").c_str(), 0755);
    EXPECT_NE(Protocol().find("raw copy not deleted"), std::string::npos);
}

// ---- exposure index ----------------------------------------------------------------------------

TEST_F(RawPipelineTest, ExposureIndexByTheReadersValue) {
    // A negative index from the reader is replaced by the histogram mean, a positive one is stored
    // as given, and an empty one leads to a computed S value. Equal gains and a dose of 5 cancel
    // out, which leaves reference / mean x sensitivity.
    struct Case {
        const char* value;
        const char* unit;
        bool mean;  // SWERT the histogram mean
    } cases[] = {{"-1", "EI", true}, {"-12", "EI", true}, {"812", "EI", false}, {"", "S", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string path =
            Exposure(40, 40, Contiguous,
                     {{"EI-Value", c.value}, {"aktgain", "100"}, {"refgain", "100"}, {"refpixel", "3000"},
                      {"refdos", "5"}, {"ASENS", "400"}, {"MANU", "ZEVO"}});
        kvtest::Record r;
        ASSERT_EQ(xray::IG_load_RawAufnahme(path.c_str(), r.get()), 0) << Protocol();
        EXPECT_EQ(StoredKey("EUNIT"), c.unit);
        // Every value from 2000 to 3599 once: the window is the whole range, the mean 2799.
        if (c.mean) { EXPECT_EQ(StoredKey("SWERT"), "2799"); }
        else if (c.value[0]) { EXPECT_EQ(StoredKey("SWERT"), c.value); }
        else { EXPECT_EQ(StoredKey("SWERT"), "428"); }  // 3000 / 2799 x 400
    }
}

TEST(RawPipelineSValue, ClampsAndMissingValues) {
    // The expected values follow from reference / mean x gain ratio x 5 / dose x sensitivity: a
    // dose of 2000 gives 1 and is raised to 2, a dose of 0.08 gives 25000 and is cut to 20000. The
    // limits have to apply before the conversion to long, since converting an out-of-range double
    // is undefined. A missing gain or dose yields -1 instead of a division by zero.
    struct Case {
        double mean, refPixel, gain, refGain, dose, sens;
        long s;
    } cases[] = {
        {1000, 1000, 1, 1, 2000, 400, 2},       // 1
        {1000, 1000, 1, 1, 0.08, 400, 20000},   // 25000
        {1000, 1000, 1, 1, 1e-300, 400, 20000}, // beyond the range of long
        {1000, 1000, 1, 0, 5, 400, -1},         // no reference gain
        {1000, 1000, 1, 1, 0, 400, -1},         // no reference dose
        {1000, 1000, 1, 1, -5, 400, -1},
        {0, 1000, 1, 1, 5, 400, 20000},         // mean below 1 counts as 1
    };
    for (const Case& c : cases) {
        // These tests run without the fixture, so the global offset has to be cleared here.
        xray::pixoff = 0;
        EXPECT_EQ(xray::ComputeSValue(static_cast<std::int64_t>(c.mean), c.refPixel, c.gain, c.refGain, c.dose, c.sens),
                  c.s)
            << c.mean << " " << c.dose;
    }
}

TEST_F(RawPipelineTest, PixelOffsetAboveTheReferenceIsDroppedForLaterLoads) {
    const Keys gains = {{"aktgain", "100"}, {"refgain", "100"}, {"refpixel", "3000"}, {"refdos", "5"}, {"ASENS", "400"}};
    // The order of the cases matters because the offset outlives a load. The last case gives none
    // and therefore shows that the refused 5000 was wiped, not just skipped once.
    struct Case {
        const char* offset;  // nullptr: no key
        const char* swert;
        int offsetAfter;
    } cases[] = {{"1000", "444", 1000},  // (3000 - 1000) / (2799 - 1000) x 400
                 {"5000", "428", 0},     // above the reference: ignored
                 {nullptr, "428", 0}};   // and still 0 for the next exposure
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset ? c.offset : "none");
        Keys keys = gains;
        if (c.offset) keys.emplace_back("pixoff", c.offset);
        kvtest::Record r;
        // The temporary path lives until the end of the full statement, so its c_str() stays valid
        // throughout the load.
        ASSERT_EQ(xray::IG_load_RawAufnahme(Exposure(40, 40, Contiguous, keys).c_str(), r.get()), 0) << Protocol();
        EXPECT_EQ(StoredKey("SWERT"), c.swert);
        EXPECT_EQ(xray::pixoff, c.offsetAfter);
    }
}

// ---- pieces ----------------------------------------------------------------------------------

TEST(RawPipelinePieces, SaturatedPixelsSpreadBelowMaxpixRepeatably) {
    // The spread follows the clock's second: both runs within the same one.
    const kvtest::StandingClock clock(1700000000);
    std::vector<std::uint16_t> a(2000, 65535), b(2000, 65535);
    // One pixel already sits at the limit and must come through unchanged, as only values above it
    // are replaced.
    a[7] = b[7] = 60000;
    xray::ReplaceSaturatedPixels(a.data(), a.size(), 60000);
    xray::ReplaceSaturatedPixels(b.data(), b.size(), 60000);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[7], 60000);
    int low = 65535, high = 0;
    for (std::uint16_t v : a) low = std::min<int>(low, v), high = std::max<int>(high, v);
    // Replacements reach from at most 20 below the limit up to the limit itself. The check below
    // 59990 rules out a spread that is merely constant or very narrow.
    EXPECT_GE(low, 59980);
    EXPECT_EQ(high, 60000);
    EXPECT_LT(low, 59990);
    // With the limit at the top of the 16-bit range no pixel lies above it, so nothing may change.
    std::vector<std::uint16_t> c(10, 65535);
    xray::ReplaceSaturatedPixels(c.data(), c.size(), 65535);
    EXPECT_EQ(c, std::vector<std::uint16_t>(10, 65535));
}

TEST(RawPipelinePieces, Window256OnLowImagesStaysInside) {
    // 100 rows: the top margin 5 - 16 would lie above the image.
    std::vector<std::uint16_t> raw(200 * 100);
    // Every row runs from 10280 to 10280 + 199 x 150 = 40130, so the window is known whichever
    // rows are sampled.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint16_t>(10280 + (i % 200) * 150);
    // Impossible start values: if the call returned without writing them, the lower bounds below
    // would fail.
    std::int32_t lo = -5, hi = -5;
    xray::Window256(raw.data(), 200, 100, &lo, &hi);
    // The limits lie around 10280 and 40130 with some slack, as a window found from coarse bins
    // does not hit the ends exactly.
    EXPECT_GT(lo, 9000);
    EXPECT_LT(lo, 12000);
    EXPECT_GT(hi, 38000);
    EXPECT_LT(hi, 41000);
}

// ---- the inspection loaders ------------------------------------------------------------------

TEST_F(RawPipelineTest, CalibrationWarnsKeepsTheFileAndSetsItsSwitches) {
    Organ("DREH=1\n");
    // The calibration loader works with the organ program already in memory, so it has to be read
    // beforehand.
    processing::GetOKennDat("default.ini", "DEFAULT");
    fs::create_directories(root_ + "/rohbild");
    shell::StorageLimits.maxTestPic = 5;
    // All six corners are valid here, yet the calibration load leaves the collimation at -1.
    const std::string path = Exposure(40, 30, Ramp, {{"ZEVO_X0", "1"}, {"ZEVO_Y0", "1"}, {"ZEVO_X1", "5"},
                                                     {"ZEVO_Y1", "1"}, {"ZEVO_X2", "1"}, {"ZEVO_Y2", "5"}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        boxes_.Clear();
        kvtest::Record r;
        ASSERT_EQ(xray::LoadRawForCalibration(path.c_str(), r.get()), 0);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text,
                  "Caution!!! The application is in calibration mode. Don't scan images for patients.");
        // Turned by the organ program the first time only; nothing is stored or deleted.
        EXPECT_EQ(r->width, round == 0 ? 30 : 40);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_TRUE(fs::exists(root_ + "/rohbild/11221030.23a"));
        EXPECT_TRUE(PipelineSent.empty());
        EXPECT_TRUE(Closes.empty());
        EXPECT_EQ(r->collimation[0], -1);
        EXPECT_EQ(Key(r.get(), "PRAE"), "0");
        EXPECT_EQ(shell::CalibrationMode, 1);
        EXPECT_EQ(processing::OrganProgram.O_RAWIMG, 1);
        EXPECT_EQ(processing::OrganProgram.O_KONSTANZ, 1);
        EXPECT_EQ(processing::OrganProgram.OrganLoaded, 0);
    }
    // Under controlled operation the warning is left out, since a message box would wait for
    // somebody to answer it.
    shell::ControlledOperation = 1;
    boxes_.Clear();
    kvtest::Record r;
    ASSERT_EQ(xray::LoadRawForCalibration(path.c_str(), r.get()), 0);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(RawPipelineTest, UnprocessedUsesTheWholeMatrixAndKeepsItsSwitches) {
    Organ("", std::string(kGeneral).replace(std::string(kGeneral).find("bildrand=0"), 10, "bildrand=10"));
    // Reads a border of 10 first, so that the full 40 x 30 below proves the loader overrides it.
    processing::GetOKennDat("default.ini", "DEFAULT");
    ASSERT_EQ(processing::PipelineSettings.bildrand, 10);
    const std::string path = Exposure(40, 30, Contiguous,
                                      {{"aktgain", "100"}, {"refgain", "100"}, {"refpixel", "3000"},
                                       {"refdos", "5"}, {"ASENS", "400"}});
    kvtest::Record r;
    ASSERT_EQ(xray::LoadRawUnprocessed(path.c_str(), r.get()), 0);
    EXPECT_EQ(r->width, 40);
    EXPECT_EQ(r->height, 30);
    EXPECT_STREQ(r->EUNIT, "S");
    // The values run from 2000 to 3199, with a mean of 2599.5 cut to 2599. The quotient of 461.7
    // is cut as well.
    EXPECT_STREQ(r->SWERT, "461");  // 3000 / 2599 x 400
    EXPECT_TRUE(boxes_.Boxes().empty());
    EXPECT_TRUE(fs::exists(path));
    // The switches stay changed after the load has returned, so code running later sees them until
    // a program is read again.
    EXPECT_EQ(processing::PipelineSettings.bildrand, 0);
    EXPECT_EQ(processing::PipelineSettings.linearisierungstyp, 1);
    EXPECT_EQ(processing::PipelineSettings.fehlerpixel, 0);
    EXPECT_EQ(processing::OrganProgram.O_RAWIMG, 1);
    // No patient keys were given, so the record carries the placeholder texts.
    EXPECT_STREQ(r->surname, "???");
    EXPECT_STREQ(r->birthYear, "0000");
    // Until an organ program is read again.
    processing::GetOKennDat("default.ini", "DEFAULT");
    EXPECT_EQ(processing::PipelineSettings.bildrand, 10);
    EXPECT_EQ(processing::OrganProgram.O_RAWIMG, 0);
}

TEST_F(RawPipelineTest, DocumentOpensRawExposuresByOpenMode) {
    const std::string path = Exposure(40, 30, Ramp);
    // Mode 5 reports failure although the record was filled: it stores the image and ends the run,
    // so no document stays open. It has to come last because it deletes the exposure the other
    // modes read.
    struct Case {
        int mode;
        bool open;
        int modeAfter;
    } cases[] = {{7, true, 7}, {6, true, 0}, {5, false, 0}};
    shell::ControlledOperation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        shell::OpenMode = c.mode;
        auto doc = std::make_unique<CKolvan32Doc>();
        EXPECT_EQ(doc->OnOpenDocument(path.c_str()), c.open) << Protocol();
        EXPECT_EQ(shell::OpenMode, c.modeAfter);
        EXPECT_EQ(doc->record.width, 40);
        // A raw exposure: what the archiving of modes 3, 5 and 6 takes.
        EXPECT_TRUE(document::HoldsRawAcquisition(&doc->record));
    }
    // Mode 5 stored the image and ended the run.
    EXPECT_EQ(PipelineSent.size(), 1u);
    EXPECT_EQ(Closes, std::vector<int>{1});
    EXPECT_FALSE(fs::exists(path));
    // Mode and document table are process-wide, so both go back to their resting state for later
    // tests.
    shell::OpenMode = shell::kOpenModeByFileKind;
    shell::OpenDocumentTable.Clear();
}

// The organ's window over a scanned one, in the scale of the buffer: the demo's programs end at
// 4095 (the detectors' 12 bits); re-choosing the organ for an exposure spread over 16 bits took
// them as they stand and showed it black.
TEST(OrganWindowBounds, TwelveBitProgramsAreCarriedToTheBuffersScale) {
    // A program ending at 4095 or below is scaled by 65535 / 4095 when the buffer's largest value
    // exceeds 12 bits: 1000 becomes 16003 and 2000 becomes 32007, fractions dropped. MIN 0 and MAX
    // 65535 count as no bound, so the scanned end stays. In the last case the bounds cross and are
    // put in order as 65534 and 65535, so the window never has zero width.
    const struct {
        int min, max;
        std::int32_t largest;
        std::int32_t lo, hi;  // scanned, then expected
        std::int32_t wantLo, wantHi;
    } cases[] = {
        {0, 4095, 4000, 10, 3900, 10, 4095},           // a 12-bit buffer keeps the program's numbers
        {0, 4095, 60000, 200, 59000, 200, 65535},       // a 16-bit buffer: the same window, scaled
        {1000, 2000, 50000, 0, 50000, 16003, 32007},
        {0, 65535, 60000, 200, 59000, 200, 59000},      // no bounds: the scan stands
        {300, 5000, 60000, 0, 60000, 300, 5000},        // a 16-bit program stays as written
        {65535, 65534, 60000, 0, 60000, 65534, 65535},  // bounds that cross keep a window of one
    };
    // The bounds are read from the global organ program, so a copy is kept and put back at the
    // end. The loop uses EXPECT throughout, so a failing case still gets there.
    const processing::OrganProgramData saved = processing::OrganProgram;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " on " + std::to_string(c.largest));
        processing::OrganProgram.MIN = static_cast<decltype(processing::OrganProgram.MIN)>(c.min);
        processing::OrganProgram.MAX = static_cast<decltype(processing::OrganProgram.MAX)>(c.max);
        std::int32_t lo = c.lo, hi = c.hi;
        xray::BoundWindowByOrgan(&lo, &hi, c.largest);
        EXPECT_EQ(lo, c.wantLo);
        EXPECT_EQ(hi, c.wantHi);
    }
    processing::OrganProgram = saved;
}

}  // namespace
