/*
 * Checks the ini functions in their two forms: one-off calls that read or write a file by name,
 * and handles from IniOpen that work on cached lines until IniSave or IniClose writes them out.
 * Calls that find or set an entry through a handle return its line index, counted from 0, or a
 * negative number, while the one-off string calls return 1 or 0. The fixture gives its tests a
 * folder of their own and counts pauses, so waiting for files and locks is checked by number
 * instead of by clock. For locks between processes the test program starts itself again with a
 * helper test, steered by an environment variable, a marker file and a stop file.
 */
#include "base/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;

// Shared by the parent, which sets it for the child, and the helper test, which skips itself when
// it is not set.
constexpr const char* kIniHoldVar = "KV_TEST_INI_HOLD";

// Every test runs in a fresh current folder with pauses shortened; handles left open by a
// failing test are closed so that the next test finds the cache empty.
class SettingsFileTest : public ::testing::Test {
protected:
    // The old folder is noted before the change, because TearDown has to go back to it. Resetting
    // the pause count lets a test expect exact numbers from its first call on.
    void SetUp() override {
        oldFolder_ = platform::CurrentFolder();
        platform::SetCurrentFolder(tmp_.Path());
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
    }
    // Closing a slot that is already free returns -1, which does not matter here. The handles are
    // closed while the test folder is still the current one, and the folder is left before tmp_ is
    // destroyed.
    void TearDown() override {
        for (int h = 0; h < kv::kIniSlotCount; ++h) kv::IniClose(h);
        platform::SetTimeScale(0);
        platform::SetCurrentFolder(oldFolder_);
    }
    // Makes missing parent folders, so a name such as "ini/both.ini" works without preparation.
    // The returned path includes the test folder and stays valid for a child process or after a
    // change of the current folder.
    std::string Put(const std::string& name, const std::string& bytes) {
        std::string path = tmp_ / name;
        fs::create_directories(fs::path(path).parent_path());
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    std::string Bytes(const std::string& name) { return kvtest::ReadFileBytes(tmp_ / name); }
    // Another process holds a handle of the file until the stop file appears.
    bool HoldInAnotherProcess(const std::string& path, const std::string& stop, platform::Process* child) {
        // The three paths travel in one variable separated by blanks and the child splits them at
        // white space, so none of them may contain a blank. The marker must read "0": a fresh
        // process gets the first slot, and a negative number there would mean that the child does
        // not hold the file.
        const std::string marker = tmp_ / "marker";
        platform::ProcessOptions o;
        o.argv = {kvtest::SelfExecutable(), "--gtest_filter=SettingsLockHelper.Hold"};
        o.extraEnvironment = {std::string(kIniHoldVar) + "=" + path + " " + marker + " " + stop};
        return child->Start(o) && kvtest::WaitForFile(marker) && kvtest::ReadFileBytes(marker) == "0";
    }

    kvtest::TempFolder tmp_;
    std::string oldFolder_;
};

// "DEF" is a text that no test file contains, so getting it back shows that the default was used
// and not a value from the file.
std::string ReadOneOff(const char* section, const char* key, const char* file, int* result) {
    char buffer[256];
    *result = kv::IniReadString(section, key, "DEF", buffer, sizeof buffer, file);
    return buffer;
}

// The cached counterpart of ReadOneOff with the same default, so one table can state what both
// ways of reading give. The index is the line of the key, or negative when it was not found.
std::string ReadCached(int handle, const char* section, const char* key, int* index) {
    char buffer[256];
    *index = kv::IniGetString(handle, section, key, buffer, sizeof buffer, "DEF", 0);
    return buffer;
}

}  // namespace

