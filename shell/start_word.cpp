/*
 * Turns the command line and the marker files in the root folder into the global switches that
 * decide how the program runs. EvaluateStart raises flags for the marker files found, splits the
 * command line into start word and argument, then applies the table row whose six letters match
 * the word. FirstStartCommand later consults the same row, together with the switches set by then,
 * to choose the opening command. Flags are mostly raised and seldom lowered, so a second
 * evaluation needs ResetStartState first.
 */
#include "shell/start_word.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/command_ids.h"

namespace shell {

char StartWord[kStartWordSize];
char StartArgument[kStartArgumentSize];
int OperatingMode;
int OperatingSubMode;
int MultipleStart;
int JournalOnAcquisition;
int WorklistOperation;
int ViewerMode;
int CalibrationMode;

// Raised through the pointer in the matching table row, so one evaluation sets at most one of
// them; ResetStartState lowers them through the same pointers.
int ReaderDROENT;
int ReaderTROENT;
int ReaderTRXRNT;
int ReaderDRTRNT;
int ReaderAGFRNT;
int ReaderCROENT;
int ReaderXROENT;
int ReaderVROEND;
int ReaderVROENN;

int InstallationMode;
int DebugOutput;
int StageDumps;
int DemonstrationMode;
int OrganChoice;
int ControlledOperation;
int NoMultiscale;

// -1 means that no start word has decided; a row with 0 or 1 overwrites it, as AROENT does with 0
// and CROENT with 1.
int DatabaseWindowSwitch = -1;
int OpenMode = kOpenModeByFileKind;

namespace {

// For RNTKAL this switches calibration on, multiple start and journal off, and controlled
// operation off even if zqcontrol.txt had switched it on.
constexpr unsigned kCalibrationRun = kSetCalibration | kSingleStartNoJournal | kClearControlled;

// One row for each start word. Words must be exactly six characters, because FindStartWord
// compares six, and distinct, because the first match wins. A -1 for sub-mode or database-window
// switch leaves that variable as it was. For rows with kCalibrationVariant the sub-mode and first
// command given here are not final: EvaluateStartWord and FirstStartCommand choose them by
// CalibrationMode.
const StartWordEntry kTable[] = {
    // word, mode, sub-mode, database-window switch, reader flag, effects, first command,
    // SMPTE test first when due, scanner server
    {"SBEFUN", kModeDiagnosis, -1, -1, nullptr, 0, kWaitingListCommand, true, nullptr},
    {"SBEARB", kModeImageEditing, kSubModeNone, -1, nullptr, 0, kPatientIntakeCommand, true, nullptr},
    {"GBEARB", kModeImageEditing, kSubModeGdtPatient, -1, nullptr, 0, kPatientIntakeCommand, true, nullptr},
    {"SROENT", kModeXray, kSubModeStoeFiles, 1, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"DROENT", kModeXray, kSubModeCrStations, 1, &ReaderDROENT, 0, kServiceStartCommand, true, "orexsrv.exe"},
    {"TROENT", kModeXray, kSubModeCrStations, 1, &ReaderTROENT, 0, kServiceStartCommand, true, "orexsrv.exe"},
    {"TRXRNT", kModeXray, kSubModeCrStations, 1, &ReaderTRXRNT, 0, kServiceStartCommand, true, "txserver.exe"},
    {"DRTRNT", kModeXray, kSubModeCrStations, 1, &ReaderDRTRNT, 0, kServiceStartCommand, true, "drserver.exe"},
    {"AGFRNT", kModeXray, kSubModeCrStations, 1, &ReaderAGFRNT, 0, kServiceStartCommand, true, "agserver.exe"},
    {"CROENT", kModeXray, kSubModeCrStations, 1, &ReaderCROENT, 0, kServiceStartCommand, true, "orexsrv.exe"},
    {"XROENT", kModeXray, kSubModeCrStations, 1, &ReaderXROENT, 0, kServiceStartCommand, true, "orexsrv.exe"},
    {"KROENT", kModeXray, kSubModeRegistrationTool, 1, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"AROENT", kModeXray, kSubModeRisList, 0, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"WROENT", kModeXray, kSubModeWorklist, -1, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"BROENT", kModeXray, kSubModeCrDatabase, 1, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"IROENT", kModeXray, kSubModeOutsideStore, -1, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"PROENT", kModeXray, kSubModeAutoArchive, -1, nullptr, 0, kServiceStartCommand, true, nullptr},
    {"VROENT", kModeXray, kSubModeHandedOverRaw, -1, nullptr, kCalibrationVariant, kLoadHandedOverRawCommand, true, nullptr},
    {"VROEND", kModeXray, kSubModeHandedOverRaw, -1, &ReaderVROEND, kCalibrationVariant, kLoadHandedOverRawCommand, true, nullptr},
    {"VROENN", kModeXray, kSubModeHandedOverRaw, -1, &ReaderVROENN, kCalibrationVariant, kLoadHandedOverRawCommand, true, nullptr},
    {"RNTKAL", kModeXray, kSubModeCalibration, -1, nullptr, kCalibrationRun, kLoadCalibrationRawCommand, true, nullptr},
    {"RNTROH", kModeXray, kSubModeRawExposure, -1, nullptr, kSingleStartNoJournal | kRawOpenMode, 0, true, nullptr},
    {"SMUELL", kModeSetAside, -1, -1, nullptr, 0, kImageListCommand, true, nullptr},
    {"SVIDEO", kModeVideo, -1, -1, nullptr, 0, kStartVideoCommand, false, nullptr},
    {"SSCANN", kModeScanner, -1, -1, nullptr, 0, kPrepareScanSeriesCommand, false, nullptr},
    {"SVIEWB", kModeViewer, -1, -1, nullptr, kSetViewer, kImageListCommand, false, nullptr},
    {"SCTOMO", kModeTomography, -1, -1, nullptr, 0, kStartTomoSeriesCommand, true, nullptr},
    {"WDURCH", kModeTomography, kSubModeFluoroscopy, -1, nullptr, 0, kStartTomoSeriesCommand, true, nullptr},
    {"WCTOMO", kModeTomography, kSubModeWorklist, -1, nullptr, 0, kStartTomoSeriesCommand, true, nullptr},
    {"SDERMA", kModeDermatology, -1, -1, nullptr, 0, kStartDermaSeriesCommand, false, nullptr},
    {"SBFILE", kModeFileSeries, -1, -1, nullptr, 0, kOutsideImageCommand, false, nullptr},
    {"SPICSL", kModeImageAssignment, -1, -1, nullptr, 0, kAssignImageCommand, false, nullptr},
    {"ZSCANN", kModeDocumentScanner, -1, -1, nullptr, 0, kPrepareScanSeriesCommand, false, nullptr},
    {"ZBFILE", kModeFileAssignment, -1, -1, nullptr, 0, kOutsideImageCommand, false, nullptr},
    {"SOSERV", kModeXrayService, -1, -1, nullptr, 0, kListSearchPathCommand, false, nullptr},
    {"CONTIF", kModeTiffExport, -1, -1, nullptr, kForceMultipleStart, 0, false, nullptr},
    {"CLOSEA", kModeCloseRunning, -1, -1, nullptr, 0, 0, false, nullptr},
};

struct MarkerFile {
    const char* name;
    int* flag;
};

// The mere existence of a file switches its flag on; the contents are not read. A flag listed here
// is also cleared by ResetStartState without further code.
const MarkerFile kMarkers[] = {
    {"osseinst.txt", &InstallationMode}, {"mdebug.txt", &DebugOutput},
    {"zwischenbild.txt", &StageDumps},   {"demo.txt", &DemonstrationMode},
    {"organwahl.txt", &OrganChoice},     {"zqcontrol.txt", &ControlledOperation},
    {"nomurip.txt", &NoMultiscale},      {"kalib.txt", &CalibrationMode},
};

// Cuts text that is too long and always terminates the result. The size must be at least 1, since
// size - 1 would wrap round for 0.
void CopyCut(const std::string& text, char* destination, size_t size) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

// Sets both switches together, so despite its name a value of 0 turns multiple start and the
// journal off.
void ForceMultipleStart(int value) {
    MultipleStart = value;
    JournalOnAcquisition = value;
}

}  // namespace

const StartWordEntry* StartWordTable(int* count) {
    if (count) *count = static_cast<int>(sizeof kTable / sizeof kTable[0]);
    return kTable;
}

// Only the first six characters count, and their case matters: "SROENTX" finds SROENT, while
// "SROEN", "sroent" and an empty word find nothing.
const StartWordEntry* FindStartWord(const char* startWord) {
    if (!startWord) return nullptr;
    for (const StartWordEntry& entry : kTable)
        if (std::strncmp(startWord, entry.word, 6) == 0) return &entry;
    return nullptr;
}

void ReadMarkerFiles(const std::string& rootFolder) {
    for (const MarkerFile& marker : kMarkers)
        if (platform::FileExists(platform::JoinPath(rootFolder, marker.name))) *marker.flag = 1;
}

// The first argument becomes the start word and the others are joined with spaces, so "SBFILE a b"
// gives the argument "a b". Both buffers are overwritten even when nothing was passed. Cutting
// happens after the conversion to the single-byte code page, so it cannot split a character.
void ParseCommandLine(int argc, const char* const* argv) {
    std::string word;
    std::string argument;
    if (argv && argc > 1 && argv[1]) word = platform::Utf8ToCp1252(argv[1]);
    for (int i = 2; argv && i < argc; ++i) {
        if (!argv[i]) continue;
        if (i > 2) argument.push_back(' ');
        argument += platform::Utf8ToCp1252(argv[i]);
    }
    CopyCut(word, StartWord, sizeof StartWord);
    CopyCut(argument, StartArgument, sizeof StartArgument);
}

// Letters after the six-letter word are options, read in either case: "SROENTXY" sets
// WorklistOperation from X and multiple start from Y. They are evaluated even for an unknown word,
// which leaves the normal mode. The table effects come afterwards and win, so "RNTROHY" still ends
// with multiple start off.
void EvaluateStartWord() {
    const size_t length = std::strlen(StartWord);
    if (length > 6) {
        char letter = StartWord[6];
        if (letter == 'X' || letter == 'x') WorklistOperation = 1;
        if (letter == 'Y' || letter == 'y') ForceMultipleStart(1);
    }
    if (length > 7 && (StartWord[7] == 'Y' || StartWord[7] == 'y')) ForceMultipleStart(1);

    OperatingMode = kModeNormal;
    const StartWordEntry* entry = FindStartWord(StartWord);
    if (!entry) return;
    OperatingMode = entry->mode;
    if (entry->subMode >= 0) OperatingSubMode = entry->subMode;
    if (entry->databaseWindowSwitch >= 0) DatabaseWindowSwitch = entry->databaseWindowSwitch;
    if (entry->readerFlag) *entry->readerFlag = 1;
    const unsigned effects = entry->effects;
    if (effects & kForceMultipleStart) ForceMultipleStart(1);
    if (effects & kSetCalibration) CalibrationMode = 1;
    if (effects & kSingleStartNoJournal) ForceMultipleStart(0);
    if (effects & kClearControlled) ControlledOperation = 0;
    if (effects & kSetViewer) ViewerMode = 1;
    if (effects & kRawOpenMode) OpenMode = kOpenModeUnprocessedRaw;
    if (effects & kCalibrationVariant) {
        // CalibrationMode may come from kalib.txt, so the same word VROENT loads calibration
        // images on one workstation and handed-over raw images on another.
        if (CalibrationMode) {
            OperatingSubMode = kSubModeCalibration;
            ForceMultipleStart(0);
            ControlledOperation = 0;
        } else {
            OperatingSubMode = kSubModeHandedOverRaw;
            ForceMultipleStart(1);
        }
    }
}

void EvaluateStart(int argc, const char* const* argv, const std::string& rootFolder) {
    // Marker files must be read first: the start word depends on CalibrationMode and may clear
    // ControlledOperation, which a later reading of zqcontrol.txt would raise again.
    ReadMarkerFiles(rootFolder);
    ParseCommandLine(argc, argv);
    EvaluateStartWord();
}

// Needs EvaluateStartWord to have run, since it relies on OperatingSubMode. The order of the tests
// sets the priority: controlled image editing starts with no command even when the SMPTE test is
// due, and a due test goes before the row's own command. 0 means no command. SOSERV opens the
// image list if the unproc folder exists, otherwise its table command.
int FirstStartCommand(bool smpteTestDue, bool unprocFolderExists) {
    const StartWordEntry* entry = FindStartWord(StartWord);
    if (!entry) return smpteTestDue ? shell::kSmpteTestCommand : 0;
    if (entry->mode == kModeImageEditing && ControlledOperation) return 0;
    if (entry->smpteWhenDue && smpteTestDue) return shell::kSmpteTestCommand;
    if (entry->effects & kCalibrationVariant) return OperatingSubMode == kSubModeCalibration ? kLoadCalibrationRawCommand : kLoadHandedOverRawCommand;
    if (entry->mode == kModeXrayService && unprocFolderExists) return kImageListCommand;
    return entry->firstCommand;
}

void ResetStartState() {
    StartWord[0] = '\0';
    StartArgument[0] = '\0';
    OperatingMode = OperatingSubMode = MultipleStart = JournalOnAcquisition = 0;
    WorklistOperation = ViewerMode = CalibrationMode = 0;
    // Walking the tables clears the flag of a newly added row or marker too, so only variables
    // outside them need a line of their own.
    for (const StartWordEntry& entry : kTable)
        if (entry.readerFlag) *entry.readerFlag = 0;
    for (const MarkerFile& marker : kMarkers) *marker.flag = 0;
    DatabaseWindowSwitch = -1;
    OpenMode = kOpenModeByFileKind;
}

}  // namespace shell
