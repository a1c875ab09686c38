/*
 * Exercises the block of key=value lines that sits at the end of an image file, closed by a
 * 20-byte trailer stating how many bytes the lines take. Files are built byte for byte with
 * Trailer and WriteGzip, or a list is filled and stored by WriteSuffixBlock. ReadSuffixBlock
 * parses them back, and Entries turns the resulting list into pairs that compare in order. Tests
 * that touch files do so in a temporary folder of their own, and several reuse one path, so what a
 * case finds there can depend on the step before it.
 */
#include "base/suffix_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the list into comparable pairs, keeping its order. The check inside applies to each list
// that passes through: an entry has a null value pointer exactly when its length is zero.
Pairs Entries(const kv::SuffixList& list) {
    Pairs pairs;
    for (int i = 0; i < list.count; ++i) {
        const auto* e = static_cast<const kv::SuffixEntry*>(list.items[i]);
        // The value is taken by its stored length, not up to a terminator; a null value becomes an
        // empty string instead of being read through.
        pairs.emplace_back(e->key, e->value ? std::string(e->value, e->valueLength) : std::string());
        EXPECT_EQ(e->value == nullptr, e->valueLength == 0);
    }
    return pairs;
}

// A list owned by the test and freed at the end.
struct List {
    kv::SuffixList list{};
    // Runs on scope exit, so the entries are freed even when a failed ASSERT leaves the test
    // early.
    ~List() { kv::SuffixFree(&list); }
    // Lets &list on the wrapper yield the inner SuffixList*, so the calls look as they would with
    // a bare list. The wrapper's own address would need std::addressof.
    kv::SuffixList* operator&() { return &list; }
};

// A failed ASSERT returns from this helper only: the remaining pairs are not set, and the calling
// test carries on, already marked as failed.
void Fill(kv::SuffixList* list, const Pairs& pairs) {
    for (const auto& [key, value] : pairs) ASSERT_EQ(kv::SuffixSet(list, key.c_str(), value.c_str()), 1);
}

std::string Trailer(int count) {
    // 13 characters of marker, 6 digits and a line feed make 20 bytes, plus one for the
    // terminator. A count of 7 gives "V001BILD_ENDE000007\n"; a seventh digit would push the line
    // feed out.
    char t[21];
    std::snprintf(t, sizeof t, "V001BILD_ENDE%06d\n", count);
    return t;
}

void WriteGzip(const std::string& path, const std::string& bytes) {
    // Mode "wb" truncates, so a path can be used again by the next case.
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    // Closing writes out what zlib still buffers, so an error may show up only here.
    ASSERT_EQ(gzclose(gz), Z_OK);
}

}  // namespace