// Runs each lookup through a one-off read and through a cached handle. The two agree except for
// blanks at the end of a value: the one-off read drops them, while the cached line of "Lead" still
// has them. Blanks before a key and after '=' are dropped by both, but a blank after '[' or a tab
// before a key belongs to the name.
TEST_F(SettingsFileTest, MatchingAndFolding) {
    Put("m.ini",
        "top=before\n"
        "[ Spaced]\n"
        "a=1\n"
        "[Main  ]\n"
        "Key1 = one\n"
        "KEYTWO=two\n"
        "keytwo=second\n"
        "keyx=prefix\n"
        "  Lead=  lead and trail  \n"
        "\ttab=tabbed\n"
        "[main]\n"
        "dup=second-section\n"
        "[Umlaut\x8E\x99\x9A]\n"
        "Gr\x9A\xC4n=green\n"
        "[Other]\n"
        "; comment\n"
        "#comment=x\n"
        ";k=commented\n"
        "k=v\n");
    struct Case {
        const char* section;
        const char* key;
        bool found;
        const char* oneOff;
        const char* cached;
    } cases[] = {
        {"main", "key1", true, "one", "one"},            // blanks around '=' and before ']'
        {"MAIN", "keytwo", true, "two", "two"},          // first key line wins
        {"main", "keyx", true, "prefix", "prefix"},
        {"main", "key", false, "DEF", "DEF"},            // a longer name does not match
        {"main", "keyxy", false, "DEF", "DEF"},
        {"main", "dup", false, "DEF", "DEF"},            // only the first [main] counts
        {"main", "lead", true, "lead and trail", "lead and trail  "},
        {"main", "\ttab", true, "tabbed", "tabbed"},     // a tab is part of the name
        {"main", "tab", false, "DEF", "DEF"},
        {"Spaced", "a", false, "DEF", "DEF"},            // no blank after '[' allowed
        {" Spaced", "a", true, "1", "1"},
        {"umlaut\x84\x94\x81", "GR\x81\xC4N", true, "green", "green"},  // OEM capitals fold
        {"umlaut\x84\x94\x81", "gr\x81\xE4n", false, "DEF", "DEF"},     // 1252 capitals do not
        {"main", "top", false, "DEF", "DEF"},            // before the first section
        {"other", "#comment", false, "DEF", "DEF"},
        {"other", "k", true, "v", "v"},                  // behind comment lines
        {"missing", "k", false, "DEF", "DEF"},
    };
    // The handle stays open during the one-off reads of the same file below, which works because
    // those reads do not wait for the lock.
    int handle = kv::IniOpen("m");
    ASSERT_GE(handle, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        int result = 0, index = 0;
        EXPECT_EQ(ReadOneOff(c.section, c.key, "m", &result), c.oneOff);
        EXPECT_EQ(result, c.found ? 1 : 0);
        EXPECT_EQ(ReadCached(handle, c.section, c.key, &index), c.cached);
        EXPECT_EQ(index >= 0, c.found);
        // The line search and the cached read must name the same line, and also give the same
        // negative number when nothing is found.
        EXPECT_EQ(kv::IniFindLine(handle, c.section, c.key, 0), index);
    }
    EXPECT_EQ(kv::IniClose(handle), 0);
}

// A lone CR ends a line just as LF and CR LF do. For the long line, "k=" takes 2 of the 32,767
// characters of the first piece, which leaves 32,765 for the value. The other 7,235 characters
// form a piece of their own without '=', so it is no key and "n" behind it is still found.
TEST_F(SettingsFileTest, LineEndsAndLongLines) {
    const std::string longValue(40000, 'x');
    struct Case {
        std::string content;
        const char* key;
        std::string value;
    } cases[] = {
        {"[s]\r\na=1\rb=2\r\n", "a", "1"},
        {"[s]\r\na=1\rb=2\r\n", "b", "2"},
        {"[s]\n\r\nc=3", "c", "3"},  // no line end at the end of the file
        // Lines are read in pieces of at most 32,767 characters.
        {"[s]\nk=" + longValue + "\nn=1\n", "k", std::string(32765, 'x')},
        {"[s]\nk=" + longValue + "\nn=1\n", "n", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Put("e.ini", c.content);
        std::string oneOff;
        EXPECT_EQ(kv::IniReadString("s", c.key, "", &oneOff, "e.ini"), 1);
        EXPECT_EQ(oneOff, c.value);
        int handle = kv::IniOpen("e.ini");
        ASSERT_GE(handle, 0);
        std::string cached;
        EXPECT_GE(kv::IniGetString(handle, "s", c.key, &cached, "", 0), 0);
        EXPECT_EQ(cached, c.value);
        EXPECT_EQ(kv::IniClose(handle), 0);
    }
}

// A missing key gives the default, but an empty or null section or key gives an empty text and 0
// whatever the default is. IniReadInt follows the same rule: 5 for the missing key "none", 0 for
// an empty section. Callers that rely on a default must therefore pass real names.
TEST_F(SettingsFileTest, OneOffReadArguments) {
    Put("r.ini", "[s]\nk=0123456789\nn=42\nneg=-7abc\n");
    struct Case {
        const char* section;
        const char* key;
        const char* defaultText;
        int size;
        int result;
        const char* value;
    } cases[] = {
        {"s", "k", "d", 256, 1, "0123456789"},
        {"s", "k", "d", 5, 1, "0123"},            // cut to size - 1
        {"s", "x", "default", 4, 0, "def"},       // the default is cut the same way
        {"s", "x", "", 16, 0, ""},
        {"s", "x", nullptr, 16, 0, ""},
        {"", "k", "default", 16, 0, ""},          // empty section: no default
        {nullptr, "k", "default", 16, 0, ""},
        {"s", "", "default", 16, 0, ""},
        {"s", nullptr, "default", 16, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.section ? c.section : "(null)") << "/"
                                        << (c.key ? c.key : "(null)") << "/" << c.size);
        char buffer[64];
        // Filling the buffer first shows that each call writes a terminated text, also when it
        // returns 0.
        std::memset(buffer, '?', sizeof buffer);
        EXPECT_EQ(kv::IniReadString(c.section, c.key, c.defaultText, buffer, c.size, "r.ini"), c.result);
        EXPECT_STREQ(buffer, c.value);
    }
    EXPECT_EQ(kv::IniReadInt("s", "n", 5, "r.ini"), 42);
    // The number ends at the first character that does not belong to it, so "-7abc" reads as -7.
    EXPECT_EQ(kv::IniReadInt("s", "neg", 5, "r.ini"), -7);
    EXPECT_EQ(kv::IniReadInt("s", "none", 5, "r.ini"), 5);
    EXPECT_EQ(kv::IniReadInt("", "n", 5, "r.ini"), 0);
    EXPECT_EQ(kv::IniReadInt("s", nullptr, 5, "r.ini"), 0);
    EXPECT_EQ(platform::SleepCount(), 0u);

    int handle = kv::IniOpen("r.ini");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(kv::IniGetInt(handle, "s", "n", 5, 0), 42);
    EXPECT_EQ(kv::IniGetInt(handle, "s", "none", 5, 0), 5);
    char buffer[16] = "junk";
    // An empty key stands for the section itself, so the result is index 0 with an empty text. A
    // result of 0 or more therefore does not by itself mean that a key was read.
    EXPECT_EQ(kv::IniGetString(handle, "s", "", buffer, sizeof buffer, "d", 0), 0);  // the section line
    EXPECT_STREQ(buffer, "");
    // An invalid handle still fills the buffer with the default, so a caller that ignores the
    // result gets a usable text.
    EXPECT_EQ(kv::IniGetString(-1, "s", "k", buffer, sizeof buffer, "d", 0), -1);
    EXPECT_STREQ(buffer, "d");
    EXPECT_EQ(kv::IniClose(handle), 0);
    EXPECT_EQ(kv::IniClose(handle), -1);  // already free
    EXPECT_EQ(kv::IniClose(-1), -1);
}

