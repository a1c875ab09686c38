/*
 * Tests writing, resaving and loading of RRAW files: a 64-byte header, 16-bit pixel rows and an
 * optional suffix text with a trailer. Writer cases fill a record, write it and compare bytes,
 * message boxes and progress reports, also when the disk gives out midway. Reader cases mostly
 * build the file bytes by hand and check pixels, counts, window, collimation field and the shown
 * image. Collimation values belong in the record and the shutter and mode in process-wide
 * variables before the call, since both steer what is written or shown.
 */
#include "xray/rraw_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/suffix_block.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "platform/whole_file.h"
#include "view/display_render.h"
#include "xray/store_image.h"
#include "xray/tests/raw_file_fixture.h"

namespace {

namespace fs = std::filesystem;
using rawtest::ExpectCountedAndShown;
using rawtest::RawFileTest;

// Low byte first. The brace list makes a string of exactly two characters, so zero bytes count
// too: 3 becomes 03 00.
std::string U16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// Files of this process may grow to `bytes` only while the object lives; a write beyond fails
// instead of raising a signal.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is set, because its default action would end the test
    // process at the first write beyond the limit.
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes first, so that the old signal handler is not back in
    // place while writes can still hit it.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // The values found at construction. Both settings hold for the whole process, so objects of
    // this class have to be nested, not overlapped.
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class RrawFileTest : public RawFileTest {};

// ---- writer ----------------------------------------------------------------------------------

TEST_F(RrawFileTest, HeaderAndPixelsOfA3x2ImageByteForByte) {
    kvtest::Record r;
    FillRaw(r.get(), 3, 2, [](int i) { return 0x0101 * (i + 1); });
    r->windowMinimum = -100;  // stored as its low 16 bits
    r->windowMaximum = 70000;
    const std::string path = root_ + "/a.rraw";
    ASSERT_EQ(xray::WriteRrawFile(path.c_str(), r.get(), 0), 0);

    // Bytes not set below must be zero in the file. The window is at offsets 52 and 54, the size
    // at 60 and 62, and the pixels begin at 64.
    std::string expected(64, '\0');
    expected[0] = '\xF5';
    expected[1] = '\x05';
    expected.replace(2, 4, "RRAW");
    // -100 in 16 bits is 65536 - 100 = 65436, or 0xFF9C. In the same way 70000 leaves 70000 -
    // 65536 = 4464.
    expected.replace(52, 2, U16(0xFF9C));
    expected.replace(54, 2, U16(70000 & 0xFFFF));
    expected.replace(60, 2, U16(3));
    expected.replace(62, 2, U16(2));
    for (int i = 0; i < 6; ++i) expected += U16(0x0101 * (i + 1));
    EXPECT_EQ(kvtest::ReadFileBytes(path), expected);
    // No partly written file may be left beside the finished one.
    EXPECT_EQ(PartFiles(root_), 0);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// The working buffer is written either because the caller's flag asks for it or because a valid
// field, the active shutter and the operating mode together call for it. Without a working buffer
// the record's own image is written even with the flag set.
TEST_F(RrawFileTest, RuleFChoosesTheWorkingOrTheRawImage) {
    struct Case {
        int field, shutter, mode, sub, working;
        bool workingBuffer;
        int width, height;  // of the file written
    } cases[] = {
        {1, 1, 3, 8, 0, true, 4, 3},   // sub-mode 8 writes the record's own image
        {1, 1, 3, 0, 0, true, 6, 5},   // the field image: the working buffer
        {1, 1, 3, 1, 0, true, 4, 3},
        {1, 1, 5, 1, 0, true, 4, 3},
        {1, 1, 6, 2, 0, true, 6, 5},
        {1, 0, 3, 0, 0, true, 4, 3},   // ShutterActive off
        {0, 1, 0, 0, 0, true, 4, 3},   // no field
        {1, 1, 16, 0, 0, true, 4, 3},  // OperatingMode 16
        {0, 0, 0, 0, 1, true, 6, 5},   // the working flag whatever F says
        {0, 0, 0, 0, 1, false, 4, 3},  // no working buffer: the raw one at its own size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << c.shutter << " mode " << c.mode << "/" << c.sub << " w"
                                        << c.working << c.workingBuffer);
        kvtest::Record r;
        // The own image is filled with 1 and the working buffer with 2, so the first pixel of the
        // file tells which of them was written.
        FillRaw(r.get(), 4, 3, [](int) { return 1; });
        if (c.workingBuffer) {
            r->rawWidth = 6;
            r->rawHeight = 5;
            // 6 x 5 values of 2 bytes are 60 bytes. The buffer stays with the record, and the test
            // does not free it.
            r->workingBuffer = static_cast<std::uint16_t*>(std::malloc(60));
            for (int i = 0; i < 30; ++i) r->workingBuffer[i] = 2;
        }
        r->collimationValid = c.field;
        shell::SmartShutterActive = c.shutter;
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.sub;
        const std::string path = root_ + "/f.rraw";
        ASSERT_EQ(xray::WriteRrawFile(path.c_str(), r.get(), c.working), 0);
        const std::string bytes = kvtest::ReadFileBytes(path);
        // Either 64 + 60 = 124 or 64 + 24 = 88 bytes; the size in the header must match the image
        // that was chosen.
        ASSERT_EQ(bytes.size(), 64u + 2u * c.width * c.height);
        EXPECT_EQ(bytes.substr(60, 4), U16(c.width) + U16(c.height));
        EXPECT_EQ(bytes[64], c.width == 6 ? 2 : 1);
    }
}

// Each failure has its own return code and exactly one message. In the first two the box carries
// the message in its caption and the subject, "Image" or the path, in its text.
TEST_F(RrawFileTest, WriterFailuresAndTheirMessages) {
    {
        kvtest::Record r;
        EXPECT_EQ(xray::WriteRrawFile((root_ + "/x.rraw").c_str(), r.get(), 0), -1);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "No raw data.");
        EXPECT_EQ(boxes_.Boxes()[0].text, "Image");
    }
    boxes_.Clear();
    {
        kvtest::Record r;
        FillRaw(r.get(), 2, 2, [](int i) { return i; });
        const std::string path = root_ + "/missing/x.rraw";
        EXPECT_EQ(xray::WriteRrawFile(path.c_str(), r.get(), 0), -2031);
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "File can't be created.");
        EXPECT_EQ(boxes_.Boxes()[0].text, path);
    }
    boxes_.Clear();
    {
        // A size the header cannot hold: no file at all.
        kvtest::Record r;
        FillRaw(r.get(), 2, 2, [](int i) { return i; });
        // Width and height are 16-bit fields, and 70000 would be stored as 4464. The buffer still
        // holds only four values, so the refusal has to come before any row is read.
        r->width = 70000;
        r->height = 1;
        const std::string path = root_ + "/wide.rraw";
        EXPECT_EQ(xray::WriteRrawFile(path.c_str(), r.get(), 0), -2072);
        EXPECT_EQ(Codes(), "12103");
        EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
        EXPECT_FALSE(fs::exists(path));
    }
}

