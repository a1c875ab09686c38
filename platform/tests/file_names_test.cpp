/*
 * Exercises the platform layer's file functions on real files: wildcard matching, listing, lookup
 * of names in another case, opening, moving, copying and folder handling. Apart from the wildcard
 * table, the tests work in temporary folders that they fill themselves, and much of the outcome is
 * read back by other means, such as std::filesystem with the exact spelling, so that the tested
 * name lookup does not vouch for itself. Some tests switch on a hook (copy observer, refused
 * folders, write failure) or change the current folder. Such state outlives the test's own
 * objects, so each of them puts it back before it ends.
 */
#include "platform/file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"

namespace {

using kvtest::ReadFileBytes;
using kvtest::TempFolder;
using kvtest::WriteFileBytes;

TEST(FileNames, Wildcards) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        // "*.*" and "*" match every name, also one without a dot.
        {"*.*", "README", true},
        {"*.*", "a.tif", true},
        {"*.*", ".hidden", true},
        {"*", "a.b.c", true},
        // Case does not count, 1252 letters included.
        {"*.TIF", "bild.tif", true},
        {"M\xDCLLER.*", "m\xFCller.ini", true},
        {"*.tif", "a.tiff", false},
        {"*.tif", "a.tif.bak", false},
        {"pat*.ini", "Patient.INI", true},
        {"x*y*z", "xaaybbz", true},
        {"x*y*z", "xaaybb", false},
        // '?' is one character …
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"??.dcm", "12.dcm", true},
        {"??.dcm", "123.dcm", false},
        // … or none where the name ends or reaches the dot the pattern goes on with.
        {"a??", "a", true},
        {"a??", "ab", true},
        {"a??", "abcd", false},
        {"img??.tif", "img1.tif", true},
        {"img??.tif", "img.tif", true},
        {"img??.tif", "img123.tif", false},
        // "x.*" also takes "x"; "*." takes names without a dot only.
        {"kolvanto.*", "kolvanto", true},
        {"kolvanto.*", "kolvanto.ini", true},
        {"kolvanto.*", "kolvantox", false},
        {"*.", "README", true},
        {"*.", "a.tif", false},
        {"a*.", "abc", true},
        // Literal names.
        {"zqstart.ini", "ZQSTART.INI", true},
        {"zqstart.ini", "zqstart.ini2", false},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MatchWildcard(c.pattern, c.name), c.match)
            << "'" << c.pattern << "' against '" << c.name << "'";
    }
}

// Keeps the order of the entries, so comparing the result with a literal vector checks sorting and
// filtering at once.
std::vector<std::string> Names(const std::vector<platform::FileEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

TEST(FileNames, ListFolderSortedAndFiltered) {
    TempFolder tmp;
    // The five bytes are what the size check further down expects.
    WriteFileBytes(tmp / "b.tif", "12345");
    WriteFileBytes(tmp / "A.TIF", "1");
    WriteFileBytes(tmp / "c.ini", "");
    WriteFileBytes(tmp / "NOEXT", "");
    WriteFileBytes(tmp / "\xC3\x84rzte.tif", "");  // "Ärzte" in UTF-8 on disk
    // A folder with a file's extension shows that listings hold folders too and that the pattern
    // filters them by name alike.
    std::filesystem::create_directory(tmp / "sub.tif");

    // The order ignores case: plain byte order would put "NOEXT" before "b.tif". The name written
    // as the two UTF-8 bytes C3 84 comes back as the single 1252 byte C4, which sorts after the
    // ASCII letters.
    std::vector<std::string> all = {"A.TIF", "b.tif", "c.ini", "NOEXT", "sub.tif", "\xC4rzte.tif"};
    EXPECT_EQ(Names(platform::ListFolder(tmp.Path())), all);
    EXPECT_EQ(Names(platform::ListFolder(tmp.Path(), "*.tif")),
              (std::vector<std::string>{"A.TIF", "b.tif", "sub.tif", "\xC4rzte.tif"}));
    EXPECT_EQ(Names(platform::ListFolder(tmp.Path(), "*.")), std::vector<std::string>{"NOEXT"});
    // FindFiles takes folder and pattern as one path, while ListFolder takes them apart.
    EXPECT_EQ(Names(platform::FindFiles(tmp / "*.INI")), std::vector<std::string>{"c.ini"});
    // The pattern starts with the small letter E4 and the name on disk with the capital, so this
    // needs both the conversion from 1252 and case folding beyond ASCII.
    EXPECT_EQ(Names(platform::FindFiles(tmp / "\xE4rzte.*")),
              std::vector<std::string>{"\xC4rzte.tif"});

    // One '?' leaves just "A.TIF" and "b.tif", in that order, so index 1 is the five-byte file.
    auto entries = platform::ListFolder(tmp.Path(), "?.tif");
    // ASSERT rather than EXPECT, because the lines below index into the vector.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "b.tif");
    EXPECT_EQ(entries[1].size, 5u);
    EXPECT_FALSE(entries[1].folder);
    EXPECT_GT(entries[1].modified, 0);
    auto folders = platform::ListFolder(tmp.Path(), "sub.*");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].folder);

    // A folder that does not exist gives an empty list, the same answer as a folder without
    // matches.
    EXPECT_TRUE(platform::ListFolder(tmp / "missing").empty());
}