// A name without an extension gets ".ini". A name without a folder is looked for in "ini" first
// and then in the current folder, while a name with a folder part is taken as it is. When nothing
// is found, the first candidate is still reported.
TEST_F(SettingsFileTest, NameResolution) {
    Put("ini/both.ini", "[s]\nwhere=ini\n");
    Put("both.ini", "[s]\nwhere=current\n");
    Put("cur.ini", "[s]\nwhere=current only\n");
    Put("ini/dotted.cfg", "[s]\nwhere=dotted\n");
    Put("sub/p.ini", "[s]\nwhere=sub\n");
    struct Case {
        const char* name;
        int found;
        const char* resolved;
        unsigned pauses;
    } cases[] = {
        {"both", 1, "ini/both.ini", 0},  // the "ini" folder first
        {"cur", 1, "cur.ini", 0},
        {"dotted.cfg", 1, "ini/dotted.cfg", 0},
        {"sub/p.ini", 1, "sub/p.ini", 0},
        {"sub\\p.ini", 1, "sub\\p.ini", 0},
        {"sub/p", 1, "sub/p.ini", 0},
        {"missing", 0, "ini/missing.ini", 10},  // ten passes 100 ms apart
        {"sub/missing", 0, "sub/missing.ini", 10},
        {"//nohost/share/x.ini", 0, "//nohost/share/x.ini", 0},  // tried once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ResetSleepCount();
        std::string resolved;
        EXPECT_EQ(kv::IniResolvePath(c.name, &resolved), c.found);
        EXPECT_EQ(resolved, c.resolved);
        EXPECT_EQ(platform::SleepCount(), c.pauses);
        // The sum counts the pauses at their nominal length although the fixture shortens them:
        // the 10 pauses for "missing" give 1000 ms.
        EXPECT_EQ(platform::SleptMilliseconds(), 100u * c.pauses);
    }
    std::string value;
    EXPECT_EQ(kv::IniReadString("s", "where", "", &value, "both"), 1);
    EXPECT_EQ(value, "ini");
    EXPECT_EQ(kv::IniReadString("s", "where", "", &value, "sub\\p"), 1);
    EXPECT_EQ(value, "sub");
    EXPECT_EQ(kv::IniReadString("s", "where", "", &value, (tmp_ / "cur.ini").c_str()), 1);
    EXPECT_EQ(value, "current only");
}