// A write that fails at whatever point must leave the earlier file untouched and no partial file
// behind. This is tried with a real size limit, through the resave, and with failures set for a
// certain write.
TEST_F(RrawFileTest, AFailedWriteKeepsTheFileThatWasThere) {
    const std::string path = root_ + "/old.rraw";
    const std::string old(5000, 'o');
    kvtest::WriteFileBytes(path, old);
    kvtest::Record r;
    // 100 rows of 200 bytes, so the file needs 20064 bytes and the limit of 1064 ends the write
    // after a few rows.
    FillRaw(r.get(), 100, 100, [](int i) { return i; });
    int rc = 0;
    {
        FileSizeLimit limit(64 + 1000);  // the header goes in, the rows do not
        rc = xray::WriteRrawFile(path.c_str(), r.get(), 0);
    }
    EXPECT_EQ(rc, -2072);
    EXPECT_EQ(Codes(), "12104");
    EXPECT_EQ(kvtest::ReadFileBytes(path), old);
    EXPECT_EQ(PartFiles(root_), 0);

    // The same through the resave of an archived image.
    boxes_.Clear();
    {
        FileSizeLimit limit(64 + 1000);
        rc = xray::ResaveRawImage(path.c_str(), r.get(), 0);
    }
    EXPECT_EQ(rc, -2072);
    // The resave adds its own code behind the one from the writer, so both layers report the same
    // failure.
    EXPECT_EQ(Codes(), "12104 11244");
    EXPECT_EQ(kvtest::ReadFileBytes(path), old);

    // The disk full at the header, at the first and at the last run of rows (100 rows, one
    // run per row): the box names where it failed, the old file stays.
    struct Case {
        int failAt;
        const char* codes;
    } cases[] = {{1, "12103"}, {2, "12104"}, {101, "12104"}};
    // Write 1 is the header and writes 2 to 101 are the 100 rows. Code 12103 stands for a failure
    // at the header, 12104 for one in the rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        boxes_.Clear();
        platform::SetTestWriteFailure(c.failAt, "old.rraw");
        EXPECT_EQ(xray::WriteRrawFile(path.c_str(), r.get(), 0), -2072);
        // Switched off at once, so the setting cannot reach a later write.
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(kvtest::ReadFileBytes(path), old);
        EXPECT_EQ(PartFiles(root_), 0);
    }
}

