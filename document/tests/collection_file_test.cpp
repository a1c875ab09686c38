/*
 * Exercises collection files from both ends: the bytes the writer produces, what unpacking
 * restores from whole, compressed and damaged input, and how many members or pages are counted. It
 * also covers the inflating copy to a plain file. The tests work in temporary folders and compare
 * file contents byte by byte, mostly on a collection of three fixed members built through the real
 * writer functions. Where a message box recorder is present, it proves that a case stayed silent
 * or showed the expected box.
 */
#include "document/collection_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"

namespace {

using namespace document;
using fixtures::Gzip;
using namespace std::string_literals;

// A file to pack: the name it is stored under and its full content.
struct Member {
    std::string name;
    std::string bytes;
};

// Several tests rely on the order and sizes here: the big first member is the one cut at 5000
// bytes, and the 333 bytes of the third give the expected 233 after a cut. The empty one covers a
// size line of 0 followed directly by the next name line.
const std::vector<Member>& Members() {
    static const std::vector<Member> members = {
        {"00123456.07a", fixtures::Noise(20000, 1)},  // more than two copy blocks
        {"empty.bin", ""},
        {"IMG_3.JPG", fixtures::Noise(333, 3)},
    };
    return members;
}

// A collection built the way the builders do: header, members, end lines.
std::string BuildCollection(const kvtest::TempFolder& dir, const char* magic) {
    // The members get a folder of their own, so that they do not mix with the collection and the
    // output folders beside it.
    platform::CreateFolder(dir / "members");
    const std::string path = dir / "series.col";
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(WriteCollectionHeader(path.c_str(), magic, long(Members().size())), 1);
    for (const Member& m : Members()) {
        const std::string member = dir / ("members/" + m.name);
        kvtest::WriteFileBytes(member, m.bytes);
        EXPECT_EQ(AppendToCollectionFile(member.c_str(), path.c_str()), 1) << m.name;
    }
    EXPECT_EQ(WriteCollectionEnd(path.c_str(), long(Members().size())), 1);
    return kvtest::ReadFileBytes(path);
}

// Keeps the order in which ListFolder reports the entries; callers compare against a list in that
// same order.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::FileEntry& e : platform::ListFolder(folder)) names.push_back(e.name);
    return names;
}

// Compares against a literal rather than reading back with the unpacker, so an error made alike in
// writer and reader would still show.
TEST(CollectionFile, WriterProducesTheExactLayout) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    platform::CreateFolders(dir / "a/b");
    kvtest::WriteFileBytes(dir / "a/b/first.raw", "ABC");
    // The length is given because the content starts with a zero byte. Line feed and carriage
    // return are in it to show that member data is stored without any line-end translation.
    kvtest::WriteFileBytes(dir / "a/second.tif", std::string("\0\n\r", 3));
    const std::string path = dir / "derma.col";
    ASSERT_EQ(WriteCollectionHeader(path.c_str(), kDermaCollectionMagic, 2), 1);
    ASSERT_EQ(AppendToCollectionFile((dir / "a/b/first.raw").c_str(), path.c_str()), 1);
    // Windows separators in the member path: the stored name is still the last part.
    ASSERT_EQ(AppendToCollectionFile((dir.Path() + "\\a\\second.tif").c_str(), path.c_str()), 1);
    ASSERT_EQ(WriteCollectionEnd(path.c_str(), 2), 1);
    // The s suffix on the last piece makes the joined literal a std::string of full length; as a
    // plain C string it would end at the zero byte inside the second member.
    EXPECT_EQ(kvtest::ReadFileBytes(path), "ZQDERM\n"
                                                       "#*count*#2\n"
                                                       "#*name*#first.raw\n"
                                                       "#*size*#3\n"
                                                       "ABC"
                                                       "#*name*#second.tif\n"
                                                       "#*size*#3\n"
                                                       "\0\n\r"
                                                       "#*lastfile*#\n"
                                                       "#*count*#2\n"s);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(CollectionFile, UnpacksPlainAndCompressedWithStoredOrNumberedNames) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string plain = BuildCollection(dir, kDicomCollectionMagic);
    // What follows the end lines (thumbnail, suffix block) is not read.
    const std::string withSuffix = plain + "T-PICTYP=KOLVANTO PICTURE 1.00\nV001BILD_ENDE000031\n";
    // Each case gives the input file and whether members are to be named by number (1) or by their
    // stored name (0).
    struct Case {
        const char* name;
        std::string file;
        int numbered;
    } cases[] = {
        {"plain, stored names", withSuffix, 0},
        {"plain, numbered", plain, 1},
        {"gzip, stored names", Gzip(plain), 0},
        {"gzip, numbered", Gzip(plain), 1},
        {"small letters in the magic and markers", "zqderm\n#*COUNT*#1\n#*Name*#x.y\n#*SIZE*#2\nhi", 0},
    };
    // Every case unpacks into a new folder, so that the listing at the end sees only its own
    // files.
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir / ("out" + std::to_string(n++));
        platform::CreateFolder(out);
        kvtest::WriteFileBytes(dir / "in.col", c.file);
        ASSERT_EQ(UnpackCollectionFile((dir / "in.col").c_str(), out.c_str(), c.numbered), 1) << c.name;
        // This case carries a single member of its own, so it is checked here and skips the
        // comparison with Members().
        if (std::string(c.name).rfind("small", 0) == 0) {
            EXPECT_EQ(kvtest::ReadFileBytes(out + "/x.y"), "hi");
            continue;
        }
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < Members().size(); ++i) {
            char numbered[32];
            // Numbers start at 0 and have five digits: the three members become IMG00000, IMG00001
            // and IMG00002.
            std::snprintf(numbered, sizeof numbered, "IMG%05zu", i);
            const std::string name = c.numbered ? numbered : Members()[i].name;
            EXPECT_EQ(kvtest::ReadFileBytes(out + "/" + name), Members()[i].bytes) << c.name << " " << name;
            expected.push_back(name);
        }
        // ListFolder is expected to sort without regard to case, so the expected names are put
        // into that order before comparing.
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return platform::CompareNoCase1252(a, b) < 0;
        });
        EXPECT_EQ(FolderNames(out), expected) << c.name;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Separates the two outcomes of incomplete input: a last member that is merely short is kept and