// Each case applies operations to a cached file, checks the section chain against the
// expected content and then the bytes the close writes.
TEST_F(SettingsFileTest, RewritePlacement) {
    // The result of each operation is a line index at that moment, so it moves with earlier edits.
    // In the first case "new" goes in at 2, which pushes the comment to 3, the empty line to 4 and
    // [b] to 5; its "y" then lands at 8, and the new section [c] takes 9 with its key at 10. For a
    // delete it is the index the removed line or section had.
    struct Op {
        char what;  // 's' set, 'd' delete
        const char* section;
        const char* key;
        const char* value;
        int mode;
        int result;
    };
    // A new key goes before the comments that close a section if another section follows, but
    // after them in the last section. Mode 0 creates what is missing, mode 1 adds a key to an
    // existing section but no new section, and mode 2 replaces existing keys but adds none. A
    // replaced key takes the caller's spelling, as "K" becomes "k" in the second case. A delete
    // with a null or an empty key removes the whole section.
    struct Case {
        const char* name;
        const char* content;
        std::vector<Op> ops;
        const char* expected;
    } cases[] = {
        {"new key before the comments closing a middle section",
         "[a]\nk=1\n; tail comment\n\n[b]\nx=1\n#c\n",
         {{'s', "a", "new", "v", 0, 2}, {'s', "b", "y", "2", 0, 8}, {'s', "c", "z", "3", 0, 10}},
         "[a]\nk=1\nnew=v\n; tail comment\n\n[b]\nx=1\n#c\ny=2\n[c]\nz=3\n"},
        {"replacing keeps the place; blanks and CR LF go on rewrite",
         "  [A]  \r\n  K = 1   \r\n  other=2\r\n",
         {{'s', "a", "k", "9", 0, 1}},
         "[A]\nk=9\nother=2\n"},
        {"a section of comments only", "[a]\n;c\n[b]\n", {{'s', "a", "k", "v", 0, 1}},
         "[a]\nk=v\n;c\n[b]\n"},
        {"key and middle section removed", "[a]\nk=1\nj=2\n[b]\n;x\ny=1\n[c]\nz=1\n",
         {{'d', "a", "j", nullptr, 0, 2},
          {'d', "b", nullptr, nullptr, 0, 2},
          {'s', "c", "w", "2", 0, 4},
          {'s', "a", "m", "3", 0, 2}},
         "[a]\nk=1\nm=3\n[c]\nz=1\nw=2\n"},
        {"only key of the last section removed", "[a]\nk=1\n[b]\nonly=1\n",
         {{'d', "b", "only", nullptr, 0, 3}, {'s', "a", "n", "2", 0, 2}, {'s', "b", "o", "3", 0, 4}},
         "[a]\nk=1\nn=2\n[b]\no=3\n"},
        {"last section removed after an empty one", "[a]\nk=1\n[b]\n[c]\nz=1\n",
         {{'d', "c", "", nullptr, 0, 3}, {'s', "b", "n", "1", 0, 3}},
         "[a]\nk=1\n[b]\nn=1\n"},
        {"modes 1 and 2", "[a]\nk=1\n",
         {{'s', "a", "k", "2", 2, 1},
          {'s', "a", "j", "3", 2, -1},
          {'s', "b", "k", "1", 1, -1},
          {'s', "a", "j", "3", 1, 2},
          {'d', "a", "none", nullptr, 0, -1},
          {'d', "none", nullptr, nullptr, 0, -1}},
         "[a]\nk=2\nj=3\n"},
        {"keys before the first section stay", "top=1\n", {{'s', "a", "k", "v", 0, 2}},
         "top=1\n[a]\nk=v\n"},
        {"line breaks in a value do not make lines", "[a]\n",
         {{'s', "a", "k", "x\ny=evil\r\n", 0, 1}}, "[a]\nk=xy=evil\n"},
    };
    // The lines are checked twice, through the open handle and as bytes after the close, because a
    // wrong link between cached sections could go unseen in the written file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("w.ini", c.content);
        int handle = kv::IniOpen("w.ini");
        ASSERT_GE(handle, 0);
        for (const Op& op : c.ops) {
            SCOPED_TRACE(testing::Message() << op.what << " " << op.section << "/"
                                            << (op.key ? op.key : "(null)"));
            int result = op.what == 's'
                             ? kv::IniSetString(handle, op.section, op.key, op.value, 0, op.mode)
                             : kv::IniDeleteEntry(handle, op.section, op.key, 0);
            EXPECT_EQ(result, op.result);
        }
        // The chain reaches every section and key of the expected content.
        std::istringstream lines(c.expected);
        std::string line, section;
        std::vector<std::string> sections;
        while (std::getline(lines, line)) {
            // An empty line is no problem here: index 0 of an empty std::string is the null
            // character.
            if (line[0] == '[') {
                section = line.substr(1, line.size() - 2);
                sections.push_back(section);
            } else if (line.find('=') != std::string::npos && !sections.empty()) {
                // Each line with '=' below a section counts as a key, so the expected texts of new
                // cases need comments without '='. Sections must also have distinct names, as a
                // lookup stops at the first one. Keys before the first section are left out
                // because no lookup reaches them.
                std::string key = line.substr(0, line.find('=')), value;
                EXPECT_GE(kv::IniGetString(handle, section.c_str(), key.c_str(), &value, "", 0), 0) << key;
                EXPECT_EQ(value, line.substr(line.find('=') + 1));
            }
        }
        std::vector<std::string> found;
        std::string name;
        // The search starts behind the given index, so -1 begins at the top and each result leads
        // on to the next section.
        for (int i = kv::IniNextSection(handle, &name, -1); i >= 0; i = kv::IniNextSection(handle, &name, i))
            found.push_back(name);
        EXPECT_EQ(found, sections);

        EXPECT_EQ(kv::IniClose(handle), 0);
        EXPECT_EQ(Bytes("w.ini"), c.expected);
        EXPECT_FALSE(fs::exists(tmp_ / "w.ini.0"));  // the temporary copy is gone
    }
}

