/*
 * These tests run xray::StoreRawImage and xray::ResaveRawImage against a temporary folder tree and
 * read the written files back byte by byte and key by key. A recording function takes the place of
 * the real hand-over, so each test sees which target was asked for and decides by SendAnswer
 * whether it succeeds. The recorder and its answer are shared globals, which SetUp resets before a
 * test body runs. Failures are judged by the return value together with the code in the message
 * box.
 */
#include "xray/store_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "context/tests/patient_fixture.h"
#include "document/tests/record_fixture.h"
#include "xray/rraw_file.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using rawtest::RawFileTest;

// Global because the sender is bound as a plain function pointer, which cannot carry a fixture
// object.
std::vector<std::string> Sent;
int SendAnswer = 1;
int RecordingSender(const char* target) {
    Sent.emplace_back(target);
    return SendAnswer;
}

class StoreImageTest : public RawFileTest {
protected:
    void SetUp() override {
        RawFileTest::SetUp();
        Sent.clear();
        SendAnswer = 1;
        // Binding comes after the base set-up and TearDown unbinds before the base tear-down, so
        // the recorder is never bound outside the fixture's lifetime.
        xray::BindImageSender(&RecordingSender);
    }
    void TearDown() override {
        xray::BindImageSender(nullptr);
        RawFileTest::TearDown();
    }
    // An acquired 3 x 2 image of patient Alt, born 1.2.1950, named by the scanner.
    static void Acquired(ImageRecord* r, const char* name = "01234567.11r") {
        // Pixel i holds 100 * i, so the six pixels run from 0 to 500 and a shifted or swapped
        // pixel shows up at once.
        FillRaw(r, 3, 2, [](int i) { return 100 * i; });
        std::snprintf(r->acquiredName, sizeof r->acquiredName, "%s", name);
        std::snprintf(r->imageTimeStamp, sizeof r->imageTimeStamp, "0123456711");
        std::snprintf(r->surname, sizeof r->surname, "Alt");
        std::snprintf(r->firstName, sizeof r->firstName, "Otto");
        std::snprintf(r->birthDay, sizeof r->birthDay, "01");
        std::snprintf(r->birthMonth, sizeof r->birthMonth, "02");
        std::snprintf(r->birthYear, sizeof r->birthYear, "1950");
        std::snprintf(r->source, sizeof r->source, "ROENTGEN");
        std::snprintf(r->device, sizeof r->device, "CR");
    }
    static std::string FileKey(const std::string& path, const char* key) { return kvtest::FileSuffixKey(path, key); }
};

TEST_F(StoreImageTest, StoredFileCarriesTheCurrentOrTheRecordsPatient) {
    kvtest::SetPatient(
        {.surname = "Neu", .firstName = "Eva", .birthDay = "09", .birthMonth = "10", .birthYear = "1988"});
    // With keepNames 0 the file carries the patient set in the context; with 1 it carries the
    // names already in the record.
    struct Case {
        int keepNames;
        const char *surname, *firstName, *day, *month, *year;
    } cases[] = {{0, "Neu", "Eva", "09", "10", "1988"}, {1, "Alt", "Otto", "01", "02", "1950"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepNames);
        Sent.clear();
        kvtest::Record r;
        Acquired(r.get());
        ASSERT_EQ(xray::StoreRawImage("\\\\server\\proc", r.get(), c.keepNames, 0), 0);
        EXPECT_EQ(Codes(), "");
        const std::string file = root_ + "/inbuff/01234567.11r";
        const std::string bytes = kvtest::ReadFileBytes(file);
        // The 12 bytes are the pixels: 3 x 2 at two bytes each.
        ASSERT_GE(bytes.size(), 64u + 12u);
        EXPECT_EQ(bytes.substr(2, 4), "RRAW");
        EXPECT_EQ(FileKey(file, "T-FName"), c.surname);
        EXPECT_EQ(FileKey(file, "T-VName"), c.firstName);
        EXPECT_EQ(FileKey(file, "T-GTag"), c.day);
        EXPECT_EQ(FileKey(file, "T-GMon"), c.month);
        EXPECT_EQ(FileKey(file, "T-GJhr"), c.year);
        // The time stamp comes from the record in both cases, whatever keepNames says.
        EXPECT_EQ(FileKey(file, "T-BTime"), "0123456711");
        ASSERT_EQ(Sent.size(), 1u);
        EXPECT_EQ(Sent[0], "\\\\server\\proc\\01234567.11r");

        // The stored file opens again.
        kvtest::Record back;
        if (kv::ReadSuffixBlock(file.c_str(), back->suffixList, nullptr)) document::ReadImageSuffixKeys(back.get());
        ASSERT_EQ(xray::LoadRrawImage(file.c_str(), back.get()), 0);
        // Index 5 is the last pixel, filled with 100 * 5, so this also proves that the image was
        // not cut short.
        EXPECT_EQ(back->rawBuffer[5], 500);
        EXPECT_STREQ(back->surname, c.surname);
    }
}