// counts as success, while a cut in an earlier member, damaged data or a malformed line fails.
TEST(CollectionFile, ShortAndDamagedCollectionsEndWithTheirResult) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string plain = BuildCollection(dir, kDermaCollectionMagic);
    // The end marker directly follows the third member's data, so its position is where that data
    // stops. Cutting 100 bytes earlier leaves 333 - 100 = 233 bytes of it and no end lines.
    const std::size_t lastData = plain.find("#*lastfile*#");
    const std::string cutInLast = plain.substr(0, lastData - 100);  // the third member loses 100 bytes
    // 5000 bytes lie well inside the first member's 20000, so the second and third members are
    // missing altogether.
    const std::string cutInFirst = plain.substr(0, 5000);
    const std::string gz = Gzip(plain);
    std::string damagedGzip = gz;
    // XOR with a value other than 0 changes every byte in the range, so the damage is certain.
    for (std::size_t i = 200; i < 400; ++i) damagedGzip[i] = static_cast<char>(damagedGzip[i] ^ 0x5A);
    // A lastMemberSize of 0 means that the size of the last member is not checked for that case.
    struct Case {
        const char* name;
        std::string file;
        int expected;
        std::size_t lastMemberSize;  // size of IMG00002 when written
    } cases[] = {
        {"count 0", "ZQDERM\n#*count*#0\n#*lastfile*#\n#*count*#0\n", 1, 0},
        {"count below 0", "ZQDCMS\n#*count*#-3\n", 1, 0},
        {"last member cut short", cutInLast, 1, 233},
        {"last member cut short in gzip", Gzip(cutInLast), 1, 233},
        {"gzip stream cut inside the last member", gz.substr(0, gz.size() - 150), 1, 0},
        {"first member cut short", cutInFirst, 0, 0},
        {"damaged gzip data", damagedGzip, 0, 0},
        {"no collection", "ZQXXXX\n#*count*#1\n", 0, 0},
        {"count line missing", "ZQDERM\n#*name*#a\n", 0, 0},
        {"name line missing", "ZQDERM\n#*count*#1\n#*size*#3\nabc", 0, 0},
        {"size line missing", "ZQDERM\n#*count*#1\n#*name*#a\nabc", 0, 0},
        {"size not a number", "ZQDERM\n#*count*#1\n#*name*#a\n#*size*#x\nabc", 0, 0},
        {"size beyond 32 bits", "ZQDERM\n#*count*#1\n#*name*#a\n#*size*#4294967296\nabc", 0, 0},
        {"empty file", "", 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir / ("out" + std::to_string(n++));
        platform::CreateFolder(out);
        kvtest::WriteFileBytes(dir / "in.col", c.file);
        EXPECT_EQ(UnpackCollectionFile((dir / "in.col").c_str(), out.c_str(), 1), c.expected) << c.name;
        if (c.lastMemberSize) {
            const std::string last = kvtest::ReadFileBytes(out + "/IMG00002");
            EXPECT_EQ(last, Members()[2].bytes.substr(0, c.lastMemberSize)) << c.name;
        }
        if (std::string(c.name) == "gzip stream cut inside the last member") {
            // Whatever inflated before the cut was kept, and nothing else.
            const std::string last = kvtest::ReadFileBytes(out + "/IMG00002");
            // Where the cut falls in the inflated data depends on the compressor, so the length is
            // left open and only the prefix is compared.
            EXPECT_EQ(last, Members()[2].bytes.substr(0, last.size()));
        }
    }
    EXPECT_EQ(UnpackCollectionFile((dir / "missing.col").c_str(), dir.Path().c_str(), 0), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The bad name always belongs to the second member, behind a good one, so each run shows that
// unpacking gets as far as ok.bin and then stops.
TEST(CollectionFile, StoredNamesCannotLeaveTheTargetFolder) {
    kvtest::TempFolder dir;
    platform::CreateFolder(dir / "target");
    // Covers parent steps and subfolders with both separators, the two dot names, an empty name, a
    // drive prefix, an absolute path and a network path.
    const char* const names[] = {"../evil",  "..\\evil", "sub/evil", "sub\\evil", "..", ".",
                                 "",         "C:evil",   "/tmp/evil", "\\\\host\\share\\evil"};
    for (const char* name : names) {
        // Appended, not "literal" + temporary: GCC 12 reports that form with a bogus bound.
        std::string file = "ZQDERM\n#*count*#2\n#*name*#ok.bin\n#*size*#2\nok#*name*#";
        file.append(name).append("\n#*size*#4\nevil");
        kvtest::WriteFileBytes(dir / "in.col", file);
        EXPECT_EQ(UnpackCollectionFile((dir / "in.col").c_str(), (dir / "target").c_str(), 0), 0) << name;
        // Numbered names ignore what is stored.
        platform::CreateFolder(dir / "numbered");
        // The same file succeeds with numbered names, which shows that the stored name alone
        // caused the refusal above. The second member has number 1, hence IMG00001.
        EXPECT_EQ(UnpackCollectionFile((dir / "in.col").c_str(), (dir / "numbered").c_str(), 1), 1) << name;
        EXPECT_EQ(kvtest::ReadFileBytes(dir / "numbered/IMG00001"), "evil");
    }
    // After all the names have been tried, the first member is still the only file in the target.
    EXPECT_EQ(FolderNames(dir / "target"), std::vector<std::string>{"ok.bin"});
    // The listing of the parent folder would show a file that had escaped by one level.
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"in.col", "numbered", "target"}));
    EXPECT_FALSE(platform::FileExists("/tmp/evil"));
}