// A report is the row times 100 divided by the height, sent when a new hundredth begins. With 50
// rows each row reports and the last gives 49 x 100 / 50 = 98; with 300 rows every third one does,
// ending at 99. The closing 100 comes on top.
TEST_F(RrawFileTest, ProgressPerHundredthOrPerRow) {
    struct Case {
        int height;
        std::size_t reports;  // before the final 100
        int last;
    } cases[] = {{50, 50, 98}, {300, 100, 99}, {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The list keeps growing across writes, so it is emptied before each case.
        progress_.clear();
        kvtest::Record r;
        FillRaw(r.get(), 2, c.height, [](int) { return 7; });
        ASSERT_EQ(xray::WriteRrawFile((root_ + "/p.rraw").c_str(), r.get(), 0), 0);
        ASSERT_EQ(progress_.size(), c.reports + 1);
        EXPECT_EQ(progress_[0], 0);
        EXPECT_EQ(progress_[c.reports - 1], c.last);
        EXPECT_EQ(progress_.back(), 100);
    }
}

// ---- reader ----------------------------------------------------------------------------------

// An RRAW file of width x height values value(i) with the suffix text behind it.
std::string RrawBytes(unsigned width, unsigned height, unsigned (*value)(unsigned), const std::string& suffix) {
    // The header is zero except for the mark, the name and the size, so a window can only come
    // from the suffix.
    std::string b(64, '\0');
    b[0] = '\xF5';
    b[1] = '\x05';
    b.replace(2, 4, "RRAW");
    b.replace(60, 2, U16(width));
    b.replace(62, 2, U16(height));
    for (unsigned i = 0; i < width * height; ++i) b += U16(value(i));
    // With no suffix the trailer is left out too, and the file ends with its last pixel.
    if (!suffix.empty()) {
        char trailer[40];
        // The trailer gives the length of the suffix text alone, in six digits and without
        // counting itself: a text of 33 bytes ends in 000033.
        std::snprintf(trailer, sizeof trailer, "V001BILD_ENDE%06zu\n", suffix.size());
        b += suffix + trailer;
    }
    return b;
}

unsigned Ramp(unsigned i) { return i; }

// Covers the whole way round: write the pixels, append the suffix block, load the file, then load
// a gzip copy of it. What the suffix does not give, such as source and device, must come out as
// the defaults.
TEST_F(RrawFileTest, WrittenFileReadsBackWithItsDefaults) {
    kvtest::Record w;
    FillRaw(w.get(), 3, 2, [](int i) { return 1000 * (i + 1); });
    const std::string path = root_ + "/00123456.11r";
    ASSERT_EQ(xray::WriteRrawFile(path.c_str(), w.get(), 0), 0);
    kv::SuffixSet(w->suffixList, "R-TYP", "RAW");
    kv::SuffixSet(w->suffixList, "R-Min0", "500");
    kv::SuffixSet(w->suffixList, "R-Max0", "5000");
    ASSERT_TRUE(kv::WriteSuffixBlock(path.c_str(), w->suffixList));

    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        // The copy has another extension, so the time key ends in 12 instead of 11. That shows it
        // is taken from the name of the file being loaded.
        const std::string file = gzip ? root_ + "/00123456.12r" : path;
        if (gzip) kvtest::WriteFileBytes(file, fixtures::Gzip(kvtest::ReadFileBytes(path)));
        kvtest::Record r;
        ReadKeys(file, r.get());
        // Emptied after the keys are read, so the codes checked below belong to the load alone.
        boxes_.Clear();
        ASSERT_EQ(xray::LoadRrawImage(file.c_str(), r.get()), 0);
        EXPECT_EQ(Codes(), "");
        EXPECT_EQ(r->width, 3);
        EXPECT_EQ(r->height, 2);
        EXPECT_EQ(r->rawWidth, 3);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r->rawBuffer[i], 1000 * (i + 1));
        EXPECT_EQ(r->smallestPixelValue, 1000);
        EXPECT_EQ(r->largestPixelValue, 6000);
        EXPECT_EQ(r->histogram[3000], 1u);
        EXPECT_EQ(r->xray, 1);
        EXPECT_TRUE(document::HoldsRawAcquisition(r.get()));
        // The window comes from the suffix and not from the pixel range 1000 to 6000. Its width is
        // 5000 - 500 = 4500 and its centre (500 + 5000) / 2 = 2750.
        EXPECT_EQ(r->windowMinimum, 500);
        EXPECT_EQ(r->windowMaximum, 5000);
        EXPECT_EQ(r->windowWidth, 4500);
        EXPECT_EQ(r->windowCentre, 2750);
        EXPECT_EQ(r->replayWindowCentre, 2750);
        EXPECT_EQ(Key(r.get(), "T-BTime"), gzip ? "0012345612" : "0012345611");
        EXPECT_EQ(Key(r.get(), "T-Quelle"), "ROENTGEN");
        EXPECT_EQ(Key(r.get(), "T-Geraet"), "CR");
        EXPECT_TRUE(imaging::IsValidImage(r->displayImage));
    }
}

