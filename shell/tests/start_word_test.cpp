/*
 * Runs the start evaluation on made-up command lines and checks the operating mode, the flags, the
 * stored texts and the first command that result. Except for the test of the word table itself,
 * the tests go through Start, which prepares a root folder with marker files, resets the shared
 * start state and then evaluates the arguments. The results stay in variables of the shell
 * namespace, where the tests read them. FirstStartCommand works from that state and two switches,
 * so it has to be called after Start.
 */
#include "shell/start_word.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testsupport/test_support.h"

namespace {

// The state a start produces, as one comparable record.
struct State {
    // The order of these members is the column order of the expected rows and of the list in
    // Current. All are int and filled by position, so a swapped pair would still compile and
    // compare the wrong values.
    int mode, subMode, multiple, journal, worklist, viewer, calibration, controlled;
    int databaseSwitch, openMode;
    bool operator==(const State&) const = default;
};

// Labels the values in a failure report, so a wrong column can be told apart without counting
// positions.
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "mode " << s.mode << "/" << s.subMode << " multiple " << s.multiple << " journal "
               << s.journal << " worklist " << s.worklist << " viewer " << s.viewer << " calibration "
               << s.calibration << " controlled " << s.controlled << " switch " << s.databaseSwitch
               << " openmode " << s.openMode;
}

State Current() {
    return {shell::OperatingMode,     shell::OperatingSubMode,   shell::MultipleStart,
            shell::JournalOnAcquisition, shell::WorklistOperation, shell::ViewerMode,
            shell::CalibrationMode,   shell::ControlledOperation, shell::DatabaseWindowSwitch,
            shell::OpenMode};
}

// Starts with the given arguments and marker files in a fresh root folder.
void Start(const std::vector<std::string>& args, const std::vector<std::string>& markers) {
    // The folder belongs to this call, so markers have to be evaluated before it returns; the
    // tests afterwards look at variables, not at the files.
    kvtest::TempFolder root;
    for (const std::string& m : markers) kvtest::WriteFileBytes(root / m, "");
    // Element 0 is the program path, as in a real argv, so the start word is element 1. The
    // pointers added below refer to strings in args, which stays unchanged until the evaluation is
    // done.
    std::vector<const char*> argv = {"/opt/kolvanto/kolvanto"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    // Without the reset, a flag set by an earlier case, such as calibration, could carry over into
    // this one.
    shell::ResetStartState();
    shell::EvaluateStart(static_cast<int>(argv.size()), argv.data(), root.Path());
}

}  // namespace