// The steps build on each other, so their order matters. Keys match without regard to case,
// trailing blanks of a value are cut while leading ones stay, and line feeds are dropped, which
// keeps a value from starting a line of its own in the file. A value of blanks removes an existing
// key, adds no new one, and still counts as success.
TEST(SuffixList, SetGetDelete) {
    struct Step {
        const char* key;
        const char* value;  // nullptr: delete
        int result;
        // The whole list after the step, not just the entry touched.
        Pairs expected;
    } steps[] = {
        {"T-BTime", "0001234575", 1, {{"T-BTime", "0001234575"}}},
        {"t-btime", "0001234599  ", 1, {{"T-BTime", "0001234599"}}},  // keeps its key text
        {"Name", "  Meier  ", 1, {{"T-BTime", "0001234599"}, {"Name", "  Meier"}}},
        {"absent", "   ", 1, {{"T-BTime", "0001234599"}, {"Name", "  Meier"}}},
        {"absent", "", 1, {{"T-BTime", "0001234599"}, {"Name", "  Meier"}}},
        {"NAME", "   ", 1, {{"T-BTime", "0001234599"}}},  // blanks only remove
        {"Evil", "a\nInjected=1\n", 1, {{"T-BTime", "0001234599"}, {"Evil", "aInjected=1"}}},
        {"evil", nullptr, 1, {{"T-BTime", "0001234599"}}},
        {"evil", nullptr, 0, {{"T-BTime", "0001234599"}}},
    };
    List list;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        // A null value has to go to SuffixDelete, because SuffixSet refuses it with 0, as checked
        // further down.
        int result = s.value ? kv::SuffixSet(&list, s.key, s.value) : kv::SuffixDelete(&list, s.key);
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(Entries(list.list), s.expected);
    }
    EXPECT_EQ(list.list.growthStep, kv::kSuffixGrowthStep);

    // The junk shows whether the buffer is really written. "0001234599" has ten characters, of
    // which seven and the terminator fit; a missing key must leave an empty string.
    char buffer[8] = "junk";
    EXPECT_EQ(kv::SuffixGet(&list, "t-BTIME", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "0001234");  // cut to size - 1
    EXPECT_EQ(kv::SuffixGet(&list, "none", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(kv::SuffixGet(nullptr, "T-BTime", buffer, sizeof buffer), 0);
    // Only T-BTime is left, at index 0. The whole key has to match, so the prefix "T-BTim" finds
    // nothing.
    EXPECT_EQ(kv::SuffixFindKey(&list, "T-BTIME"), 0);
    EXPECT_EQ(kv::SuffixFindKey(&list, "T-BTim"), -1);
    EXPECT_EQ(kv::SuffixSet(nullptr, "a", "b"), 0);
    EXPECT_EQ(kv::SuffixSet(&list, "a", nullptr), 0);
    EXPECT_EQ(kv::SuffixDelete(nullptr, "a"), 0);
}

// All cases write to the same file, so each write has to replace the block before it. With 12
// bytes of data, the first case makes 12 + 20 + 20 = 52 bytes and the second must shrink that to
// 12 + 4 + 20 = 36.
TEST(SuffixBlock, WriteAndReadBytes) {
    kvtest::TempFolder tmp;
    const std::string path = tmp / "image.raw";
    // The s suffix keeps the zero byte and what follows it; as a plain C string the data would end
    // after "PIXELDATA".
    const std::string data = "PIXELDATA\0\x01\x02"s;
    struct Case {
        const char* name;
        Pairs pairs;
        std::string lines;
    } cases[] = {
        {"two keys", {{"A", "1"}, {"b-key", "two words"}}, "A=1\nb-key=two words\n"},
        {"fewer keys shrink the file", {{"A", "1"}}, "A=1\n"},
        {"more keys", {{"A", "1"}, {"Z", "26"}, {"PRAE", "x=y"}}, "A=1\nZ=26\nPRAE=x=y\n"},
        {"empty list", {}, ""},
    };
    kvtest::WriteFileBytes(path, data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        Fill(&list, c.pairs);
        ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
        // An empty list still writes a trailer, with the count 000000, and such a file reads back
        // as having a block.
        EXPECT_EQ(kvtest::ReadFileBytes(path), data + c.lines + Trailer(static_cast<int>(c.lines.size())));

        List back;
        kv::SuffixSet(&back, "stale", "x");  // reading empties the list first
        std::int64_t dataLength = 0;
        EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &back, &dataLength), 1);
        EXPECT_EQ(dataLength, static_cast<std::int64_t>(data.size()));
        // "PRAE=x=y" shows that a line is split at its first '=': the value may contain more of
        // them.
        EXPECT_EQ(Entries(back.list), c.pairs);
    }
}