// Values over the whole 16-bit range, runs of equal values among them, in a file read in
// several pieces: histogram, value range and shown image as one pass over the values gives them.
TEST_F(RrawFileTest, CountsAndShownImageOverSeveralReadPieces) {
    // The multiplication wraps at 32 bits and spreads neighbouring positions over the whole range;
    // the shift keeps the upper 16 bits. Pixel 1000 is also a multiple of 5, so its test must come
    // before the one that gives 3000.
    auto value = [](unsigned i) -> unsigned {
        if (i == 7) return 0;
        if (i == 1000) return 65535;
        return i % 5 == 0 ? 3000 : (i * 2654435761u) >> 16;
    };
    const std::string plain = root_ + "/pieces.rraw", gzip = root_ + "/pieces-gz.rraw";
    kvtest::WriteFileBytes(plain, RrawBytes(431, 457, value, ""));
    kvtest::WriteFileBytes(gzip, fixtures::Gzip(kvtest::ReadFileBytes(plain)));
    for (const std::string& path : {plain, gzip}) {
        SCOPED_TRACE(path);
        kvtest::Record r;
        ASSERT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), 0);
        ASSERT_EQ(r->width, 431);
        ExpectCountedAndShown(r.get());
        EXPECT_EQ(r->smallestPixelValue, 0);
        EXPECT_EQ(r->largestPixelValue, 65535);
    }
    // The field alone is counted, not the whole file.
    kvtest::Record r;
    // Three corners as x, y pairs: (10, 20), (300, 20) and (10, 400). The far edges do not belong
    // to the field, so it is 300 - 10 = 290 wide.
    const int corners[6] = {10, 20, 300, 20, 10, 400};
    std::memcpy(r->collimation, corners, sizeof corners);
    r->collimationValid = 1;
    shell::SmartShutterActive = 1;
    ASSERT_EQ(xray::LoadRrawImage(plain.c_str(), r.get()), 0);
    ASSERT_EQ(r->width, 290);
    ExpectCountedAndShown(r.get());
}

