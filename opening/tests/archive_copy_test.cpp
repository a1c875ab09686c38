/*
 * Makes archive copies of a record's image file and renders records anonymous, both against a
 * temporary root folder. The fixture writes a 300-byte image and points a record at it. Each
 * fixture test then changes the record's suffix keys, fields or folder, calls the opening
 * functions and reads back the suffix list, the record's texts and the bytes on disk. The root
 * folder, the server folders and the controlled-operation switch are global, so whatever sets them
 * has to reset them afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "base/file_utils.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "document/tests/record_fixture.h"
#include "opening/archive_copy.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

std::string Key(ImageRecord* r, const char* key) {
    char v[256] = {};
    return kv::SuffixGet(r->suffixList, key, v, sizeof v) ? v : "<none>";
}

// Goes through local time because the copy's name counts seconds of the local year. With tm_isdst
// at -1 mktime decides itself whether summer time applies, so the result does not depend on the
// machine's zone rules.
std::time_t LocalStamp(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second, t.tm_isdst = -1;
    return std::mktime(&t);
}

class ArchiveCopyTest : public ::testing::Test {
protected:
    // Gives the record the state in which a copy is allowed: an x-ray whose keys have been read.
    // The enabling test drops each of the two flags in turn and expects a refusal.
    void SetUp() override {
        shell::SetRootFolder(dir.Path());
        r->xray = 1;
        r->keysRead = 1;
        kvtest::WriteFileBytes(dir / "01021530.11r", std::string(300, 'x'));
        kv::CopyText(r->filePath, dir.Path() + "\\01021530.11r");
        kv::CopyText(r->fileName, "01021530.11r");
    }
    void TearDown() override { shell::SetRootFolder(""); }
    kvtest::TempFolder dir;
    kvtest::Record r;
};

// Only the whole word "nein", in any case, blocks the copy; "n" does not. With "ja" it still
// depends on the mode (2 passes, 3 does not) and on the gathered flag, which blocks it by itself.
TEST_F(ArchiveCopyTest, EnablingFollowsTheFindingKeyModeAndKind) {
    EXPECT_TRUE(opening::ArchiveCopyEnabled(r.get(), 1, false)) << "no BEFU";
    struct Case {
        const char* befu;
        int mode;
        bool gathered;
        bool enabled;
    } cases[] = {{"Nein", 0, false, false}, {"nEin", 2, false, false}, {"n", 0, false, true},
                 {"ja", 2, false, true},    {"ja", 3, false, false},   {"ja", 0, true, false}};
    for (const Case& c : cases) {
        kv::SuffixSet(r->suffixList, "BEFU", c.befu);
        EXPECT_EQ(opening::ArchiveCopyEnabled(r.get(), c.mode, c.gathered), c.enabled) << c.befu << " " << c.mode;
    }
    // Empties the last "ja", so the refusals below come from keysRead and xray and not from the
    // finding. Each flag is cleared while the other is set.
    kv::SuffixSet(r->suffixList, "BEFU", "");
    r->keysRead = 0;
    EXPECT_FALSE(opening::ArchiveCopyEnabled(r.get(), 1, false));
    r->keysRead = 1;
    r->xray = 0;
    EXPECT_FALSE(opening::ArchiveCopyEnabled(r.get(), 1, false)) << "a plain picture";
}

// The name is the second of the year in eight digits, then the two-digit year and "c". For 1
// February 2011, 00:00:05, January gives 31 * 86400 = 2678400, plus 5 is 2678405, hence
// "02678405.11c".
TEST_F(ArchiveCopyTest, TheCopyIsNamedByItsTimeStampAndTakesTheNextFreeSecond) {
    const std::time_t when = LocalStamp(2011, 2, 1, 0, 0, 5);
    EXPECT_EQ(opening::ArchiveCopyName(dir.Path(), when), "02678405.11c");
    // With that name taken, the same time stamp has to give the following second, so an earlier
    // copy is not overwritten.
    kvtest::WriteFileBytes(dir / "02678405.11c", "earlier copy");
    EXPECT_EQ(opening::ArchiveCopyName(dir.Path(), when), "02678406.11c");
}

TEST_F(ArchiveCopyTest, ACopyMarksTheRecordAndPointsItAtTheCopy) {
    kv::SuffixSet(r->suffixList, "AUFN", "Thorax");
    kv::SuffixSet(r->suffixList, "OPIC000", "a");
    kv::SuffixSet(r->suffixList, "OPIC001", "b");
    ASSERT_EQ(opening::MakeArchiveCopy(r.get(), "COPY Thorax", LocalStamp(2011, 2, 1, 0, 0, 5)), 1);
    // The copy has the same 300 bytes as its source. The marks checked below are therefore in the
    // record's suffix list and have not been written to the new file by this call.
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "02678405.11c"), std::string(300, 'x'));
    EXPECT_EQ(Key(r.get(), "BEFU"), "nein");
    EXPECT_EQ(Key(r.get(), "BEMK"), "image copy");
    EXPECT_EQ(Key(r.get(), "AUFN"), "COPY Thorax");
    EXPECT_STREQ(r->exposureName, "Thorax");
    // The source's file name goes under the first free OPIC number. 000 and 001 are taken here, so
    // it lands in 002, and 003 must stay absent.
    EXPECT_EQ(Key(r.get(), "OPIC002"), "01021530.11r");
    EXPECT_EQ(Key(r.get(), "OPIC003"), "<none>");
    EXPECT_EQ(std::string(r->filePath), kv::GetDirPart(dir / "x") + "\\02678405.11c");
    EXPECT_STREQ(r->seriesPath, r->filePath);
    EXPECT_STREQ(r->fileName, "02678405.11c");
    EXPECT_STREQ(r->workSubFolder, "02678405.11c");
    // The copy set BEFU to "nein", so the record now pointing at it cannot be copied again in this
    // state.
    EXPECT_FALSE(opening::ArchiveCopyEnabled(r.get(), 1, false)) << "the copy waits for its finding";
}

// The order text typed for the copy is kept as typed beside its code-page form, and only then.
TEST_F(ArchiveCopyTest, TheCopysOrderTextIsKeptAsTyped) {
    // AUFN holds the order text in the code page, where letters may be lost, and kOrderUtf8Key
    // holds it as typed. After the copy both must carry the new text with its "COPY " prefix, and
    // SuffixPatientTexts must give back the typed form.
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        const std::string typed = std::string("COPY ") + n.order;
        kv::SuffixSet(r->suffixList, "AUFN", kvtest::HeldOem(n.order).c_str());
        kv::SuffixSet(r->suffixList, context::kOrderUtf8Key, n.order);
        // The previous round left the record pointing at its copy, so it is set back to the
        // original. The time stamp stays the same, and each further copy simply takes the next
        // free second.
        kv::CopyText(r->filePath, dir.Path() + "\\01021530.11r");
        ASSERT_EQ(opening::MakeArchiveCopy(r.get(), typed, LocalStamp(2011, 2, 1, 0, 0, 5)), 1);
        EXPECT_EQ(Key(r.get(), "AUFN"), kvtest::HeldOem(typed));
        EXPECT_EQ(context::SuffixPatientTexts(r->suffixList).order, typed);
    }
    kv::CopyText(r->filePath, dir.Path() + "\\01021530.11r");
    // This text fits the code page, so the UTF-8 key left by the last round has to go. Were it to
    // stay, SuffixPatientTexts could return the old order text instead of the new one.
    ASSERT_EQ(opening::MakeArchiveCopy(r.get(), "COPY H\u00e4nde", LocalStamp(2011, 2, 1, 0, 0, 5)), 1);
    EXPECT_EQ(Key(r.get(), context::kOrderUtf8Key), "<none>");
    EXPECT_EQ(context::SuffixPatientTexts(r->suffixList).order, "COPY H\u00e4nde");
}

// The source does not exist, so the call returns 0. No key, path or series path may have changed
// by then, which means the record may only be marked once the file has been copied.
TEST_F(ArchiveCopyTest, AFailedCopyLeavesTheRecordAsItWas) {
    platform::MessageBoxRecorder boxes;
    kv::CopyText(r->filePath, dir.Path() + "\\missing.11r");
    kv::SuffixSet(r->suffixList, "AUFN", "Thorax");
    EXPECT_EQ(opening::MakeArchiveCopy(r.get(), "COPY", LocalStamp(2011, 2, 1, 0, 0, 5)), 0);
    EXPECT_EQ(Key(r.get(), "BEFU"), "<none>");
    EXPECT_EQ(Key(r.get(), "AUFN"), "Thorax");
    EXPECT_EQ(Key(r.get(), "OPIC000"), "<none>");
    EXPECT_EQ(std::string(r->filePath), dir.Path() + "\\missing.11r");
    EXPECT_STREQ(r->seriesPath, "");
}

// The sizes cover the overlap of opposite edges. 100x100 keeps 52x52 pixels, 60x49 keeps 12 pixels
// of row 24 only, and at 47x30 and 1x1 nothing is left. The buffer has exactly width * height
// values, so a frame that is not limited to the image would write past its end.
TEST(AnonymousFrame, BlanksTwentyFourPixelsAlongEveryEdge) {
    struct Case {
        int width, height;
    } cases[] = {{100, 100}, {60, 49}, {47, 30}, {1, 1}};
    for (const Case& c : cases) {
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(c.width) * c.height, 7);
        opening::BlankImageFrame(pixels.data(), c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inner = x >= 24 && x < c.width - 24 && y >= 24 && y < c.height - 24;
                ASSERT_EQ(pixels[y * c.width + x], inner ? 7 : 0) << c.width << "x" << c.height << " at " << x << "," << y;
            }
    }
}

// The comparison ignores case and takes either separator: "NUROBILD" matches "nurobild", and a
// backslash path matches a folder set with "/". The diagnosis folder counts only for files
// directly in it, so "diag/sub" is accepted.
TEST_F(ArchiveCopyTest, TheWorkFoldersAndArchivesRefuseAnonymisation) {
    kv::CopyText(shell::Folders.diagnosisFolder, dir.Path() + "/diag");
    const std::string server = dir.Path() + "/server";
    shell::ServerLocation.imageFolder = server + "/nurobild";
    shell::ServerLocation.wasteFolder = server + "/muelldir";
    struct Case {
        std::string file;
        const char* code;
    } cases[] = {{dir.Path() + "\\diag\\a.11r", "11331"},       {server + "/NUROBILD/a.11r", "11332"},
                 {server + "/muelldir/a.11r", "11333"},          {dir.Path() + "/inbuf/a.11r", "11042"},
                 {dir.Path() + "/INBUFF/a.11r", "11042"},        {dir.Path() + "/unproc/a.11r", "12266"},
                 {dir.Path() + "/picin/a.11r", nullptr},         {dir.Path() + "/diag/sub/a.11r", nullptr}};
    for (const Case& c : cases) {
        const opening::AnonymiseRefusal refusal = opening::AnonymiseFolderRefusal(c.file.c_str());
        // An accepted folder has a null code. EXPECT_STREQ treats two null pointers as equal and a
        // null and a text as different, so both outcomes can share the table.
        EXPECT_STREQ(refusal.code, c.code) << c.file;
    }
    shell::Folders.diagnosisFolder[0] = '\0';
    shell::ServerLocation.imageFolder.clear();
    shell::ServerLocation.wasteFolder.clear();
}

// Both buffers are 100x100 with different fill values, so a mix-up would show. The corners [0] and
// [99 * 100 + 99] must be blank, while (24, 24), the first pixel inside the frame, keeps its 5.
TEST_F(ArchiveCopyTest, AnonymisationBlanksBothBuffersAndWritesTheTestValues) {
    r->width = r->height = 100;
    std::vector<std::uint16_t> raw(100 * 100, 9), processed(100 * 100, 5);
    r->rawBuffer = raw.data();
    r->processedBuffer = processed.data();
    kv::CopyText(r->surname, "Muster");
    kv::CopyText(r->studyId, "S-1");
    for (const char* key : {"ZUSNAME", "PRAXISKENNUNG", "Study-ID", "Accession-No", "BM001", "BM255", "Tier.Kastriert"})
        kv::SuffixSet(r->suffixList, key, "value");
    // The name and the owner as sent or typed, beside their code-page forms.
    kv::SuffixSet(r->suffixList, "DCM_PATNAME", "Dvo\u0159\u00e1k^Anton\u00edn");
    kv::SuffixSet(r->suffixList, "DCM_PATPLACE", "\u0141\u00f3d\u017a");
    kv::SuffixSet(r->suffixList, "DCM_PATNAMEGROUPS", "Yamada^Tarou=\u5C71\u7530^\u592A\u90CE");
    kv::SuffixSet(r->suffixList, "DCM_PATKENNEL", "Zwinger \u0141\u00f3d\u017a");
    kv::SuffixSet(r->suffixList, "DCM_PATID", "\u0158-0815");
    kv::SuffixSet(r->suffixList, "DCM_PATTITLE", "\u0394\u03c1.");
    kv::SuffixSet(r->suffixList, "DCM_REFPHYS", "\u010cern\u00fd^Pavel");
    kv::CopyText(r->practiceIdentifier, "P1");
    shell::ControlledOperation = 1;  // nothing is written back to the file
    EXPECT_EQ(opening::RenderRecordAnonymous(r.get()), 1);
    shell::ControlledOperation = 0;
    // The pixels belong to the local vectors, so the record must not keep pointers to them after
    // the test.
    r->rawBuffer = r->processedBuffer = nullptr;
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[50 * 100 + 50], 9);
    EXPECT_EQ(processed[99 * 100 + 99], 0);
    EXPECT_EQ(processed[24 * 100 + 24], 5);
    EXPECT_EQ(std::string(r->birthDay) + "." + r->birthMonth + "." + r->birthYear, "11.11.1911");
    EXPECT_STREQ(r->surname, "Testname");
    EXPECT_STREQ(r->studyId, "S-1");
    EXPECT_STREQ(r->practiceIdentifier, "P1");
    EXPECT_EQ(Key(r.get(), "PKZL"), "TESTES1111");
    EXPECT_EQ(Key(r.get(), "ORT"), "Anonymus");
    for (const char* gone : {"ZUSNAME", "PRAXISKENNUNG", "BM001", "BM255", "DCM_PATNAME", "DCM_PATPLACE", "DCM_PATNAMEGROUPS",
                             "DCM_PATKENNEL", "DCM_PATID", "DCM_PATTITLE", "DCM_REFPHYS"})
        EXPECT_EQ(Key(r.get(), gone), "<none>") << gone;
    // These keys survive: anonymising removes the listed identity keys and does not empty the
    // whole suffix list.
    for (const char* kept : {"Study-ID", "Accession-No", "Tier.Kastriert"}) EXPECT_EQ(Key(r.get(), kept), "value") << kept;
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "01021530.11r"), std::string(300, 'x'));
}

// Both refusals have to come before any change, so the surname is still there after each. The
// first is decided by the file's content, which starts with the gzip signature 1F 8B, the second
// by its folder.
TEST_F(ArchiveCopyTest, ACompressedOrArchivedImageIsRefusedUnchanged) {
    platform::MessageBoxRecorder boxes;
    kvtest::WriteFileBytes(dir / "01021530.11r", std::string("\x1f\x8b", 2) + std::string(100, 'z'));
    kv::CopyText(r->surname, "Muster");
    EXPECT_EQ(opening::RenderRecordAnonymous(r.get()), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("12288"), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_STREQ(r->surname, "Muster");

    platform::CreateFolder(dir / "unproc");
    kvtest::WriteFileBytes(dir / "unproc/a.11r", "plain");
    kv::CopyText(r->filePath, dir.Path() + "/unproc/a.11r");
    EXPECT_EQ(opening::RenderRecordAnonymous(r.get()), 0);
    // The recorder keeps the earlier box, so the second refusal is entry 1 and the count is 2.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(boxes.Boxes()[1].text.find("12266"), std::string::npos) << boxes.Boxes()[1].text;
    EXPECT_STREQ(r->surname, "Muster");
}

}  // namespace
