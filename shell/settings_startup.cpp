/*
 * Reads the settings files at start-up into process-wide variables and corrects values that the
 * operating mode does not allow. ReadServerLocation builds the names on the server,
 * RefreshServerFiles uses them to open the server's files and to decide about a take-over, and
 * ReadStartupSettings then reads group by group, copying server values into the local file on the
 * way. A SettingsRun carries the open handles and the take-over flags between these steps, until
 * CloseStartupSettingsFiles ends them. The order of the calls matters, because the later steps use
 * names, handles and variables set by the earlier ones.
 */
#include "shell/settings_startup.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace shell {

unsigned char MonitorTable[256];

namespace {
// Identity until "monilut.txt" is read: a view painted before start-up (or without it) shows
// its grey values instead of black.
const bool monitorTableIdentity = [] {
    // The constant exists for its side effect: initialising it fills the table, so entry 200 holds
    // 200 from then on. ResetStartupSettings leaves this table as it is.
    for (int i = 0; i < 256; ++i) MonitorTable[i] = static_cast<unsigned char>(i);
    return true;
}();
}  // namespace

AnnotationStyleSettings AnnotationStyle;
ProgramParameterSettings ProgramParameters;
ServerLocationSettings ServerLocation;
CrDatabaseLoginData CrDatabaseLogin;
PracticeEntry PracticeTable[kPracticeCount];

// Compares the exact text, upper and lower case being different, and returns the first match when
// an id occurs twice. The result points into PracticeTable, so a later read of the practices
// changes the row behind it.
const PracticeEntry* FindPractice(std::string_view id) {
    // Free rows hold an empty id, so an empty search text would otherwise match the first free
    // row.
    if (id.empty()) return nullptr;
    for (const PracticeEntry& row : PracticeTable)
        if (id == row.id) return &row;
    return nullptr;
}

// Puts an empty entry first and then the used rows in table order. A position in the list is not a
// row number: the rows "A", free, free, "B" give "", "A", "B", so "B" is at position 2 but in row
// 3.
std::vector<std::string> PracticeIdList() {
    std::vector<std::string> ids{""};
    for (const PracticeEntry& row : PracticeTable)
        if (row.id[0]) ids.emplace_back(row.id);
    return ids;
}
char WorkstationTable[kWorkstationCount][kPathTextSize];
int VeterinaryVersion;
ModeSettings Modes;
XraySettings Xray;
PixelCleanSettings PixelClean;
FolderSettings Folders;
SiteSettings Site;
// The byte B2 is the superscript two in Latin-1 and Windows-1252; on its own it is not valid
// UTF-8.
char DoseAreaUnitDefault[kPathTextSize] = "cGycm\xB2";
char DoseAreaUnitText[kPathTextSize] = "cGycm\xB2";
OverlaySettings Overlay;
OutputSwitches Output;
StorageLimitSettings StorageLimits;
CrStationTableData CrStationTable;
WorklistSettingsData WorklistSettings;
RemoteNodeSettings RemoteNodes;
int OutsidePriorityClass = 32;
DeviceSettings Devices;
SeriesSettings Series;
int ScreenLayout = 1;
ScreenSettings Screen;
ScreenMetricsData ScreenMetrics;
ViewCdSettings ViewCd;
ToolWindowSettings ToolWindows;
int LockMaximize;
int MammographyMode;
int TomographyLayout = 1;
int TomographyLayoutView = 1;
FixedArrangementSettings FixedArrangement;
CrReaderSettings CrReader;
MagnifierSettings Magnifier;
FontSettings Fonts;