// The data length is the offset of the block when a valid trailer is found, the full file size
// when there is none, and 0 for a file shorter than a trailer. A count larger than the bytes
// before the trailer makes it invalid: "ab" plus 20 bytes reads as 22 bytes of data.
TEST(SuffixBlock, ReadCases) {
    kvtest::TempFolder tmp;
    const std::string pixels(64, '\x7f');
    struct Case {
        const char* name;
        std::string bytes;
        // A result of 0 does not imply an empty list: when the lines end in a rest without '=',
        // the entries parsed before it stay and the data length still excludes the block.
        int result;
        std::int64_t dataLength;
        Pairs pairs;
    } cases[] = {
        {"no block", pixels, 0, 64, {}},
        {"pixel data that looks almost like a trailer", pixels + "V001BILD_ENDX000000\n", 0, 84, {}},
        {"shorter than 20 bytes", "V001BILD_ENDE", 0, 0, {}},
        {"exactly a trailer", Trailer(0), 1, 0, {}},
        {"empty value", pixels + "A=\nB=2\n" + Trailer(7), 1, 64, {{"A", ""}, {"B", "2"}}},
        {"key runs across a line feed", pixels + "a\nb=1\n" + Trailer(6), 1, 64, {{"a\nb", "1"}}},
        {"last line without a line feed", pixels + "A=1\nB=2" + Trailer(7), 1, 64, {{"A", "1"}, {"B", "2"}}},
        {"rest without '='", pixels + "A=1\nrest\n" + Trailer(9), 0, 64, {{"A", "1"}}},
        {"count beyond the file", "ab" + Trailer(999), 0, 22, {}},
        {"count not digits", pixels + "A=1\n" + "V001BILD_ENDE0000x4\n", 0, 88, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp / "f.bin";
        kvtest::WriteFileBytes(path, c.bytes);
        List list;
        // A value no case expects, so a reading that fails without setting the length is noticed.
        std::int64_t dataLength = -99;
        EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, &dataLength), c.result);
        EXPECT_EQ(dataLength, c.dataLength);
        EXPECT_EQ(Entries(list.list), c.pairs);
        // The length pointer is optional, and the list may still hold the entries of the first
        // reading.
        EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, nullptr), c.result);
    }
    List list;
    std::int64_t dataLength = -99;
    EXPECT_EQ(kv::ReadSuffixBlock((tmp / "missing").c_str(), &list, &dataLength), 0);
    EXPECT_EQ(dataLength, 0);
}

// Reading keeps a key without a value, writing leaves it out. The 7 bytes "A=\nB=2\n" become the 4
// bytes "B=2\n", and the trailer's count follows.
TEST(SuffixBlock, EmptyValueDroppedOnWrite) {
    kvtest::TempFolder tmp;
    const std::string path = tmp / "f.bin";
    kvtest::WriteFileBytes(path, "DATA" + std::string("A=\nB=2\n") + Trailer(7));
    List list;
    ASSERT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, nullptr), 1);
    char value[8] = "junk";
    // The result 1 distinguishes a key with an empty value from an absent key, which gives 0 and
    // the same empty text.
    EXPECT_EQ(kv::SuffixGet(&list, "a", value, sizeof value), 1);
    EXPECT_STREQ(value, "");
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(path), "DATAB=2\n" + Trailer(4));
}

// Six digits can state at most 999,999 bytes. Lengthening the LAST line from 9 to 10 bytes brings
// the total to 1,000,000, which needs a seventh digit, so the write is refused.
TEST(SuffixBlock, LargestBlock) {
    kvtest::TempFolder tmp;
    const std::string path = tmp / "f.bin";
    kvtest::WriteFileBytes(path, "DATA");
    // Ten lines of 99,999 bytes and one of 9 bytes: 999,999 in all.
    List list;
    for (int i = 0; i < 10; ++i) {
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        std::string key = std::string("K").append(std::to_string(i));
        // The 2 stands for '=' and the line feed: a two-character key gets 99,995 characters of
        // value, and 2 + 1 + 99,995 + 1 = 99,999.
        Fill(&list, {{key, std::string(99999 - key.size() - 2, 'v')}});
    }
    Fill(&list, {{"LAST", "abc"}});
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    const std::string bytes = kvtest::ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), 4u + 999999u + 20u);
    EXPECT_EQ(bytes.substr(bytes.size() - 20), "V001BILD_ENDE999999\n");
    List back;
    EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &back, nullptr), 1);
    EXPECT_EQ(Entries(back.list), Entries(list.list));

    // One byte more cannot be counted: the file stays as it is.
    Fill(&list, {{"LAST", "abcd"}});
    EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(path), bytes);
}