TEST_F(StoreImageTest, FailedHandOverReports11902AndKeepsTheFile) {
    SendAnswer = 0;
    kvtest::Record r;
    Acquired(r.get());
    EXPECT_EQ(xray::StoreRawImage("/srv", r.get(), 0, 0), -1);
    EXPECT_EQ(Codes(), "11902");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "COPYING ERROR");
    EXPECT_NE(Protocol().find("11902"), std::string::npos);
    EXPECT_TRUE(fs::exists(root_ + "/inbuff/01234567.11r"));
}

TEST_F(StoreImageTest, ImageNameMustStayInsideTheOutbox) {
    // The names cover a step to the parent, a subfolder, both separators, an empty name, the bare
    // parent and a drive prefix. Each must fail before the sender is called.
    for (const char* name : {"../escape.r", "sub/x.r", "..\\x.r", "", "..", "C:x.r"}) {
        SCOPED_TRACE(name);
        boxes_.Clear();
        kvtest::Record r;
        Acquired(r.get(), name);
        EXPECT_EQ(xray::StoreRawImage("/srv", r.get(), 0, 0), -2031);
        EXPECT_EQ(Codes(), "11242");
        EXPECT_TRUE(Sent.empty());
    }
    // Seen from root_/inbuff, "../escape.r" would land here.
    EXPECT_FALSE(fs::exists(root_ + "/escape.r"));
}

TEST_F(StoreImageTest, WriteFailureOfTheStoreAndTheResave) {
    kvtest::Record r;
    Acquired(r.get());
    // Without its folder the store cannot write. Both calls return -2031, so the code in the
    // second box tells them apart: 11242 for the store, 11244 for the resave.
    fs::remove_all(root_ + "/inbuff");
    EXPECT_EQ(xray::StoreRawImage("/srv", r.get(), 0, 0), -2031);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);  // the writer's own box, then the store's
    EXPECT_EQ(boxes_.Boxes()[1].text.substr(0, 5), "11242");
    EXPECT_TRUE(Sent.empty());

    boxes_.Clear();
    EXPECT_EQ(xray::ResaveRawImage((root_ + "/gone/a.r").c_str(), r.get(), 0), -2031);
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[1].text.substr(0, 5), "11244");
}

TEST_F(StoreImageTest, ResaveRewritesInPlaceWithTheWorkingImage) {
    const std::string path = root_ + "/archived.r";
    kvtest::WriteFileBytes(path, std::string(300, 'a'));
    kvtest::Record r;
    // The raw size is cut to 2 x 2 to match the working buffer: four 16-bit pixels, 8 bytes.
    Acquired(r.get());
    r->rawWidth = 2;
    r->rawHeight = 2;
    r->workingBuffer = static_cast<std::uint16_t*>(std::malloc(8));
    for (int i = 0; i < 4; ++i) r->workingBuffer[i] = 9;
    ASSERT_EQ(xray::ResaveRawImage(path.c_str(), r.get(), 1), 0);
    const std::string bytes = kvtest::ReadFileBytes(path);
    // Bytes 60 to 63 hold width and height as little-endian 16-bit values, here 2 and 2; the old
    // content would show 'a' there.
    EXPECT_EQ(bytes.substr(60, 4), std::string("\x02\x00\x02\x00", 4));
    EXPECT_EQ(FileKey(path, "T-BTime"), "0123456711");
    EXPECT_EQ(Codes(), "");
}

}  // namespace