TEST(FileNames, NamesInAnotherCaseAreFound) {
    TempFolder tmp;
    // The disk holds "Data/Patient.INI"; the platform calls below spell it differently, so on a
    // case-sensitive file system they succeed only through the lookup.
    std::filesystem::create_directory(tmp / "Data");
    WriteFileBytes(tmp / "Data/Patient.INI", "[a]\n");

    EXPECT_TRUE(platform::FileExists(tmp / "data/patient.ini"));
    // The name is found, but as the other kind: FileExists and FolderExists each answer for their
    // own kind, while PathExists below is asked for the path alone.
    EXPECT_FALSE(platform::FolderExists(tmp / "data/patient.ini"));
    EXPECT_TRUE(platform::FolderExists(tmp / "DATA"));
    EXPECT_FALSE(platform::FileExists(tmp / "DATA"));
    // A backslash separates folders just as a slash does.
    EXPECT_TRUE(platform::PathExists(tmp / "DATA\\PATIENT.INI"));
    // "[a]\n" is four bytes. A missing file gives -1, which keeps it apart from an empty one with
    // size 0.
    EXPECT_EQ(platform::FileSize(tmp / "data/PATIENT.ini"), 4);
    EXPECT_EQ(platform::FileSize(tmp / "data/other.ini"), -1);
    EXPECT_FALSE(platform::FileExists(tmp / "data/other.ini"));

    std::FILE* f = platform::OpenFile(tmp / "DATA/patient.ini", "rb");
    ASSERT_NE(f, nullptr);
    // Close-on-exec keeps the descriptor from leaking into programs that this process starts.
    EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
    char buffer[8] = {};
    // The buffer is larger than the file, so the count of 4 shows that reading ended at the end of
    // the file.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 4u);
    std::fclose(f);

    // A new file goes into the folder that is there, under the name as given.
    using platform::OpenFlags;
    // "data" must resolve to the existing "Data" while "New.txt" is created as spelled. The
    // exists() check below uses the exact spelling and would miss a second folder named "data".
    int fd = platform::OpenDescriptor(tmp / "data/New.txt", OpenFlags::Write | OpenFlags::Create | OpenFlags::Exclusive);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    EXPECT_TRUE(std::filesystem::exists(tmp / "Data/New.txt"));

    EXPECT_TRUE(platform::DeleteFile(tmp / "DATA/NEW.TXT"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "Data/New.txt"));
    // The first call removed the file, so the same name now fails; the next line shows that a
    // folder is not deleted as a file.
    EXPECT_FALSE(platform::DeleteFile(tmp / "DATA/NEW.TXT"));
    EXPECT_FALSE(platform::DeleteFile(tmp / "DATA"));
}