TEST(SuffixBlock, Gzip) {
    kvtest::TempFolder tmp;
    const std::string image(5000, 'g');
    const std::string lines = "A=1\nB=two\n";
    struct Case {
        const char* name;
        std::string inflated;  // compressed content
        bool appendBlock;      // then WriteSuffixBlock appends a plain block
        int result;
        // Counted in inflated bytes when the block lies inside the compressed data, and -1 when it
        // follows that data, since the file is then not inflated.
        std::int64_t dataLength;
        Pairs pairs;
    } cases[] = {
        {"plain block behind the compressed data", image, true, 1, -1, {{"A", "1"}, {"B", "two"}}},
        {"block inside the compressed data", image + lines + Trailer(10), false, 1, 5000,
         {{"A", "1"}, {"B", "two"}}},
        {"no block anywhere", image, false, 0, 5000, {}},
        {"inflates to fewer than 20 bytes", "tiny", false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp / "image.gz";
        WriteGzip(path, c.inflated);
        if (c.appendBlock) {
            List list;
            Fill(&list, {{"A", "1"}, {"B", "two"}});
            ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
        }
        List list;
        std::int64_t dataLength = -99;
        EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, &dataLength), c.result);
        EXPECT_EQ(dataLength, c.dataLength);
        EXPECT_EQ(Entries(list.list), c.pairs);
        // Asked to keep the inflated data, the reading finds the same and hands the data over
        // when it inflated the file.
        List kept;
        // Filled beforehand, so old content left behind would show in the case that must return an
        // empty vector.
        std::vector<unsigned char> inflated{1, 2, 3};
        dataLength = -99;
        EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &kept, &dataLength, &inflated), c.result);
        EXPECT_EQ(dataLength, c.dataLength);
        EXPECT_EQ(Entries(kept.list), c.pairs);
        // Inflated data is handed over even without a block, and even for "tiny", whose data
        // length is reported as 0.
        EXPECT_EQ(std::string(inflated.begin(), inflated.end()), c.appendBlock ? "" : c.inflated);
    }
    // Data beyond what the buffer first holds (two members: the size the file states is the
    // last one's), with a block at its end.
    std::string big(3 * 1024 * 1024 + 5, '\0');
    // The pattern repeats every 1,792 bytes, which is not a power of two, so a chunk misplaced by
    // a power-of-two buffer size would not compare equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + i / 7);
    const std::string path = tmp / "big.gz";
    WriteGzip(path, big);
    // Appending starts a second gzip member, which inflates as a continuation of the first. The
    // size at the file's end then says 30 bytes, while 3,145,763 come out.
    gzFile second = gzopen(path.c_str(), "ab");
    ASSERT_NE(second, nullptr);
    const std::string rest = lines + Trailer(10);
    gzwrite(second, rest.data(), static_cast<unsigned>(rest.size()));
    gzclose(second);
    big += rest;
    List list;
    std::vector<unsigned char> inflated;
    std::int64_t dataLength = 0;
    EXPECT_EQ(kv::ReadSuffixBlock(path.c_str(), &list, &dataLength, &inflated), 1);
    EXPECT_EQ(dataLength, static_cast<std::int64_t>(3 * 1024 * 1024 + 5));
    EXPECT_TRUE(std::string(inflated.begin(), inflated.end()) == big);
    // A plain file is never inflated.
    const std::string plain = tmp / "plain.bin";
    kvtest::WriteFileBytes(plain, image + lines + Trailer(10));
    EXPECT_EQ(kv::ReadSuffixBlock(plain.c_str(), &list, &dataLength, &inflated), 1);
    // The vector still held the megabytes of the previous reading, so a plain file has to clear
    // it.
    EXPECT_TRUE(inflated.empty());
}

// Returns the number of bytes delivered, or -1 if the file is missing. A file that is not
// compressed comes through unchanged. The buffer is reused, so the second reading must cut it from
// 5,242,897 bytes to 14.
TEST(SuffixBlock, ReadWholeGzipFile) {
    kvtest::TempFolder tmp;
    std::string big(5 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    WriteGzip(tmp / "big.gz", big);
    kvtest::WriteFileBytes(tmp / "plain.bin", "not compressed");
    std::vector<unsigned char> buffer;
    EXPECT_EQ(kv::ReadWholeGzipFile((tmp / "big.gz").c_str(), &buffer), static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), big);
    EXPECT_EQ(kv::ReadWholeGzipFile((tmp / "plain.bin").c_str(), &buffer), 14);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "not compressed");
    EXPECT_EQ(kv::ReadWholeGzipFile((tmp / "missing").c_str(), &buffer), -1);
}
