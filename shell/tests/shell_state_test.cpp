/*
 * Checks the open-document table on local tables, then the root folder, the settings paths and the
 * start values, which live in variables shared by the whole process. The table tests fill a fresh
 * table through Filled, remove or append documents, and compare return values or a Snapshot with
 * the expected Entries. The other tests change shared state, so they end by setting saved or
 * neutral values; a leftover root folder or client switch could change the outcome of a later
 * test.
 */
#include "shell/shell_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/settings_file.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace {

// Stand-ins for documents: only their addresses are compared, never followed.
CKolvan32Doc* Doc(int n) { return reinterpret_cast<CKolvan32Doc*>(static_cast<std::uintptr_t>(0x1000 * n)); }

// The table holding documents 1 .. n (kind = 10 + number), with the given current index.
shell::DocumentTable Filled(int n, int current) {
    // Each Append must return the slot it filled: document 1 lands in slot 0 with kind 11,
    // document 4 in slot 3 with kind 14. The current index is written after the fill, so Append
    // cannot influence it.
    shell::DocumentTable table;
    for (int i = 1; i <= n; ++i) EXPECT_EQ(table.Append(Doc(i), 10 + i), i - 1);
    table.current = current;
    return table;
}

// Holds plain numbers in place of pointers, so expected rows can be written as literals. The
// defaulted comparison covers each member, so a kind left behind in an emptied slot fails the test
// even when count is right.
struct Entries {
    std::vector<int> docs;   // document numbers of entries 0 .. 4 (0 = empty)
    std::vector<int> kinds;  // their kinds
    int count;
    int current;
    bool operator==(const Entries&) const = default;
};

// GoogleTest finds this operator through the namespace of Entries and uses it to print both sides
// of a failed comparison.
std::ostream& operator<<(std::ostream& out, const Entries& e) {
    out << "docs";
    for (int d : e.docs) out << ' ' << d;
    out << " kinds";
    for (int k : e.kinds) out << ' ' << k;
    return out << " count " << e.count << " current " << e.current;
}

// Undoes Doc by dividing the address by 0x1000, so 0x3000 becomes 3 and a null slot becomes 0.
// Five slots are read although the tests using it fill at most four, so the slot behind the last
// document is checked too.
Entries Snapshot(const shell::DocumentTable& t) {
    Entries e{{}, {}, t.count, t.current};
    for (int i = 0; i < 5; ++i) {
        e.docs.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(t.docs[i]) / 0x1000));
        e.kinds.push_back(t.kinds[i]);
    }
    return e;
}

}  // namespace

