#pragma once
// The workstation settings, read once during start-up into process-wide values that every
// subsystem reads afterwards without touching the files again: "zq_messmodus.ini",
// "param.ini", "kolvanto.ini" and, on a fresh installation or after the server's settings
// changed, the server settings file "nuropath.ini" and the server's workstation list
// "kolvanpc.ini". Each value keeps its default, its range and what the operating mode forces.
//
// Start-up order: ReadAnnotationStyle; ReadProgramParameters; open "kolvanto.ini" into a
// SettingsRun; ReadServerLocation; RefreshServerFiles; ReadStartupSettings;
// CloseStartupSettingsFiles. Texts are code page 1252, cut to their buffers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The monitor table ("monilut.txt"; identity when missing), read by the display code.
extern unsigned char MonitorTable[256];

inline constexpr int kPathTextSize = 260;
inline constexpr int kNameTextSize = 256;
inline constexpr int kHostTextSize = 21;
inline constexpr int kDeviceTextSize = 32;
inline constexpr int kPortNameSize = 256;  // a serial port: "COMn" or a device path of up to 255 characters
inline constexpr int kCdTextSize = 64;
inline constexpr int kInstitutionTextSize = 1024;
inline constexpr int kStationFolderSize = 512;
inline constexpr int kPracticeCount = 256;
inline constexpr int kWorkstationCount = 256;
inline constexpr int kCrStationCount = 4;

// ---- "zq_messmodus.ini" [general]: the page annotation's style -------------------------------

struct AnnotationStyleSettings {
    int strokeR = 0, strokeG = 0, strokeB = 0;
    int fillR = 255, fillG = 255, fillB = 255;
    double strokeWidth = 0.3;
    double contourWidth = 2.0;
    // A colour counts as set when none of its components is negative.
    bool StrokeSet() const { return strokeR >= 0 && strokeG >= 0 && strokeB >= 0; }
    bool FillSet() const { return fillR >= 0 && fillG >= 0 && fillB >= 0; }
};
extern AnnotationStyleSettings AnnotationStyle;

// ---- "param.ini" [PROGRAMM]: splash window (ProgramDisplayName is shell state) --------------

struct ProgramParameterSettings {
    int splash = 0;          // "SPLASH": non-zero starts the splash window
    int splashTime = 8000;   // "ADVTIME" in ms; 0 under ControlledOperation
};
extern ProgramParameterSettings ProgramParameters;

// ---- server location ([nuropath] "servpath", "nurooff") and the names derived from it -------

struct ServerLocationSettings {
    char serverPath[kPathTextSize] = "\\\\m1";     // "servpath"
    char subFolder[kPathTextSize] = "nuro\\bild";  // "nurooff"
    std::string settingsFile;     // <server>/<sub>/path/nuropath.ini
    std::string workstationList;  // <server>/<sub>/path/kolvanpc.ini
    std::string updateFile;       // <server>/<sub>/upd/kolvan/update.ini
    std::string folder;           // <server>/<sub>
    std::string imageFolder;      // <server>/<sub>/nurobild
    std::string wasteFolder;      // <server>/<sub>/muelldir
};
extern ServerLocationSettings ServerLocation;

// ---- the link to the CR reader's database ("BROENT" only) ------------------------------------

struct CrDatabaseLoginData {
    int databaseType = 1;  // [Kodak] "DBTyp"
    int timeoutSeconds = 30;  // [Kodak] "DBTimeout": the bound of the login and of every call
    char dataSource[kNameTextSize] = {};
    char login[kNameTextSize] = {};
    char password[kNameTextSize] = {};
};
extern CrDatabaseLoginData CrDatabaseLogin;

// ---- the multi-practice table ([MULTIPRX], rows 0 to 255; an empty id is a free row) ---------

struct PracticeEntry {
    char id[kNameTextSize];                 // "prxkurz%d"
    char displayName[kNameTextSize];        // "prxscrib%d"
    int archive;                            // "prxarchiv%d"
    int ftp;                                // "prxftp%d": 1 FTP, 0 copy to a folder
    char targetFolder[kPathTextSize];       // "prxpath%d"
    char ftpUser[kNameTextSize];            // "prxuser%d"
    char ftpPassword[kNameTextSize];        // "prxpwd%d"
    char ftpHost[kNameTextSize];            // "prxip%d"
};
extern PracticeEntry PracticeTable[kPracticeCount];
// The row whose identifier equals id exactly ("P1" never finds "P10"); null for an empty id or
// none.
const PracticeEntry* FindPractice(std::string_view id);
// An empty entry first, then the identifier of every used row, in table order (the lists the
// journals offer).
std::vector<std::string> PracticeIdList();