// The rows are read and counted on worker threads: what a load gives does not depend on how
// many there are, for odd widths, single rows and a field alike.
TEST_F(RrawFileTest, ALoadGivesTheSameOnAnyNumberOfThreads) {
    // Shifting by 20 leaves 12 bits, so values stay within 0 to 4095, and each seventh pixel
    // repeats 2500.
    auto value = [](unsigned i) -> unsigned { return i % 7 == 0 ? 2500 : (i * 2654435761u) >> 20; };
    struct Case {
        const char* name;
        int width, height;
        bool gzip, field;
    } cases[] = {
        {"odd width", 431, 457, false, false}, {"odd width, gzip", 431, 457, true, false},
        {"one row", 37, 1, false, false},      {"field", 431, 457, false, true},
        {"field, gzip", 431, 457, true, true}, {"seventeen rows", 1001, 17, false, false},
    };
    // The thread count holds for the whole process and is put back after the last case.
    const int savedThreads = imaging::ProcessingThreadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/threads.rraw";
        const std::string bytes = RrawBytes(c.width, c.height, value, "");
        kvtest::WriteFileBytes(path, c.gzip ? fixtures::Gzip(bytes) : bytes);
        std::string first;
        // The run on one thread comes first and becomes the reference for the other three.
        for (int threads : {1, 2, 5, 16}) {
            SCOPED_TRACE(threads);
            imaging::SetProcessingThreadCount(threads);
            kvtest::Record r;
            if (c.field) {
                const int corners[6] = {3, 5, 400, 5, 3, 450};
                std::memcpy(r->collimation, corners, sizeof corners);
                r->collimationValid = 1;
                shell::SmartShutterActive = 1;
            }
            ASSERT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), 0);
            ExpectCountedAndShown(r.get());
            imaging::ImageBits bits;
            ASSERT_EQ(imaging::GetImageBits(r->displayImage, &bits), imaging::kOk);
            // Raw pixels, shown rows and all 65536 counters are joined into one string, so a
            // single comparison covers everything the threads write.
            std::string result(reinterpret_cast<const char*>(r->rawBuffer), std::size_t(r->width) * r->height * 2);
            // Rows are taken one by one and only over the image width, because the bytes that pad
            // a bitmap row have no defined content to compare.
            for (int y = 0; y < r->height; ++y) result.append(reinterpret_cast<const char*>(bits.Row(y)), r->width);
            result.append(reinterpret_cast<const char*>(r->histogram), 65536 * 4);
            // Compared inside EXPECT_TRUE so that a difference does not print strings of several
            // hundred thousand bytes.
            if (first.empty()) first = result;
            else EXPECT_TRUE(result == first);
        }
        shell::SmartShutterActive = 0;
    }
    imaging::SetProcessingThreadCount(savedThreads);
}

// A plain file's rows are mapped into the shown image while they are read, with the window of
// its suffix; the page must be the one the render gives from the loaded record, also where the
// window changes after the read (fitted to the largest value) or the shown field is cut out.
TEST_F(RrawFileTest, ThePageMappedWhileReadingIsTheRenderedPage) {
    // No value exceeds 4095. A suffix window of 0 to 65535 is therefore narrowed after the read,
    // and the page already mapped with the wide window must still come out right.
    auto value = [](unsigned i) -> unsigned { return i % 7 == 0 ? 2500 : (i * 2654435761u) >> 20; };
    struct Case {
        const char* name;
        int width, height;
        const char* suffix;
        bool field, gzip;
        int mode;
    } cases[] = {
        {"window of the suffix", 431, 457, "R-TYP=RAW\nR-Min0=100\nR-Max0=3000\n", false, false, 0},
        {"curve, shift and slope", 431, 457, "R-Min0=50\nR-Max0=4000\nR-Kurv=1\nR-Shift=30\nR-Steil=900\n", false, false, 0},
        {"window fitted after the read", 431, 457, "R-Min0=0\nR-Max0=65535\n", false, false, 0},
        {"window at the top", 64, 9, "R-Min0=70000\nR-Max0=70000\n", false, false, 0},
        {"no suffix", 431, 457, "", false, false, 0},
        {"one row", 37, 1, "R-Min0=10\nR-Max0=2000\n", false, false, 0},
        {"field", 431, 457, "R-Min0=100\nR-Max0=3000\n", true, false, 0},
        {"working copy of mode 16", 431, 457, "R-Min0=100\nR-Max0=3000\n", true, false, 16},
        {"gzip", 431, 457, "R-Min0=100\nR-Max0=3000\n", false, true, 0},
    };
    // The mode decides between cutting the field out and keeping a working copy, so it is changed
    // per case and restored at the end.
    const int savedMode = shell::OperatingMode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/mapped.rraw";
        const std::string bytes = RrawBytes(c.width, c.height, value, c.suffix);
        kvtest::WriteFileBytes(path, c.gzip ? fixtures::Gzip(bytes) : bytes);
        shell::OperatingMode = c.mode;
        kvtest::Record r;
        if (c.field) {
            const int corners[6] = {3, 5, 400, 5, 3, 450};
            std::memcpy(r->collimation, corners, sizeof corners);
            r->collimationValid = 1;
            shell::SmartShutterActive = 1;
        }
        ASSERT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), 0);
        ExpectCountedAndShown(r.get());
        // Collects all that is compared: the shown pixels, the window and curve keys, and the two
        // flags. A second rendering must therefore leave the keys as they were, not just the
        // picture.
        auto shown = [&] {
            imaging::ImageBits bits;
            EXPECT_EQ(imaging::GetImageBits(r->displayImage, &bits), imaging::kOk);
            std::string result;
            for (int y = 0; y < r->height; ++y) result.append(reinterpret_cast<const char*>(bits.Row(y)), r->width);
            for (const char* key : {"R-Min0", "R-Max0", "R-Shift", "R-Steil", "R-Kurv"}) {
                char text[32] = {};
                kv::SuffixGet(r->suffixList, key, text, sizeof text);
                result += std::string(key) + "=" + text + "\n";
            }
            return result + std::to_string(r->maskApplied) + std::to_string(r->displayChanged);
        };
        // Taken before the rendering, which works on the same record and would otherwise overwrite
        // what the load produced.
        const std::string loaded = shown();
        ASSERT_EQ(view::RenderDisplayImage(r.get()), view::kRenderOk);
        EXPECT_TRUE(shown() == loaded);
        shell::SmartShutterActive = 0;
    }
    shell::OperatingMode = savedMode;
}