// The program's open flags and what each allows; a FIFO without its other end never blocks a
// NoWait open.
TEST(FileNames, OpenFlagsAllowWhatTheySay) {
    using platform::OpenFlags;
    TempFolder tmp;
    WriteFileBytes(tmp / "file", "data");
    // Opening a FIFO without NoWait would block until the other end is opened, and the test would
    // hang.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        OpenFlags flags;
        // The outcome expected of the open itself, of reading one byte and of writing one byte.
        bool opens, reads, writes;
        const char* contentAfter;  // of "file"
    } cases[] = {
        {"file", OpenFlags::Read, true, true, false, "data"},
        {"file", OpenFlags::Write, true, false, true, "xata"},
        {"file", OpenFlags::ReadWrite, true, true, true, "xata"},
        {"file", OpenFlags::Write | OpenFlags::Truncate, true, false, true, "x"},
        {"file", OpenFlags::Write | OpenFlags::Create | OpenFlags::Exclusive, false, false, false, "data"},
        {"new", OpenFlags::Write, false, false, false, "data"},
        {"new", OpenFlags::Write | OpenFlags::Create, true, false, true, "data"},
        {"fifo", OpenFlags::Read | OpenFlags::NoWait, true, false, false, "data"},
        {"fifo", OpenFlags::Write | OpenFlags::NoWait, false, false, false, "data"},  // no reader
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<unsigned>(c.flags)));
        // Both names are put back to their starting state, so a row does not depend on the writes
        // or the truncation of the rows before it.
        WriteFileBytes(tmp / "file", "data");
        std::filesystem::remove(tmp / "new");
        const int fd = platform::OpenDescriptor(tmp / c.name, c.flags);
        EXPECT_EQ(fd >= 0, c.opens);
        // A refused open leaves no descriptor to try reads and writes on.
        if (fd < 0) continue;
        char byte = 0;
        if (std::string(c.name) != "fifo") {
            // A descriptor opened for writing only must not deliver a byte, hence the comparison
            // with exactly 1.
            EXPECT_EQ(platform::ReadDescriptor(fd, &byte, 1) == 1, c.reads);
        }
        // A successful read has moved the position by one. Without going back, "x" would turn
        // "data" into "dxta" instead of "xata". A FIFO cannot seek, so the result is not looked
        // at.
        platform::SeekDescriptor(fd, 0, SEEK_SET);
        EXPECT_EQ(platform::WriteDescriptor(fd, "x", 1), c.writes);
        platform::CloseDescriptor(fd);
        // For the row that creates "new" the byte goes there, and "file" must still hold "data".
        EXPECT_EQ(ReadFileBytes(tmp / "file"), c.contentAfter);
    }
}