TEST(StartWord, Table) {
    struct Case {
        // The first six letters choose mode and sub-mode, and further letters act as switches. An
        // X or x in seventh place turns the worklist on; a Y in seventh or eighth place turns
        // multiple start and journal on. SROENTZY thus gives 1 and 1, while SROENTYX gains nothing
        // from its X. Five letters, as in SROEN, match no word and leave mode 0.
        std::vector<std::string> args;
        // Markers can change what a word yields. VROENT alone gives sub-mode 8 with multiple start
        // and journal on; with kalib.txt it gives sub-mode 9 with both off, and controlled
        // operation stays 0 although zqcontrol.txt is there. RNTKAL reaches the same calibration
        // state without kalib.txt.
        std::vector<std::string> markers;
        State expected;
        // Depends on the state as well as on the word: SBEARB gives 10011, but 0 once
        // zqcontrol.txt has switched controlled operation on.
        int firstCommand;  // with the SMPTE test not due
    } cases[] = {
        // mode sub  mult jour work view cal ctrl switch openmode
        {{}, {}, {0, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 0},
        {{"sroent"}, {}, {0, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 0},  // case-sensitive
        {{"SROEN"}, {}, {0, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 0},
        {{"SBEFUN"}, {}, {1, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10000},
        {{"SBEARB"}, {}, {2, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10011},
        {{"SBEARB"}, {"zqcontrol.txt"}, {2, 0, 0, 0, 0, 0, 0, 1, -1, 0}, 0},
        {{"GBEARB"}, {}, {2, 1, 0, 0, 0, 0, 0, 0, -1, 0}, 10011},
        {{"SROENT"}, {}, {3, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 11043},
        {{"SROENTx"}, {}, {3, 0, 0, 0, 1, 0, 0, 0, 1, 0}, 11043},
        {{"SROENTZY"}, {}, {3, 0, 1, 1, 0, 0, 0, 0, 1, 0}, 11043},  // Y as eighth letter
        {{"SROENTYX"}, {}, {3, 0, 1, 1, 0, 0, 0, 0, 1, 0}, 11043},  // X only as seventh
        {{"SROENTZ"}, {}, {3, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 11043},
        {{"DROENT"}, {}, {3, 1, 0, 0, 0, 0, 0, 0, 1, 0}, 11043},
        {{"KROENT"}, {}, {3, 2, 0, 0, 0, 0, 0, 0, 1, 0}, 11043},
        {{"AROENT"}, {}, {3, 3, 0, 0, 0, 0, 0, 0, 0, 0}, 11043},
        {{"WROENT"}, {}, {3, 4, 0, 0, 0, 0, 0, 0, -1, 0}, 11043},
        {{"BROENT"}, {}, {3, 5, 0, 0, 0, 0, 0, 0, 1, 0}, 11043},
        {{"IROENT"}, {}, {3, 6, 0, 0, 0, 0, 0, 0, -1, 0}, 11043},
        {{"PROENT"}, {}, {3, 7, 0, 0, 0, 0, 0, 0, -1, 0}, 11043},
        {{"VROENT"}, {}, {3, 8, 1, 1, 0, 0, 0, 0, -1, 0}, 33094},
        {{"VROENT"}, {"kalib.txt", "zqcontrol.txt"}, {3, 9, 0, 0, 0, 0, 1, 0, -1, 0}, 33095},
        {{"VROENDY"}, {"kalib.txt"}, {3, 9, 0, 0, 0, 0, 1, 0, -1, 0}, 33095},  // the word wins over Y
        {{"VROENN"}, {}, {3, 8, 1, 1, 0, 0, 0, 0, -1, 0}, 33094},
        {{"RNTKAL"}, {"zqcontrol.txt"}, {3, 9, 0, 0, 0, 0, 1, 0, -1, 0}, 33095},
        {{"RNTROH"}, {}, {3, 10, 0, 0, 0, 0, 0, 0, -1, 7}, 0},
        {{"SMUELL"}, {}, {4, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10006},
        {{"SVIDEO"}, {}, {7, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10028},
        {{"SSCANN"}, {}, {8, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 11033},
        {{"SVIEWB"}, {}, {9, 0, 0, 0, 0, 1, 0, 0, -1, 0}, 10006},
        {{"SCTOMO"}, {}, {10, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10032},
        {{"WDURCH"}, {}, {10, 3, 0, 0, 0, 0, 0, 0, -1, 0}, 10032},
        {{"WCTOMO"}, {}, {10, 4, 0, 0, 0, 0, 0, 0, -1, 0}, 10032},
        {{"SDERMA"}, {}, {11, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 11035},
        {{"SBFILE"}, {}, {12, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10033},
        {{"SPICSL"}, {}, {13, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 32943},
        {{"ZSCANN"}, {}, {14, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 11033},
        {{"ZBFILE"}, {}, {15, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10033},
        {{"SOSERV"}, {}, {16, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 10016},
        {{"CONTIF"}, {}, {17, 0, 1, 1, 0, 0, 0, 0, -1, 0}, 0},
        {{"CLOSEA"}, {}, {99, 0, 0, 0, 0, 0, 0, 0, -1, 0}, 0},
        {{"RNTKALY"}, {}, {3, 9, 0, 0, 0, 0, 1, 0, -1, 0}, 33095},
    };
    // The state is compared before the first command is asked for, so a mistake in the evaluation
    // shows up under its own check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        Start(c.args, c.markers);
        EXPECT_EQ(Current(), c.expected);
        EXPECT_EQ(shell::FirstStartCommand(false, false), c.firstCommand);
    }
}

TEST(StartWord, EveryTableWordIsDistinctAndFound) {
    int count = 0;
    const shell::StartWordEntry* table = shell::StartWordTable(&count);
    EXPECT_EQ(count, 37);
    for (int i = 0; i < count; ++i) {
        // Words have exactly six letters because anything typed beyond that is read as switches.
        EXPECT_EQ(std::string(table[i].word).size(), 6u);
        // Compares addresses, not texts. If a word stood in the table twice, the lookup could
        // return just one of the two entries and the check would fail for the other.
        EXPECT_EQ(shell::FindStartWord(table[i].word), &table[i]);
    }
}

TEST(StartWord, ReaderFlagsAndScannerServers) {
    // Each word has a reader flag of its own, while several share one server program. A null
    // server marks the two words that have none.
    struct Case {
        const char* word;
        int* flag;
        const char* server;
    } cases[] = {
        {"DROENT", &shell::ReaderDROENT, "orexsrv.exe"}, {"TROENT", &shell::ReaderTROENT, "orexsrv.exe"},
        {"TRXRNT", &shell::ReaderTRXRNT, "txserver.exe"}, {"DRTRNT", &shell::ReaderDRTRNT, "drserver.exe"},
        {"AGFRNT", &shell::ReaderAGFRNT, "agserver.exe"}, {"CROENT", &shell::ReaderCROENT, "orexsrv.exe"},
        {"XROENT", &shell::ReaderXROENT, "orexsrv.exe"}, {"VROEND", &shell::ReaderVROEND, nullptr},
        {"VROENN", &shell::ReaderVROENN, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Start({c.word}, {});
        // Expects 1 for the case's own flag and 0 for the others. Both loops take references into
        // the same array, which is what makes the address comparison work; a copied loop variable
        // would never match.
        for (const Case& other : cases) EXPECT_EQ(*other.flag, &other == &c ? 1 : 0) << other.word;
        const shell::StartWordEntry* entry = shell::FindStartWord(shell::StartWord);
        // ASSERT leaves the test here when the word is not found, since the next line follows the
        // pointer.
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->scannerServer ? entry->scannerServer : "", c.server ? c.server : "");
    }
}

TEST(StartWord, FirstCommandWhenSmpteDue) {
    // With the SMPTE test due, 32909 replaces the usual command for some words: SBEFUN gives it
    // instead of 10000, and RNTROH instead of 0. Others keep theirs, such as SVIDEO with 10028 and
    // CONTIF with 0. The second switch matters for SOSERV, which gives 10006 when it is set and
    // 10016 when not.
    struct Case {
        const char* word;
        bool unproc;
        int command;
    } cases[] = {
        {"", false, 32909},      {"SBEFUN", false, 32909}, {"SROENT", false, 32909},
        {"RNTROH", false, 32909}, {"SVIDEO", false, 10028}, {"SVIEWB", false, 10006},
        {"SOSERV", true, 10006},  {"SOSERV", false, 10016}, {"CONTIF", false, 0},
        {"SPICSL", false, 32943},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Start({c.word}, {});
        EXPECT_EQ(shell::FirstStartCommand(true, c.unproc), c.command);
    }
}

TEST(StartWord, MarkerFiles) {
    struct Case {
        const char* file;
        int* flag;
    } cases[] = {
        {"osseinst.txt", &shell::InstallationMode}, {"mdebug.txt", &shell::DebugOutput},
        {"zwischenbild.txt", &shell::StageDumps},   {"demo.txt", &shell::DemonstrationMode},
        {"organwahl.txt", &shell::OrganChoice},     {"zqcontrol.txt", &shell::ControlledOperation},
        {"nomurip.txt", &shell::NoMultiscale},      {"kalib.txt", &shell::CalibrationMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // SBEFUN sets none of the listed flags by itself, so a 1 can be traced to the marker file.
        // Checking the other flags as well catches a file name tied to the wrong variable.
        Start({"SBEFUN"}, {c.file});
        for (const Case& other : cases) EXPECT_EQ(*other.flag, &other == &c ? 1 : 0) << other.file;
    }
    Start({"SBEFUN"}, {"KALIB.TXT"});  // names are looked up without regard to case
    EXPECT_EQ(shell::CalibrationMode, 1);
}

TEST(StartWord, CommandLineSplit) {
    // Arguments after the word are joined with one space each, and spaces inside an argument are
    // kept. An empty argument still brings its separator, so "" and "x" give " x". A null
    // expectation marks the two cases with 300 letters, where the stored text is cut.
    struct Case {
        std::vector<std::string> args;
        const char* word;
        const char* argument;
    } cases[] = {
        {{}, "", ""},
        {{"SBEARB"}, "SBEARB", ""},
        {{"SROENTXY"}, "SROENTXY", ""},  // as typed, not cut to six letters
        {{"SBEFUN", "/data/a b.dcm"}, "SBEFUN", "/data/a b.dcm"},
        {{"SBEFUN", "one", "two  three"}, "SBEFUN", "one two  three"},
        {{"SBEFUN", "", "x"}, "SBEFUN", " x"},
        {{"SBEFUN", "B\xC3\xBC" "ro"}, "SBEFUN", "B\xFCro"},  // on-disk UTF-8 becomes 1252
        {{std::string(300, 'W')}, nullptr, ""},
        {{"SBEFUN", std::string(300, 'a')}, "SBEFUN", nullptr},
    };
    for (const Case& c : cases) {
        // Shortens the trace label, as one case has a word of 300 letters.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0].substr(0, 10));
        Start(c.args, {});
        // A word of 300 letters is kept to its first 255, and the argument below to its first 259.
        // The temporary string lives until the comparison is finished, so its pointer is still
        // valid there.
        EXPECT_STREQ(shell::StartWord, c.word ? c.word : std::string(255, 'W').c_str());
        EXPECT_STREQ(shell::StartArgument, c.argument ? c.argument : std::string(259, 'a').c_str());
    }
}