// The workstations registered with the server ([nuropath] "zqvanpc%d").
extern char WorkstationTable[kWorkstationCount][kPathTextSize];

extern int VeterinaryVersion;  // [Mode] "veterinaer"

// ---- operating switches --------------------------------------------------------------------

struct ModeSettings {
    int initWorklist = 0;        // [nurowork] "initowl"
    int hideMainWindow = 1;      // [Kodak] "Hide", or the start word's switch
    int noDelete = 0;            // [EXPIC] "nodelete"
    int dicomOnly = 0;           // [Mode] "dcm_only"
    int singlePlace = 0;         // [Mode] "single_place"
    int firstRoent = 0;          // [Mode] "firstroent"
    int osteoInvert = 0;         // [Mode] "osteoinvert"
    int cad16 = 0;               // [Mode] "cad16"
    int mail = 1;                // [PicSend] "Mail"
    char teqPath[kPathTextSize] = {};  // [PicSend] "TEQPath"
    // The mail server of [PicSend]; the password lives in the user-only file "SmtpPassFile".
    char smtpHost[kPathTextSize] = {};      // "SmtpHost"
    int smtpPort = 25;                      // "SmtpPort"
    char smtpFrom[kPathTextSize] = {};      // "SmtpFrom"
    char smtpUser[kPathTextSize] = {};      // "SmtpUser"
    int smtpTls = 0;                        // "SmtpTls" (1: always; with a user always anyway)
    int smtpAllowPlain = 0;                 // "SmtpAllowPlain" (1: a login without TLS)
    char smtpPassFile[kPathTextSize] = {};  // "SmtpPassFile"
    char smtpCaFile[kPathTextSize] = {};    // "SmtpCaFile" (trusted certificates; empty: the system's)
};
extern ModeSettings Modes;

struct XraySettings {  // [xray]
    int noAutoKvMas = 1, kvMas = 1, dapCm = 0, noPcm = 0, noMas = 0, noXJournal = 0;
    int autoUnbef = 0, autoEnd = 0, autoMini = 0;
};
extern XraySettings Xray;

struct PixelCleanSettings {  // [pixclean], [dr-tech] "maxpix"
    int active = 0, low = 0, high = 0, drOff = 0, txOff = 0, oxOff = 0;
    long maxPix = 65535;
};
extern PixelCleanSettings PixelClean;

// ---- folders ([nuropath]) --------------------------------------------------------------------

struct FolderSettings {
    char roentPath[kPathTextSize] = {};   // X-ray raw images
    char extPicPath[kPathTextSize] = {};  // outside image files
    char picInPath[kPathTextSize] = {};
    char vidPath[kPathTextSize] = {};
    char docPath[kPathTextSize] = {};
    char picExPath[kPathTextSize] = {};
    char picSrcPath[kPathTextSize] = {};
    char altEndAb[kPathTextSize] = {};
    char bonoPath[kPathTextSize] = {};
    char bonoPict[kPathTextSize] = {};
    char medicadPar[kPathTextSize] = {};
    char medicadPath[kPathTextSize] = {};
    char medicadPic[kPathTextSize] = {};
    char osteoPath[kPathTextSize] = {};
    char osteoPic[kPathTextSize] = {};
    char stickPath[kPathTextSize] = {};
    // Server-dependent folders.
    char altuPath[kPathTextSize] = {};
    char diagnosisFolder[kPathTextSize] = {};           // "tmppath", after "altupath"/"single_place"
    char unchangedDiagnosisFolder[kPathTextSize] = {};  // "tmppath" as configured
    char rawInputFolder[kPathTextSize] = {};            // input of the raw-image loaders
    char remoteCd[kPathTextSize] = {};                  // "remote-cd"
    char remotePrintPath[kPathTextSize] = {};           // [remoteprint] "PrPath"
    char unixPath[kPathTextSize] = {};
    char aufnPath[kPathTextSize] = {};
    char rntaPath[kPathTextSize] = {};
};
extern FolderSettings Folders;

struct SiteSettings {
    char practiceName[kPathTextSize] = {};               // [nuropath] "praxname"
    char practiceId[kNameTextSize] = {};                 // [nuropath] "praxiskennung"
    char institutionName[kInstitutionTextSize] = {};     // [nuropath] "institutionname"
    char institutionAddress[kInstitutionTextSize] = {};  // [nuropath] "institutionaddress"
};
extern SiteSettings Site;