TEST(CollectionFile, AppendLeavesTheCollectionAloneWhenTheMemberIsMissing) {
    kvtest::TempFolder dir;
    const std::string path = dir / "c.col";
    ASSERT_EQ(WriteCollectionHeader(path.c_str(), kDermaCollectionMagic, 1), 1);
    // Taken right after the header is written, so the comparison below would show even a lone name
    // line left by the failed append.
    const std::string before = kvtest::ReadFileBytes(path);
    EXPECT_EQ(AppendToCollectionFile((dir / "missing.raw").c_str(), path.c_str()), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(path), before);
    kvtest::WriteFileBytes(dir / "m.raw", "x");
    // Here the member exists and the collection's folder does not, the opposite failure of the one
    // above.
    EXPECT_EQ(AppendToCollectionFile((dir / "m.raw").c_str(), (dir / "no/such/folder/c.col").c_str()), 0);
}

TEST(CopyGzipToPlainFile, InflatesOrCopiesAndNeverLeavesIncompleteOutput) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    // Random bytes followed by a long run of one letter give the stream a part that hardly
    // compresses and a part that shrinks to almost nothing.
    const std::string content = fixtures::Noise(30000, 9) + std::string(20000, 'a');
    const std::string gz = Gzip(content);
    std::string damaged = gz;
    for (std::size_t i = 100; i < 300; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x33);
    // The case with a suffix block expects the inflated content alone: the plain text behind the
    // gzip stream must not reach the output.
    struct Case {
        const char* name;
        std::string input;
        int expected;
    } cases[] = {
        {"gzip", gz, 1},
        {"plain", content, 1},
        {"empty plain", "", 1},
        {"gzip with a plain suffix block behind", gz + "T-Abs=85\nV001BILD_ENDE000009\n", 1},
        {"damaged gzip", damaged, 0},
        {"cut-short gzip", gz.substr(0, gz.size() / 2), 0},
    };
    for (const Case& c : cases) {
        kvtest::WriteFileBytes(dir / "in.gz", c.input);
        const std::string out = dir / "out.raw";
        // The output exists before each call, so a success must replace it completely and a
        // failure must leave exactly this text.
        kvtest::WriteFileBytes(out, "old content");
        EXPECT_EQ(CopyGzipToPlainFile((dir / "in.gz").c_str(), out.c_str()), c.expected) << c.name;
        if (c.expected) {
            // Apart from the empty input, every successful case carries the same content, whether
            // compressed or not.
            EXPECT_EQ(kvtest::ReadFileBytes(out), c.input == "" ? "" : content) << c.name;
        } else {
            EXPECT_EQ(kvtest::ReadFileBytes(out), "old content") << c.name;
        }
    }
    EXPECT_EQ(CopyGzipToPlainFile((dir / "missing.gz").c_str(), (dir / "never.raw").c_str()), 0);
    // With no earlier output, a failed copy must not leave a new file either.
    EXPECT_FALSE(platform::FileExists(dir / "never.raw"));
    EXPECT_TRUE(boxes.Boxes().empty());

    // A disk that fills while the output is written: the box, and the old output as it was.
    kvtest::WriteFileBytes(dir / "in.gz", gz);
    platform::SetTestWriteFailure(2, "out.raw");
    EXPECT_EQ(CopyGzipToPlainFile((dir / "in.gz").c_str(), (dir / "out.raw").c_str()), 0);
    // Switched off straight after the call, so that later writes are not affected.
    platform::SetTestWriteFailure(0);
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "out.raw"), "old content");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("12101"), std::string::npos);
    // The directory iterator counts every entry of the folder, so a leftover that ListFolder does
    // not report would make the two numbers differ.
    EXPECT_EQ(static_cast<long>(platform::ListFolder(dir.Path()).size()),
              std::distance(std::filesystem::directory_iterator(dir.Path()), {}));  // no temporary left
}

