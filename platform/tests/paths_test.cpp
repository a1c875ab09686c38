/*
 * Exercises path handling that takes Windows names and 1252 texts to files on a POSIX system:
 * splitting and joining, mapping of drives and shares, lookup of names in another case, and
 * folders judged by owner and permissions. Many tests are tables of inputs and expected results
 * run through a loop that prints the failing input. The current, program and default Windows
 * folders belong to the whole process, so tests that change them first create a KeepFolders
 * object. Tests that need real files or folders build them under a temporary folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testsupport/test_support.h"

namespace {

using kvtest::ScopedEnv;
using kvtest::TempFolder;

// Restores the process-wide folders a test changes.
class KeepFolders {
public:
    // The folders are read at construction, so the object must exist before the test makes its
    // first change.
    KeepFolders() : current_(platform::CurrentFolder()), program_(platform::ProgramFolder()) {}
    ~KeepFolders() {
        platform::SetCurrentFolder(current_);
        platform::SetProgramFolder(program_);
        // The default is emptied rather than put back: its earlier value is not saved, so one set
        // before the test is gone afterwards.
        platform::SetWindowsFolderDefault("");
    }

private:
    std::string current_;
    std::string program_;
};

// The result is in the file system's encoding. Callers pass it through FromNativePath before
// comparing it with a folder text of the program, which is 1252.
std::string WorkingFolder() { return std::filesystem::current_path().string(); }

TEST(Paths, NormalizeAndJoin) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A run of separators of either kind shrinks to one slash, but two at the very start stay,
    // because they mark a share: //host//share becomes //host/share. A slash at the end is kept.
    const Case normalize[] = {
        {"a\\b\\c", "a/b/c"},   {"a//b///c", "a/b/c"},   {"/x\\\\y/", "/x/y/"},
        {"\\\\host\\share", "//host/share"}, {"//host//share", "//host/share"},
        {"C:\\Bilder\\a.tif", "C:/Bilder/a.tif"}, {"", ""},
    };
    for (const Case& c : normalize) EXPECT_EQ(platform::NormalizeSeparators(c.in), c.out) << c.in;

    struct JoinCase {
        const char* folder;
        const char* name;
        const char* out;
    };
    // The seam gets exactly one slash, whichever side brings its own. An empty side adds none, so
    // "" with "b" stays the relative name b, and "/" with "b" gives /b and not //b, which would
    // read as a share.
    const JoinCase joins[] = {
        {"/a", "b", "/a/b"},      {"/a/", "b", "/a/b"},     {"/a\\", "\\b", "/a/b"},
        {"a\\b", "c\\d.txt", "a/b/c/d.txt"}, {"", "b", "b"}, {"/a", "", "/a"},
        {"/", "b", "/b"},         {"\\\\host\\share", "f", "//host/share/f"}, {"C:\\", "x", "C:/x"},
    };
    for (const JoinCase& c : joins) {
        EXPECT_EQ(platform::JoinPath(c.folder, c.name), c.out) << c.folder << " + " << c.name;
    }
}

TEST(Paths, FolderAndFileNameParts) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt"},
        {"a\\b\\c.txt", "a/b", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"/c.txt", "/", "c.txt"},
        {"C:\\x.ini", "C:/", "x.ini"},
        {"C:x.ini", "C:", "x.ini"},
        {"//host/share/f", "//host/share", "f"},
        {"a/b/", "a/b", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::FileNamePart(c.path), c.name) << c.path;
    }
}

TEST(Paths, IsAbsolute) {
    EXPECT_TRUE(platform::IsAbsolutePath("/x"));
    EXPECT_TRUE(platform::IsAbsolutePath("C:\\x"));
    EXPECT_TRUE(platform::IsAbsolutePath("d:/x"));
    EXPECT_TRUE(platform::IsAbsolutePath("\\\\host\\share"));
    EXPECT_FALSE(platform::IsAbsolutePath("x/y"));
    // A drive letter without a separator is relative to that drive's current folder in Windows, so
    // the letter alone does not make a path absolute.
    EXPECT_FALSE(platform::IsAbsolutePath("C:x"));
    EXPECT_FALSE(platform::IsAbsolutePath(""));
}

// Stored paths are compared as Windows compares them: either separator, ASCII case alike.
TEST(Paths, PathTextsCompareAsWindowsDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool same;        // SamePathText
        // The expected values are compared exactly, so the function must return -1, 0 or 1 and not
        // just a number of the right sign. In the first row the capital C sorts before the small
        // c, giving -1; a text that is the beginning of the other sorts before it.
        int exact;        // ComparePathTexts with case
        bool beginsWith;  // PathTextBeginsWith(a, b)
    } cases[] = {
        {"C:\\Bild\\x.tif", "c:/bild/X.TIF", true, -1, true},
        {"C:\\Bild\\x.tif", "C:/Bild/x.tif", true, 0, true},
        {"/root/picout", "/root/picout/", false, -1, false},
        {"/root/picout/a", "/root/picout", false, 1, true},
        {"/root/picout2/a", "/root/picout", false, 1, true},  // a text prefix, not a folder test
        {"/root/pic", "/root/picout", false, -1, false},
        {"/root/\xC4", "/root/\xE4", false, -1, false},      // only ASCII letters fold
        {"", "", true, 0, false},                              // an empty prefix is no folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(platform::SamePathText(c.a, c.b), c.same);
        EXPECT_EQ(platform::ComparePathTexts(c.a, c.b, false), c.exact);
        // Ignoring case, the comparison must give zero exactly where SamePathText says yes, so the
        // two functions cannot drift apart.
        EXPECT_EQ(platform::ComparePathTexts(c.a, c.b, true) == 0, c.same);
        EXPECT_EQ(platform::PathTextBeginsWith(c.a, c.b), c.beginsWith);
    }
    // The last argument limits how many characters count. C:\AB and c:/ab agree in their five; the
    // sixth sets x against Y, which differ in either case.
    EXPECT_EQ(platform::ComparePathTexts("C:\\ABx", "c:/abY", true, 5), 0);
    EXPECT_NE(platform::ComparePathTexts("C:\\ABx", "c:/abY", true, 6), 0);
}

// The path's folder part must equal the folder as a whole, with case, kind of separator and
// separators at the end ignored. A file in a subfolder is therefore outside, and so is one in
// /srv/diagnose, which merely begins with the same text. An empty folder contains nothing, not
// even a bare file name.
TEST(Paths, PathInFolderLooksAtTheFolderPartOnly) {
    struct Case {
        const char* path;
        const char* folder;
        bool in;
    } cases[] = {
        {"/srv/diag/x.tif", "/srv/diag", true},
        {"/srv/diag/x.tif", "\\SRV\\Diag\\", true},
        {"\\srv\\diag\\x.tif", "/srv/diag//", true},
        {"/srv/diag/sub/x.tif", "/srv/diag", false},
        {"/srv/diagnose/x.tif", "/srv/diag", false},
        {"x.tif", "/srv/diag", false},
        {"/srv/diag/x.tif", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PathInFolder(c.path, c.folder), c.in) << c.path << " | " << c.folder;
}

TEST(Paths, WindowsNamesMapUnderTheDrivesFolder) {
    struct Case {
        const char* in;
        const char* out;
    };
    {
        ScopedEnv drives("KOLVANTO_DRIVES", "/srv/drives/");
        // The drive letter becomes a lower-case folder, while host and share keep their spelling:
        // C:\Bilder goes to c/Bilder, \\Server\Share to Server/Share. The slash at the end of the
        // variable's value is not doubled. Names with neither drive nor share only have their
        // separators changed.
        const Case cases[] = {
            {"C:\\Bilder\\A.tif", "/srv/drives/c/Bilder/A.tif"},
            {"d:/x", "/srv/drives/d/x"},
            {"E:", "/srv/drives/e/"},
            {"\\\\Server\\Share\\dir\\f.ini", "/srv/drives/Server/Share/dir/f.ini"},
            {"//host/share", "/srv/drives/host/share"},
            {"/usr/lib", "/usr/lib"},
            {"rel\\name", "rel/name"},
        };
        for (const Case& c : cases) EXPECT_EQ(platform::MapWindowsPath(c.in), c.out) << c.in;
    }
    // Without the variable, drives are expected under /mnt, again with a lower-case letter.
    ScopedEnv noDrives("KOLVANTO_DRIVES", nullptr);
    EXPECT_EQ(platform::MapWindowsPath("Z:\\a"), "/mnt/z/a");
}

TEST(Paths, FullPathResolvesAgainstCurrentFolder) {
    KeepFolders keep;
    ScopedEnv drives("KOLVANTO_DRIVES", "/drives");
    // The test creates none of these folders, so resolving names must work without them on disk.
    platform::SetCurrentFolder("/base/root");
    EXPECT_EQ(platform::CurrentFolder(), "/base/root");
    struct Case {
        const char* in;
        const char* out;
    };
    // Dots are resolved on the mapped path, and going up stops at the root. \\h\s becomes
    // /drives/h/s; three of its four steps up reach the root and the fourth stays there. In the
    // same way ../../../../x from /base/root ends as /x. An empty name means the current folder.
    const Case cases[] = {
        {"a.ini", "/base/root/a.ini"},
        {"sub\\.\\b.ini", "/base/root/sub/b.ini"},
        {"..\\x", "/base/x"},
        {"../../../../x", "/x"},
        {"/a/./b/../c", "/a/c"},
        {"", "/base/root"},
        {".", "/base/root"},
        {"C:\\a\\..\\b", "/drives/c/b"},
        {"\\\\h\\s\\..\\..\\..\\..", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::FullPath(c.in), c.out) << c.in;

    // A relative current folder is taken against the one before it.
    platform::SetCurrentFolder("sub/..//other/");
    // sub and the step up cancel out, the doubled slash shrinks and the one at the end goes, which
    // leaves other below /base/root.
    EXPECT_EQ(platform::CurrentFolder(), "/base/root/other");
}

TEST(Paths, CurrentFolderStartsAsTheWorkingFolder) {
    // No test changes it for good, so the value is the one read at start.
    EXPECT_EQ(platform::CurrentFolder(), platform::FromNativePath(WorkingFolder()));
}

TEST(Paths, ConfinedNames) {
    struct Case {
        const char* name;
        const char* joined;  // nullptr: refused
    };
    // A component that is exactly two dots is refused wherever it stands, even in a/../b, which
    // would end inside the folder; x..y.tif passes because its dots are part of a name. Rooted
    // names, shares and drive letters are refused too, and so are names that mean the folder
    // itself, such as an empty one or a single dot.
    const Case cases[] = {
        {"a.tif", "/data/in/a.tif"},
        {"sub\\b.tif", "/data/in/sub/b.tif"},
        {"./c.tif", "/data/in/c.tif"},
        {"x..y.tif", "/data/in/x..y.tif"},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a\\..\\..\\x", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"\\\\host\\share\\x", nullptr},
        {"C:\\x", nullptr},
        {"c:x", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"./", nullptr},
    };
    for (const Case& c : cases) {
        // The preset text shows that a refused name leaves the output argument as it was.
        std::string out = "untouched";
        bool ok = platform::ConfinedPath("/data/in", c.name, &out);
        if (c.joined) {
            EXPECT_TRUE(ok) << c.name;
            EXPECT_EQ(out, c.joined) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(out, "untouched") << c.name;
        }
    }
    std::string out;
    // The explicit length of 10 keeps the zero byte and what follows it in the view; built from
    // the literal alone it would end after the a. Such a name must be refused, since system calls
    // stop at the zero and would use another path than the one checked.
    EXPECT_FALSE(platform::ConfinedPath("/data/in", std::string_view("a\0/../../x", 10), &out));
}

TEST(Paths, PlainNameIsOneEntryOfItsFolder) {
    for (const char* good : {"1a2b.dcm", "a..b", "VICTIM", ".hidden", "name with blank"})
        EXPECT_TRUE(platform::IsPlainName(good)) << good;
    // Stricter than ConfinedPath: no separator of either kind may occur, nor a colon, which covers
    // both drive letters and stream names. Control characters are refused as well, among them line
    // breaks and 0x7F.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "../x", "C:x", "a:stream", "a\nb", "a\rb", "\x7f"})
        EXPECT_FALSE(platform::IsPlainName(bad)) << bad;
    // The length of 3 carries the zero byte into the check.
    EXPECT_FALSE(platform::IsPlainName(std::string_view("a\0b", 3)));
}

TEST(Paths, NativePathFindsNamesInAnotherCase) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "Config");
    kvtest::WriteFileBytes(tmp / "Config/Kolvanto.INI", "x");
    // "Müller" and "Übersicht" on disk in UTF-8.
    std::filesystem::create_directories(tmp / "\xC3\x9C" "bersicht");
    kvtest::WriteFileBytes(tmp / "M\xC3\xBCller.txt", "y");

    struct Case {
        std::string program;  // 1252
        std::string native;   // UTF-8
    };
    // The lookup also matches umlauts in another case, so 0xDC finds the small letter on disk,
    // whereas the text comparisons fold only ASCII. For new.txt the existing folder gets its real
    // spelling and the new name is appended, as creating a file needs. The step up over x is taken
    // in the text, so x need not exist. The literal is split after \xFC because the following b
    // and e would be read as more hex digits.
    const Case cases[] = {
        {tmp / "config/kolvanto.ini", tmp / "Config/Kolvanto.INI"},
        {tmp / "CONFIG\\KOLVANTO.ini", tmp / "Config/Kolvanto.INI"},
        {tmp / "M\xFCller.txt", tmp / "M\xC3\xBCller.txt"},
        {tmp / "m\xDCLLER.TXT", tmp / "M\xC3\xBCller.txt"},
        {tmp / "\xFC" "bersicht/new.txt", tmp / "\xC3\x9C" "bersicht/new.txt"},
        // From the first missing name on, the rest stays as given.
        {tmp / "config/Missing/Kolvanto.ini", tmp / "Config/Missing/Kolvanto.ini"},
        {tmp / "Config/./x/../Kolvanto.ini", tmp / "Config/Kolvanto.INI"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::NativePath(c.program), c.native) << c.program;

    // The way back only converts the encoding here: the name is already spelt as on disk.
    EXPECT_EQ(platform::FromNativePath(tmp / "M\xC3\xBCller.txt"), tmp / "M\xFCller.txt");
}

// Links along the way and at the end are names like others: kept as spelt where they are there,
// looked up in another case where not; the status is that of what the link leads to.
TEST(Paths, NativePathAndStatusThroughLinks) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "Real/Sub");
    kvtest::WriteFileBytes(tmp / "Real/Sub/Page.dcm", "abc");
    std::filesystem::create_directory_symlink(tmp / "Real", tmp / "Link");
    std::filesystem::create_symlink(tmp / "Real/Sub/Page.dcm", tmp / "Real/Sub/Page.lnk");
    // The target is never created, so the link exists as a name but has no status to report.
    std::filesystem::create_symlink(tmp / "Real/Sub/None.dcm", tmp / "Real/Sub/Dangling.lnk");
    const struct {
        std::string program;
        std::string native;
        // Page.dcm holds three bytes. A size of 3 through Page.lnk proves that the link was
        // followed, since a link's own size is the length of the path it holds.
        long long size;  // -1: no status
    } cases[] = {
        {tmp / "Link/Sub/Page.dcm", tmp / "Link/Sub/Page.dcm", 3},
        {tmp / "link/sub/page.DCM", tmp / "Link/Sub/Page.dcm", 3},
        {tmp / "Real/Sub/Page.lnk", tmp / "Real/Sub/Page.lnk", 3},
        {tmp / "REAL/Sub/page.lnk", tmp / "Real/Sub/Page.lnk", 3},
        {tmp / "Real/Sub/Dangling.lnk", tmp / "Real/Sub/Dangling.lnk", -1},
        {tmp / "real/Sub/dangling.LNK", tmp / "Real/Sub/Dangling.lnk", -1},
        {tmp / "Real/Sub/Page.dcm/x", tmp / "Real/Sub/Page.dcm/x", -1},
        {tmp / "Real/Missing/Page.dcm", tmp / "Real/Missing/Page.dcm", -1},
        {tmp / "Link/../Real/Sub", tmp / "Real/Sub", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(platform::NativePath(c.program), c.native);
        struct stat st {};
        const bool found = platform::StatNativePath(c.program, &st);
        EXPECT_EQ(found, c.size >= 0);
        // A folder's size depends on the file system, so for folders it is enough that a status
        // was found; the 0 in their row just means that.
        if (found && !S_ISDIR(st.st_mode)) {
            EXPECT_EQ(static_cast<long long>(st.st_size), c.size);
        }
    }
}

TEST(Paths, NativePathOfARelativeName) {
    KeepFolders keep;
    TempFolder tmp;
    kvtest::WriteFileBytes(tmp / "Image.TIF", "z");
    platform::SetCurrentFolder(tmp.Path());
    // The relative name is first placed in the program's current folder and then looked up
    // regardless of case.
    EXPECT_EQ(platform::NativePath("image.tif"), tmp / "Image.TIF");
}

TEST(Paths, ProgramFolderFromArgv0) {
    KeepFolders keep;
    std::string cwd = platform::FromNativePath(WorkingFolder());
    // With the root as working folder the expected text would otherwise begin with two slashes, as
    // in //bin.
    if (cwd == "/") cwd.clear();
    platform::InitProgramFolder("bin/kolvanto");
    EXPECT_EQ(platform::ProgramFolder(), cwd + "/bin");
    platform::InitProgramFolder("./x/../y/kolvanto");
    EXPECT_EQ(platform::ProgramFolder(), cwd + "/y");
    platform::InitProgramFolder("/opt/kv/kolvanto");
    EXPECT_EQ(platform::ProgramFolder(), "/opt/kv");

    // No folder in argv[0]: the folder of the running executable.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // A bare name says nothing about the folder, since a shell finds such a program through its
    // search path. The system's link to the running executable answers instead, which here is the
    // test program; a null argument takes the same way.
    platform::InitProgramFolder("kolvanto");
    EXPECT_EQ(platform::ProgramFolder(), platform::FromNativePath(exe));
    platform::InitProgramFolder(nullptr);
    EXPECT_EQ(platform::ProgramFolder(), platform::FromNativePath(exe));
}

TEST(Paths, WindowsFolder) {
    KeepFolders keep;
    {
        // The variable wins over the default, and the default over a windows folder below the
        // program folder. The default set in this block outlasts it and is what the next check,
        // without the variable, returns.
        ScopedEnv windir("KOLVANTO_WINDIR", "/etc/kvwin");
        platform::SetWindowsFolderDefault("/root/windows");
        EXPECT_EQ(platform::WindowsFolder(), "/etc/kvwin");
    }
    ScopedEnv noWindir("KOLVANTO_WINDIR", nullptr);
    EXPECT_EQ(platform::WindowsFolder(), "/root/windows");
    // An empty default counts as none, which opens the way to the last choice.
    platform::SetWindowsFolderDefault("");
    platform::SetProgramFolder("/opt/kv");
    EXPECT_EQ(platform::WindowsFolder(), "/opt/kv/windows");
}

TEST(Paths, RuntimeFolder) {
    TempFolder tmp;
    {
        // Nothing has created this folder yet: RuntimeFolder makes it, with access for the user
        // alone.
        std::string wanted = tmp / "rt";
        ScopedEnv rt("KOLVANTO_RUNTIME_DIR", wanted.c_str());
        EXPECT_EQ(platform::RuntimeFolder(), wanted);
        struct stat st;
        ASSERT_EQ(stat(wanted.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    {
        // The first variable has to be out of the way, because it would win over XDG_RUNTIME_DIR.
        ScopedEnv rt("KOLVANTO_RUNTIME_DIR", nullptr);
        ScopedEnv xdg("XDG_RUNTIME_DIR", tmp.Path().c_str());
        EXPECT_EQ(platform::RuntimeFolder(), tmp / "kolvanto");
    }
    {
        ScopedEnv rt("KOLVANTO_RUNTIME_DIR", nullptr);
        ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
        ScopedEnv tmpdir("TMPDIR", tmp.Path().c_str());
        // The user's number is part of the name because a general temporary folder is shared, and
        // two accounts must not meet in one folder.
        EXPECT_EQ(platform::RuntimeFolder(), tmp / ("kolvanto-" + std::to_string(geteuid())));
    }
    {
        // A folder others may write into is not trusted: a private one stands in.
        std::string open = tmp / "open";
        ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
        // chmod sets the bits exactly, while the mode given to mkdir is reduced by the process's
        // umask.
        ASSERT_EQ(chmod(open.c_str(), 0777), 0);
        ScopedEnv rt("KOLVANTO_RUNTIME_DIR", open.c_str());
        ScopedEnv tmpdir("TMPDIR", tmp.Path().c_str());
        std::string used = platform::RuntimeFolder();
        EXPECT_NE(used, open);
        struct stat st;
        ASSERT_EQ(stat(used.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        // A second call must return the same replacement, or parts of the program would look for
        // each other's files in different folders.
        EXPECT_EQ(platform::RuntimeFolder(), used);
    }
}

// A folder may hold a patient's data only when it is the user's alone: made so when missing,
// refused when found with another owner, open to others, or as a link.
TEST(Paths, OwnFolders) {
    TempFolder tmp;
    {
        ScopedEnv rt("KOLVANTO_RUNTIME_DIR", (tmp / "rt").c_str());
        const std::string temp = platform::UserTempFolder();
        EXPECT_EQ(temp, tmp / "rt/temp");
        EXPECT_TRUE(platform::IsOwnFolder(temp));
        const std::string run = platform::ProcessTempFolder();
        EXPECT_TRUE(platform::IsOwnFolder(run));
        EXPECT_EQ(platform::ProcessTempFolder(), run);
    }
    struct Case {
        const char* what;
        int mode;  // -1: nothing there
        bool foreign;
        bool own;
    } cases[] = {
        {"missing", -1, false, true},      {"the user's alone", 0700, false, true},
        {"readable by all", 0755, false, false}, {"open to all", 0777, false, false},
        {"another account's", 0700, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = tmp / c.what;
        if (c.mode >= 0) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.mode)), 0);
            // Giving a folder away takes root's rights; the group argument of -1 leaves the group
            // alone. GTEST_SKIP returns from the test function, so without those rights nothing
            // after this point runs. With the foreign row last, the other rows have been checked
            // by then.
            if (c.foreign && chown(folder.c_str(), 65534, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "needs root";
        }
        // A folder found with 0755 is refused and not tightened: IsOwnFolder still says no after
        // the call. For the missing one, both say yes because the first call has created it.
        EXPECT_EQ(platform::MakeOwnFolder(folder), c.own);
        EXPECT_EQ(platform::IsOwnFolder(folder), c.own);
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        if (c.mode < 0) {
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
    // The link leads to a folder that the loop found acceptable, so it can only be refused for
    // being a link.
    std::filesystem::create_symlink(tmp / "the user's alone", tmp / "link");
    EXPECT_FALSE(platform::MakeOwnFolder(tmp / "link"));
    kvtest::WriteFileBytes(tmp / "file", "x");
    EXPECT_FALSE(platform::MakeOwnFolder(tmp / "file"));
}

// Weaker than the test for an own folder: others may read, but not write. Hence 0755 passes and
// 0775 fails for its group's right to write. The sticky bit in 01777 does not help, and a foreign
// owner fails even with 0755, since an owner can always change the folder.
TEST(Paths, FolderClosedToOthers) {
    TempFolder tmp;
    struct Case {
        mode_t mode;
        bool foreign;
        bool closed;
    } cases[] = {{0700, false, true}, {0755, false, true}, {0775, false, false}, {01777, false, false},
                 {0755, true, false}};
    int n = 0;
    for (const Case& c : cases) {
        // The trace takes the number before it is raised below, so a failure shows the row's
        // index, which is also the folder's name.
        SCOPED_TRACE(n);
        const std::string folder = tmp / std::to_string(n++);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.foreign && chown(folder.c_str(), 65534, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "needs root";
        EXPECT_EQ(platform::FolderClosedToOthers(folder), c.closed);
    }
    EXPECT_TRUE(platform::FolderClosedToOthers("/"));
}

}  // namespace