// A set or delete that finds nothing must not mark the lines as changed. The content has blanks
// and CR LF that a rewrite would drop, and the time is set back a day, so a needless save would
// show in the bytes as well as in the time.
TEST_F(SettingsFileTest, CleanCloseWritesNothing) {
    const std::string content = "  [a]  \r\nk = 1  \r\n";
    std::string path = Put("c.ini", content);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(path, old);
    int handle = kv::IniOpen("c.ini");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(kv::IniSetString(handle, "none", "k", "v", 0, 1), -1);
    EXPECT_EQ(kv::IniDeleteEntry(handle, "a", "none", 0), -1);
    EXPECT_EQ(kv::IniClose(handle), 0);
    EXPECT_EQ(Bytes("c.ini"), content);
    EXPECT_EQ(fs::last_write_time(path), old);
}

// The cases run in order on one file, each starting from the content the one before it left. In
// the last case the section line keeps its "a", while the key line is rewritten as "K".
TEST_F(SettingsFileTest, OneOffWrite) {
    Put("o.ini", "[a]\nk=1\nj=2\n[b]\nx=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        int result;
        const char* expected;
    } cases[] = {
        {"a", "j", nullptr, 1, "[a]\nk=1\n[b]\nx=1\n"},   // a null value removes the key
        {"b", nullptr, nullptr, 1, "[a]\nk=1\n"},          // a null key the section
        {"b", nullptr, nullptr, 0, "[a]\nk=1\n"},          // nothing left to remove
        {"a", "zz", nullptr, 0, "[a]\nk=1\n"},
        {"c", "k", "v", 1, "[a]\nk=1\n[c]\nk=v\n"},
        {"A", "K", "w", 1, "[a]\nK=w\n[c]\nk=v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << (c.key ? c.key : "(null)"));
        EXPECT_EQ(kv::IniWriteString(c.section, c.key, c.value, "o"), c.result);
        EXPECT_EQ(Bytes("o.ini"), c.expected);
    }
}

// A file that gives a login secret a value is for its owner only: created so, and made so when
// a secret is written into a file that others could read; the bytes stay as they were.
TEST_F(SettingsFileTest, FileHoldingASecretIsForItsOwnerOnly) {
    // A fixed mask lets others read a new file by default; otherwise a strict mask of the calling
    // user would make every file private and hide the difference between the cases.
    const mode_t mask = ::umask(022);
    // Section and key are compared without regard to case. "Pass" in SendTo counts only with a
    // number behind it, so neither "Pass" nor "Passwort1" does, and the same key in another
    // section does not count either. An empty value is no secret.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool secret;
    } cases[] = {
        {"SendTo", "Pass3", "geheim", true},      {"sendto", "PASS12", "x", true},
        {"MULTIPRX", "prxpwd0", "geheim", true}, {"DAVEZO", "PASSWORD", "geheim", true},
        {"DAVEZO", "LOGIN", "reader", true},     {"SendTo", "Pass3", "", false},
        {"SendTo", "User3", "kvuser", false},    {"SendTo", "Pass", "x", false},
        {"SendTo", "Passwort1", "x", false},     {"Other", "Pass1", "x", false},
    };
    // Keeps just the rights of the group and of others, so no bits left means that the file is for
    // its owner only.
    auto mode = [&](const char* name) {
        return fs::status(tmp_ / name).permissions() & (fs::perms::group_all | fs::perms::others_all);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << "=" << c.value);
        // A new file, then one that others could read before.
        fs::remove(tmp_ / "s.ini");
        ASSERT_EQ(kv::IniWriteString(c.section, c.key, c.value, "s.ini"), 1);
        EXPECT_EQ(mode("s.ini") == fs::perms::none, c.secret);
        EXPECT_EQ(Bytes("s.ini"), std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
        Put("r.ini", "[x]\ny=1\n");
        fs::permissions(tmp_ / "r.ini", fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
        ASSERT_EQ(kv::IniWriteString(c.section, c.key, c.value, "r.ini"), 1);
        EXPECT_EQ(mode("r.ini") == fs::perms::none, c.secret);
    }
    // Taking the secret out again leaves the file as private as it is.
    ASSERT_EQ(kv::IniWriteString("SendTo", "Pass3", "geheim", "s.ini"), 1);
    // Rights are not widened again when the secret goes, so the file stays private although it no
    // longer holds one.
    ASSERT_EQ(kv::IniWriteString("SendTo", "Pass3", nullptr, "s.ini"), 1);
    EXPECT_EQ(mode("s.ini"), fs::perms::none);
    ::umask(mask);
}

// Line indexes here count every line: "x=0" is 0, [First] 1, [Dup] 3, the comment 5, [dup] 6,
// [Last] 8 and [] 9. The start index may be a line of any kind. Both [] and the end of the list
// give an empty name, so a loop has to go by the result and not by the name.
TEST_F(SettingsFileTest, SectionEnumerationAndStart) {
    Put("n.ini", "x=0\n[First]\na=1\n[Dup  ]\nk=one\n;c\n[dup]\nk=two\n[Last]  \n[]\n");
    int handle = kv::IniOpen("n.ini");
    ASSERT_GE(handle, 0);
    struct Case {
        int index;
        int result;
        const char* name;
    } cases[] = {
        {-1, 1, "First"}, {0, 1, "First"},  {1, 3, "Dup"},  {2, 3, "Dup"}, {3, 6, "dup"},
        {5, 6, "dup"},    {6, 8, "Last"},   {8, 9, ""},     {9, -1, ""},   {10, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        char name[16] = "junk";
        EXPECT_EQ(kv::IniNextSection(handle, name, c.index, sizeof name), c.result);
        EXPECT_STREQ(name, c.name);
    }
    // A size of 3 leaves room for two characters and the terminating null.
    char shortName[3];
    EXPECT_EQ(kv::IniNextSection(handle, shortName, -1, sizeof shortName), 1);
    EXPECT_STREQ(shortName, "Fi");

    // A second section of the same name is reached by starting at the one after the first.
    std::string value;
    int first = kv::IniFindLine(handle, "DUP", nullptr, 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(kv::IniGetString(handle, "dup", "k", &value, "", first), 4);
    EXPECT_EQ(value, "one");
    int next = kv::IniNextSection(handle, &value, first);
    EXPECT_EQ(kv::IniFindLine(handle, "dup", "", next), 6);
    EXPECT_EQ(kv::IniGetString(handle, "dup", "k", &value, "", next), 7);
    EXPECT_EQ(value, "two");
    // [First] stands at 1, before the start at 6, and the search does not wrap around.
    EXPECT_EQ(kv::IniGetString(handle, "first", "a", &value, "d", next), -1);  // not behind start
    EXPECT_EQ(kv::IniFindLine(handle, "dup", "k", 4), -1);  // start must be a section line
    EXPECT_EQ(kv::IniClose(handle), 0);
}

// Opening a missing file succeeds with an empty cache, and the file appears at a close after
// something was set. It goes into "ini" if that folder exists and the name has no folder part.
TEST_F(SettingsFileTest, CreatedNewFile) {
    struct Case {
        const char* name;
        bool iniFolder;
        const char* created;
    } cases[] = {
        {"fresh", true, "ini/fresh.ini"},
        {"fresh", false, "fresh.ini"},
        {"fresh.cfg", true, "ini/fresh.cfg"},
        {"sub/fresh", false, "sub/fresh.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.iniFolder);
        // Each case gets an empty folder, so a file made by an earlier one cannot be found
        // instead.
        kvtest::TempFolder folder;
        platform::SetCurrentFolder(folder.Path());
        if (c.iniFolder) fs::create_directory(folder / "ini");
        fs::create_directory(folder / "sub");

        int handle = kv::IniOpen(c.name);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(kv::IniClose(handle), 0);  // nothing set: nothing written
        EXPECT_FALSE(fs::exists(folder / c.created));

        handle = kv::IniOpen(c.name);
        ASSERT_GE(handle, 0);
        std::string value;
        EXPECT_EQ(kv::IniGetString(handle, "s", "k", &value, "", 0), -1);
        EXPECT_EQ(kv::IniSetString(handle, "s", "k", "v  ", 0, 0), 1);
        EXPECT_EQ(kv::IniSetString(handle, "s", "j", "w", 0, 0), 2);
        EXPECT_EQ(kv::IniClose(handle), 0);
        EXPECT_EQ(kvtest::ReadFileBytes(folder / c.created), "[s]\nk=v\nj=w\n");
    }
}

// Slots are given out from the lowest free one. With all ten in use a further open returns -3, for
// an existing file and for a missing one alike.
TEST_F(SettingsFileTest, TenSlots) {
    std::vector<int> handles;
    for (int i = 0; i < kv::kIniSlotCount; ++i) {
        // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none,
        // when a text is put in front of a temporary.
        std::string name = std::string("f").append(std::to_string(i)) + ".ini";
        Put(name, "[s]\nn=" + std::to_string(i) + "\n");
        handles.push_back(kv::IniOpen(name.c_str()));
        EXPECT_EQ(handles.back(), i);
    }
    Put("f10.ini", "[s]\nn=10\n");
    EXPECT_EQ(kv::IniOpen("f10.ini"), -3);
    EXPECT_EQ(kv::IniOpen("never-there"), -3);
    for (int i = 0; i < kv::kIniSlotCount; ++i) EXPECT_EQ(kv::IniGetInt(handles[i], "s", "n", -1, 0), i);
    EXPECT_EQ(kv::IniClose(4), 0);
    EXPECT_EQ(kv::IniOpen("f10.ini"), 4);
    // Reading 10 and not 4 shows that the reused slot holds the lines of the new file. Its number
    // is still in handles, so the last loop closes it too.
    EXPECT_EQ(kv::IniGetInt(4, "s", "n", -1, 0), 10);
    for (int h : handles) EXPECT_EQ(kv::IniClose(h), 0);
}

// A second handle on a held file waits through 15 lock retries 300 ms apart, even inside one
// process; one-off reads neither wait nor fail meanwhile.
TEST_F(SettingsFileTest, SecondHandleWaitsForTheLock) {
    Put("l.ini", "[s]\nk=v\n");
    int held = kv::IniOpen("l.ini");
    ASSERT_GE(held, 0);
    platform::ResetSleepCount();
    EXPECT_EQ(kv::IniOpen("l.ini"), -2);
    EXPECT_EQ(platform::SleepCount(), 15u);
    EXPECT_EQ(platform::SleptMilliseconds(), 4500u);
    // A one-off write needs the lock as well, so it reports 0 and leaves the value alone.
    EXPECT_EQ(kv::IniWriteString("s", "k", "other", "l.ini"), 0);

    platform::ResetSleepCount();
    std::string value;
    EXPECT_EQ(kv::IniReadString("s", "k", "", &value, "l.ini"), 1);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(platform::SleepCount(), 0u);

    EXPECT_EQ(kv::IniClose(held), 0);
    int again = kv::IniOpen("l.ini");
    EXPECT_GE(again, 0);
    EXPECT_EQ(kv::IniClose(again), 0);
}

// The save rewrites the file while the handle still holds its lock.
TEST_F(SettingsFileTest, SaveKeepsTheLock) {
    Put("k.ini", "[s]\nk=1\n");
    int held = kv::IniOpen("k.ini");
    ASSERT_GE(held, 0);
    // Both changes go through one handle: after the save it must accept further edits, and the
    // close must write them too. The refused open in between shows that the lock also covers the
    // file as it stands after the save.
    EXPECT_EQ(kv::IniSetString(held, "s", "k", "2", 0, 0), 1);
    EXPECT_EQ(kv::IniSave(held), 0);
    EXPECT_EQ(Bytes("k.ini"), "[s]\nk=2\n");
    EXPECT_EQ(kv::IniOpen("k.ini"), -2);
    EXPECT_EQ(kv::IniSetString(held, "s", "k", "3", 0, 0), 1);
    EXPECT_EQ(kv::IniClose(held), 0);
    EXPECT_EQ(Bytes("k.ini"), "[s]\nk=3\n");
}

// Skipped in a normal run. Started as a child with KV_TEST_INI_HOLD = "path marker stop":
// opens the settings file through the cache, writes the IniOpen result to the marker file and
// keeps the handle until the stop file appears (30 s at most).
TEST(SettingsLockHelper, Hold) {
    // The variable decides between a normal run, where the test ends here, and the child, which
    // goes on.
    const char* request = std::getenv(kIniHoldVar);
    if (!request) GTEST_SKIP() << "runs as a child of the settings lock tests only";
    std::istringstream in(request);
    std::string path, marker, stop;
    in >> path >> marker >> stop;
    int handle = kv::IniOpen(path.c_str());
    // The result is written under another name and then renamed, so a parent waiting for the
    // marker cannot read it before the number is complete.
    kvtest::WriteFileBytes(marker + ".part", std::to_string(handle));
    fs::rename(marker + ".part", marker);
    kvtest::WaitForFile(stop);
    kv::IniClose(handle);
    // Ends the child at once, without the rest of the test run. The exit code tells the parent
    // whether the file was really held.
    std::_Exit(handle >= 0 ? 0 : 1);
}

TEST_F(SettingsFileTest, LockHeldByAnotherProcess) {
    std::string path = Put("shared.ini", "[s]\nk=v\n");
    const std::string stop = tmp_ / "stop";
    platform::Process child;
    ASSERT_TRUE(HoldInAnotherProcess(path, stop, &child));

    platform::ResetSleepCount();
    EXPECT_EQ(kv::IniOpen("shared"), -2);
    EXPECT_EQ(platform::SleepCount(), 15u);

    platform::ResetSleepCount();
    std::string value;
    EXPECT_EQ(kv::IniReadString("s", "k", "", &value, "shared"), 1);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(platform::SleepCount(), 0u);

    // The stop file lets the child close its handle, and waiting for its end makes sure the lock
    // is gone before the next open.
    kvtest::WriteFileBytes(stop, "");
    EXPECT_EQ(child.Wait(30000), 0);
    int handle = kv::IniOpen("shared");
    EXPECT_GE(handle, 0);
    EXPECT_EQ(kv::IniClose(handle), 0);
}

// A save replaces the file by a new one. A handle that was waiting for the lock of the file
// that was replaced takes the new file and reads what the save wrote, never the old lines.
TEST_F(SettingsFileTest, AHandleWaitingThroughAnotherSaveReadsTheNewFile) {
    std::string path = Put("shared.ini", "[s]\nk=old\n");
    const std::string stop = tmp_ / "stop";
    platform::Process child;
    ASSERT_TRUE(HoldInAnotherProcess(path, stop, &child));

    // The other workstation's save, once the open was refused the lock and waits: the new file
    // takes the name, then the old one's lock goes.
    platform::ResetSleepCount();
    // A pause count above 0 is the sign that the open was refused, so the count is reset before
    // the thread starts. The order after that matters: if the stop file came first, the open could
    // get the lock of the old file before the new one takes the name. The deadline keeps the
    // thread from waiting forever when no pause comes.
    std::thread save([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (platform::SleepCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        kvtest::WriteFileBytes(path + ".new", "[s]\nk=new\n");
        fs::rename(path + ".new", path);
        kvtest::WriteFileBytes(stop, "");
    });
    // With shortened pauses the 15 retries could run out before the child lets go; at full length
    // they give it 4.5 seconds.
    platform::SetTimeScale(0);  // the real pauses, while the other side works
    const int handle = kv::IniOpen("shared");
    // The join comes before the ASSERT lines, because leaving the test with a running thread would
    // end the whole program.
    save.join();
    EXPECT_GE(platform::SleepCount(), 1u);  // it did wait through the save
    EXPECT_EQ(child.Wait(30000), 0);
    ASSERT_GE(handle, 0);
    int index = 0;
    EXPECT_EQ(ReadCached(handle, "s", "k", &index), "new");
    EXPECT_EQ(kv::IniClose(handle), 0);
}

TEST_F(SettingsFileTest, TemporaryNamesExhausted) {
    const std::string content = "[s]\nk=1\n";
    Put("t.ini", content);
    // Takes all 99 names from ".0" to ".98" that a save tries for its temporary copy. The close
    // must then fail without touching the settings file, and must leave the other files as they
    // are.
    for (int n = 0; n <= 98; ++n) Put("t.ini." + std::to_string(n), "old");
    int handle = kv::IniOpen("t.ini");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(kv::IniSetString(handle, "s", "k", "2", 0, 0), 1);
    EXPECT_EQ(kv::IniClose(handle), -1);
    EXPECT_EQ(Bytes("t.ini"), content);
    EXPECT_EQ(kv::IniClose(handle), -1);  // the slot was freed anyway

    // One free name is enough, and the temporary copy is removed afterwards.
    fs::remove(tmp_ / "t.ini.98");
    EXPECT_EQ(kv::IniWriteString("s", "k", "3", "t.ini"), 1);
    EXPECT_EQ(Bytes("t.ini"), "[s]\nk=3\n");
    EXPECT_FALSE(fs::exists(tmp_ / "t.ini.98"));
    EXPECT_EQ(Bytes("t.ini.97"), "old");
}

// Under the German locale the C library expects a comma and would read "1.5" as 1, so the parser
// must not depend on the locale. Text behind the number is ignored, and a text without a number
// gives 0.
TEST(SettingsParseDouble, DotWhateverTheLocale) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},   {"-2.25", -2.25}, {"  +3.0", 3.0}, {"7", 7.0},     {"1e3", 1000.0},
        {"1.5e2", 150.0}, {".5", 0.5},    {"abc", 0.0},    {"12.5mm", 12.5}, {"", 0.0},
    };
    // Copied into a string because later setlocale calls may overwrite the returned text.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_NUMERIC, locale), nullptr) << locale;
        // Makes sure the locale really took effect; without a decimal comma the second pass would
        // prove nothing. The German locale must be installed on the machine.
        ASSERT_STREQ(std::localeconv()->decimal_point, std::string(locale) == "C" ? "." : ",");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + " " + c.text);
            EXPECT_DOUBLE_EQ(kv::IniParseDouble(c.text), c.value);
        }
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(kv::IniParseDouble(nullptr), 0.0);
}