// A usable box is cut out into the raw buffer, while the working buffer and the raw size keep the
// whole image. In the other cases the whole image is shown, and only a corner outside the image
// also discards the field.
TEST_F(RrawFileTest, TheCollimationFieldIsShownAlone) {
    const std::string path = root_ + "/box.rraw";
    // Each value is column + 4 x row, so an expected pixel can be worked out from its place in the
    // full image. The box starts at column 100, row 200, which gives 900.
    kvtest::WriteFileBytes(path, RrawBytes(1200, 1400, [](unsigned i) { return (i % 1200) + 4 * (i / 1200); }, ""));
    struct Case {
        const char* name;
        int corners[6];
        int shutter;
        int width, height, firstValue;
        bool fieldKept;
    } cases[] = {
        {"box", {100, 200, 900, 200, 100, 1000}, 1, 800, 800, 100 + 4 * 200, true},
        {"shutter off", {100, 200, 900, 200, 100, 1000}, 0, 1200, 1400, 0, true},
        {"corner beyond the image", {1200, 200, 900, 200, 100, 1000}, 1, 1200, 1400, 0, false},
        {"corner not set", {-1, -1, 900, 200, 100, 1000}, 1, 1200, 1400, 0, true},
        {"box without area", {100, 200, 100, 200, 100, 200}, 1, 1200, 1400, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Record r;
        std::memcpy(r->collimation, c.corners, sizeof c.corners);
        r->collimationValid = 1;
        shell::SmartShutterActive = c.shutter;
        ASSERT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), 0);
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        // The size of the full file, whether or not a field was cut out.
        EXPECT_EQ(r->rawWidth, 1200);
        EXPECT_EQ(r->rawHeight, 1400);
        EXPECT_EQ(r->rawBuffer[0], c.firstValue);
        EXPECT_EQ(r->collimationValid, c.fieldKept ? 1 : 0);
        if (c.width == 800) {
            // The last pixel of the box: column 100 + 799 = 899 and row 200 + 799 = 999.
            EXPECT_EQ(r->rawBuffer[799 * 800 + 799], 899 + 4 * 999);  // column 899, row 999
            ASSERT_NE(r->workingBuffer, nullptr);
            EXPECT_EQ(r->workingBuffer[1200 * 1399 + 1199], 1199 + 4 * 1399);
        }
        if (!c.fieldKept) {
            // A discarded field has its coordinates set back to -1, the same value that marks a
            // corner as not set.
            EXPECT_EQ(r->collimation[kZevoY2], -1);
        }
    }
}