TEST(OpenDocumentTable, RemoveCompactsUnlessClosing) {
    // Each row starts from documents 1 to 4 with current index 2. Without closing, removing 3
    // moves document 4 and its kind 14 down to slot 2 and leaves slot 3 with null and -1; current
    // becomes 0 even when the document is absent. With closing, current keeps its 2.
    struct Case {
        const char* name;
        int removed;  // document number
        bool closing;
        bool found;
        Entries expected;
    } cases[] = {
        {"first", 1, false, true, {{2, 3, 4, 0, 0}, {12, 13, 14, -1, -1}, 3, 0}},
        {"middle", 3, false, true, {{1, 2, 4, 0, 0}, {11, 12, 14, -1, -1}, 3, 0}},
        {"last", 4, false, true, {{1, 2, 3, 0, 0}, {11, 12, 13, -1, -1}, 3, 0}},
        {"absent", 9, false, false, {{1, 2, 3, 4, 0}, {11, 12, 13, 14, -1}, 4, 0}},
        // While the program closes nothing moves and count stays; the entry is only emptied.
        {"first while closing", 1, true, true, {{0, 2, 3, 4, 0}, {-1, 12, 13, 14, -1}, 4, 2}},
        {"middle while closing", 3, true, true, {{1, 2, 0, 4, 0}, {11, 12, -1, 14, -1}, 4, 2}},
        {"absent while closing", 9, true, false, {{1, 2, 3, 4, 0}, {11, 12, 13, 14, -1}, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::DocumentTable table = Filled(4, 2);
        EXPECT_EQ(table.Remove(Doc(c.removed), c.closing), c.found);
        EXPECT_EQ(Snapshot(table), c.expected);
    }
}

TEST(OpenDocumentTable, RemovingEveryDocumentEmptiesTheTable) {
    shell::DocumentTable table = Filled(3, 1);
    // Takes the middle entry, then the first, then the sole one left: 1 2 3 becomes 1 3, then 3,
    // then empty.
    for (int n : {2, 1, 3}) EXPECT_TRUE(table.Remove(Doc(n), false));
    EXPECT_EQ(Snapshot(table), (Entries{{0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1}, 0, 0}));
    EXPECT_FALSE(table.Remove(Doc(1), false));
    // Empty slots hold null, so a search that ran past count would wrongly report this one as
    // found.
    EXPECT_FALSE(table.Remove(nullptr, false));
}

TEST(OpenDocumentTable, AppendStopsAtCapacity) {
    shell::DocumentTable table;
    for (int i = 0; i < shell::kOpenDocumentCapacity; ++i) ASSERT_EQ(table.Append(Doc(i + 1), 0), i);
    EXPECT_EQ(table.Append(Doc(5000), 0), -1);
    EXPECT_EQ(table.count, shell::kOpenDocumentCapacity);
    // Removing the first document moves the others down, so the free slot is the last one and the
    // next Append returns capacity - 1. Kind 3 differs from the 0 used for the fill, which shows
    // that the slot was written anew.
    EXPECT_TRUE(table.Remove(Doc(1), false));
    EXPECT_EQ(table.Append(Doc(5000), 3), shell::kOpenDocumentCapacity - 1);
    EXPECT_EQ(table.kinds[shell::kOpenDocumentCapacity - 1], 3);
}

TEST(ShellState, RootFolderIsTheProgramFolderUntilSettled) {
    kvtest::TempFolder root;
    kvtest::ScopedEnv windir("KOLVANTO_WINDIR", nullptr);
    shell::SetRootFolder("");
    EXPECT_FALSE(shell::RootFolderSettled());
    EXPECT_EQ(shell::RootFolder(), platform::ProgramFolder());

    shell::SetRootFolder(root.Path());
    EXPECT_TRUE(shell::RootFolderSettled());
    EXPECT_EQ(shell::RootFolder(), root.Path());
    EXPECT_EQ(platform::WindowsFolder(), root / "windows");

    // The windows folder was already asked for under the temporary root above, so this check shows
    // that it follows the root on a later call too.
    shell::SetRootFolder("");
    EXPECT_EQ(platform::WindowsFolder(), platform::ProgramFolder() + "/windows");
}

TEST(ShellState, ClientSwitchMakesTheCurrentFolderTheProgramDir) {
    kvtest::TempFolder start;
    // The current folder belongs to the whole process, so it is saved here and put back at the
    // end. The checks in between are EXPECT, which carry on after a failure, so the restoring
    // still runs.
    const std::string saved = platform::CurrentFolder();
    platform::SetCurrentFolder(start.Path());
    char dir[260];
    for (int client : {0, 1}) {
        shell::ClientSwitch = client;
        kv::GetProgramDir(dir, sizeof dir);
        EXPECT_EQ(std::string(dir), client ? start.Path() : platform::ProgramFolder()) << client;
    }
    shell::ClientSwitch = 0;
    platform::SetCurrentFolder(saved);
}

// In client operation the root is the start folder, not the program's: every reader and writer
// of the main settings file (the tomography layout switch among them) meets the same file.
TEST(ShellState, SettingsFilesLieInTheSettledRootFolder) {
    // Two separate folders, so a path built from the program folder instead of the root cannot
    // match.
    kvtest::TempFolder program, root;
    const std::string savedProgram = platform::ProgramFolder();
    platform::SetProgramFolder(program.Path());
    shell::SetRootFolder(root.Path());
    EXPECT_EQ(shell::KolvantoIniPath(), root / "kolvanto.ini");
    EXPECT_EQ(shell::ViewerCdKolvantoIniPath(), root / "viewcd/kolvanto.ini");
    EXPECT_EQ(shell::MedfilterIniPath(), root / "medfilter.ini");
    EXPECT_EQ(shell::ViewerCdMedfilterIniPath(), root / "viewcd/medfilter.ini");

    const int savedLayout = shell::TomographyLayout, savedMode = shell::SavedTomoMode;
    // Both start at 1, so the toggle has to yield 0. The read below passes 9 as its default, so a
    // missing entry would show up as 9 and not as the expected 0.
    shell::TomographyLayout = shell::SavedTomoMode = 1;
    EXPECT_EQ(shell::ToggleTomographyLayout(), 0);
    EXPECT_EQ(kv::IniReadInt("tomomode", "active", 9, shell::KolvantoIniPath().c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(program / "kolvanto.ini"));
    shell::TomographyLayout = savedLayout;
    shell::SavedTomoMode = savedMode;
    shell::SetRootFolder("");
    platform::SetProgramFolder(savedProgram);
}

TEST(ShellState, ResetGivesTheMainFrameStartValues) {
    // The first two values are inputs to the reset: controlled operation turns full screen on, and
    // mammography sets the title prefix.
    struct Case {
        int controlled, mammography;
        int fullScreen;
        const char* prefix;
    } cases[] = {{0, 0, 0, ""}, {1, 0, 1, ""}, {0, 1, 0, "M "}};
    for (const Case& c : cases) {
        shell::ControlledOperation = c.controlled;
        shell::MammographyMode = c.mammography;
        // From here to the reset, values that differ from the start values are stored, so the
        // checks afterwards cannot pass on untouched state.
        shell::OpenDocumentTable.Append(Doc(1), 0);
        shell::ProgramClosing = shell::SuspendArrangement = 1;
        shell::SemiScreenDivisor = 2;
        shell::ThreadStopFlag = 1;
        shell::SeriesImageCount = 7;
        std::strcpy(shell::OpenFileList[3], "x.tif");
        shell::ResetShellState();
        EXPECT_EQ(shell::OpenDocumentTable.count, 0);
        EXPECT_EQ(shell::OpenDocumentTable.kinds[0], -1);
        EXPECT_EQ(shell::OpenDocumentTable.docs[0], nullptr);
        EXPECT_EQ(shell::OpenDocumentTable.capacity, shell::kOpenDocumentCapacity);
        EXPECT_EQ(shell::ProgramClosing, 0);
        EXPECT_EQ(shell::SuspendArrangement, 0);
        EXPECT_EQ(shell::SemiScreenDivisor, 1);
        EXPECT_EQ(shell::ThreadStopFlag, 0);
        EXPECT_EQ(shell::SeriesImageCount, 0);
        EXPECT_EQ(shell::OpenFileList[3][0], '\0');
        EXPECT_EQ(shell::FullScreenMode, c.fullScreen);
        EXPECT_STREQ(shell::TitlePrefix, c.prefix);
    }
    shell::ControlledOperation = 0;
    shell::MammographyMode = 0;
    // Run once more with both inputs cleared, because the last case leaves the title prefix at "M
    // ".
    shell::ResetShellState();
}