// The pages a file holds as the archive counts them: a collection's members whatever its kind,
// case or compression, an image file's own pages, nothing for what is neither.
TEST(CollectionFile, PagesAreTheMembersOfACollectionAndThePagesOfAnImage) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    // Both calls use the same path, which works because the first result is already held as bytes
    // and the second header starts the file anew.
    const std::string dicom = BuildCollection(dir, kDicomCollectionMagic);
    const std::string derma = BuildCollection(dir, kDermaCollectionMagic);
    std::string small = dicom;
    // Only the six bytes of the magic change, so a different result could come from nothing but
    // their case.
    small.replace(0, 6, "zqdcms");
    const std::string tiff = dir / "pages.tif";
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(8, 8, 8, &image), 0);
    // Saving the same image twice in append mode gives one TIFF with two pages.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(imaging::SaveImage(image, tiff, imaging::kSaveTiffAppend), 0);
    imaging::DeleteImage(image);
    const std::string pages = kvtest::ReadFileBytes(tiff);
    // The two counts differ on purpose: members is -1 for whatever is not a readable collection,
    // while pages is 0 there unless the file is an image. A count line of 0 or below still marks a
    // collection, with 0 members and 0 pages.
    struct Case {
        const char* name;
        std::string file;
        long members;
        int pages;
    } cases[] = {
        {"DICOM collection", dicom, 3, 3},
        {"gzip DICOM collection", Gzip(dicom), 3, 3},
        {"magic in small letters", small, 3, 3},
        {"dermatology collection", derma, 3, 3},
        {"count 0", "ZQDCMS\n#*count*#0\n", 0, 0},
        {"count below 0", "ZQDCMS\n#*count*#-3\n", 0, 0},
        {"count line missing", "ZQDCMS\n#*name*#a\n", -1, 0},
        {"two-page TIFF", pages, -1, 2},
        {"gzip two-page TIFF", Gzip(pages), -1, 2},
        {"neither", "not an image at all", -1, 0},
        {"empty file", "", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::WriteFileBytes(dir / "in.file", c.file);
        EXPECT_EQ(CollectionMemberCount((dir / "in.file").c_str()), c.members);
        EXPECT_EQ(CountFilePages((dir / "in.file").c_str()), c.pages);
    }
    // A file that does not exist gives the same pair as one that is neither collection nor image,
    // and shows no message box.
    EXPECT_EQ(CollectionMemberCount((dir / "missing.file").c_str()), -1);
    EXPECT_EQ(CountFilePages((dir / "missing.file").c_str()), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