// The file is recognised by the text RRAW; other values in the two bytes before it still load. A
// width of 0 counts as a bad header (-2100), and missing pixels give -2110, plain or packed.
TEST_F(RrawFileTest, ReaderFailures) {
    const std::string good = RrawBytes(4, 3, Ramp, "");
    std::string otherMagic = good;
    otherMagic[0] = 'x';
    otherMagic[1] = 'y';
    std::string noPixels = good.substr(0, 64);
    noPixels.replace(60, 2, U16(0));
    // A header claiming width x height pixels, without them.
    auto bigClaim = [&](unsigned width, unsigned height) {
        // Keeps the valid header and replaces only the size. 60000 x 60000 would need 7.2 GB, so
        // the small stream has to end in an ordinary error code.
        std::string h = good.substr(0, 64);
        h.replace(60, 4, U16(width) + U16(height));
        return h;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int rc;
    } cases[] = {
        {"first bytes other than F5 05", otherMagic, 0},
        {"not RRAW", fixtures::StoeFile(4, 3, -1, ""), -2061},
        {"gzip of another kind", fixtures::Gzip(fixtures::StoeFile(4, 3, -1, "") + fixtures::Noise(200)), -2061},
        {"header short", good.substr(0, 40), -2100},
        {"width 0", noPixels, -2100},
        {"pixels short", good.substr(0, 64 + 10), -2110},
        {"gzip pixels short", fixtures::Gzip(bigClaim(100, 100) + fixtures::Noise(100)), -2110},
        {"huge claim in a small gzip", fixtures::Gzip(bigClaim(60000, 60000) + fixtures::Noise(100)), -2110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root_ + "/bad.rraw";
        kvtest::WriteFileBytes(path, c.bytes);
        // Emptied first, so an entry found below was written by this load.
        kvtest::WriteFileBytes(root_ + "/proto/kolvanto.pro", "");
        kvtest::Record r;
        EXPECT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), c.rc);
        if (c.rc != 0) {
            EXPECT_NE(Protocol().find("LoadRrawImage"), std::string::npos);
            EXPECT_EQ(r->rawBuffer, nullptr);
            EXPECT_FALSE(imaging::IsValidImage(r->displayImage));
        }
    }
    kvtest::Record r;
    EXPECT_EQ(xray::LoadRrawImage((root_ + "/none.rraw").c_str(), r.get()), -2030);
}

// Neither file has a suffix trailer, and the packed one has foreign bytes behind its pixels. Both
// are reported, but the pixels are complete and the loads return 0.
TEST_F(RrawFileTest, SuffixProblemsAreReportedButTheImageLoads) {
    const std::string plain = root_ + "/plain.rraw", gzip = root_ + "/gzip.rraw";
    kvtest::WriteFileBytes(plain, RrawBytes(4, 3, Ramp, ""));
    // Bytes that do not compress keep the gzip file longer than the 64 bytes first read.
    kvtest::WriteFileBytes(gzip, fixtures::Gzip(RrawBytes(4, 3, Ramp, "") + fixtures::Noise(200)));
    kvtest::Record a, b;
    EXPECT_EQ(xray::LoadRrawImage(plain.c_str(), a.get()), 0);
    EXPECT_EQ(xray::LoadRrawImage(gzip.c_str(), b.get()), 0);
    // The codes of both loads together, since the boxes are not emptied in between.
    EXPECT_EQ(Codes(), "12154 11240");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
}

// For a largest value of 4000 the next power of two is 4096, so a window may span at most 4095.
// 100 to 9000 becomes 100 to 4195, a minimum of -5000 is raised to -2048 with the maximum at 2047,
// and an empty window at 300 is widened by one.
TEST_F(RrawFileTest, WindowFitsThePowerOfTwoAboveTheLargestValue) {
    const std::string path = root_ + "/fit.rraw";
    struct Case {
        const char* suffix;
        int largest, minimum, maximum;
    } cases[] = {
        {"R-TYP=RAW\nR-Min0=0\nR-Max0=65535\n", 4000, 0, 4095},
        {"R-TYP=RAW\nR-Min0=-5000\nR-Max0=3000\n", 4000, -2048, 2047},
        {"R-TYP=RAW\nR-Min0=100\nR-Max0=9000\n", 4000, 100, 4195},
        {"R-TYP=RAW\nR-Min0=300\nR-Max0=300\n", 4000, 300, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        // The builder takes a plain function pointer, which only a lambda without captures can
        // become. A static variable can be used there without being captured.
        static int largest;
        largest = c.largest;
        kvtest::WriteFileBytes(path, RrawBytes(4, 3, [](unsigned i) { return i == 5 ? unsigned(largest) : i; }, c.suffix));
        kvtest::Record r;
        ReadKeys(path, r.get());
        ASSERT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), 0);
        EXPECT_EQ(r->windowMinimum, c.minimum);
        EXPECT_EQ(r->windowMaximum, c.maximum);
        EXPECT_EQ(r->windowWidth, c.maximum - c.minimum);
    }
}

