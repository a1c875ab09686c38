/*
 * Does the once-a-day work of a program start: clearing up, taking a newer version from the
 * server, unpacking an update archive, converting organ settings and zipping the configuration. It
 * also carries out an update the user asks for. "update.ini" remembers between starts what was
 * last done, and StartupRun carries the new-day mark from RunDailyJobs to RunConfigurationBackup,
 * which therefore has to come later. Outside programs are waited for with a time bound, except the
 * copy tool, which is started and left running while the program ends. The hooks are optional and
 * are tested before each call.
 */
#include "app/daily_jobs.h"

#include "base/coded_message.h"
#include "base/text_utils.h"
#include "base/translatable.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "build_info.h"
#include "orders/worklist_files.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace app {

// Set to 1 by RunDailyJobs when "update.ini" carries the lock version, and not reset here.
// RunSoftwareUpdate reads the version again instead of relying on this flag.
int UpdateLock;

namespace {


const char* T(const char* text) { return kv::Translate(text); }

// Runs the program with the daily jobs' bound, polling its exit code every pollMs; -1 when it
// could not be started, StillActive when it was ended for exceeding the bound.
int RunAndWait(const platform::ProcessOptions& options, unsigned pollMs) {
    const platform::RunResult result =
        platform::RunProcess(options, platform::RunBound{kOutsideProgramBoundMs, pollMs});
    // The result of a program that ran out of time is neither 0 nor -1, so callers treat it as a
    // failed run and not as one that never started. The log line uses argv[0], so the argument
    // list must not be empty.
    if (result.TimedOut())
        kv::WriteProtocol(kv::FormatText("%s did not end in time", options.argv[0].c_str()).c_str());
    return result.Code();
}

// Does nothing when the settings file cannot be resolved. RunDailyJobs calls it before writing,
// since a read-only "update.ini" would not take the new day number.
void MakeSettingsWritable(const char* name) {
    std::string path;
    if (kv::IniResolvePath(name, &path)) kv::file_detail::MakeWritable(path);
}

// The server's update folder, the folders above it and what the update takes from it, each
// checked; updcpy checks again when it copies.
// The folder or file that others may change, empty when the update folder may be trusted.
std::string UpdateSourceRefused(const std::string& folder) {
    // The folder's own verdict comes first and the files are looked at only if it is empty. The
    // first refusal ends the loop, so just one path is reported and logged.
    const kv::TrustedUpdateFolder update(folder);
    std::string refused = update.Refused();
    for (const std::string& name : update.Names()) {
        if (!refused.empty()) break;
        if (update.IsFolder(name)) continue;
        // Opened only to learn whether the open is accepted; the descriptor is closed at once and
        // nothing is read.
        const int fd = update.OpenFile(name);
        if (fd < 0) refused = platform::JoinPath(folder, name);
        else ::close(fd);
    }
    if (!refused.empty())
        kv::WriteProtocol(kv::FormatText("Update refused: \"%s\" may be changed by other users", refused.c_str()).c_str());
    return refused;
}

// Appends the update line to the server's "kolupd.txt".
void LogUpdate(const shell::SettingsRun& settings, int local, int server) {
    const std::tm t = platform::LocalTime(platform::Now());
    const std::string line = kv::FormatText("%u %02d:%02d.%02d- %u > %u - %s\n", static_cast<unsigned>(settings.today), t.tm_hour,
                                    t.tm_min, t.tm_sec, static_cast<unsigned>(local), static_cast<unsigned>(server),
                                    settings.computerName.c_str());
    if (std::FILE* f = platform::OpenFile(shell::ServerLocation.folder + "/path/kolupd.txt", "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// "updcpy.nex" of the update folder replaces the local copy tool.
void RefreshUpdater(const std::string& source) {
    const kv::TrustedUpdateFolder update(source);
    const int newUpdater = update.OpenFile("updcpy.nex");
    if (newUpdater < 0) return;
    // Replaced whole, or the old copy tool stays.
    platform::CopyOpenFile(newUpdater, shell::RootPath(platform::ProgramName("updcpy.exe")));
    platform::Sleep(100);
}

// The copy tool with the update folder, the target, its wait and flag and the restart line.
std::vector<std::string> UpdaterArguments(const std::string& updater, const std::string& source) {
    const std::string program = platform::FindProgram(shell::RootFolder(), "KOLVANTO.EXE");
    std::vector<std::string> argv = {updater, platform::NativePath(source) + "/*.*", platform::NativePath(shell::RootFolder()), "5000", "1",
                                     program.empty() ? platform::NativePath(shell::RootPath("kolvanto")) : platform::NativePath(program)};
    const std::string word = RestartWord(shell::StartWord);
    // Left out altogether when there is no word to hand on, so that the restarted program does not
    // get an empty argument.
    if (!word.empty()) argv.push_back(word);
    return argv;
}

// True means the copy tool was launched, not that it has finished; nothing waits for it here. A
// missing tool and a failed start both give false.
bool StartUpdater(const std::string& source) {
    const std::string updater = platform::FindProgram(shell::RootFolder(), "UpdCpy.EXE");
    if (updater.empty()) return false;
    platform::ProcessOptions options;
    options.argv = UpdaterArguments(updater, source);
    options.workingFolder = shell::RootFolder();
    options.hidden = false;
    platform::Process process;
    return process.Start(options);
}

// True when an update was started (the start-up then ends).
bool RunAutomaticUpdate(StartupRun* run, const DailyJobHooks& hooks) {
    // Needs the new-day mark, so the automatic update is tried at most once a day. Viewer and
    // client workstations never take it, nor does one that cannot see the server's update file.
    if (!run->newDay || shell::ViewerMode || shell::ClientSwitch || !platform::FileExists(shell::ServerLocation.updateFile)) return false;
    const int local = kv::IniReadInt("kolvanto", "version", 0, "update.ini");
    const int server = kv::IniReadInt("kolvanto", "version", 0, shell::ServerLocation.updateFile.c_str());
    // Only a higher server version counts: 120 here against 120 or 119 there does nothing. A
    // missing local version reads as 0, so any positive server version is newer.
    if (local >= server) return false;
    const std::string source = platform::FolderPart(shell::ServerLocation.updateFile);
    if (!UpdateSourceRefused(source).empty()) return false;

    RefreshUpdater(source);
    LogUpdate(run->settings, local, server);
    // The settings files and the progress window are closed before the copy tool starts, because
    // it will replace files of this program.
    if (hooks.closeSettingsFiles) hooks.closeSettingsFiles();
    if (hooks.destroyProgressWindow) hooks.destroyProgressWindow();
    if (!StartUpdater(source)) {
        // Without an updater the workstation keeps its version and works on.
        kv::WriteProtocol("UpdCpy could not be started; the update is left for the next day");
        return false;
    }
    return true;
}

}  // namespace

// The update the user asks for. It returns true only when the copy tool was started, and the
// caller is then expected to end the program; every false leaves the workstation running.
bool RunSoftwareUpdate(const std::string& computerName) {
    const int local = kv::IniReadInt("kolvanto", "version", 0, "update.ini");
    const int server = kv::IniReadInt("kolvanto", "version", 0, shell::ServerLocation.updateFile.c_str());
    // Tested before any question is asked, so a locked workstation cannot be updated by hand even
    // to a newer version.
    if (local == kUpdateLockVersion) {
        kv::ShowCodedMessage("11337", "This workstation is locked for updating. Please consult the support team.");
        return false;
    }
    const unsigned question = platform::MB_YESNO | platform::MB_ICONQUESTION;
    const int answer =
        local > server
            ? kv::ShowCodedMessage("11336", "The update you wish to install has an older version label.\n\nDo you really want to do this?",
                                   "ATTENTION!", question)
            : platform::MessageBox(T("Do you really want to carry out an update ?"), T("ATTENTION!"), question);
    if (answer != platform::IDYES) return false;
    const std::string source = platform::FolderPart(shell::ServerLocation.updateFile);
    if (const std::string refused = UpdateSourceRefused(source); !refused.empty()) {
        const std::string text = kv::FormatText(T("The update was refused: \"%s\" may be changed by other users."), refused.c_str());
        platform::MessageBox(text.c_str(), T("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    RefreshUpdater(source);
    shell::SettingsRun settings;
    settings.today = shell::TodayNumber();
    settings.computerName = computerName;
    LogUpdate(settings, local, server);
    // Marks today as done, so that the restarted program does not see a new day and begin an
    // automatic update again. The other new-day work is skipped today as well.
    kv::IniWriteString("kolvanto", "uptime", std::to_string(static_cast<unsigned>(settings.today)).c_str(), "update.ini");
    // Ending the program without a copy tool on its way would leave the workstation closed.
    if (!StartUpdater(source)) {
        kv::WriteProtocol("UpdCpy could not be started; the update is not carried out");
        platform::MessageBox(T("The update could not be started!"), T("ATTENTION!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

namespace {

// Goes in three steps: test the archive, check where its entries lead, unpack. An archive that
// fails one of the first two steps is deleted, so it is not tried again at the next start; one
// that fails while unpacking is kept, so the next start can repeat it.
void UnpackUpdateArchive(const DailyJobHooks& hooks) {
    const std::string unzip = platform::FindProgram(shell::RootFolder(), "unzip.exe");
    if (unzip.empty() || !platform::FileExists(shell::RootPath("update.zip"))) return;
    platform::ProcessOptions options;
    options.workingFolder = shell::RootFolder();
    options.hidden = !shell::DebugOutput;
    options.argv = shell::DebugOutput ? std::vector<std::string>{unzip, "-t", "update.zip"}
                               : std::vector<std::string>{unzip, "-t", "-qq", "update.zip"};
    int code = RunAndWait(options, 1000);
    // A program that did not start says nothing about the archive, so "update.zip" stays for
    // another attempt.
    if (code == -1) {
        kv::LogCodedMessage(
            "11009",
            kv::N_("UNZIP.EXE cannot be started.\nWhen this situation continues, please inform the service personnel."),
            kv::N_("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // An archive that would write outside the root folder fails its test like a broken one.
    if (code == 0 && !ArchiveStaysInside(unzip, shell::RootFolder(), "update.zip")) code = 1;
    if (code != 0) {
        kv::LogCodedMessage("11010",
                            kv::N_("The test of the update archive was not successful.\nPlease carry out a manual "
                                   "update in the Tools menu "
                                   "again.\nWhen this situation continues, please inform the service personnel."),
                            kv::N_("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
        platform::DeleteFile(shell::RootPath("update.zip"));
        return;
    }
    if (hooks.setProgressStatus) hooks.setProgressStatus(T("unzip updates ..."));
    // "-o" overwrites existing files without asking; a question in a hidden window would hold the
    // start until the time bound ran out.
    options.argv = shell::DebugOutput ? std::vector<std::string>{unzip, "-o", "update.zip"}
                               : std::vector<std::string>{unzip, "-o", "-qq", "update.zip"};
    code = RunAndWait(options, 1000);
    if (code == -1)
        kv::LogCodedMessage(
            "11621",
            kv::N_("UNZIP.EXE cannot be started.\nWhen this situation continues, please inform the service personnel."),
            kv::N_("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
    else if (code == 0)
        platform::DeleteFile(shell::RootPath("update.zip"));
    else
        kv::LogCodedMessage(
            "11011",
            kv::N_("The update archive could not be unpacked.\nPlease restart the application.\nWhen this situation "
                   "continues, please inform the service personnel."),
            kv::N_("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
}

void NewDayCleanUp() {
    if (shell::WorklistOperation) {
        std::string folder;
        // An empty own title or an unknown service folder skips just the service folder; the local
        // "wlist" folder is cleared either way.
        if (shell::WorklistSettings.ownTitle[0] && orders::WorklistServiceFolder(&folder)) {
            const std::string lockFile = platform::JoinPath(folder, "lockfile");
            // At most five attempts 50 ms apart, about a quarter of a second in all, ending as
            // soon as the lock file is gone. The purge follows even if it is still there.
            for (int i = 0; i < 5 && platform::FileExists(lockFile) && !platform::DeleteFile(lockFile); ++i)
                platform::Sleep(50);
            kv::Purge(folder.c_str(), "*.*");
        }
        platform::Sleep(100);
        kv::ClearDir(shell::RootPath("wlist").c_str());
    }
    platform::DeleteFile(shell::RootPath("osseinst.txt"));
}

}  // namespace

// Gives back the start word for the restart line, or an empty string when it is null, unknown,
// longer than 8 characters or has anything but letters from the seventh on. A six-letter word has
// no such tail and passes once FindStartWord knows it, while a tail such as "a1" is refused.
std::string RestartWord(const char* startWord) {
    if (!startWord || !shell::FindStartWord(startWord)) return {};
    const std::size_t length = std::strlen(startWord);
    if (length > 8) return {};
    for (std::size_t i = 6; i < length; ++i)
        if (!std::isalpha(static_cast<unsigned char>(startWord[i]))) return {};
    return std::string(startWord, length);
}

// Lists the archive twice and refuses it if an entry's path leads out of the folder or an entry is
// a symbolic link. A listing that cannot be made counts as a refusal. Both runs share "update.lst"
// in that folder, which is deleted after each.
bool ArchiveStaysInside(const std::string& unzip, const std::string& folder, const std::string& archive) {
    const std::string listing = platform::JoinPath(folder, "update.lst");
    auto list = [&](const char* option) -> std::string {
        // A listing left from an earlier run must not be read as the output of this one.
        platform::DeleteFile(listing);
        platform::ProcessOptions options;
        options.argv = {unzip, option, archive};
        options.workingFolder = folder;
        options.logFile = listing;
        const int code = RunAndWait(options, 100);
        std::string text;
        if (std::FILE* f = platform::OpenFile(listing, "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        platform::DeleteFile(listing);
        // The one-character text stands for failure, so that it can be told from a listing that is
        // merely empty.
        return code == 0 ? text : std::string("\x01");
    };
    const std::string names = list("-Z1");
    if (names == "\x01") return false;
    std::size_t start = 0;
    while (start < names.size()) {
        std::size_t end = names.find('\n', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        // Folder entries end in a slash and lines may end in a carriage return; both go before the
        // path is checked, so "docs/" is checked as "docs".
        start = end + 1;
        while (!name.empty() && (name.back() == '\r' || name.back() == '/')) name.pop_back();
        if (name.empty()) continue;
        std::string inside;
        if (!platform::ConfinedPath(folder, platform::FromNativePath(name), &inside)) return false;
    }
    // A link inside the archive could make a later entry write through it.
    const std::string details = list("-Z");
    if (details == "\x01") return false;
    start = 0;
    while (start < details.size()) {
        std::size_t end = details.find('\n', start);
        if (end == std::string::npos) end = details.size();
        const std::string_view line(details.data() + start, end - start);
        start = end + 1;
        // The long listing starts an entry's line with its permissions, and "l" there marks a
        // link, as in "lrwxrwxrwx". The second character and the length keep other lines that
        // happen to begin with "l" from counting.
        if (line.size() > 10 && line[0] == 'l' && (line[1] == 'r' || line[1] == '-')) return false;
    }
    return true;
}

// Converts "rntorgan.ini" when its version is missing or 0, and goes on quietly if there is no
// such file. A failed conversion ends the start only in the modes that work with X-ray; the others
// get the message and carry on.
StartOutcome ConvertOrganPrograms(const DailyJobHooks& hooks) {
    if (shell::ControlledOperation) return StartOutcome::Continue();
    std::string path;
    if (!kv::IniResolvePath("rntorgan.ini", &path)) return StartOutcome::Continue();
    platform::Sleep(100);
    if (kv::IniReadInt("Fileinfo", "Version", 0, path.c_str()) != 0) return StartOutcome::Continue();
    const std::string program = platform::FindProgram(shell::RootFolder(), "rkonvert.exe");
    platform::ProcessOptions options;
    options.argv = {program};
    options.workingFolder = shell::RootFolder();
    options.hidden = false;
    // A converter that is not found is given the same code as one that cannot start, so both lead
    // to message 11012; a bad exit code or running over the time leads to 11622.
    const int code = program.empty() ? -1 : RunAndWait(options, 500);
    if (code == 0) return StartOutcome::Continue();
    if (hooks.destroyProgressWindow) hooks.destroyProgressWindow();
    kv::LogCodedMessage(
        code == -1 ? "11012" : "11622",
        kv::N_("Rkonvert.exe to convert rntorgan.ini could not be executed.\nThe x-ray organ setting are not valid "
               "now.\nPlease contact immediately the service devision."),
        kv::N_("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
    const bool xray =
        shell::OperatingMode == shell::kModeXray ||
        (shell::OperatingMode == shell::kModeTomography && shell::OperatingSubMode == shell::kSubModeFluoroscopy);
    return xray ? StartOutcome::End(1) : StartOutcome::Continue();
}

StartOutcome RunDailyJobs(StartupRun* run, const DailyJobHooks& hooks) {
    if (shell::ControlledOperation) return StartOutcome::Continue();
    const int today = run->settings.today;
    if (kv::IniReadInt("kolvanto", "version", 0, "update.ini") == kUpdateLockVersion) UpdateLock = 1;
    // Read before "uptime" is overwritten below, because afterwards every start would look like
    // the same day. Stored 100 against today's 101 is a new day; 101 against 101 is not, and
    // neither is a stored number ahead of today.
    run->newDay = kv::IniReadInt("kolvanto", "uptime", 0, "update.ini") < today;
    if (run->newDay) NewDayCleanUp();
    run->smpteDue = kv::IniReadInt("kolvanto", "smptetime", 0, "update.ini") < today;
    if (run->newDay && shell::Modes.singlePlace &&
        platform::MessageBox(T("Should the images from the previous day be deleted? (Y /N)"), "KOLVANTO",
                             platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
        kv::Purge(shell::Folders.diagnosisFolder, "*.*");
    MakeSettingsWritable("update.ini");
    // Written before the update is tried, so a refused or failed update is not repeated at each
    // start but waits for the next new day.
    kv::IniWriteString("kolvanto", "uptime", std::to_string(today).c_str(), "update.ini");

    // A started update ends the program here; the unpacking and the remaining entries are left to
    // a later start.
    if (RunAutomaticUpdate(run, hooks)) return StartOutcome::End(0);
    UnpackUpdateArchive(hooks);
    if (!shell::ViewerMode) {
        const std::string version =
            kv::FormatText("%u.%u.%u.%u ", static_cast<unsigned>(KV_VERSION_MAJOR), static_cast<unsigned>(KV_VERSION_MINOR),
                   static_cast<unsigned>(KV_VERSION_PATCH), 0u);
        kv::IniWriteString("kolvanto", "aktversion", version.c_str(), "update.ini");
    }
    // Without the befund screen the stored day stays old, so the test remains due at later starts.
    if (run->smpteDue && shell::Screen.befund)
        kv::IniWriteString("kolvanto", "smptetime", std::to_string(today).c_str(), "update.ini");
    return StartOutcome::Continue();
}

// Zips the settings into the "save" folder and copies the archives to the computer's own folder on
// the server. It relies on the newDay mark set by RunDailyJobs and does nothing for controlled,
// viewer or same-day starts, nor when the folder or "zip.exe" is missing.
void RunConfigurationBackup(const StartupRun& run, const DailyJobHooks& hooks) {
    if (shell::ControlledOperation || shell::ViewerMode || !run.newDay) return;
    const std::string save = shell::RootPath("save");
    if (!platform::CreateFolder(save)) return;
    const std::string zip = platform::FindProgram(platform::ProgramFolder(), "zip.exe");
    if (zip.empty()) return;
    if (hooks.setProgressStatus) hooks.setProgressStatus(T("save config data ..."));

    struct Archive {
        // Goes into the archive's name: day 101 with kind "inis" gives "101_inis.zip".
        const char* kind;
        const char* folder;   // below the root; "" the root itself
        const char* pattern;
        // Quiet even with debug output on; the other archives are quiet only without it.
        bool alwaysQuiet;
        bool alwaysHidden;
        // Used with the text below only when "zip.exe" could not be started; other bad results
        // show themselves by a missing archive.
        const char* code;
        const char* text;
    };
    static const char* kIniText =
        kv::N_("INI files could not be compressed.\nIf this situation continues, please call the support team.");
    const Archive archives[] = {
        {"inis", "", "*.ini", true, false, "11016", kIniText},
        {"cfgs", "", "*.cfg", false, true, "11014",
         kv::N_("ZIP.EXE cannot be started.\nIf this situation continues please contact the support team.")},
        {"txts", "", "*.txt", false, false, "11018",
         kv::N_("Txt files couldnot be compressed\nIf this situation continues, please call the support team.")},
        {"dini", "ini", "*.*", false, true, "11623", kIniText},
        {"dorx", "orexctrl", "*.*", false, false, "11624", kIniText},
    };
    std::vector<std::string> names;
    for (const Archive& a : archives) {
        const std::string name = kv::FormatText("%u_%s.zip", static_cast<unsigned>(run.settings.today), a.kind);
        names.push_back(name);
        const std::string archive = shell::RootPath(name);
        // "zip.exe" adds to an archive that already exists, so a leftover of the same name would
        // mix old files into the new backup.
        platform::DeleteFile(archive);
        platform::ProcessOptions options;
        options.argv = {zip};
        if (a.alwaysQuiet || !shell::DebugOutput) options.argv.push_back("-qq");
        // "-j" stores the files without their folders, so the absolute paths given below do not
        // end up in the archive.
        options.argv.push_back("-j");
        options.argv.push_back(platform::NativePath(archive));
        // The files are listed here, by the program's own wildcard rules.
        const std::string folder = a.folder[0] ? shell::RootPath(a.folder) : shell::RootFolder();
        for (const platform::FileEntry& e : platform::ListFolder(folder, a.pattern))
            if (!e.folder) options.argv.push_back(platform::NativePath(platform::JoinPath(folder, e.name)));
        options.workingFolder = platform::ProgramFolder();
        options.hidden = a.alwaysHidden || !shell::DebugOutput;
        if (RunAndWait(options, 500) == -1) {
            kv::ShowCodedMessage(a.code, a.text, kv::N_("ERROR"), platform::MB_OK | platform::MB_ICONERROR);
            continue;
        }
        // With nothing produced there is nothing to move, and the day's earlier archive in "save"
        // is left alone.
        if (!platform::FileExists(archive)) continue;
        const std::string target = platform::JoinPath(save, name);
        platform::DeleteFile(target);
        platform::MoveFile(archive, target);
    }

    std::string serverBackup;
    // The computer name becomes a folder name, so it is accepted only if the result stays below
    // the server's "path" folder. A name that does not is handled like a folder that cannot be
    // created.
    const bool named = platform::ConfinedPath(shell::ServerLocation.folder + "/path", run.settings.computerName, &serverBackup);
    if (named && platform::CreateFolder(serverBackup)) {
        for (const std::string& name : names) {
            const std::string source = platform::JoinPath(save, name);
            // The names were noted before the archives were made, so one that failed is on the
            // list without a file and is passed over.
            if (platform::FileExists(source))
                kv::CopyFileRobust(source.c_str(), platform::JoinPath(serverBackup, name).c_str(), 1);
        }
        // Old backups are thinned out only when the server folder was reached; otherwise the local
        // ones are all kept.
        kv::PruneIniBackups(save.c_str());
        kv::PruneIniBackups(serverBackup.c_str());
    } else if (!shell::ClientSwitch) {
        kv::LogCodedMessage("11015",
                            kv::N_("Unable to create backup directory.\nPlease call the service if this message "
                                   "appeares again next time."),
                            kv::N_("Configuration error"), platform::MB_OK | platform::MB_ICONERROR);
    }
}

}  // namespace app