// Reads at a place leave the file position alone, so that threads may share the descriptor;
// only the end of the file makes them shorter.
TEST(FileNames, ReadsAtAPlaceLeaveThePositionAlone) {
    TempFolder tmp;
    WriteFileBytes(tmp / "file", "0123456789");
    const int fd = platform::OpenDescriptor(tmp / "file", platform::OpenFlags::Read);
    ASSERT_GE(fd, 0);
    // The file has ten bytes: asking for 5 from offset 8 gives the 2 that are left, "89", and
    // asking from offset 10 gives 0 bytes, which is not an error.
    struct Case {
        std::int64_t offset;
        std::size_t size;
        long long count;
        const char* bytes;
    } cases[] = {{3, 4, 4, "3456"}, {0, 10, 10, "0123456789"}, {8, 5, 2, "89"}, {10, 3, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        char data[16] = {};
        EXPECT_EQ(platform::ReadDescriptorAt(fd, data, c.size, c.offset), c.count);
        // Only the bytes reported as read are compared; the guard keeps a negative count from
        // becoming a huge length.
        EXPECT_EQ(std::string(data, c.count > 0 ? static_cast<std::size_t>(c.count) : 0), c.bytes);
    }
    // After the four reads at offsets an ordinary read still gets the first byte, so none of them
    // moved the shared position.
    char first = 0;
    EXPECT_EQ(platform::ReadDescriptor(fd, &first, 1), 1);
    EXPECT_EQ(first, '0');
    platform::CloseDescriptor(fd);
    char data[4];
    // A bad descriptor gives -1, distinct from the 0 at the end of the file.
    EXPECT_EQ(platform::ReadDescriptorAt(-1, data, sizeof data, 0), -1);
}

TEST(FileNames, RelativeNamesUseCurrentFolder) {
    TempFolder tmp;
    WriteFileBytes(tmp / "Kolvanto.INI", "x");
    // The current folder belongs to the whole process, so it is remembered here and set back at
    // the end. The checks in between are EXPECTs, which carry on after a failure, so the way back
    // is still reached.
    std::string before = platform::CurrentFolder();
    platform::SetCurrentFolder(tmp.Path());
    EXPECT_TRUE(platform::FileExists("kolvanto.ini"));
    // The entry carries the name as it is on disk, not as the pattern spells it.
    EXPECT_EQ(Names(platform::FindFiles("*.ini")), std::vector<std::string>{"Kolvanto.INI"});
    platform::SetCurrentFolder(before);
}

TEST(FileNames, MoveFileRefusesAnExistingTarget) {
    TempFolder tmp;
    WriteFileBytes(tmp / "a.txt", "A");
    WriteFileBytes(tmp / "b.txt", "B");
    EXPECT_FALSE(platform::MoveFile(tmp / "a.txt", tmp / "b.txt"));
    // On a case-sensitive disk "B.TXT" would be a free name; it is refused because "b.txt" counts
    // as the same name. A plain rename() would have replaced an existing target silently.
    EXPECT_FALSE(platform::MoveFile(tmp / "a.txt", tmp / "B.TXT"));
    EXPECT_EQ(ReadFileBytes(tmp / "a.txt"), "A");
    EXPECT_EQ(ReadFileBytes(tmp / "b.txt"), "B");

    // The source is found in another case, and the exact-case checks below show that it has moved
    // rather than been copied.
    EXPECT_TRUE(platform::MoveFile(tmp / "A.TXT", tmp / "c.txt"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "a.txt"));
    EXPECT_EQ(ReadFileBytes(tmp / "c.txt"), "A");
    EXPECT_FALSE(platform::MoveFile(tmp / "missing.txt", tmp / "d.txt"));

    std::filesystem::create_directory(tmp / "dir");
    // Folders move by the same call, and their names are looked up in the same way.
    EXPECT_TRUE(platform::MoveFile(tmp / "DIR", tmp / "moved"));
    EXPECT_TRUE(platform::FolderExists(tmp / "moved"));
}

// Onto another file system a move copies: a source its writer is still filling (a receiver
// writing as the data arrive) stays where it is, whole once the writer is done, and no cut copy
// is left, whether the writer wrote while it was copied or paused between two reads from the
// network; a source that stood still moves.
TEST(FileNames, AMoveOntoAnotherDiskLeavesASourceThatIsStillWritten) {
    // The source gets a mounted file system of its own because rename() cannot cross file systems;
    // within one file system the copying path would not be reached.
    kvtest::SmallDisk inbox(1024 * 1024);
    if (!inbox.Mounted()) GTEST_SKIP() << "no file system of its own for the source: a tmpfs cannot be mounted here";
    for (const bool writesWhileCopied : {true, false}) {
        SCOPED_TRACE(writesWhileCopied ? "writes while copied" : "pauses while copied");
        TempFolder kept;
        const std::string source = inbox / "arriving.dcm";
        // The writer stays open throughout the move, as with a receiver in the middle of a
        // transfer.
        const int writer = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "head-", 5), 5);
        int copies = 0;
        // The observer runs while the move is copying, which lets the test write at just that
        // moment. It captures locals of this round by reference and so has to be removed before
        // the round ends.
        platform::SetTestMoveCopyObserver([&](std::string_view) {
            ++copies;
            if (writesWhileCopied) {
                EXPECT_EQ(::write(writer, "more-", 5), 5);
            }
        });
        // In the second round the file does not change during the copy, so the refusal cannot rest
        // on a changed size or content; the writer that still has the file open must count as
        // well.
        EXPECT_FALSE(platform::MoveFile(source, kept / "arriving.dcm"));
        platform::SetTestMoveCopyObserver({});
        // One call proves that the move got as far as copying and was not turned down before it.
        EXPECT_EQ(copies, 1);
        // Had the move removed the source, these bytes would go to a file without a name and be
        // lost.
        ASSERT_EQ(::write(writer, "tail", 4), 4);
        ::close(writer);
        // "head-" and "tail" are written in both rounds, "more-" only by the observer of the
        // first.
        const std::string whole = writesWhileCopied ? "head-more-tail" : "head-tail";
        EXPECT_EQ(ReadFileBytes(source), whole);
        EXPECT_FALSE(std::filesystem::exists(kept / "arriving.dcm"));

        // The next round finds nobody writing it and takes it.
        EXPECT_TRUE(platform::MoveFile(source, kept / "arriving.dcm"));
        EXPECT_FALSE(std::filesystem::exists(source));
        // With the writer closed the same move succeeds and brings the late bytes along.
        EXPECT_EQ(ReadFileBytes(kept / "arriving.dcm"), whole);
    }
}