namespace {

constexpr const char* kKolvanto = "kolvanto.ini";
constexpr const char* kDefaultServer = "\\\\m1";
constexpr const char* kDefaultSubFolder = "nuro\\bild";
constexpr const char* kDefaultDicomRoot = "1.2.392.200036";
constexpr const char* kDoseAreaUnit = "cGycm\xB2";

// ---- small helpers over the settings cache -------------------------------------------------

int Int(int handle, const char* section, const char* key, int defaultValue) {
    return kv::IniGetInt(handle, section, key, defaultValue, 0);
}

// The size comes from the array type, so this form takes arrays and no char pointers.
// RegisterWorkstation and the video keys hold pointers in places and there pass the size to the
// settings function themselves.
template <std::size_t N>
void Text(int handle, const char* section, const char* key, char (&destination)[N], const char* defaultText) {
    kv::IniGetString(handle, section, key, destination, static_cast<int>(N), defaultText, 0);
}

// Returns the value in a string, without the size limit of a fixed array. The take-over helpers
// leave the default empty and treat an empty result as "nothing configured".
std::string Text(int handle, const char* section, const char* key, const char* defaultText = "") {
    std::string value;
    kv::IniGetString(handle, section, key, &value, defaultText, 0);
    return value;
}

void Write(int handle, const char* section, const char* key, const char* value) {
    kv::IniSetString(handle, section, key, value, 0, 0);
}

void Delete(int handle, const char* section, const char* key) { kv::IniDeleteEntry(handle, section, key, 0); }

// Cuts the text to N - 1 characters and ends it with a zero: in an array of 4, "abcdef" becomes
// "abc". The text must not overlap the destination, because memcpy does not allow that.
template <std::size_t N>
void Copy(char (&destination)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}


int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// A path below the root folder.

// The server's names: configured Windows names ("\\\\m1", "nuro\\bild") joined with '/'; the
// file functions map them to the mounted shares.
std::string ServerName(std::string_view rest) {
    // With the default names, "path/nuropath.ini" gives \\m1/nuro\bild/path/nuropath.ini before
    // the separators are normalised. An empty rest adds no trailing slash, which is how the server
    // folder itself is built.
    std::string path = ServerLocation.serverPath;
    path += '/';
    path += ServerLocation.subFolder;
    if (!rest.empty()) {
        path += '/';
        path += rest;
    }
    return platform::NormalizeSeparators(path);
}

// Runs twice at start: with the other server names, and again after viewer mode may have replaced
// serverPath. Just these three names follow that change; settingsFile, workstationList and
// updateFile keep what was built first.
void DeriveServerFolders() {
    ServerLocation.folder = ServerName("");
    ServerLocation.imageFolder = ServerName("nurobild");
    ServerLocation.wasteFolder = ServerName("muelldir");
}

// Folds A to Z by hand and independently of the locale, so "PC-a" equals "pc-A". Accented letters
// match only when their bytes are identical.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// An existing settings file held open for a series of reads (the name is resolved once, so a
// missing file costs one search, not one per key); -1 when it is missing or cannot be opened.
int OpenIfPresent(const char* name) {
    std::string path;
    return kv::IniResolvePath(name, &path) ? kv::IniOpen(path.c_str()) : -1;
}

// A settings file named without a folder, where the settings library finds it.
void MakeSettingsFileWritable(const char* name) {
    std::string path;
    if (kv::IniResolvePath(name, &path)) kv::file_detail::MakeWritable(path);
}

// The last-write time of a file as a Windows file time (100 ns since 1601), 0 when unknown.
std::uint64_t FileWriteTime(const std::string& path) {
    // The file name is the filter of the listing, and the first entry that is not a folder gives
    // the time. A modified value of 0 becomes 116444736000000000, the start of Unix time counted
    // in these units.
    const auto entries = platform::ListFolder(platform::FolderPart(path), platform::FileNamePart(path));
    for (const platform::FileEntry& e : entries) {
        if (e.folder) continue;
        constexpr std::int64_t kSecondsFrom1601 = 11644473600;
        return static_cast<std::uint64_t>(e.modified + kSecondsFrom1601) * 10000000u;
    }
    return 0;
}

// ---- the groups of "kolvanto.ini" ----------------------------------------------------------

void ReadCrDatabaseLogin(int h) {
    CrDatabaseLogin.databaseType = Int(h, "Kodak", "DBTyp", 1);
    // A database that stopped answering must not hold the order cycle for long.
    CrDatabaseLogin.timeoutSeconds = std::clamp(Int(h, "Kodak", "DBTimeout", 30), 1, 3600);
    // Exactly 1 takes the data source and the login from the main settings file; any other value
    // takes them from a second file in the Windows folder. Type and timeout come from the main
    // file in both cases.
    if (Int(h, "Kodak", "ExtDB", 0) == 1) {
        Text(h, "DAVEZO", "DSN", CrDatabaseLogin.dataSource, "");
        Text(h, "DAVEZO", "LOGIN", CrDatabaseLogin.login, "");
        Text(h, "DAVEZO", "PASSWORD", CrDatabaseLogin.password, "");
        return;
    }
    const std::string file = platform::JoinPath(platform::WindowsFolder(), "kimda.ini");
    const int kimda = OpenIfPresent(file.c_str());
    Text(kimda, "DAVEZO", "DSN", CrDatabaseLogin.dataSource, "");
    Text(kimda, "DAVEZO", "LOGIN", CrDatabaseLogin.login, "");
    Text(kimda, "DAVEZO", "PASSWORD", CrDatabaseLogin.password, "");
    // The handle is -1 when the second file was not found or not opened, so just an opened one is
    // closed. The main handle belongs to the caller and stays open.
    if (kimda >= 0) kv::IniClose(kimda);
}

void ReadModeSwitches(int h) {
    Modes.noDelete = Int(h, "EXPIC", "nodelete", 0);
    Modes.dicomOnly = Int(h, "Mode", "dcm_only", 0);
    Modes.singlePlace = Int(h, "Mode", "single_place", 0);
    Modes.firstRoent = Int(h, "Mode", "firstroent", 0);
    Modes.osteoInvert = Int(h, "Mode", "osteoinvert", 0);
    Modes.cad16 = Int(h, "Mode", "cad16", 0);
    Modes.mail = Int(h, "PicSend", "Mail", 1);
    Text(h, "PicSend", "TEQPath", Modes.teqPath, "");
    Text(h, "PicSend", "SmtpHost", Modes.smtpHost, "");
    Modes.smtpPort = Int(h, "PicSend", "SmtpPort", 25);
    Text(h, "PicSend", "SmtpFrom", Modes.smtpFrom, "");
    Text(h, "PicSend", "SmtpUser", Modes.smtpUser, "");
    Modes.smtpTls = Int(h, "PicSend", "SmtpTls", 0);
    Modes.smtpAllowPlain = Int(h, "PicSend", "SmtpAllowPlain", 0);
    Text(h, "PicSend", "SmtpPassFile", Modes.smtpPassFile, "");
    Text(h, "PicSend", "SmtpCaFile", Modes.smtpCaFile, "");
    // The setting 0 holds only together with a TEQPath that exists; with an empty or missing path
    // the switch goes back to 1, whatever the file says.
    if (!Modes.teqPath[0] || !platform::PathExists(Modes.teqPath)) Modes.mail = 1;
}

void ReadXraySwitches(int h) {
    Xray.noAutoKvMas = Int(h, "xray", "noautokvmas", 1);
    Xray.kvMas = Int(h, "xray", "kvmas", 1);
    Xray.dapCm = Int(h, "xray", "dapcm", 0);
    Xray.noPcm = Int(h, "xray", "nopcm", 0);
    Xray.noMas = Int(h, "xray", "nomas", 0);
    Xray.noXJournal = Int(h, "xray", "noxjournal", 0);
    Xray.autoUnbef = Int(h, "xray", "autounbef", 0);
    Xray.autoEnd = Int(h, "xray", "autoend", 0);
    Xray.autoMini = Int(h, "xray", "automini", 0);
    // These two automatic steps belong to the auto-archive sub-mode. Elsewhere they are cleared
    // after reading, so the entries may stay in the file without effect.
    if (!(OperatingMode == kModeXray && OperatingSubMode == kSubModeAutoArchive)) Xray.autoUnbef = Xray.autoEnd = 0;
}

void ReadPixelCleaning(int h) {
    PixelClean.active = Int(h, "pixclean", "aktiv", 0);
    // Both bounds are read as text and converted with atoi, so a text that does not begin with a
    // number counts as 0.
    PixelClean.low = std::atoi(Text(h, "pixclean", "low", "0").c_str());
    PixelClean.high = std::atoi(Text(h, "pixclean", "high", "0").c_str());
    PixelClean.drOff = Int(h, "pixclean", "dr_off", 0);
    PixelClean.txOff = Int(h, "pixclean", "tx_off", 0);
    PixelClean.oxOff = Int(h, "pixclean", "ox_off", 0);
    const long maxPix = std::strtol(Text(h, "dr-tech", "maxpix", "65535").c_str(), nullptr, 10);
    // Values outside the range end at a bound: 100000 becomes 65535 and 10 becomes 32. A text
    // without digits converts to 0 and so becomes 32 as well.
    PixelClean.maxPix = std::max(32L, std::min(maxPix, 65535L));
}

void ReadFolders(int h) {
    const bool crScanner = OperatingMode == kModeXray && OperatingSubMode == kSubModeCrStations;
    const std::string roentDefault = OperatingMode == kModeXray && OperatingSubMode == kSubModeStoeFiles ? "C:\\STOEORG" : RootPath("roentin");
    // With CR stations the block below replaces this result by the scanner's folder, so the
    // default chosen above then has no lasting effect.
    Text(h, "nuropath", "roentpath", Folders.roentPath, roentDefault.c_str());
    if (crScanner) {
        // The scanner server learns from the Windows folder where to put its raw image.
        const std::string image = RootPath("roentin/zevo.raw");
        const std::string folder = platform::FolderPart(image);
        const std::string scanIni = platform::JoinPath(platform::WindowsFolder(), "vexomant.ini");
        kv::file_detail::MakeWritable(scanIni);
        // Written at each start in this mode, whether or not the path changed, and after the file
        // was made writable.
        kv::IniWriteString("SCAN INIT", "Image Path", image.c_str(), scanIni.c_str());
        char configured[kPathTextSize];
        char derived[kPathTextSize];
        Copy(configured, Folders.roentPath);
        Copy(derived, folder);
        // The local file is written only when the configured folder differs from the derived one.
        // The setting in memory takes the derived folder in either case, so both agree afterwards.
        if (kv::ComparePaths(configured, derived) != 0) Write(h, "nuropath", "roentpath", folder.c_str());
        Copy(Folders.roentPath, folder);
    }
    Text(h, "nuropath", "extpicpath", Folders.extPicPath, RootPath("import").c_str());
    const bool fileMode = OperatingMode == kModeFileSeries || OperatingMode == kModeFileAssignment ||
                          (OperatingMode == kModeXray && (ReaderVROEND || ReaderVROENN));
    // In the file modes the start argument replaces the import folder for this run and is not
    // written to the settings file. An argument of a single character is ignored.
    if (fileMode && std::strlen(StartArgument) >= 2) Copy(Folders.extPicPath, StartArgument);
    Text(h, "nuropath", "picinpath", Folders.picInPath, RootPath("picin").c_str());
    Text(h, "nuropath", "vidpath", Folders.vidPath, RootPath("xtmp").c_str());
    Text(h, "nuropath", "docpath", Folders.docPath, "");
    Text(h, "nuropath", "picexpath", Folders.picExPath, RootPath("export").c_str());
    Text(h, "nuropath", "picsrcpath", Folders.picSrcPath, "");
    Text(h, "nuropath", "altendab", Folders.altEndAb, "");
    Text(h, "nuropath", "bonopath", Folders.bonoPath, "");
    Text(h, "nuropath", "bonopict", Folders.bonoPict, "");
    Text(h, "nuropath", "medicadpar", Folders.medicadPar, "");
    Text(h, "nuropath", "medicadpath", Folders.medicadPath, "");
    Text(h, "nuropath", "medicadpic", Folders.medicadPic, "");
    Text(h, "nuropath", "osteopath", Folders.osteoPath, "");
    Text(h, "nuropath", "osteopic", Folders.osteoPic, "");
    Text(h, "nuropath", "stickpath", Folders.stickPath, "e:");
}

void ReadDoseAreaUnit(int h) {
    Text(h, "dap", "unit", DoseAreaUnitDefault, kDoseAreaUnit);
    // Catches an empty result as well, so a unit text is present afterwards. DoseAreaUnitText is
    // copied last and therefore starts with the corrected default.
    if (!DoseAreaUnitDefault[0]) Copy(DoseAreaUnitDefault, kDoseAreaUnit);
    Copy(DoseAreaUnitText, DoseAreaUnitDefault);
}

// ---- server take-over ----------------------------------------------------------------------

struct Take {
    // The handles are borrowed: the take-over helpers read and write through them, and none of
    // them closes one.
    int local;   // "kolvanto.ini"
    int server;  // the server settings file
    bool flag;   // take settings over
    bool full;   // with the refresh flag as well
};

// Shows and logs the first line of a failure file that lies on the server. It needs a reachable
// server settings file and is skipped in viewer mode and under ControlledOperation, so no message
// box appears there.
void RaidWarning() {
    if (ViewerMode || ControlledOperation) return;
    if (!platform::FileExists(ServerLocation.settingsFile)) return;
    const std::string raid = ServerName("path/raidfail.txt");
    if (!platform::FileExists(raid)) return;
    std::FILE* file = platform::OpenFile(raid, "rb");
    if (!file) {
        kv::LogCodedMessage("11023", "Existing Raid error file cannot be opened!\n\nInform the support!", "ERROR",
                            platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    char line[1024] = {};
    if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
    std::fclose(file);
    // Cuts at the first CR or LF. An empty file leaves an empty line, and the warning still
    // appears with its fixed second part.
    line[std::strcspn(line, "\r\n")] = '\0';
    const std::string text = kv::FormatText("%s\n\n%s", line, kv::Translate("Inform the service personnel!"));
    kv::WriteProtocol(text.c_str());
    platform::MessageBox(text, kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
}

// Copies a server value into "kolvanto.ini" when the local one is empty; the value in force.
std::string TakeWhenLocalEmpty(const Take& t, bool when, const char* section, const char* key) {
    std::string local = Text(t.local, section, key);
    // With "when" false this is a plain read of the local value. An empty server value is not
    // written, so a missing server setting creates no empty local entry.
    if (when && local.empty()) {
        const std::string server = Text(t.server, section, key);
        if (!server.empty()) {
            Write(t.local, section, key, server.c_str());
            local = server;
        }
    }
    return local;
}

// Sets the folders that depend on the shared "tmppath", and the order of the copies decides which
// one wins: first the shared path, then the local "altupath", and last the folder of a single
// place.
void TakeDiagnosisFolders(const Take& t) {
    const std::string tmpPath = TakeWhenLocalEmpty(t, t.flag, "nuropath", "tmppath");
    Copy(Folders.unchangedDiagnosisFolder, tmpPath);
    Copy(Folders.diagnosisFolder, tmpPath);
    Text(t.local, "nuropath", "altupath", Folders.altuPath, "");
    if (Folders.altuPath[0]) Copy(Folders.diagnosisFolder, Folders.altuPath);
    // Taken before the next line, so without a start argument the raw input still comes from the
    // shared or alternative folder even when a single place moves the diagnosis folder to the
    // local "temp".
    Copy(Folders.rawInputFolder, StartArgument[0] ? std::string_view(StartArgument) : Folders.diagnosisFolder);
    if (Modes.singlePlace) Copy(Folders.diagnosisFolder, RootPath("temp"));
    Copy(Folders.remoteCd, TakeWhenLocalEmpty(t, t.flag, "nuropath", "remote-cd"));
    Copy(Folders.remotePrintPath, TakeWhenLocalEmpty(t, t.flag, "remoteprint", "PrPath"));
}

// Uses two rules for one printer section: the connection keys are filled only where the local
// entry is empty, while the film formats are replaced by the server's in full.
void TakePrinters(const Take& t) {
    static const char* const kSections[] = {"DCMIMG", "DCMIMG2", "DCMIMG3", "DCMIMG4"};
    static const char* const kKeys[] = {"IMAGER", "TCPIP", "PORT", "SAE", "CAE", "DDX", "DDY", "DPX", "DPY", "WBD"};
    static const struct {
        const char* format;
        const char* suffix;
    } kFormats[] = {{"8INX10IN", "8X10"},   {"10INX12IN", "10X12"}, {"10INX14IN", "10X14"},
                    {"11INX14IN", "11X14"}, {"14INX14IN", "14X14"}, {"14INX17IN", "14X17"},
                    {"24CMX24CM", "24X24"}, {"24CMX30CM", "24X30"}};
    static const char* const kSizeKeys[] = {"DDX", "DDY", "DPX", "DPY"};
    for (const char* section : kSections) {
        for (const char* key : kKeys) TakeWhenLocalEmpty(t, true, section, key);
        for (const auto& f : kFormats) {
            // The offer has to be exactly 1. The local entry then becomes a plain "1" or "0", so
            // an absent server key switches the format off here.
            const bool offered = Int(t.server, section, f.format, 0) == 1;
            Write(t.local, section, f.format, offered ? "1" : "0");
            for (const char* size : kSizeKeys) {
                const std::string key = std::string(size) + f.suffix;
                // The four size keys follow their format: "DDX" with "8X10" gives "DDX8X10". They
                // are copied for an offered format and deleted for the others, so no old sizes
                // remain.
                if (offered) Write(t.local, section, key.c_str(), Text(t.server, section, key.c_str()).c_str());
                else Delete(t.local, section, key.c_str());
            }
        }
    }
}

// The praxname / rntapath rule: the server's value only fills an empty local one.
std::string TakeFilledOnly(const Take& t, const char* key) {
    std::string local = Text(t.local, "nuropath", key);
    // Without a full take-over the server is not read here. When both files hold a value the local
    // one stays, so a local practice name survives a refresh.
    if (t.full) {
        const std::string server = Text(t.server, "nuropath", key);
        if (local.empty() && !server.empty()) {
            Write(t.local, "nuropath", key, server.c_str());
            local = server;
        }
    }
    return local;
}

// The position in this list is the field number used by ReadPracticeRow and by the text array in
// TakePracticesFromServer; a change of the order has to be made in all three places.
const char* const kPracticeKeys[] = {"prxkurz%d", "prxscrib%d", "prxarchiv%d", "prxftp%d",
                                     "prxpath%d", "prxuser%d",  "prxpwd%d",    "prxip%d"};

// Field 0 of row 3 gives "prxkurz3". The pattern must contain exactly one %d, because one number
// is passed.
std::string PracticeKey(int field, int n) { return kv::FormatText(kPracticeKeys[field], n); }

void ReadPracticeRow(int handle, int n, PracticeEntry* row) {
    Text(handle, "MULTIPRX", PracticeKey(0, n).c_str(), row->id, "");
    Text(handle, "MULTIPRX", PracticeKey(1, n).c_str(), row->displayName, "");
    row->archive = Int(handle, "MULTIPRX", PracticeKey(2, n).c_str(), 0);
    row->ftp = Int(handle, "MULTIPRX", PracticeKey(3, n).c_str(), 0);
    Text(handle, "MULTIPRX", PracticeKey(4, n).c_str(), row->targetFolder, "");
    Text(handle, "MULTIPRX", PracticeKey(5, n).c_str(), row->ftpUser, "");
    Text(handle, "MULTIPRX", PracticeKey(6, n).c_str(), row->ftpPassword, "");
    Text(handle, "MULTIPRX", PracticeKey(7, n).c_str(), row->ftpHost, "");
}

// Makes the local send targets and scribor buttons mirror the server. TakeOverServerSettings calls
// it for a full take-over alone, since it also deletes local entries that the server does not
// have.
void TakeSendTargets(const Take& t) {
    static const char* const kSendKeys[] = {"Name%d", "Pfad%d",    "FTP%d",   "User%d", "Pass%d",
                                            "IPName%d", "PORT%d", "AESCU%d", "AESCP%d"};
    for (int n = 0; n < 8; ++n) {
        // The name decides about the whole slot: without one on the server the nine local keys of
        // that number are deleted, even if the server still holds a path or a port there.
        const bool named = !Text(t.server, "SendTo", kv::FormatText("Name%d", n).c_str()).empty();
        for (const char* pattern : kSendKeys) {
            const std::string key = kv::FormatText(pattern, n);
            if (named) Write(t.local, "SendTo", key.c_str(), Text(t.server, "SendTo", key.c_str()).c_str());
            else Delete(t.local, "SendTo", key.c_str());
        }
    }
    for (int n = 0; n < 8; ++n) {
        for (const char* pattern : {"MSCRBTN%d", "MSCRTXT%d"}) {
            const std::string key = kv::FormatText(pattern, n);
            // Here each key stands for itself, so a button may keep its text while its other key
            // is deleted.
            const std::string value = Text(t.server, "MULTISCRIBOR", key.c_str());
            if (!value.empty()) Write(t.local, "MULTISCRIBOR", key.c_str(), value.c_str());
            else Delete(t.local, "MULTISCRIBOR", key.c_str());
        }
    }
}

// Fills PracticeTable from the server and writes the same rows to the local file, so that later
// starts without a take-over read the same table through ReadPracticesLocally.
void TakePracticesFromServer(const Take& t) {
    for (int n = 0; n < kPracticeCount; ++n) {
        PracticeEntry& row = PracticeTable[n];
        ReadPracticeRow(t.server, n, &row);
        // A row without an id counts as free. Clearing it removes other fields the server may
        // still hold, and deleting the eight local keys keeps an old practice from returning at
        // the next local read.
        if (!row.id[0]) {
            row = PracticeEntry{};
            for (int field = 0; field < 8; ++field) Delete(t.local, "MULTIPRX", PracticeKey(field, n).c_str());
            continue;
        }
        // The flags are written as the server meant them, whatever else the key held.
        const std::string texts[8] = {row.id,           row.displayName,  row.archive == 1 ? "1" : "0",
                                      row.ftp == 1 ? "1" : "0", row.targetFolder, row.ftpUser,
                                      row.ftpPassword,  row.ftpHost};
        for (int field = 0; field < 8; ++field)
            Write(t.local, "MULTIPRX", PracticeKey(field, n).c_str(), texts[field].c_str());
    }
    // The server's practice id replaces the local one even when it is empty, unlike the practice
    // name, which TakeFilledOnly merely fills in.
    const std::string id = Text(t.server, "nuropath", "praxiskennung");
    Write(t.local, "nuropath", "praxiskennung", id.c_str());
    Copy(Site.practiceId, id);
    // Only 1 switches this on; other numbers are stored as "0", so the local file and the variable
    // agree.
    VeterinaryVersion = Int(t.server, "Mode", "veterinaer", 0) == 1 ? 1 : 0;
    Write(t.local, "Mode", "veterinaer", VeterinaryVersion ? "1" : "0");
    if (Int(t.server, "Mode", "gdt", 0) == 1) {
        Write(t.local, "Mode", "gdt", "1");
        const std::string ini = RootPath("ini");
        // Overwrites the two folders that TakeOverServerSettings read shortly before. This call
        // therefore has to come after that read, or the old local values would win in memory.
        Copy(Folders.unixPath, ini);
        Copy(Folders.aufnPath, ini);
        Write(t.local, "nuropath", "unixpath", Folders.unixPath);
        Write(t.local, "nuropath", "aufnpath", Folders.aufnPath);
    } else {
        // Only the switch is cleared; the two folder entries keep what they held.
        Write(t.local, "Mode", "gdt", "0");
    }
}

// The counterpart for starts without a full take-over: the local file is the source, and rows
// without an id are emptied in the table and tidied in the file.
void ReadPracticesLocally(int h) {
    for (int n = 0; n < kPracticeCount; ++n) {
        PracticeEntry& row = PracticeTable[n];
        ReadPracticeRow(h, n, &row);
        if (row.id[0]) continue;
        row = PracticeEntry{};
        // Starts at field 1 because the id, field 0, is already empty here; the other seven keys
        // are removed.
        for (int field = 1; field < 8; ++field) Delete(h, "MULTIPRX", PracticeKey(field, n).c_str());
    }
    Text(h, "nuropath", "praxiskennung", Site.practiceId, "");
    VeterinaryVersion = Int(h, "Mode", "veterinaer", 0) == 1 ? 1 : 0;
}

// Copies the server's workstation list to the local file and enters this computer if it is not in
// it. The table is used as the read buffer first and is filled again from the local file at the
// end.
void RegisterWorkstation(const SettingsRun& run, int h) {
    const int list = run.serverList;
    // Without an open server list the local copy from an earlier run supplies the table, and
    // nothing is written.
    if (list < 0) {
        for (int n = 0; n < kWorkstationCount; ++n)
            Text(h, "nuropath", kv::FormatText("zqvanpc%d", n).c_str(), WorkstationTable[n], "");
        return;
    }
    bool registered = false;
    int firstFree = -1;
    for (int n = 0; n < kWorkstationCount; ++n) {
        const std::string key = kv::FormatText("zqvanpc%d", n);
        char* entry = WorkstationTable[n];
        kv::IniGetString(list, "nuropath", key.c_str(), entry, kPathTextSize, "", 0);
        // An empty root name must not match the free entries.
        if (entry[0] && !run.shortRootName.empty() && EqualNoCase(entry, run.shortRootName)) {
            // An entry under the short root name is upgraded to the long one on the server too.
            // This counts as registered, so the computer does not get a second slot.
            kv::CopyStringN(entry, run.longRootName.c_str(), kPathTextSize - 1);
            Write(list, "nuropath", key.c_str(), entry);
            registered = true;
        } else if (entry[0] && !run.longRootName.empty() && EqualNoCase(entry, run.longRootName)) {
            registered = true;
        }
        // Remembers just the first gap: with slots 0 and 1 in use and 2 and 5 free, 2 is kept.
        if (!entry[0] && firstFree < 0) firstFree = n;
        // The local file follows slot by slot, deletions included, so a computer that left the
        // server list disappears here as well.
        if (entry[0]) Write(h, "nuropath", key.c_str(), entry);
        else Delete(h, "nuropath", key.c_str());
    }
    for (int n = 0; n < kWorkstationCount; ++n)
        Text(h, "nuropath", kv::FormatText("zqvanpc%d", n).c_str(), WorkstationTable[n], "");
    // A new computer goes into the first gap of the server list. The table and the local file were
    // filled before this write and do not contain the entry yet. With a full list or an empty root
    // name nothing is written.
    if (!registered && firstFree >= 0 && !run.longRootName.empty())
        Write(list, "nuropath", kv::FormatText("zqvanpc%d", firstFree).c_str(), run.longRootName.c_str());
}

// Settles the values that may come from the server. It also runs without a server: the helpers
// then read the local file only, so the folders, practices and workstations are set in either
// case.
void TakeOverServerSettings(SettingsRun* run) {
    const int h = run->kolvanto;
    // One of these conditions is enough to forbid the take-over, and the flag in the run itself is
    // cleared so that the caller sees the decision. Modes.dicomOnly must have been read before.
    if (ViewerMode || ControlledOperation || Modes.dicomOnly || WorklistOperation ||
        !platform::FileExists(ServerLocation.settingsFile) || MultipleStart)
        run->serverFlag = false;
    if (run->serverSettings < 0) run->serverFlag = false;
    // A full take-over needs both the permission and a changed server file. With the permission
    // alone, empty folder entries are filled but printers, send targets and practices stay local.
    const Take t{h, run->serverSettings, run->serverFlag, run->serverFlag && run->refresh};

    RaidWarning();
    TakeDiagnosisFolders(t);
    if (t.full) TakePrinters(t);
    Copy(Site.practiceName, TakeFilledOnly(t, "praxname"));
    Copy(Folders.rntaPath, TakeFilledOnly(t, "rntapath"));

    Text(h, "nuropath", "unixpath", Folders.unixPath, "");
    Text(h, "nuropath", "aufnpath", Folders.aufnPath, "");
    // A lone unixpath serves for both folders, and the derived value is stored, so the next start
    // finds two entries.
    if (!Folders.aufnPath[0] && Folders.unixPath[0]) {
        Copy(Folders.aufnPath, Folders.unixPath);
        Write(h, "nuropath", "aufnpath", Folders.aufnPath);
    }
    // Worklist operation uses one local folder for both entries and overrides what was read. It
    // also rules out a take-over above, so the practice step below cannot replace these folders
    // again.
    if (WorklistOperation) {
        const std::string wlout = RootPath("wlout");
        Copy(Folders.aufnPath, wlout);
        Copy(Folders.rntaPath, wlout);
        Write(h, "nuropath", "aufnpath", Folders.aufnPath);
        Write(h, "nuropath", "rntapath", Folders.rntaPath);
    }

    if (t.full) {
        TakeSendTargets(t);
        TakePracticesFromServer(t);
    } else {
        ReadPracticesLocally(h);
    }
    Text(h, "nuropath", "institutionname", Site.institutionName, "");
    Text(h, "nuropath", "institutionaddress", Site.institutionAddress, "");

    RegisterWorkstation(*run, h);
    // The list is no longer needed after the registration. Setting the handle to -1 keeps
    // CloseStartupSettingsFiles from closing it a second time.
    if (run->serverList >= 0) {
        kv::IniClose(run->serverList);
        run->serverList = -1;
    }

    // Fills an empty local root from the server, or with the built-in default when the server has
    // none. ReadRemoteNodes reads the key later and so gets the stored value.
    if (t.full && Text(h, "nuroremote", "dicom_root").empty()) {
        const std::string root = Text(t.server, "nuroremote", "dicom_root", kDefaultDicomRoot);
        if (!root.empty()) Write(h, "nuroremote", "dicom_root", root.c_str());
    }
}

// ---- the remaining groups ------------------------------------------------------------------

void ReadStorageLimits(int h) {
    StorageLimits.maxTestPic = Int(h, "nuropath", "maxtestpic", 0);
    StorageLimits.maxUnproc = std::max(10, Int(h, "nuropath", "maxunproc", 500));
    const std::int64_t freeBytes = kv::GetDiskFreeBytes(RootFolder().c_str());
    // Three quarters of the free space in whole megabytes: 1000 MB free give 750. A negative
    // answer about the disk counts as 0, and the default is capped at INT_MAX because the settings
    // reader takes an int.
    const std::int64_t threeQuarters = std::max<std::int64_t>(freeBytes, 0) / (1024 * 1024) * 3 / 4;
    const int defaultBuffer = static_cast<int>(std::min<std::int64_t>(threeQuarters, INT_MAX));
    std::int64_t maxIBuf = Int(h, "nuropath", "maxibuf", defaultBuffer);
    if (maxIBuf < 200) maxIBuf = 200;
    // Checked after the lower limit, so the disk has the last word: with 100 MB free the limit is
    // 75, although 200 is the usual minimum.
    if (maxIBuf > threeQuarters) maxIBuf = threeQuarters;
    StorageLimits.maxIBuf = maxIBuf;
    StorageLimits.minPOut = Int(h, "nuropath", "minpout", 50);
    StorageLimits.minUEnd = Int(h, "nuropath", "minuend", 50);
    StorageLimits.minUBef = Int(h, "nuropath", "minubef", 50);
    StorageLimits.cdMegabytes = Int(h, "VIEWCD", "cdp_mb", 650);
}

void ReadCrStations(int h) {
    // Reset first, so a cleared singleStation does not survive from an earlier read. Folder 0 is
    // the program's own root, and any further configured folder ends single-station operation.
    CrStationTable = CrStationTableData{};
    Copy(CrStationTable.folders[0], RootFolder());
    Text(h, "zevo", "scanner2", CrStationTable.folders[1], "");
    Text(h, "zevo", "scanner3", CrStationTable.folders[2], "");
    Text(h, "zevo", "scanner4", CrStationTable.folders[3], "");
    for (int i = 1; i < kCrStationCount; ++i)
        if (CrStationTable.folders[i][0]) CrStationTable.singleStation = 0;
}

void ReadWorklistService(int h) {
    WorklistSettingsData& w = WorklistSettings;
    Text(h, "nurowork", "dicomw_acp", w.ownTitle, "");
    w.ownPort = static_cast<std::uint16_t>(Int(h, "nurowork", "dicomw_portp", 104));
    w.noNewVr = Int(h, "nurowork", "dicomw_nonewvr", 0);
    w.noReject = Int(h, "nurowork", "dicomw_noreject", 0);
    Text(h, "nurowork", "dicomw_aeu", w.queryTitle, "");
    Text(h, "nurowork", "dicomw_acu", w.calledTitle, "");
    Text(h, "nurowork", "dicomw_ipu", w.queryHost, "");
    w.queryPort = static_cast<std::uint16_t>(Int(h, "nurowork", "dicomw_portu", 104));
    w.timeDifference = Clamp(Int(h, "nurowork", "dicomw_tdifu", 0), 0, 48);
}

void ReadRemoteNodes(int h) {
    RemoteNodeSettings& r = RemoteNodes;
    Text(h, "nuroremote", "dicoms_aep", r.storeTitle, "");
    r.storePort = static_cast<std::uint16_t>(Int(h, "nuroremote", "dicoms_portp", 0));
    r.storeExternal = Int(h, "nuroremote", "dicoms_ext", 0);
    Text(h, "nuroremote", "dicoms_aeu", r.storeQueryTitle, "");
    Text(h, "nuroremote", "dicoms_acu", r.storeCalledTitle, "");
    Text(h, "nuroremote", "dicoms_ipu", r.storeHost, "");
    r.storePeerPort = static_cast<std::uint16_t>(Int(h, "nuroremote", "dicoms_portu", 0));
    Text(h, "nuroremote", "dicomr_aeu", r.readerTitle, "");
    Text(h, "nuroremote", "dicomr_acu", r.readerCalledTitle, "");
    Text(h, "nuroremote", "dicomr_ipu", r.readerHost, "");
    r.readerPort = static_cast<std::uint16_t>(Int(h, "nuroremote", "dicomr_portu", 0));
    Text(h, "nuroremote", "ris_pfad", r.risPath, "");
    Text(h, "nuroremote", "ris_name", r.risName, "");
    r.multiOrder = Int(h, "nuroremote", "multi_auf", 0);
    r.noAutoOrder = Int(h, "nuroremote", "noautoauf", 0);
    // These sub-modes do not use several orders at once, so the setting is overridden. The rule
    // has to stand before the noAutoOrder line, which depends on the corrected value.
    if (OperatingMode == kModeXray && (OperatingSubMode == kSubModeCrDatabase || OperatingSubMode == kSubModeOutsideStore)) r.multiOrder = 0;
    if (OperatingMode == kModeXray && OperatingSubMode == kSubModeOutsideStore) r.storeExternal = 1;
    // The switch has a meaning only together with multiOrder; a file with multi_auf=0 and
    // noautoauf=1 therefore ends with both at 0.
    if (!r.multiOrder) r.noAutoOrder = 0;
    Text(h, "nuroremote", "dicomprt_ae", r.printTitle, "ARCHIV");
    r.printPort = static_cast<std::uint16_t>(Int(h, "nuroremote", "dicomprt_port", 1024));
    Text(h, "nuroremote", "dicom_root", r.dicomRoot, kDefaultDicomRoot);
    r.ctPrintStack = Int(h, "nuroremote", "ct_pr_st", 1);
    r.priority = Int(h, "nuroremote", "priority", 0);
    // Exactly 1 selects 64; any other priority gives 32, the value the variable also has before
    // reading and after a reset.
    OutsidePriorityClass = r.priority == 1 ? 64 : 32;
}

// text(key, destination, size, default) and number(key, default) fetch one [video] key.
template <class ReadText, class ReadNumber>
void ReadVideoDeviceKeys(ReadText text, ReadNumber number) {
    // One list of keys, defaults and ranges serves the open handle and the named file, so both
    // ways of reading give the same result for the same entries.
    DeviceSettings& d = Devices;
    text("Geraet", d.videoDevice, static_cast<int>(sizeof d.videoDevice), "SONO");
    text("Fuss1", d.footSwitch1, static_cast<int>(sizeof d.footSwitch1), "keine");
    text("Fuss2", d.footSwitch2, static_cast<int>(sizeof d.footSwitch2), "keine");
    d.videoBeep = number("Beep", 0);
    d.videoGray = number("Gray", 0);
    d.videoText = number("Text", 0);
    // The two zooms have different upper limits: 1500 becomes 1023 for the first and 1200 for the
    // second. The defaults lie inside the ranges.
    d.videoZoom1 = Clamp(number("Zoom1", 750), 0, 1023);
    d.videoZoom2 = Clamp(number("Zoom2", 900), 0, 1200);
    d.videoWhite0 = Clamp(number("White0", 1), 0, 2);
    d.videoWhite1 = Clamp(number("White1", 2), 0, 2);
}

void ReadDevices(int h) {
    DeviceSettings& d = Devices;
    Text(h, "tomo", "Geraet", d.tomoDevice, "CT");
    ReadVideoDeviceSettings(h);
    d.scannerText = Int(h, "scanner", "Text", 0);
    d.scannerSize = Int(h, "scanner", "Size", 0);
    d.tomoText = Int(h, "tomo", "Text", 0);
    d.tomoSize = Int(h, "tomo", "Size", 0);
    d.videoSize = Int(h, "video", "Size", 0);
    d.videoSkal = Int(h, "video", "Skal", 1);
    d.scannerSkal = Int(h, "scanner", "Skal", 1);
    d.tomoSkal = Int(h, "tomo", "Skal", 1);
    // With scannerSkal at 1 the entry "Orig" is not even read and counts as 0, so scannerSkal must
    // be set on an earlier line.
    d.scannerOrig = d.scannerSkal == 1 ? 0 : Int(h, "scanner", "Orig", 0);
    d.scannerMultiScan = Int(h, "scanner", "MultiScan", 0);
    d.scanner100 = Int(h, "scanner", "100", 1);
    d.video100 = Int(h, "video", "100", 7);
    d.tomo100 = Int(h, "tomo", "100", 7);
}

void ReadViewCd(int h) {
    Text(h, "VIEWCD", "device", ViewCd.device, "");
    Text(h, "VIEWCD", "laufwerk", ViewCd.drive, "");
    Text(h, "VIEWCD", "neropath", ViewCd.neroPath, "");
    ViewCd.speed = Int(h, "VIEWCD", "speed", 0);
    ViewCd.useNero = Int(h, "VIEWCD", "usenero", 0);
}

// Brings the reader switches in line with the reader named at start. Later blocks override earlier
// ones, and the shutter rules at the end need the values that ReadToolWindows has read just before
// the call.
void ApplyCrReaderRules(int h) {
    CrReaderSettings& z = CrReader;
    if (z.kodak) z.newReader = 1;
    if (OperatingMode == kModeXrayService) z.newReader = 1;
    if (ReaderTROENT || ReaderCROENT) {
        z.expoIndex = 0;
        z.newReader = 1;
        z.kodak = 1;
    }
    // Stands after the previous group, so if readers of both groups were set, this block would
    // decide.
    if (ReaderTRXRNT || ReaderXROENT || ReaderDRTRNT || ReaderAGFRNT) {
        z.expoIndex = 0;
        z.newReader = 1;
        z.kodak = 0;
    }
    if (ControlledOperation) z.newReader = 1;
    // A value of 0 means undefined and matters for CR stations only. The choice between 1 and 2
    // uses the reader flags as corrected above, so this step cannot move up.
    if (z.linear == 0 && OperatingMode == kModeXray && OperatingSubMode == kSubModeCrStations) {
        z.linear = ReaderDROENT || z.kodak || ReaderTROENT || ReaderCROENT ? 1 : 2;
        // The chosen value is stored, so the next start reads a number other than 0 and does not
        // show the message again.
        Write(h, "zevo", "linear", std::to_string(z.linear).c_str());
        kv::LogCodedMessage("12245",
                            "Type of lineariyation undefined!\n\nFurther usage impossible.\n\nPlease contact the "
                            "support team",
                            "C A U T I O N ! P R O B L E M  W I T H  T H E  U P D A T E",
                            platform::MB_OK | platform::MB_ICONERROR);
    }
    // Copied after the start-mode rules for the polygon shutter have run, so the tools follow the
    // corrected switch. With CR stations an active polygon shutter then excludes the rectangle.
    ToolWindows.polygonShutterTools = ToolWindows.polygonShutter;
    if (ToolWindows.polygonShutter && OperatingMode == kModeXray && OperatingSubMode == kSubModeCrStations) ToolWindows.rectangleShutter = 0;
}

void ReadToolWindows(int h) {
    ToolWindowSettings& w = ToolWindows;
    w.parameterWindowOpen = Int(h, "bildpar", "open", 0);
    w.rectangleShutter = Int(h, "rshutter", "active", 0);
    w.polygonShutter = Int(h, "oshutter", "active", 0);
    if (ControlledOperation) w.polygonShutter = 1;
    // Comes after the forced 1 of ControlledOperation and wins over it: with the journal on
    // acquisition, modes below kModeXray have no polygon shutter.
    if (JournalOnAcquisition && OperatingMode < kModeXray) w.polygonShutter = 0;
    CrReader.aclpoc = Int(h, "zevo", "aclpoc", 0);
    CrReader.newReader = Int(h, "zevo", "new", 0);
    CrReader.kodak = Int(h, "zevo", "kodak", 0);
    CrReader.shutterType = Int(h, "oshutter", "typ", 0);
    CrReader.expoIndex = Int(h, "zevo", "expoindex", 0);
    CrReader.linear = Int(h, "zevo", "linear", 0);
    ApplyCrReaderRules(h);
    w.magnifier = Int(h, "lupe", "active", 1);
    w.measurementOverlay = Int(h, "messover", "active", 0);
    w.dataOverlay = Int(h, "dataover", "active", 0);
    LockMaximize = Int(h, "lockmaxi", "active", 0);
    // Reads the same key as ReadRemoteNodes but without its sub-mode rule, so this value can be 1
    // while RemoteNodes.multiOrder is 0.
    w.multiOrder = Int(h, "nuroremote", "multi_auf", 0);
    MammographyMode = Int(h, "mammomodus", "active", 0);
    // Both variables start from one entry, and the forced modes below also set them together.
    TomographyLayout = TomographyLayoutView = Int(h, "tomomode", "active", 1);
    FixedArrangement.active = Int(h, "fixarrange", "active", 0);
    FixedArrangement.rows = Int(h, "fixarrange", "rows", 2);
    FixedArrangement.columns = Int(h, "fixarrange", "columns", 2);
    Series.useGradation = Int(h, "Series", "usegradation", 0);

    if (ControlledOperation) {
        FixedArrangement.active = 1;
        FullScreenMode = 1;
        TomographyLayout = TomographyLayoutView = 1;
    }
    // Applied last, so the 2 by 2 grid replaces configured rows and columns. ControlledOperation,
    // in contrast, forces the arrangement on but keeps the configured numbers.
    if (MammographyMode) {
        FixedArrangement.active = 1;
        TomographyLayout = TomographyLayoutView = 1;
        FixedArrangement.rows = 2;
        FixedArrangement.columns = 2;
    }
}

void ReadScreen(int h) {
    ScreenSettings& s = Screen;
    s.befund = Int(h, "Screen", "befund", 0);
    s.eightBit = Int(h, "Screen", "8bit", 0);
    s.syscolor = Int(h, "Screen", "syscolor", 0);
    s.context = Int(h, "Screen", "context", 0);
    s.black = Int(h, "Screen", "black", 1);
    s.solid = Int(h, "Screen", "solid", 0);
    s.messcurs = Int(h, "Screen", "messcurs", 1);
    s.roentvoll = Int(h, "Screen", "roentvoll", 0);
    s.dcmwcweg = Int(h, "Screen", "dcmwcweg", 1);
    s.notoptool = Int(h, "Screen", "notoptool", 0);
    s.oldmode = Int(h, "Screen", "oldmode", 1);
    s.smartzoom = Int(h, "Screen", "smartzoom", 0);
    s.mousesense = Int(h, "Screen", "mousesense", 64);
    s.normscal = Int(h, "Screen", "normscal", 0);
    s.aktslice = Int(h, "Screen", "aktslice", 0);
    s.moni2 = Int(h, "Screen", "moni2", 0);
    s.moni2l = Int(h, "Screen", "moni2l", 0);
    s.moni2fk = Int(h, "Screen", "moni2fk", 0);
    s.moni2fx = Int(h, "Screen", "moni2fx", 0);
    s.moni2fy = Int(h, "Screen", "moni2fy", 0);
    const int fullWidth = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
    // SM_CYFULLSCREEN is the client height of a maximised window, so the caption is added to get
    // the height including the title bar: 1017 + 23 gives 1040.
    const int fullHeight = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN) +
                           platform::GetSystemMetrics(platform::SM_CYCAPTION);
    // Relies on ScreenLayout, which ReadStartupSettings sets before this call. With layout 2 the
    // configured width is ignored and the measured one is used.
    s.moni2fdx = ScreenLayout == 2 ? fullWidth : Int(h, "Screen", "moni2fdx", fullWidth);
    s.moni2fdy = Int(h, "Screen", "moni2fdy", fullHeight);
    // When none of the three switches is on, the configured position and size are dropped in
    // favour of origin 0 and the measured size.
    if (!s.moni2 && !s.moni2l && !s.moni2fk) {
        s.moni2fx = s.moni2fy = 0;
        s.moni2fdx = fullWidth;
        s.moni2fdy = fullHeight;
    }
    // Replaces the working size that RecordScreenMetrics measured, which therefore has to run
    // earlier. The recorded size is left alone and still tells the real screen.
    if (s.moni2fk) {
        ScreenMetrics.width = s.moni2fdx;
        ScreenMetrics.height = s.moni2fdy;
    }
    s.zoomTime = Int(h, "Screen", "zoomtime", 400);
    Magnifier.dx = Int(h, "Lupe", "dx", 200);
    Magnifier.dy = Int(h, "Lupe", "dy", 200);
    Magnifier.zoom = Int(h, "Lupe", "zoom", 2);
}

void ReadFonts(int h) {
    // Sizes outside 16 to 72 end at the nearer bound: 10 becomes 16 and 100 becomes 72.
    Fonts.fileView = Clamp(Int(h, "FileView", "font", 16), 16, 72);
    Fonts.order = Clamp(Int(h, "Auftrag", "font", 16), 16, 72);
    Fonts.briefFinding = Clamp(Int(h, "KBefund", "font", 16), 16, 72);
    const int button = Int(h, "Menue", "button", -1);
    // -1 means "not set" and is passed through; the clamp would turn it into 16. A configured 60
    // becomes 48, the upper limit for buttons.
    Fonts.menuButton = button == -1 ? -1 : Clamp(button, 16, 48);
    const int font = Int(h, "Menue", "schrift", -1);
    Fonts.menuFont = font == -1 ? -1 : Clamp(font, 16, 72);
}

}  // namespace

// ---- data overlay --------------------------------------------------------------------------

namespace {

// The [Overlay] flags in the order the settings dialog writes them (the text heights follow
// "cut"), with the defaults of the start-up and of a reload.
const OverlayFlagKey kOverlayFlagKeys[] = {
    {"name", &OverlaySettings::name, 0, 1},
    {"oname", &OverlaySettings::oname, 0, 0},
    {"pcomment", &OverlaySettings::pcomment, 0, 1},
    {"dob", &OverlaySettings::dob, 0, 1},
    {"patid", &OverlaySettings::patid, 0, 1},
    {"opatid", &OverlaySettings::opatid, 0, 1},
    {"sex_age", &OverlaySettings::sexAge, 0, 1},
    {"titel_farbe", &OverlaySettings::titelFarbe, 0, 0},
    {"zuchtbuch", &OverlaySettings::zuchtbuch, 0, 0},
    {"zuchttier", &OverlaySettings::zuchttier, 0, 0},
    {"kisid", &OverlaySettings::kisid, 0, 0},
    {"tiernr", &OverlaySettings::tiernr, 0, 0},
    {"lebensnr", &OverlaySettings::lebensnr, 0, 0},
    {"transponder", &OverlaySettings::transponder, 0, 0},
    {"ring", &OverlaySettings::ring, 0, 0},
    {"kastriert", &OverlaySettings::kastriert, 0, 0},
    {"stall", &OverlaySettings::stall, 0, 0},
    {"tatoo", &OverlaySettings::tatoo, 0, 0},
    {"bodypart", &OverlaySettings::bodypart, 0, 1},
    {"studydesc", &OverlaySettings::studydesc, 0, 1},
    {"protoname", &OverlaySettings::protoname, 0, 1},
    {"slice", &OverlaySettings::slice, 0, 1},
    {"no_tilt", &OverlaySettings::noTilt, 0, 1},
    {"refphys", &OverlaySettings::refphys, 0, 0},
    {"operator", &OverlaySettings::operatorName, 0, 0},
    {"institut", &OverlaySettings::institut, 0, 1},
    {"instadress", &OverlaySettings::instadress, 0, 1},
    {"zoom", &OverlaySettings::zoom, 0, 1},
    {"station", &OverlaySettings::station, 0, 1},
    {"commend", &OverlaySettings::commend, 0, 1},
    {"recodiam", &OverlaySettings::recodiam, 0, 1},
    {"kernel", &OverlaySettings::kernel, 0, 1},
    {"atime", &OverlaySettings::atime, 0, 1},
    {"halter", &OverlaySettings::halter, 0, 0},
    {"hstrasse", &OverlaySettings::hstrasse, 0, 0},
    {"hort", &OverlaySettings::hort, 0, 0},
    {"htelefon", &OverlaySettings::htelefon, 0, 0},
    {"kv_ma", &OverlaySettings::kvMa, 0, 1},
    {"time_slice", &OverlaySettings::timeSlice, 0, 1},
    {"mas", &OverlaySettings::mas, 0, 1},
    {"contrast", &OverlaySettings::contrast, 0, 1},
    {"wincw", &OverlaySettings::wincw, 0, 1},
    {"apatid", &OverlaySettings::apatid, 0, 0},
    {"bkomm", &OverlaySettings::bkomm, 0, 0},
    {"sekomm", &OverlaySettings::sekomm, 0, 0},
    {"stkomm", &OverlaySettings::stkomm, 0, 0},
    {"dap", &OverlaySettings::dap, 0, 1},
    {"lgm", &OverlaySettings::lgm, 0, 1},
    {"sens", &OverlaySettings::sens, 0, 1},
    {"orient", &OverlaySettings::orient, 0, 1},
    {"lineal", &OverlaySettings::lineal, 0, 1},
    {"cut", &OverlaySettings::cut, 0, 1},
    {"autotext", &OverlaySettings::autotext, 0, 1},
    {"smallscribor", &OverlaySettings::smallscribor, 0, 0},
    {"datengl", &OverlaySettings::datengl, 1, 1},
    {"organonly", &OverlaySettings::organonly, 1, 1},
};

// The three heights are read as text and go through OverlayTextHeight, so new entries here get the
// same default and the same check.
const OverlayHeightKey kOverlayHeightKeys[] = {
    {"txthightctmr", &OverlaySettings::textHeightCtMr},
    {"txthightvideo", &OverlaySettings::textHeightVideo},
    {"txthightroent", &OverlaySettings::textHeightRoent},
};

}  // namespace

// The span refers to a constant table in static storage, so callers may keep it. The order of its
// entries is part of the contract with the settings dialog.
std::span<const OverlayFlagKey> OverlayFlagKeys() { return kOverlayFlagKeys; }
std::span<const OverlayHeightKey> OverlayHeightKeys() { return kOverlayHeightKeys; }

// Zero, negative numbers and NaN fail the comparison and give 2.5; a positive value passes
// unchanged, without an upper limit.
double OverlayTextHeight(double value) { return value > 0.0 ? value : 2.5; }

void ReadVideoDeviceSettings(int handle) {
    ReadVideoDeviceKeys(
        [handle](const char* key, char* destination, int size, const char* defaultText) {
            kv::IniGetString(handle, "video", key, destination, size, defaultText, 0);
        },
        [handle](const char* key, int defaultValue) { return Int(handle, "video", key, defaultValue); });
}

// For a file that is not open: each key is fetched by name from the file. ReadDevices uses the
// handle form, which saves naming the file for each key.
void ReadVideoDeviceSettings(const std::string& file) {
    ReadVideoDeviceKeys(
        [&file](const char* key, char* destination, int size, const char* defaultText) {
            kv::IniReadString("video", key, defaultText, destination, size, file.c_str());
        },
        [&file](const char* key, int defaultValue) {
            return kv::IniReadInt("video", key, defaultValue, file.c_str());
        });
}

void ReadOverlaySettings(int h, OverlaySettings* o, bool reload) {
    // The two defaults matter only for keys missing in the file: without an entry "name" is 0 at
    // start and 1 on a reload, while "datengl" is 1 in both.
    for (const OverlayFlagKey& k : kOverlayFlagKeys) o->*k.field = Int(h, "Overlay", k.key, reload ? k.reloadDefault : k.startDefault);
    // A reload leaves this switch as it is, so a value changed since the start is kept.
    if (!reload) o->nopaperwarning = Int(h, "Overlay", "nopaperwarning", 0);
    for (const OverlayHeightKey& k : kOverlayHeightKeys) {
        const std::string text = Text(h, "Overlay", k.key, "2.5");
        o->*k.field = OverlayTextHeight(reload ? kv::IniParseDouble(text.c_str()) : kv::ParseDecimal(text.c_str()));
    }
}

// ---- start-up steps ------------------------------------------------------------------------

int TodayNumber() {
    // Builds a number whose digits are year, month and day, so that a later day is a larger
    // number. tm_mon counts from 0: March is 2 and contributes (2 + 1) * 100 = 300.
    const std::tm t = platform::LocalTime(platform::Now());
    return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

// Stores the measured size twice. ReadScreen may later replace width and height by the configured
// window size, while the recorded pair keeps the measurement.
void RecordScreenMetrics() {
    ScreenMetrics.recordedWidth = ScreenMetrics.width = platform::GetDeviceCaps(platform::HORZRES);
    ScreenMetrics.recordedHeight = ScreenMetrics.height = platform::GetDeviceCaps(platform::VERTRES);
    ScreenMetrics.bitsPerPixel = platform::GetDeviceCaps(platform::BITSPIXEL);
}

void ReadAnnotationStyle() {
    const int h = OpenIfPresent("zq_messmodus.ini");
    // Without the file the style keeps the values it has, not the defaults listed below, which
    // apply to keys missing in an existing file.
    if (h < 0) return;
    AnnotationStyleSettings& m = AnnotationStyle;
    m.strokeR = Int(h, "general", "stroke-color-r", 0);
    m.strokeG = Int(h, "general", "stroke-color-g", 0);
    m.strokeB = Int(h, "general", "stroke-color-b", 0);
    m.fillR = Int(h, "general", "fill-color-r", 255);
    m.fillG = Int(h, "general", "fill-color-g", 255);
    m.fillB = Int(h, "general", "fill-color-b", 255);
    m.strokeWidth = kv::ParseDecimal(Text(h, "general", "stroke-width", "0.3").c_str());
    m.contourWidth = kv::ParseDecimal(Text(h, "general", "contour-width", "2.0").c_str());
    kv::IniClose(h);
}

void ReadProgramParameters() {
    const int h = OpenIfPresent("param.ini");
    // Without the file there is no splash screen and a fixed display name. With the file, an empty
    // name is replaced too, so the display name has text in both cases.
    if (h < 0) {
        ProgramParameters.splash = 0;
        ProgramParameters.splashTime = 0;
        Copy(ProgramDisplayName, "QUIlto");
    } else {
        ProgramParameters.splash = Int(h, "PROGRAMM", "SPLASH", 0);
        ProgramParameters.splashTime = Int(h, "PROGRAMM", "ADVTIME", 8000);
        Text(h, "PROGRAMM", "NAME", ProgramDisplayName, "KOLVANTO");
        if (!ProgramDisplayName[0]) Copy(ProgramDisplayName, "Quilto");
        kv::IniClose(h);
    }
    // Stands behind both branches, so ControlledOperation shortens the splash time to 0 even when
    // the file sets one; the splash switch itself is kept.
    if (ControlledOperation) ProgramParameters.splashTime = 0;
}

void ReadServerLocation(SettingsRun* run) {
    const int h = run->kolvanto;
    Text(h, "nuropath", "servpath", ServerLocation.serverPath, kDefaultServer);
    // An empty part would lead to names that begin with a bare separator or lack the folder, so
    // both parts are filled before the names are derived.
    if (!ServerLocation.serverPath[0]) Copy(ServerLocation.serverPath, kDefaultServer);
    Text(h, "nuropath", "nurooff", ServerLocation.subFolder, kDefaultSubFolder);
    if (!ServerLocation.subFolder[0]) Copy(ServerLocation.subFolder, kDefaultSubFolder);
    DeriveServerLocationNames();
}

void DeriveServerLocationNames() {
    ServerLocation.settingsFile = ServerName("path/nuropath.ini");
    ServerLocation.workstationList = ServerName("path/kolvanpc.ini");
    ServerLocation.updateFile = ServerName("upd/kolvan/update.ini");
    DeriveServerFolders();
}

// Finds out whether the server's settings changed and whether a take-over was asked for, then
// opens the workstation list. It leaves open handles in the run, which TakeOverServerSettings uses
// and partly closes.
void RefreshServerFiles(SettingsRun* run) {
    // Returns before touching any handle or flag when the server folder cannot be reached, so the
    // start goes on with local settings.
    if (ControlledOperation || !platform::FolderExists(ServerName("path"))) return;
    if (platform::FileExists(ServerLocation.settingsFile)) {
        char stored[32];
        kv::IniReadString("nuropath", "pathtime", "0", stored, sizeof stored, "update.ini");
        const std::string now = std::to_string(FileWriteTime(ServerLocation.settingsFile));
        // Any difference counts as a change, an older file too. The first start finds "0" stored
        // and therefore refreshes, unless the time is unknown, which is "0" as well.
        if (now != stored) {
            MakeSettingsFileWritable("iniupdate.ini");
            MakeSettingsFileWritable("update.ini");
            kv::IniWriteString("nuropath", "pathtime", now.c_str(), "update.ini");
            run->refresh = true;
        }
        const std::string install = RootPath("install.txt");
        // The marker file asks for one take-over: the server settings are opened only when it
        // exists, and it is deleted so that the next start does not repeat the request.
        if (platform::FileExists(install)) {
            run->serverSettings = kv::IniOpen(ServerLocation.settingsFile.c_str());
            run->serverFlag = run->serverSettings >= 0;
            kv::file_detail::MakeWritable(install);
            platform::DeleteFile(install);
        }
    }
    run->serverList = kv::IniOpen(ServerLocation.workstationList.c_str());
    if (run->serverList < 0) return;
    // The first workstation of a day empties the list and stores the day's number; later ones find
    // the same number and leave it. RegisterWorkstation then enters the computers again as they
    // start.
    if (Int(run->serverList, "nuropath", "uptime", 0) < run->today) {
        Write(run->serverList, "nuropath", "uptime", std::to_string(run->today).c_str());
        for (int n = 0; n < kWorkstationCount; ++n)
            Delete(run->serverList, "nuropath", kv::FormatText("zqvanpc%d", n).c_str());
    }
}

// Runs the group readers in an order they depend on: the mode switches before the take-over, the
// take-over before the groups whose keys it may fill, and the forced values after the reader that
// would overwrite them.
void ReadStartupSettings(SettingsRun* run) {
    const int h = run->kolvanto;
    if (OperatingMode == kModeXray && OperatingSubMode == kSubModeCrDatabase) ReadCrDatabaseLogin(h);

    Modes.initWorklist = Int(h, "nurowork", "initowl", 0);
    // An initial worklist changes the sub-mode itself, so code that asks for OperatingSubMode
    // later sees the worklist and not what the start word chose.
    if ((OperatingMode == kModeVideo || OperatingMode == kModeTomography) && Modes.initWorklist) OperatingSubMode = kSubModeWorklist;
    // A switch given at start has priority; -1 means that none was given, and then the settings
    // file decides, with 1 as its default.
    Modes.hideMainWindow = DatabaseWindowSwitch != -1 ? DatabaseWindowSwitch : Int(h, "Kodak", "Hide", 1);
    // The two start values of document creation (the clipboard and deviation image counters, 1)
    // are the document life cycle's own (opening/); OpenMode keeps what the start word chose
    // (kOpenModeByFileKind unless "RNTROH").

    ReadModeSwitches(h);
    ReadXraySwitches(h);
    ReadPixelCleaning(h);
    ReadFolders(h);
    ReadDoseAreaUnit(h);
    ReadOverlaySettings(h, &Overlay);
    Output.whiteBorder = Int(h, "WindowPrinter", "whiteborder", 0);
    Output.noLut = Int(h, "DICOM", "noLUT", 1);
    Output.organFilterNoAutoload = Int(h, "organflt", "noautoload", 0);

    // The local file may be rewritten here, so the storage, node and device groups are read after
    // it. The folders and modes it corrects have been read above.
    TakeOverServerSettings(run);

    // The viewer works without the server, so the server path becomes the local drive. This
    // follows the take-over, which still looked at the configured server names.
    if (ViewerMode) {
        Copy(ServerLocation.serverPath, "c:");
        ServerLocation.subFolder[0] = '\0';
    }
    // An empty unixpath gets a folder named after the computer below the server's subfolder. The
    // value stays in memory and is not written, so it follows a later change of the server path.
    if (!Folders.unixPath[0]) {
        const std::string archiveQuery = platform::NormalizeSeparators(
            std::string(ServerLocation.serverPath) + "/" + ServerLocation.subFolder + "/" + run->computerName);
        Copy(Folders.unixPath, archiveQuery);
    }
    DeriveServerFolders();

    ReadStorageLimits(h);
    ReadCrStations(h);
    ReadWorklistService(h);
    ReadRemoteNodes(h);
    ReadDevices(h);
    Series.lastFirst = Int(h, "serie", "LastFirst", 0);
    Series.showColl = Int(h, "serie", "showkoll", 0);
    Series.collSize = Int(h, "serie", "kollsize", 0);

    // ControlledOperation works with one screen whatever the file says. Other values than 1 and 2
    // go to the nearer one: 0 becomes 1 and 5 becomes 2.
    ScreenLayout = ControlledOperation ? 1 : Clamp(Int(h, "Screen", "dual", 1), 1, 2);
    Screen.touchscreen = Int(h, "Screen", "touchscreen", 0);
    // The switch needs the helper program below the root folder; if it is not found there, the
    // configured value is dropped.
    if (platform::FindProgram(RootFolder(), "click-n-type\\click-n-type.exe").empty()) Screen.touchscreen = 0;

    ReadViewCd(h);
    ReadToolWindows(h);
    ReadScreen(h);
    ReadFonts(h);

    // Must follow ReadScreen, which would set both values from the file again.
    if (ControlledOperation) {
        Screen.context = 1;
        Screen.oldmode = 0;
    }
    // Forced after ReadToolWindows and its shutter rules, so the viewer has the rectangle shutter
    // and both overlays regardless of the settings.
    if (ViewerMode) {
        ToolWindows.rectangleShutter = 1;
        ToolWindows.measurementOverlay = 1;
        ToolWindows.dataOverlay = 1;
    }
}

// Closes what is still open and marks each handle with -1, so a second call finds nothing to
// close. It has to run after the last reader, because the readers work on these handles.
void CloseStartupSettingsFiles(SettingsRun* run) {
    for (int* handle : {&run->serverList, &run->serverSettings, &run->kolvanto}) {
        if (*handle >= 0) kv::IniClose(*handle);
        *handle = -1;
    }
}

// Brings the settings back to their initial values, so a new read starts without remains of the
// last one. A setting added above as a global variable needs its own line here.
void ResetStartupSettings() {
    AnnotationStyle = {};
    ProgramParameters = {};
    ServerLocation = {};
    CrDatabaseLogin = {};
    for (PracticeEntry& row : PracticeTable) row = PracticeEntry{};
    std::memset(WorkstationTable, 0, sizeof WorkstationTable);
    VeterinaryVersion = 0;
    Modes = {};
    Xray = {};
    PixelClean = {};
    Folders = {};
    Site = {};
    // Plain arrays and numbers have no default constructor to restore them, so their initial
    // values are repeated here and must match the definitions at the top.
    Copy(DoseAreaUnitDefault, kDoseAreaUnit);
    Copy(DoseAreaUnitText, kDoseAreaUnit);
    Overlay = {};
    Output = {};
    StorageLimits = {};
    CrStationTable = {};
    WorklistSettings = {};
    RemoteNodes = {};
    OutsidePriorityClass = 32;
    Devices = {};
    Series = {};
    ScreenLayout = 1;
    Screen = {};
    ScreenMetrics = {};
    ViewCd = {};
    ToolWindows = {};
    LockMaximize = 0;
    MammographyMode = 0;
    TomographyLayout = TomographyLayoutView = 1;
    FixedArrangement = {};
    CrReader = {};
    Magnifier = {};
    Fonts = {};
    Copy(ProgramDisplayName, "KOLVANTO");
}

}  // namespace shell