// [dap] "unit": the configured default and the current text of the X-ray journal.
extern char DoseAreaUnitDefault[kPathTextSize];
extern char DoseAreaUnitText[kPathTextSize];

// ---- data overlay ([Overlay]) ----------------------------------------------------------------

struct OverlaySettings {
    int name = 0, oname = 0, pcomment = 0, dob = 0, patid = 0, opatid = 0, sexAge = 0,
        titelFarbe = 0, zuchtbuch = 0, zuchttier = 0, kisid = 0, tiernr = 0, lebensnr = 0,
        transponder = 0, ring = 0, kastriert = 0, stall = 0, tatoo = 0, bodypart = 0,
        studydesc = 0, protoname = 0, slice = 0, noTilt = 0, zoom = 0, institut = 0,
        instadress = 0, refphys = 0, operatorName = 0, station = 0, commend = 0, recodiam = 0,
        kernel = 0, atime = 0, halter = 0, hstrasse = 0, hort = 0, htelefon = 0, kvMa = 0,
        timeSlice = 0, mas = 0, contrast = 0, wincw = 0, apatid = 0, bkomm = 0, sekomm = 0,
        stkomm = 0, dap = 0, sens = 0, lgm = 0, orient = 0, lineal = 0, cut = 0, organonly = 1,
        autotext = 0, smallscribor = 0, nopaperwarning = 0, datengl = 1;
    double textHeightCtMr = 2.5, textHeightVideo = 2.5, textHeightRoent = 2.5;
};
extern OverlaySettings Overlay;
struct OverlayFlagKey {
    const char* key;
    int OverlaySettings::*field;
    int startDefault, reloadDefault;
};
struct OverlayHeightKey {
    const char* key;
    double OverlaySettings::*field;
};
// The [Overlay] flags in the order they are written (the text heights belong after "cut"), and
// the three text heights.
std::span<const OverlayFlagKey> OverlayFlagKeys();
std::span<const OverlayHeightKey> OverlayHeightKeys();
// A text height as read or typed: 2.5 for a value of 0 or less (a text that does not parse
// reads 0).
double OverlayTextHeight(double value);
// The [Overlay] keys of "kolvanto.ini" through an open handle, defaults for missing keys: those
// of the start-up (with "nopaperwarning"), or those of a reload.
void ReadOverlaySettings(int handle, OverlaySettings* settings, bool reload = false);

struct OutputSwitches {
    int whiteBorder = 0;         // [WindowPrinter] "whiteborder"
    int noLut = 1;               // [DICOM] "noLUT"
    int organFilterNoAutoload = 0;  // [organflt] "noautoload"
};
extern OutputSwitches Output;

// ---- storage limits ([nuropath], MiB) and the viewer CD ---------------------------------------

struct StorageLimitSettings {
    int maxTestPic = 0;
    int maxUnproc = 500;         // at least 10
    std::int64_t maxIBuf = 0;    // 200 up to three quarters of the root folder's free space
    std::int64_t minPOut = 50, minUEnd = 50, minUBef = 50;
    int cdMegabytes = 650;       // [VIEWCD] "cdp_mb"
};
extern StorageLimitSettings StorageLimits;

// ---- CR stations ([zevo]) ------------------------------------------------------------------

// The folders are read here at start-up; the X-ray acquisition (xray/cr_stations) probes and
// polls the stations and keeps the rest.
inline constexpr int kStationTextSize = 256;
struct CrStationTableData {
    char folders[kCrStationCount][kStationFolderSize] = {};
    int state[kCrStationCount] = {-1, -1, -1, -1};  // lock state - 1, or -1
    int imageReady[kCrStationCount] = {};           // a worklist was handed over / its image waits
    int readyCount = 0;                             // stations with an image awaited or waiting
    int idleCount = 0;                              // ready servers with nothing waiting
    int singleStation = 1;
    int currentStation = 0;
    char patientText[kCrStationCount][kStationTextSize] = {};  // UTF-8, as the scanner info shows it
    char orderText[kCrStationCount][kStationTextSize] = {};
};
extern CrStationTableData CrStationTable;

// ---- DICOM worklist service and remote nodes -------------------------------------------------

struct WorklistSettingsData {  // [nurowork]
    char ownTitle[kNameTextSize] = {};      // "dicomw_acp"
    std::uint16_t ownPort = 104;            // "dicomw_portp"
    int noNewVr = 0;                        // "dicomw_nonewvr"
    int noReject = 0;                       // "dicomw_noreject"
    char queryTitle[kNameTextSize] = {};    // "dicomw_aeu"
    char calledTitle[kNameTextSize] = {};   // "dicomw_acu"
    char queryHost[kHostTextSize] = {};     // "dicomw_ipu"
    std::uint16_t queryPort = 104;          // "dicomw_portu"
    int timeDifference = 0;                 // "dicomw_tdifu", 0 .. 48
};
extern WorklistSettingsData WorklistSettings;