// In this mode a load also copies the exposure data of the suffix into the patient, exposure and
// organ program contexts. The test presets a few values, loads once and then follows single keys
// to their places.
TEST_F(RrawFileTest, OperatingMode16TakesTheExposureIntoTheJournalValues) {
    const std::string suffix =
        "T-VName=ANNA\nT-FName=MEIER\nT-GTag=03\nT-GMon=04\nT-GJhr=1970\nPKZL=MEIANN7004\nAUFN=Thorax pa\n"
        "BEMK=remark\nARPL=Room 2\nPRAXISKENNUNG=P7\nKV_1=81\nKV_3=66\nMAS1=2.5\nMAS6=12.34\nDAP2=1.7\nPCM1=20\n"
        "FRMX=35\nFRMY=43\nAUTO=ja\nSEX=W\nGRAV=2\nLEBM=L1\nLGOA=G2\nT-Quelle=DETEKTOR\nT-Geraet=DX\n";
    const std::string path = root_ + "/journal.rraw";
    kvtest::WriteFileBytes(path, RrawBytes(4, 3, Ramp, suffix));
    shell::OperatingMode = shell::kModeXrayService;
    // Filled beforehand, so the empty group name expected below shows that the load clears it.
    std::snprintf(processing::OrganProgram.groupName, sizeof processing::OrganProgram.groupName, "Chest");
    kvtest::Record r;
    r->collimationValid = 1;
    shell::SmartShutterActive = 1;
    // A valid 2 x 2 field with the shutter active, which would be cut out in other modes; here the
    // width must stay 4.
    int c[6] = {0, 0, 2, 0, 0, 2};
    std::memcpy(r->collimation, c, sizeof c);
    ReadKeys(path, r.get());
    ASSERT_EQ(xray::LoadRrawImage(path.c_str(), r.get()), 0);
    EXPECT_EQ(r->width, 4);  // mode 16 shows the whole image and keeps a working copy
    ASSERT_NE(r->workingBuffer, nullptr);
    EXPECT_EQ(r->workingBuffer[11], 11);

    const auto& p = context::PatientContext;
    const auto& e = context::ExposureContext;
    const auto& o = processing::OrganProgram;
    EXPECT_STREQ(p.firstName, "ANNA");
    EXPECT_STREQ(p.surname, "MEIER");
    EXPECT_STREQ(p.birthYear, "1970");
    EXPECT_STREQ(p.shortCode, "MEIANN7004");
    EXPECT_STREQ(p.practiceId, "P7");
    EXPECT_STREQ(p.sex, "W");
    // The one key AUFN feeds three places: two texts of the organ program and the study
    // description.
    EXPECT_STREQ(o.AUFNAHME, "Thorax pa");
    EXPECT_STREQ(o.AUFTEXT, "Thorax pa");
    EXPECT_STREQ(e.studyDescription, "Thorax pa");
    EXPECT_STREQ(e.remark, "remark");
    EXPECT_STREQ(o.groupName, "");
    EXPECT_STREQ(o.APLATZ, "Room 2");
    EXPECT_EQ(o.kV, 81);
    // Key numbers start at 1 and the array at 0, so KV_1 goes to kv[0] and KV_3 to kv[2]. KV_2 is
    // not in the suffix and leaves 0.
    EXPECT_EQ(e.kv[0], 81);
    EXPECT_EQ(e.kv[1], 0);
    EXPECT_EQ(e.kv[2], 66);
    // Held in tenths: 2.5 becomes 25, and 12.34 becomes 123 without its last digit.
    EXPECT_EQ(o.mAs, 25);
    EXPECT_EQ(e.mas[5], 123);
    EXPECT_STREQ(e.dap[1], "1.7");
    EXPECT_STREQ(e.thickness[0], "20");
    // Put together from the two keys FRMX and FRMY.
    EXPECT_STREQ(o.FORMAT, "35 x 43");
    EXPECT_EQ(o.AUTOMAT, 1);
    EXPECT_EQ(e.pregnancy, 2);
    EXPECT_STREQ(e.lebm, "L1");
    EXPECT_STREQ(e.lgoa, "G2");
    // Source and device given in the suffix take precedence over the defaults ROENTGEN and CR.
    EXPECT_STREQ(r->source, "DETEKTOR");
    EXPECT_STREQ(r->device, "DX");
}

}  // namespace