TEST(FileNames, RefusedTestFoldersTakeNoWritesButStayReadable) {
    TempFolder tmp;
    std::filesystem::create_directory(tmp / "share");
    WriteFileBytes(tmp / "share/old.txt", "O");
    WriteFileBytes(tmp / "a.txt", "A");
    // From here on writes below "share" fail as on a folder without write permission, which also
    // works when the tests run as root.
    platform::SetTestRefusedFolders({tmp / "share"});
    EXPECT_LT(platform::OpenDescriptor(tmp / "share/new.txt", platform::OpenFlags::Write | platform::OpenFlags::Create), 0);
    // The refusal must hold for another spelling of the folder, and for appending to a file that
    // already exists.
    EXPECT_EQ(platform::OpenFile(tmp / "SHARE/old.txt", "ab"), nullptr);
    EXPECT_FALSE(platform::CopyFile(tmp / "a.txt", tmp / "share/a.txt", false));
    EXPECT_FALSE(platform::MoveFile(tmp / "a.txt", tmp / "share/a.txt"));
    EXPECT_EQ(ReadFileBytes(tmp / "share/old.txt"), "O");
    EXPECT_FALSE(std::filesystem::exists(tmp / "share/new.txt"));
    // Copying "a.txt" again also shows that the refused move left its source in place.
    EXPECT_TRUE(platform::CopyFile(tmp / "a.txt", tmp / "b.txt", false));  // beside it: allowed

    // An empty list lifts the refusal, here for the last check and for the tests that follow. The
    // copy refused above now succeeds.
    platform::SetTestRefusedFolders({});
    EXPECT_TRUE(platform::CopyFile(tmp / "a.txt", tmp / "share/a.txt", false));
}

TEST(FileNames, CopyFile) {
    TempFolder tmp;
    // The explicit length is needed: the data start with a zero byte, at which a plain C string
    // would end.
    WriteFileBytes(tmp / "src.bin", std::string("\0\x01\xFF", 3));
    // Mode 0640 differs from the usual 0644 of a new file, so finding it on the copy shows that it
    // was taken from the source.
    ASSERT_EQ(chmod((tmp / "src.bin").c_str(), 0640), 0);
    WriteFileBytes(tmp / "dst.bin", "old");

    // The last argument true means that an existing target is refused, even when spelled in
    // another case; false replaces it.
    EXPECT_FALSE(platform::CopyFile(tmp / "src.bin", tmp / "DST.bin", true));
    EXPECT_EQ(ReadFileBytes(tmp / "dst.bin"), "old");
    EXPECT_TRUE(platform::CopyFile(tmp / "SRC.bin", tmp / "dst.bin", false));
    EXPECT_EQ(ReadFileBytes(tmp / "dst.bin"), std::string("\0\x01\xFF", 3));
    EXPECT_TRUE(platform::CopyFile(tmp / "src.bin", tmp / "new.bin", true));
    EXPECT_EQ(ReadFileBytes(tmp / "new.bin"), std::string("\0\x01\xFF", 3));

    struct stat a, b;
    ASSERT_EQ(stat((tmp / "src.bin").c_str(), &a), 0);
    ASSERT_EQ(stat((tmp / "new.bin").c_str(), &b), 0);
    // The copy keeps the source's modification time, compared here in whole seconds.
    EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    EXPECT_EQ(b.st_mode & 0777, 0640u);

    // Onto itself the source would be lost; refused instead.
    EXPECT_FALSE(platform::CopyFile(tmp / "src.bin", tmp / "SRC.BIN", false));
    EXPECT_EQ(ReadFileBytes(tmp / "src.bin"), std::string("\0\x01\xFF", 3));
    EXPECT_FALSE(platform::CopyFile(tmp / "missing", tmp / "x", false));
}

// A copy that cannot be finished leaves the target as it was (and no file where there was none).
TEST(FileNames, AFailedCopyKeepsTheOldTarget) {
    TempFolder tmp;
    WriteFileBytes(tmp / "src.bin", std::string(100000, 's'));
    WriteFileBytes(tmp / "dst.bin", "old");
    // While this hook is set the copies below fail during writing; 0 switches it off before the
    // results are looked at.
    platform::SetTestWriteFailure(2);
    EXPECT_FALSE(platform::CopyFile(tmp / "src.bin", tmp / "dst.bin", false));
    EXPECT_FALSE(platform::CopyFile(tmp / "src.bin", tmp / "fresh.bin", true));
    platform::SetTestWriteFailure(0);
    EXPECT_EQ(ReadFileBytes(tmp / "dst.bin"), "old");
    EXPECT_FALSE(platform::PathExists(tmp / "fresh.bin"));
    // Just "src.bin" and "dst.bin" may remain, so a partly written helper file left behind under
    // whatever name would show here.
    EXPECT_EQ(platform::ListFolder(tmp.Path()).size(), 2u);
}