struct RemoteNodeSettings {  // [nuroremote]
    char storeTitle[kNameTextSize] = {};        // "dicoms_aep"
    std::uint16_t storePort = 0;                // "dicoms_portp"
    int storeExternal = 0;                      // "dicoms_ext"
    char storeQueryTitle[kNameTextSize] = {};   // "dicoms_aeu"
    char storeCalledTitle[kNameTextSize] = {};  // "dicoms_acu"
    char storeHost[kHostTextSize] = {};         // "dicoms_ipu"
    std::uint16_t storePeerPort = 0;            // "dicoms_portu"
    char readerTitle[kNameTextSize] = {};       // "dicomr_aeu"
    char readerCalledTitle[kNameTextSize] = {}; // "dicomr_acu"
    char readerHost[kHostTextSize] = {};        // "dicomr_ipu"
    std::uint16_t readerPort = 0;               // "dicomr_portu"
    char risPath[kPathTextSize] = {};           // "ris_pfad"
    char risName[kNameTextSize] = {};           // "ris_name"
    int multiOrder = 0;                         // "multi_auf"
    int noAutoOrder = 0;                        // "noautoauf"
    char printTitle[kNameTextSize] = "ARCHIV";  // "dicomprt_ae"
    std::uint16_t printPort = 1024;             // "dicomprt_port"
    char dicomRoot[kNameTextSize] = "1.2.392.200036";  // "dicom_root"
    int ctPrintStack = 1;                       // "ct_pr_st"
    int priority = 0;                           // "priority"
};
extern RemoteNodeSettings RemoteNodes;
// Priority class of outside programs: 64 with [nuroremote] "priority" 1, else 32.
extern int OutsidePriorityClass;

// ---- acquisition devices ([tomo], [video], [scanner]) -----------------------------------------

struct DeviceSettings {
    char tomoDevice[kDeviceTextSize] = "CT";    // [tomo] "Geraet"
    char videoDevice[kDeviceTextSize] = "SONO"; // [video] "Geraet"
    char footSwitch1[kPortNameSize] = "keine";  // [video] "Fuss1"
    char footSwitch2[kPortNameSize] = "keine";  // [video] "Fuss2"
    int videoBeep = 0, videoGray = 0, videoText = 0;
    int videoZoom1 = 750;   // 0 .. 1023
    int videoZoom2 = 900;   // 0 .. 1200
    int videoWhite0 = 1, videoWhite1 = 2;  // 0 .. 2
    int scannerText = 0, scannerSize = 0, tomoText = 0, tomoSize = 0, videoSize = 0;
    int videoSkal = 1, scannerSkal = 1, tomoSkal = 1;
    int scannerOrig = 0, scannerMultiScan = 0;
    int scanner100 = 1, video100 = 7, tomo100 = 7;
};
extern DeviceSettings Devices;
// The [video] keys of the video settings (device kind "Geraet", foot-switch ports, beep, grey,
// text, the dermatology camera's zoom and white balance) into Devices, with their defaults and
// clamping: start-up reads them through its open handle, the video settings dialog from the
// file without holding it.
void ReadVideoDeviceSettings(int handle);
void ReadVideoDeviceSettings(const std::string& file);

struct SeriesSettings {
    int lastFirst = 0, showColl = 0, collSize = 0;  // [serie]
    int useGradation = 0;                           // [Series] "usegradation"
};
extern SeriesSettings Series;

// ---- screen, view and tool windows -----------------------------------------------------------

extern int ScreenLayout;  // [Screen] "dual", 1 .. 2

struct ScreenSettings {  // [Screen]
    int touchscreen = 0, befund = 0, eightBit = 0, syscolor = 0, context = 0, black = 1,
        solid = 0, messcurs = 1, roentvoll = 0, dcmwcweg = 1, notoptool = 0, oldmode = 1,
        smartzoom = 0, mousesense = 64, normscal = 0, aktslice = 0, moni2 = 0, moni2l = 0,
        moni2fk = 0, moni2fx = 0, moni2fy = 0, moni2fdx = 0, moni2fdy = 0;
    int zoomTime = 400;
};
extern ScreenSettings Screen;

