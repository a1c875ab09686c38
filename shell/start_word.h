#pragma once
// The start word (first command-line argument) and the marker files of the root folder choose
// the operating mode for the whole run. Evaluated once early in start-up, before any window
// exists; read everywhere afterwards.
#include <initializer_list>
#include <string>

namespace shell {

inline constexpr int kStartWordSize = 256;
inline constexpr int kStartArgumentSize = 260;

extern char StartWord[kStartWordSize];          // argv[1] as typed (code page 1252)
extern char StartArgument[kStartArgumentSize];  // argv[2...] joined by one blank
extern int OperatingMode;     // an OperatingModeId
extern int OperatingSubMode;  // an OperatingSubModeId: the variant inside a mode, 0 otherwise
extern int MultipleStart;     // the multiple-start switch ([zqstart] "mehrfach", forced here)
extern int JournalOnAcquisition;
extern int WorklistOperation;
extern int ViewerMode;
extern int CalibrationMode;

// Reader flags, one per start word that names a CR reader or detector.
extern int ReaderDROENT;
extern int ReaderTROENT;
extern int ReaderTRXRNT;
extern int ReaderDRTRNT;
extern int ReaderAGFRNT;
extern int ReaderCROENT;
extern int ReaderXROENT;
extern int ReaderVROEND;
extern int ReaderVROENN;

// Marker-file flags (files in the root folder).
extern int InstallationMode;     // "osseinst.txt"
extern int DebugOutput;          // "mdebug.txt"
extern int StageDumps;           // "zwischenbild.txt"
extern int DemonstrationMode;    // "demo.txt"
extern int OrganChoice;          // "organwahl.txt"
extern int ControlledOperation;  // "zqcontrol.txt"
extern int NoMultiscale;         // "nomurip.txt"
// CalibrationMode: "kalib.txt" (or the start word "RNTKAL")

// Values for later start-up steps: the override of [Kodak] "Hide" (the database window
// switch), -1 when the start word leaves the setting as read.
extern int DatabaseWindowSwitch;
// How the next document opens or is created: an OpenModeId (kept an int: any value above
// kOpenModeUnprocessedRaw acts as kOpenModeFilePage). kOpenModeByFileKind from start-up.
extern int OpenMode;

// The values of OpenMode. kOpenModeDicomSeries to kOpenModeCalibrationRaw serve one opening and
// fall back to kOpenModeByFileKind; kOpenModeUnprocessedRaw stays. 1 is not used.
enum OpenModeId : int {
    kOpenModeByFileKind = 0,      // the file by its detected kind; a new document: the clipboard image
    kOpenModeFilePage = 2,        // no loader of its own; a new document: one page of a multi-page file
    kOpenModeDicomSeries = 3,     // the DICOM series of the file; a new document: the deviation image
    kOpenModeDetectorImport = 4,  // a CR station's raw image through the detector import
    kOpenModeRawExposure = 5,     // a handed-over raw exposure, stored and the run ended
    kOpenModeCalibrationRaw = 6,  // a raw exposure for the calibration
    kOpenModeUnprocessedRaw = 7,  // raw exposures shown unprocessed ("RNTROH")
};

// The operating modes. Plain ints: the mode is compared, passed on and stored as a number
// throughout, and the ranges (below kModeXray, up to kModeManualXray) carry meaning.
enum OperatingModeId : int {
    kModeNormal = 0,                 // no start word
    kModeDiagnosis = 1,              // "SBEFUN": the diagnosis workstation's waiting list
    kModeImageEditing = 2,           // "SBEARB", "GBEARB": a patient's images from "picin"
    kModeXray = 3,                   // the X-ray station ("SROENT" and the reader words)
    kModeSetAside = 4,               // "SMUELL": the images the server set aside ("muelldir")
    kModeManualAllocation = 5,       // X-ray: remaining images allocated by hand
    kModeManualXray = 6,             // X-ray: manual operation, no order
    kModeVideo = 7,                  // "SVIDEO"
    kModeScanner = 8,                // "SSCANN": scanned pages into a series file
    kModeViewer = 9,                 // "SVIEWB"
    kModeTomography = 10,            // "SCTOMO", "WDURCH", "WCTOMO"
    kModeDermatology = 11,           // "SDERMA"
    kModeFileSeries = 12,            // "SBFILE": images from an outside program into a series
    kModeImageAssignment = 13,       // "SPICSL": one image assigned to an order, then the end
    kModeDocumentScanner = 14,       // "ZSCANN": scans assigned in the practice database
    kModeFileAssignment = 15,        // "ZBFILE": outside images assigned in the practice database
    kModeXrayService = 16,           // "SOSERV": raw exposures of "unproc" reworked
    kModeTiffExport = 17,            // "CONTIF": the loaded images written as TIFF, then the end
    kModeCloseRunning = 99,          // "CLOSEA": end the running instance, then this one
};

// The sub-modes, named by the mode they belong to; one value may mean different things in
// different modes.
enum OperatingSubModeId : int {
    kSubModeNone = 0,
    // Image editing ("GBEARB"): the patient comes from a GDT file.
    kSubModeGdtPatient = 1,
    // X-ray (kModeXray, kModeManualAllocation, kModeManualXray), by the way the images arrive.
    kSubModeStoeFiles = 0,           // "SROENT": STOE raw files
    kSubModeCrStations = 1,          // the CR readers and detectors of the scanner servers
    kSubModeRegistrationTool = 2,    // "KROENT": DICOM from a reader the registration tool feeds
    kSubModeRisList = 3,             // "AROENT": orders as a RIS list file
    kSubModeWorklist = 4,            // "WROENT", "WCTOMO", [nurowork] "initowl": worklist data sets
    kSubModeCrDatabase = 5,          // "BROENT": the CR reader's database
    kSubModeOutsideStore = 6,        // "IROENT": an outside store service, worklist only
    kSubModeAutoArchive = 7,         // "PROENT": each acquisition archived by itself
    kSubModeHandedOverRaw = 8,       // "VROENT", "VROEND", "VROENN": a raw image handed over
    kSubModeCalibration = 9,         // "RNTKAL", or the "VROENT" words with calibration
    kSubModeRawExposure = 10,        // "RNTROH": raw exposures opened one at a time, no series
    // Tomography (kModeTomography).
    kSubModeFluoroscopy = 3,         // "WDURCH"
};

// Whether a mode (or sub-mode) is one of those given.
inline bool ModeIn(int mode, std::initializer_list<int> modes) {
    for (int m : modes)
        if (m == mode) return true;
    return false;
}

// One row of the start-word table.
struct StartWordEntry {
    const char* word;           // the six letters, case-sensitive
    int mode;                   // OperatingMode
    int subMode;                // OperatingSubMode, -1 unchanged
    int databaseWindowSwitch;   // -1 none
    int* readerFlag;            // nullptr when the word names no reader
    unsigned effects;           // StartEffect bits
    int firstCommand;           // command after start-up, 0 none
    bool smpteWhenDue;          // the due SMPTE test (32909) comes instead of firstCommand
    const char* scannerServer;  // outside program the start-up starts, nullptr none
};

enum StartEffect : unsigned {
    kForceMultipleStart = 1u << 0,     // MultipleStart = 1, JournalOnAcquisition = 1
    kSingleStartNoJournal = 1u << 1,   // MultipleStart = 0, JournalOnAcquisition = 0
    kClearControlled = 1u << 2,        // ControlledOperation = 0
    kSetCalibration = 1u << 3,         // CalibrationMode = 1
    kSetViewer = 1u << 4,              // ViewerMode = 1
    kRawOpenMode = 1u << 5,            // OpenMode = kOpenModeUnprocessedRaw
    kCalibrationVariant = 1u << 6,     // kSubModeHandedOverRaw; with CalibrationMode kSubModeCalibration and
                                       // its effects
};

// The table in evaluation order, and its length.
const StartWordEntry* StartWordTable(int* count);
// The row whose word equals the first six characters of the start word, or nullptr.
const StartWordEntry* FindStartWord(const char* startWord);

// Sets each marker-file flag when its file exists in the root folder.
void ReadMarkerFiles(const std::string& rootFolder);
// StartWord = argv[1] as typed, StartArgument = argv[2...] joined by one blank (both converted
// from the on-disk UTF-8 to 1252 and cut to their sizes).
void ParseCommandLine(int argc, const char* const* argv);
// Letter options (7th/8th letter X, Y), then the start-word table.
void EvaluateStartWord();
// The three above in start-up order.
void EvaluateStart(int argc, const char* const* argv, const std::string& rootFolder);

// The first command the main frame gets after start-up (0 none).
int FirstStartCommand(bool smpteTestDue, bool unprocFolderExists);

// Every value back to its state at process start (tests).
void ResetStartState();

}  // namespace shell