TEST(FileNames, IsSameFileComparesTheFilesNotTheNames) {
    TempFolder tmp;
    WriteFileBytes(tmp / "a.bin", "a");
    WriteFileBytes(tmp / "b.bin", "a");
    // A hard link gives one file two unrelated names, which no comparison of paths could
    // recognise.
    ASSERT_EQ(link((tmp / "a.bin").c_str(), (tmp / "hard.bin").c_str()), 0);
    // The last row differs from the first only in that nothing exists under the name: without a
    // file there is no same file, even for equal names.
    const struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {tmp / "a.bin", tmp / "a.bin", true},
        {tmp / "a.bin", tmp / "A.BIN", true},                  // another case of one name
        {tmp / "a.bin", tmp.Path() + "/./a.bin", true},  // another spelling
        {tmp / "a.bin", tmp / "hard.bin", true},               // another name of one file
        {tmp / "a.bin", tmp / "b.bin", false},                 // same bytes, two files
        {tmp / "a.bin", tmp / "missing.bin", false},
        {tmp / "missing.bin", tmp / "missing.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        EXPECT_EQ(platform::IsSameFile(c.first, c.second), c.same);
    }
}

TEST(FileNames, Folders) {
    TempFolder tmp;
    EXPECT_TRUE(platform::CreateFolder(tmp / "one"));
    EXPECT_TRUE(platform::CreateFolder(tmp / "ONE"));  // there already, in another case
    // CreateFolder makes one level only, so a missing parent fails; CreateFolders below makes the
    // missing levels too.
    EXPECT_FALSE(platform::CreateFolder(tmp / "x/y"));
    // Both separators are mixed, and "One" must resolve to the existing "one", which the exact
    // lower-case path in the next line confirms.
    EXPECT_TRUE(platform::CreateFolders(tmp / "One\\two/three"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "one/two/three"));
    WriteFileBytes(tmp / "file", "");
    // A folder already there counts as success, but a file under that name does not.
    EXPECT_FALSE(platform::CreateFolder(tmp / "file"));

    EXPECT_FALSE(platform::RemoveFolder(tmp / "one"));  // not empty
    // Only the last folder of the path goes; the path may be spelled in another case.
    EXPECT_TRUE(platform::RemoveFolder(tmp / "ONE/Two/Three"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "one/two/three"));
}

// Files that open for reading and writing, and folders a probe file can be made in; a FIFO
// without a writer answers at once instead of blocking.
TEST(FileNames, ReadableAndWritable) {
    TempFolder tmp;
    WriteFileBytes(tmp / "file", "x");
    platform::CreateFolder(tmp / "folder");
    // A folder whose probe name is taken by a folder: no probe file can be made there.
    platform::CreateFolders(platform::JoinPath(tmp / "blocked", "~kv" + std::to_string(::getpid()) + ".tmp"));
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    // The probe file's name contains the process id, so "blocked" was prepared for this very
    // process. The empty path must give false rather than stand for the current folder.
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {tmp / "file", true}, {tmp / "folder", true}, {tmp / "blocked", false},
        {tmp / "fifo", true}, {tmp / "missing", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ReadableAndWritable(c.path), c.expected) << c.path;
    EXPECT_EQ(platform::ListFolder(tmp / "folder", "*").size(), 0u);  // the probe is gone again
    // Root is not held back by permission bits, so these checks only mean something for an
    // ordinary user.
    if (::geteuid() != 0) {
        ::chmod((tmp / "file").c_str(), 0444);
        ::chmod((tmp / "folder").c_str(), 0555);
        EXPECT_FALSE(platform::ReadableAndWritable(tmp / "file"));
        EXPECT_FALSE(platform::ReadableAndWritable(tmp / "folder"));
        ::chmod((tmp / "folder").c_str(), 0755);
    }
}

}  // namespace