// The display as recorded at start-up, and the working copies that a fixed second-monitor
// placement replaces.
struct ScreenMetricsData {
    int recordedWidth = 0, recordedHeight = 0, bitsPerPixel = 0;
    int width = 0, height = 0;
};
extern ScreenMetricsData ScreenMetrics;
// Records the primary display's resolution and colour depth (both copies).
void RecordScreenMetrics();

struct ViewCdSettings {  // [VIEWCD]
    char device[kCdTextSize] = {};
    char drive[kCdTextSize] = {};      // "laufwerk"
    char neroPath[kCdTextSize] = {};
    int speed = 0, useNero = 0;
};
extern ViewCdSettings ViewCd;

struct ToolWindowSettings {
    int parameterWindowOpen = 0;   // [bildpar] "open"
    int rectangleShutter = 0;      // [rshutter] "active"
    int polygonShutter = 0;        // [oshutter] "active"
    int polygonShutterTools = 0;   // its copy for the shutter tools
    int magnifier = 1;             // [lupe] "active"
    int measurementOverlay = 0;    // [messover] "active"
    int dataOverlay = 0;           // [dataover] "active"
    int multiOrder = 0;            // [nuroremote] "multi_auf" as configured
};
extern ToolWindowSettings ToolWindows;
// The overlay and shutter switches under the names their users know them by.
inline int& DataOverlayActive = ToolWindows.dataOverlay;
inline int& MeasurementOverlayActive = ToolWindows.measurementOverlay;
inline int& SmartShutterActive = ToolWindows.polygonShutter;

extern int LockMaximize;      // [lockmaxi] "active"
extern int MammographyMode;   // [mammomodus] "active"
extern int TomographyLayout;  // [tomomode] "active"
extern int TomographyLayoutView;  // its second copy, for the image view

struct FixedArrangementSettings {  // [fixarrange]
    int active = 0, rows = 2, columns = 2;
};
extern FixedArrangementSettings FixedArrangement;

struct CrReaderSettings {  // [zevo], [oshutter] "typ"
    int aclpoc = 0;
    int newReader = 0;   // "new"
    int kodak = 0;
    int shutterType = 0;
    int expoIndex = 0;
    int linear = 0;
};
extern CrReaderSettings CrReader;

struct MagnifierSettings {  // [Lupe]
    int dx = 200, dy = 200, zoom = 2;
};
extern MagnifierSettings Magnifier;

struct FontSettings {
    int fileView = 16, order = 16, briefFinding = 16;  // [FileView], [Auftrag], [KBefund] "font"
    int menuButton = -1;  // [Menue] "button": -1 unset, else 16 .. 48
    int menuFont = -1;    // [Menue] "schrift": -1 unset, else 16 .. 72
};
extern FontSettings Fonts;

// ---- one start-up's reading -----------------------------------------------------------------

// Values that live only while the settings are read.
struct SettingsRun {
    int today = 0;                 // year * 10000 + month * 100 + day
    std::string computerName;
    std::string shortRootName;     // the network names by which the server knows this
    std::string longRootName;      // workstation
    int kolvanto = -1;             // handle of "kolvanto.ini"
    int serverSettings = -1;       // handle of the server settings file, when opened
    int serverList = -1;           // handle of the server workstation list, when opened
    bool refresh = false;          // the server settings file changed since the last start
    bool serverFlag = false;       // take settings over from the server
};

// Today as year * 10000 + month * 100 + day, from the program's clock.
int TodayNumber();

// "zq_messmodus.ini" [general], at start-up and again on the partner's "loadmess"; the values
// stay as they are when the file cannot be opened.
void ReadAnnotationStyle();
// "param.ini" [PROGRAMM] into ProgramParameters and ProgramDisplayName.
void ReadProgramParameters();
// [nuropath] "servpath" and "nurooff" of "kolvanto.ini" and the server names derived from them.
void ReadServerLocation(SettingsRun* run);
// The server names from ServerLocation's "servpath" and "nurooff" (again after they changed).
void DeriveServerLocationNames();
// Sets the refresh flag when the server settings file changed, opens it for taking settings
// over when "install.txt" asks for it, and opens the server workstation list (emptied at the
// first start of a day). Nothing when the server cannot be reached or under ControlledOperation.
void RefreshServerFiles(SettingsRun* run);
// Every value of "kolvanto.ini", with the server take-over and the registration of this
// workstation in the server list (which is closed afterwards).
void ReadStartupSettings(SettingsRun* run);
// Closes "kolvanto.ini" and the server settings file, saving what was written.
void CloseStartupSettingsFiles(SettingsRun* run);

// Every value back to its default (tests).
void ResetStartupSettings();

}  // namespace shell
