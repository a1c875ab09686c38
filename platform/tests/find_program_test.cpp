/*
 * Tests how a program name from the settings or code becomes the path of an executable:
 * ProgramName normalises the name, and FindProgram looks in a given folder first and then, for a
 * name without a folder part, along PATH. The tests build small trees of executable and plain
 * files and compare full paths; an empty string means not found.
 */
#include "platform/find_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/testsupport/test_support.h"

namespace {

// The mode is set by chmod afterwards because the umask does not apply there, so the executable
// bit is exactly what the caller asked for.
void MakeFile(const std::string& path, bool executable) {
    kvtest::WriteFileBytes(path, "#!/bin/true\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

}  // namespace

TEST(FindProgram, ProgramName) {
    struct Case {
        // Names are lowered and one ".exe" at the very end is cut in whatever case; "name.exe.bak"
        // keeps its inner one, and ".exe" alone leaves nothing.
        const char* in;
        const char* out;
    } cases[] = {
        {"UpdCpy.EXE", "updcpy"}, {"zip.exe", "zip"}, {"storescu", "storescu"}, {"a.Exe", "a"},
        {"name.exe.bak", "name.exe.bak"}, {".exe", ""}, {"", ""}, {"Tool.ExE", "tool"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ProgramName(c.in), c.out) << c.in;
}

TEST(FindProgram, LooksInFolderThenOnPath) {
    kvtest::TempFolder tmp;
    std::string folder = tmp / "prog";
    std::filesystem::create_directories(folder + "/sub");
    MakeFile(folder + "/updcpy", true);
    MakeFile(folder + "/RurOvuRu", true);
    MakeFile(folder + "/plain", false);
    MakeFile(folder + "/sub/tool", true);
    std::filesystem::create_directory(folder + "/adir");
    // Where ls lives differs between systems, so the expected path is obtained through a folder
    // that does not exist, which leaves only PATH.
    std::string ls = platform::FindProgram("/nonexistent-kv", "ls");
    // An empty result would equal "not found" and make the "LS.EXE" row below meaningless.
    ASSERT_FALSE(ls.empty());

    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"updcpy", folder + "/updcpy"},
        {"UpdCpy.EXE", folder + "/updcpy"},
        {"rurovuru.exe", folder + "/RurOvuRu"},  // case-insensitive match in the folder
        {"plain", ""},                           // not executable
        {"adir", ""},                            // a folder
        {"kv-missing", ""},
        {"sub/Tool.exe", folder + "/sub/tool"},  // a relative folder part, below the folder
        {"sub\\tool", folder + "/sub/tool"},
        {"sub/ls", ""},                          // a folder part: never searched on PATH
        {"LS.EXE", ls},                          // PATH fallback for a plain name
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::FindProgram(folder, c.name), c.expected) << c.name;

    // An absolute name ignores the folder.
    EXPECT_EQ(platform::FindProgram("/nonexistent-kv", folder + "/UPDCPY.exe"), folder + "/updcpy");
    // ls is on PATH, yet an absolute name that is missing stays not found.
    EXPECT_EQ(platform::FindProgram(folder, "/nonexistent-kv/ls"), "");
}

TEST(FindProgram, PathEntries) {
    kvtest::TempFolder tmp;
    std::filesystem::create_directory(tmp / "a");
    std::filesystem::create_directory(tmp / "b");
    MakeFile(tmp / "a/kvtool", false);
    MakeFile(tmp / "b/kvtool", true);
    // The list starts with two empty entries and a missing folder, which must be passed over, and
    // "a" with its non-executable kvtool comes before "b".
    std::string path = "::" + (tmp / "missing") + ":" + (tmp / "a") + ":" + (tmp / "b");
    // Replaces PATH until the end of the test, so the searches below see only these entries.
    kvtest::ScopedEnv env("PATH", path.c_str());
    // The first executable file on PATH; non-executable ones are passed over.
    EXPECT_EQ(platform::FindProgram(tmp / "none", "KvTool.exe"), tmp / "b/kvtool");
    // A shell is normally installed, but none of the listed folders has one: there is no fallback
    // to standard folders.
    EXPECT_EQ(platform::FindProgram(tmp / "none", "sh"), "");
}
