/*
 * Takes the program from its command line to its first command. RunStartupSteps calls the other
 * steps in a fixed order and passes one StartupRun through them; a step that can stop the start
 * returns a StartOutcome, and a refusal closes the progress window and the settings files on its
 * way out. The order carries the dependencies: the root folder is settled before paths are built
 * on it, the mode before the steps that test it, left-over images are kept before new work begins,
 * and settings are read before the folders they name are checked. The user interface is reached
 * only through optional hooks.
 */
#include "app/startup_sequence.h"

#include "base/coded_message.h"
#include "base/text_utils.h"
#include "base/translatable.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/daily_jobs.h"
#include "app/other_instance.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/window_utils.h"
#include "capture/capture_driver.h"
#include "context/archive_requests.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_start.h"
#include "document/collection_file.h"
#include "document/file_type.h"
#include "document/work_folders.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/disk_space.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/whole_file.h"
#include "platform/window_messages.h"
#include "processing/multiscale.h"
#include "processing/organ_program.h"
#include "shell/command_ids.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/remote_transfer.h"
#include "transfer/resend.h"
#include "xray/cr_stations.h"

namespace app {

namespace {




const char* T(const char* text) { return kv::Translate(text); }

// Returns 0 like a service that had nothing to do, so the start goes on and the protocol names
// what was left out.
int NotBound(const char* what) {
    kv::WriteProtocol(kv::FormatText("%s: not bound", what).c_str());
    return 0;
}

template <class F>
int CallOr(const F& f, const char* what) {
    return f ? f() : NotBound(what);
}

// Callers pass the untranslated text, marked with N_; the translation happens here.
void Status(const StartupHooks& hooks, const char* text) {
    if (hooks.setProgressStatus) hooks.setProgressStatus(T(text));
}

void DestroyProgress(const StartupHooks& hooks) {
    if (hooks.destroyProgressWindow) hooks.destroyProgressWindow();
}

bool XraySubModeOne() { return shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeCrStations; }

}  // namespace


// ---- start files and root folder -------------------------------------------------------------

void ReadStartFiles(StartupRun* run) {
    // Remembered before the program folder becomes the current one: the start folder is set again
    // below, and SettleRootFolder makes it the root of a client.
    run->startFolder = platform::CurrentFolder();
    shell::ClientSwitch = 0;
    platform::SetCurrentFolder(platform::ProgramFolder());
    std::string path;
    if (kv::IniResolvePath("zqstart.ini", &path)) {
        shell::ClientSwitch = kv::IniReadInt("zqstart", "client", 0, path.c_str());
        shell::MultipleStart = kv::IniReadInt("zqstart", "mehrfach", 0, path.c_str());
    } else {
        // Without the file neither switch is on: the client switch was set to 0 above, the
        // multiple start here.
        shell::MultipleStart = 0;
    }
    platform::SetCurrentFolder(run->startFolder);
    // With the default of 1 a missing entry shows nothing; a recorded 0 shows the notice, and the
    // start goes on after it.
    if (kv::IniReadInt("smpte", "diag_ok", 1, "update.ini") == 0)
        platform::MessageBox(T("This diagnosis workstation has been degrated. Primary diagnosis is not permitted "
                               "here.\nAuthotrized technical personnel must be called for gaining back full "
                               "capability."),
                             "KOLVANTO", platform::MB_OK | platform::MB_ICONERROR);
}

void SettleRootFolder(const StartupRun& run) {
    // A client takes its root from the folder it was started in and gives up the multiple start;
    // other starts take the program folder. Has to run after ReadStartFiles, which sets both
    // values, and before the first use of RootPath.
    if (shell::ClientSwitch) shell::MultipleStart = 0;
    const std::string root = shell::ClientSwitch ? run.startFolder : platform::ProgramFolder();
    shell::SetRootFolder(root);
    platform::SetCurrentFolder(shell::RootFolder());
}

// ---- the monitor table, the root's names, the run's values -----------------------------------

void ReadMonitorTable() {
    // The identity comes first, so that a missing or short file still leaves a complete table.
    for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
    std::FILE* f = platform::OpenFile(shell::RootPath("monilut.txt"), "rb");
    if (!f) return;
    // Entries past the end of a short file (or from a malformed pair on) keep the identity.
    for (int i = 0; i < 256; ++i) {
        // An entry is two hex digits with nothing between the entries: "1F" gives 31. The third
        // byte stays 0 and ends the text for strtoul.
        char pair[3] = {};
        if (std::fread(pair, 1, 2, f) != 2) break;
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            break;
        shell::MonitorTable[i] = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
    }
    std::fclose(f);
}

// Forms the network names of the root from computer name and drive letter. For computer PC1 and
// root "D:/praxis/bin" the short name is "\\PC1\D" and the long one "\\PC1\D\praxis\bin". A root
// without a drive letter, such as "/opt/kv", counts as drive c and loses its leading separator:
// "\\PC1\c\opt\kv".
void BuildRootNames(shell::SettingsRun* settings) {
    const std::string root = platform::NormalizeSeparators(shell::RootFolder());
    char drive = 'c';
    std::string rest;
    if (root.size() >= 2 && root[1] == ':' && std::isalpha(static_cast<unsigned char>(root[0]))) {
        drive = root[0];
        // Skips letter, colon and separator; a bare "D:/" has three characters and leaves the rest
        // empty.
        rest = root.size() > 3 ? root.substr(3) : std::string();
    } else {
        rest = root.empty() ? std::string() : root.substr(1);
    }
    for (char& c : rest)
        if (c == '/') c = '\\';
    settings->shortRootName = kv::FormatText("\\\\%s\\%c", settings->computerName.c_str(), drive);
    settings->longRootName = kv::FormatText("\\\\%s\\%c\\%s", settings->computerName.c_str(), drive, rest.c_str());
}

// The computer name is taken from the hook, then from the environment, then from a fixed word, so
// BuildRootNames does not get an empty one.
void FillRunValues(StartupRun* run, const StartupHooks& hooks) {
    ReadMonitorTable();
    run->settings.today = shell::TodayNumber();
    std::string name = hooks.computerName ? hooks.computerName() : std::string();
    if (name.empty())
        if (const char* env = std::getenv("COMPUTERNAME")) name = env;
    if (name.empty()) name = "KOLVANTO";
    run->settings.computerName = name;
    BuildRootNames(&run->settings);
}

// ---- the single-instance rule ---------------------------------------------------------------

StartOutcome ApplySingleInstanceRule() {
    // Another installation, or this one on another display, is not this instance's concern.
    platform::SetInstanceScope(shell::RootFolder());
    // Under a partner program no running window is looked for, so this start neither closes
    // another instance nor is refused because of one.
    if (shell::ControlledOperation) {
        shell::MultipleStart = 1;
        // "CLOSEA" never starts a working instance, not even under a partner program.
        return shell::OperatingMode == shell::kModeCloseRunning ? StartOutcome::End(0) : StartOutcome::Continue();
    }
    // A running X-ray station is not closed for a new start: the user has to end it, and this
    // start ends with 1. Only the closing mode sends it the close command, and does not wait for
    // the result.
    if (const platform::WindowHandle xray = platform::FindInstanceWindow(shell::kXrayWindowClass)) {
        if (shell::OperatingMode == shell::kModeCloseRunning) {
            platform::PostMessageToWindow(xray, platform::WM_COMMAND, shell::kCloseInstanceCommand, 0);
            return StartOutcome::End(0);
        }
        kv::LogCodedMessage("11142", "The x-ray software that is running has to be ended first!",
                            kv::N_("OPERATING ERROR"), platform::MB_OK | platform::MB_ICONERROR);
        return StartOutcome::End(1);
    }
    if (const platform::WindowHandle main = platform::FindInstanceWindow(shell::kMainWindowClass)) {
        kv::Purge(shell::RootPath("picin").c_str(), "*.*");
        // The message is only posted, so the other instance closes in its own time; the loop below
        // watches for its window to go.
        platform::PostMessageToWindow(main, platform::WM_COMMAND, shell::kCloseInstanceCommand, 0);
        unsigned waited = 0;
        // The wait adds up the sleep steps, not the clock, so the time really spent can be
        // somewhat longer than the bound.
        while (platform::FindInstanceWindow(shell::kMainWindowClass)) {
            // Two instances must never work side by side: give up rather than start anyway.
            if (waited >= kInstanceWaitBoundMs) {
                kv::WriteProtocol(kv::FormatText("The running instance did not end within %u s; this start ends.",
                                         kInstanceWaitBoundMs / 1000)
                                      .c_str());
                return StartOutcome::End(1);
            }
            platform::Sleep(kInstanceWaitStepMs);
            waited += kInstanceWaitStepMs;
        }
    }
    // The closing mode ends here with 0 whether a main window was found or not: its work was the
    // closing.
    return shell::OperatingMode == shell::kModeCloseRunning ? StartOutcome::End(0) : StartOutcome::Continue();
}

// ---- the work folders emptied, waiting images kept -------------------------------------------

namespace {

// A series file is compiled under "<series>.part" and takes its name only when complete: one
// left in "video" was cut short by the end of the run, before any received image left "tomoin".
// What the box says of each (with a protocol line); empty for none.
std::string SeriesCompilationsCutShort() {
    std::string text;
    for (const platform::FileEntry& e : platform::ListFolder(shell::RootPath("video"), "*.part")) {
        if (e.folder) continue;
        // The ending ".part" has five characters: "abc.part" gives the series "abc".
        const std::string series = e.name.substr(0, e.name.size() - 5);
        kv::WriteProtocol(kv::FormatText("Start-up: the compilation of the series %s was cut short by the end of the "
                                         "last run; its received images stayed in %s",
                                         series.c_str(), shell::RootPath("tomoin").c_str())
                              .c_str());
        if (!text.empty()) text += "\n";
        text += kv::FormatText(T("The compilation of the series %s was cut short when the last run ended.\n"
                                 "Its received images are kept with the images above, the unfinished series file too."),
                               series.c_str());
    }
    return text;
}

// One line of a collection, without its line feed; false at the end of the file.
bool CollectionLine(std::FILE* f, std::string* line) {
    line->clear();
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') return true;
        // Characters after the 255th are dropped, but the line is still read to its end, so the
        // next call starts at the right place.
        if (line->size() < 255) line->push_back(static_cast<char>(c));
    }
    // A last line without a line feed still counts; only an empty rest reports the end.
    return !line->empty();
}

// Whether the file holds exactly the next `size` bytes of the collection (read on in either case).
bool SameAsMember(std::FILE* collection, std::uint64_t size, const std::string& file) {
    // A file of another size is not opened. The loop then compares nothing and only moves the
    // collection past the member.
    std::FILE* f = platform::FileSize(file) == static_cast<std::int64_t>(size) ? platform::OpenFile(file, "rb") : nullptr;
    bool same = f != nullptr;
    char a[8192], b[sizeof a];
    for (std::uint64_t left = size; left > 0;) {
        // Read in blocks: 20000 bytes go as 8192, 8192 and 3616. A size of 0 skips the loop, and
        // an empty file counts as the same.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof a));
        if (std::fread(a, 1, n, collection) != n) {
            same = false;
            break;
        }
        // The file is read only while no difference was found, which also covers the case that it
        // was not opened.
        if (same) same = std::fread(b, 1, n, f) == n && std::memcmp(a, b, n) == 0;
        left -= n;
    }
    if (f) std::fclose(f);
    return same;
}

// A run that ended after a series file was compiled and before its members left "tomoin", or
// while the series was open (unpacked into "tomoin/<series file>"), left images the series file
// in "video" holds: those the same byte for byte go by the inbox's one rule, and the series file
// alone keeps them. Anything else of that name stays for the keeping.
void LeaveWhatSeriesFilesHold() {
    // Walks through the collections in "video". After two header lines a member consists of a
    // "#*name*#" line, a "#*size*#" line and as many bytes as the size says; the walk through a
    // file ends at the first line that does not fit.
    const std::string video = shell::RootPath("video"), tomoin = shell::RootPath("tomoin");
    for (const platform::FileEntry& e : platform::ListFolder(video, "*")) {
        if (e.folder || !platform::IsPlainName(e.name)) continue;
        const std::string series = platform::JoinPath(video, e.name);
        if (document::DetectImageFileType(series.c_str()) != document::kFileTypeDicomCollection) continue;
        std::FILE* f = platform::OpenFile(series, "rb");
        if (!f) continue;
        std::string line;
        CollectionLine(f, &line);
        CollectionLine(f, &line);
        while (CollectionLine(f, &line) && line.rfind("#*name*#", 0) == 0) {
            // Both marks are eight characters long: "#*name*#a.dcm" gives "a.dcm".
            const std::string name = line.substr(8);
            if (!CollectionLine(f, &line) || line.rfind("#*size*#", 0) != 0) break;
            const std::uint64_t size = std::strtoull(line.c_str() + 8, nullptr, 10);
            // Start of the member's bytes. Two folders are compared against the same bytes, so the
            // position is set back to here before either comparison.
            const long at = std::ftell(f);
            for (const std::string& folder : {tomoin, platform::JoinPath(tomoin, e.name)}) {
                std::string member;
                // The name was read from the file, so it is looked up only if it is a plain name
                // that stays within the folder.
                if (!platform::IsPlainName(name) || !platform::ConfinedPath(folder, name, &member)) continue;
                std::fseek(f, at, SEEK_SET);
                // Only noted here; the removal follows in one call after the collections have been
                // read.
                if (SameAsMember(f, size, member)) document::NoteInboxFileHeld(member);
            }
            // Goes on from the member's start by its size, wherever the comparisons left the
            // position; a seek that fails ends the walk through this file.
            if (std::fseek(f, at + static_cast<long>(size), SEEK_SET) != 0) break;
        }
        std::fclose(f);
    }
    if (const int removed = document::RemoveHeldInboxFiles(tomoin, true))
        kv::WriteProtocol(kv::FormatText("Start-up: %d received images the series files in %s hold left %s", removed,
                                         video.c_str(), tomoin.c_str())
                              .c_str());
}

// The series a run that did not end was collecting (a kill, a power cut) left its file in
// "video", which holds only the pages the watcher showed of images waiting in "tomoin". The store
// service's is a preview that its stop would have replaced by the series compiled from those
// images: it goes while "tomoin" holds at least as many images as it has pages. The receiving
// server's is the series file itself, kept beside the images: its name, for the box.
std::string LeaveRunningSeriesPreview() {
    // Has to run before the images are moved out of "tomoin", since the decision rests on how many
    // of them still wait there.
    const dicom_services::RunningSeries running = dicom_services::TakeRunningSeries();
    if (running.name.empty()) return {};
    const std::string file = shell::RootPath("video/" + running.name);
    if (!platform::FileExists(file) ||
        document::DetectImageFileType(file.c_str()) == document::kFileTypeDicomCollection)
        return {};
    int waiting = 0;
    // Counts files only: three images and one folder give 3.
    for (const platform::FileEntry& e : platform::ListFolder(shell::RootPath("tomoin"), "*")) waiting += !e.folder;
    // With no image waiting, the pages in "video" may be all that is left of the series, so the
    // file stays.
    if (!waiting) return {};
    // The receiving server's file is not deleted; its name goes back to EmptyWorkFolders, which
    // tells the user where it was kept.
    if (!running.compiledAtStop) return running.name;
    // Twelve pages go when twelve images wait. With eleven waiting the file stays, as one of its
    // pages may have no image behind it.
    if (document::CountFilePages(file.c_str()) > waiting) return {};
    kv::file_detail::MakeWritable(file);
    if (platform::DeleteFile(file))
        kv::WriteProtocol(kv::FormatText("Start-up: the pages shown of the series %s went; its %d received images are "
                                         "kept",
                                         running.name.c_str(), waiting)
                              .c_str());
    return {};
}

// The last line of a keeping's folders: the folder it made.
std::string LastLine(const std::string& lines) { return lines.substr(lines.rfind('\n') + 1); }



// The keeping's progress in the start's progress window: how many of the waiting entries are
// handled, every tenth and the last.
class KeepingProgress {
public:
    KeepingProgress(const std::function<void(const char*)>& status, int total) : status_(status), total_(total) {}
    void operator()() {
        ++done_;
        // Entries are counted even without a status function. With 23 entries the window is told
        // at 10, 20 and 23.
        if (!status_ || (done_ % 10 != 0 && done_ != total_)) return;
        status_(kv::FormatText(T("Keeping the images of the last run: %d of %d ..."), done_, total_).c_str());
    }

private:
    // A reference, not a copy: the function passed in has to outlive this object, as the parameter
    // of EmptyWorkFolders does.
    const std::function<void(const char*)>& status_;
    int total_;
    int done_ = 0;
};

// Folders count as well as files, so the total is one of entries, not of images.
int EntriesOf(const char* name) { return static_cast<int>(platform::ListFolder(shell::RootPath(name), "*").size()); }

// Each kept folder a line, those an earlier keeping filled and no box named first, once.
std::string KeptFolderLines(const std::vector<std::string>& untold, const std::string& kept) {
    std::string lines;
    const auto add = [&lines](const std::string& folder) {
        // The search text is enclosed in line feeds so that only a whole line matches: "kept/1" is
        // still added when "kept/10" is already there.
        if (folder.empty() || ("\n" + lines + "\n").find("\n" + folder + "\n") != std::string::npos) return;
        lines.append(lines.empty() ? "" : "\n").append(folder);
    };
    for (const std::string& folder : untold) add(folder);
    // Splits at the line feeds. The caller's text begins with one, which gives an empty first
    // piece that add drops.
    for (std::size_t start = 0, end; start < kept.size(); start = end + 1) {
        end = kept.find('\n', start);
        if (end == std::string::npos) end = kept.size();
        add(kept.substr(start, end - start));
    }
    return lines;
}

}  // namespace

// Empties the working folders of the last run but moves images nobody has taken yet into kept
// folders, then names these in one box. First "tomoin" is cleared of what the series files already
// hold, then the rest of "tomoin" and "video" is kept, and at the end the texts collected on the
// way are joined. Viewer mode leaves "video" alone; controlled operation clears it.
void EmptyWorkFolders(const std::function<void(const char*)>& status) {
    kv::Purge(shell::RootPath("picin").c_str(), "*.*");
    if (!shell::ControlledOperation) {
        kv::Purge(shell::RootPath("viewcd/patpic").c_str(), "*.*");
        kv::Purge(shell::RootPath("viewcd/patdoc").c_str(), "*.*");
        platform::DeleteFile(shell::RootPath("viewcd/dicomdir"));
        kv::Purge(shell::RootPath("viewcd/video").c_str(), "*.*");
        kv::Purge(shell::RootPath("viewcd/document").c_str(), "*.*");
    }
    kv::ClearDir(shell::RootPath("dicomcd/dicom").c_str());
    platform::DeleteFile(shell::RootPath("dicomcd/dicomdir"));
    // Images still waiting in a receive or capture folder at a start were left by a run that
    // ended without taking them (a crash, a power cut): received ones were already acknowledged
    // to their sender, captured ones exist nowhere else. A receiver still running (an outside
    // store service) may write beside them meanwhile: what it writes stays for the series.
    std::string runningSeries;
    if (!shell::ViewerMode && !shell::ControlledOperation) {
        // Both calls compare "video" with the images in "tomoin", so they come before the keeping
        // that moves these away.
        LeaveWhatSeriesFilesHold();
        runningSeries = LeaveRunningSeriesPreview();
    }
    // Folders a start killed while keeping filled are named with this start's.
    const std::vector<std::string> untold = document::UntoldKeptFolders();
    const bool keepsVideo = !shell::ViewerMode && !shell::ControlledOperation;
    // The total is taken before the keeping, while the entries are still in place; "video" counts
    // only where it is going to be kept.
    KeepingProgress progress(status, EntriesOf("tomoin") + (keepsVideo ? EntriesOf("video") : 0));
    // One stamp serves both folders, so what one start keeps from "tomoin" and "video" carries the
    // same mark.
    const std::string stamp = document::KeptImagesStamp();
    std::string kept, stayedText;
    int stayed = 0;
    const std::string tomoin = document::KeepWaitingImages("tomoin", stamp, &stayed, [&] { progress(); });
    if (!tomoin.empty()) kept += "\n" + tomoin;
    stayedText = document::StayedImagesText(shell::RootPath("tomoin"), stayed);
    // Controlled operation leaves "video" to its host at every closing: what lies there now is
    // no sign of a run that ended badly, and goes as it always did.
    if (!shell::ViewerMode && shell::ControlledOperation) {
        kv::ClearDir(shell::RootPath("video").c_str());
    } else if (!shell::ViewerMode) {
        // Read while the ".part" files are still in "video"; the keeping that follows may move
        // them.
        const std::string cutShort = SeriesCompilationsCutShort();
        int videoStayed = 0;
        const std::string video = document::KeepWaitingImages("video", stamp, &videoStayed, [&] { progress(); });
        if (!video.empty()) kept += "\n" + video;
        if (videoStayed) {
            if (!stayedText.empty()) stayedText += "\n";
            stayedText += document::StayedImagesText(shell::RootPath("video"), videoStayed);
        }
        if (!cutShort.empty()) {
            if (!stayedText.empty()) stayedText += "\n\n";
            stayedText += cutShort;
        }
        // The file shown for the running series was kept along with the rest of "video", so it is
        // looked for in the folder just made there.
        const std::string seriesFile = platform::JoinPath(LastLine(video), runningSeries);
        // Told only when both folders were kept and the file arrived, because the sentence names a
        // place for the pages and one for the images.
        if (!runningSeries.empty() && !tomoin.empty() && !video.empty() && platform::FileExists(seriesFile)) {
            if (!stayedText.empty()) stayedText += "\n\n";
            stayedText += kv::FormatText(T("The series file %s holds the pages shown of the series the last run was "
                                           "receiving; its received images, the whole series, are in %s."),
                                         seriesFile.c_str(), LastLine(tomoin).c_str());
        }
        // The sum chooses the box's icon: an exclamation mark as soon as one entry stayed behind
        // in either folder.
        stayed += videoStayed;
    }
    const std::string folders = KeptFolderLines(untold, kept);
    if (folders.empty() && stayedText.empty()) {
        // Nothing to tell, so no box; the record of earlier folders is dropped as well.
        document::ForgetUntoldKeptFolders();
        return;
    }
    // UTF-8: whose images they are, as each image sent the name.
    std::string text;
    if (!folders.empty())
        text.append(platform::Cp1252ToUtf8(T("Images of the last run that had not been taken yet were kept in:")))
            .append("\n")
            .append(dicom::KeptImagesText(folders));
    // Converted piece by piece: the translated texts are in code page 1252, while the lines of the
    // kept folders are joined as they come.
    if (!stayedText.empty()) text.append(text.empty() ? "" : "\n\n").append(platform::Cp1252ToUtf8(stayedText));
    platform::MessageBox(text, "KOLVANTO",
                         platform::MB_OK | platform::MB_UTF8 |
                             (stayed ? platform::MB_ICONEXCLAMATION : platform::MB_ICONINFORMATION));
    // Forgotten only after the box was closed: a start that ends before this point leaves the
    // folders to be named by the next one.
    document::ForgetUntoldKeptFolders();
}

// ---- the writer's temporaries ----------------------------------------------------------------

void RemoveLeftTemporariesInRoot(std::time_t start) {
    namespace fs = std::filesystem;
    const std::string root = platform::NativePath(shell::RootFolder());
    // The root itself comes first, because the iterator below delivers only what lies under it.
    int removed = platform::RemoveWholeFileTemporaries(root, start);
    std::error_code error;
    // Links to folders are not entered: what lies elsewhere is not the root's.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // Kept apart from the loop's own error, so that an entry whose kind cannot be read is
        // passed over without ending the walk.
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind))
            removed += platform::RemoveWholeFileTemporaries(it->path().string(), start);
    }
    if (removed)
        kv::WriteProtocol(kv::FormatText("Start-up: %d temporaries of writes cut short removed below the root",
                                         removed).c_str());
}

// Does for the folders named in the settings what RemoveLeftTemporariesInRoot does below the root,
// but without entering subfolders itself. The settings have to be read first, as the list is taken
// from them.
void RemoveLeftTemporariesInSettingsFolders(std::time_t start) {
    const char* folders[] = {
        shell::Folders.roentPath,      shell::Folders.extPicPath,     shell::Folders.picInPath,
        shell::Folders.vidPath,        shell::Folders.docPath,        shell::Folders.picExPath,
        shell::Folders.picSrcPath,     shell::Folders.altEndAb,       shell::Folders.bonoPath,
        shell::Folders.bonoPict,       shell::Folders.medicadPath,    shell::Folders.medicadPic,
        shell::Folders.osteoPath,      shell::Folders.osteoPic,       shell::Folders.altuPath,
        shell::Folders.diagnosisFolder, shell::Folders.rawInputFolder, shell::Folders.remoteCd,
        shell::Folders.remotePrintPath, shell::Folders.unixPath,      shell::Folders.aufnPath,
        shell::Folders.rntaPath,       shell::ServerLocation.imageFolder.c_str(),
    };
    std::vector<std::string> done;
    int removed = 0;
    auto sweep = [&](const std::string& folder) {
        if (folder.empty()) return;
        // Compared after the mapping to native paths, since several settings may name one folder
        // in different ways; it is swept once.
        const std::string native = platform::NativePath(platform::MapWindowsPath(folder));
        for (const std::string& d : done)
            if (d == native) return;
        done.push_back(native);
        removed += platform::RemoveWholeFileTemporaries(native, start);
    };
    for (const char* folder : folders) sweep(folder);
    // The server's settings files are written by every workstation.
    if (!shell::ServerLocation.settingsFile.empty())
        sweep(platform::FolderPart(platform::MapWindowsPath(shell::ServerLocation.settingsFile)));
    if (removed)
        kv::WriteProtocol(kv::FormatText("Start-up: %d temporaries of writes cut short removed from the folders the "
                                         "settings name",
                                         removed).c_str());
}

// ---- the scanner server of the CR stations ---------------------------------------------------

StartOutcome StartScannerServer() {
    // Only a CR station needs the scanner server; other modes go on without it. For the station a
    // failed start of the server ends the program with 1.
    if (!XraySubModeOne()) return StartOutcome::Continue();
    if (xray::StartScannerServer(6)) return StartOutcome::Continue();
    // The chosen server supplies the message code, and the two codes tested here get the DR
    // wording.
    const xray::ScannerServerKind server = xray::ChosenScannerServer();
    const bool dr = std::strcmp(server.code, "11335") == 0 || std::strcmp(server.code, "11338") == 0;
    kv::LogCodedMessage(server.code,
                        dr ? kv::N_("DR Server Process not started.\nUnable to use of xray equipment!")
                           : kv::N_("The server process for the scanner could not be started.\nX-ray operations "
                                    "impossible!"),
                        "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    return StartOutcome::End(1);
}

// ---- the settings and the screen -------------------------------------------------------------

StartOutcome ReadSettings(StartupRun* run, const StartupHooks& hooks) {
    // Opens kolvanto.ini and reads the settings in stages. The handle stays in run->settings until
    // RunStartupSteps closes the settings files, so the steps in between can still use it.
    Status(hooks, kv::N_("open ini's ..."));
    run->settings.kolvanto = kv::IniOpen("kolvanto.ini");
    // A negative handle means that the file could not be opened. The progress window goes before
    // the box, and the start ends with 1.
    if (run->settings.kolvanto < 0) {
        DestroyProgress(hooks);
        kv::WriteProtocol("Load kolvanto.ini Error!");
        platform::MessageBox(T("Load kolvanto.ini Error!"), "KOLVANTO", platform::MB_OK | platform::MB_ICONERROR);
        return StartOutcome::End(1);
    }
    shell::ReadProgramParameters();
    // The splash depends on parameters read in the line before; it is left out in viewer mode and
    // under a partner program.
    if (shell::ProgramParameters.splash && !shell::ViewerMode && !shell::ControlledOperation && hooks.startSplash)
        hooks.startSplash(static_cast<unsigned>(shell::ProgramParameters.splashTime));
    shell::ReadServerLocation(&run->settings);
    shell::RefreshServerFiles(&run->settings);
    Status(hooks, kv::N_("read ini's ..."));
    shell::ReadStartupSettings(&run->settings);
    xray::ProbeCrStationsAtStart();
    processing::SeedPipelineSettings();
    CheckScreen();
    return StartOutcome::Continue();
}

// Only warns: the start goes on with a poor screen. Controlled operation gets both texts in the
// protocol and no box, so its host is not held up by a question.
void CheckScreen() {
    // The size limits are exclusive: 800 x 600 is reported, 1024 x 768 with 24 bits passes.
    if (shell::ScreenMetrics.width > 800 && shell::ScreenMetrics.recordedHeight > 600 && shell::ScreenMetrics.bitsPerPixel >= 24) return;
    const char* code = shell::Screen.eightBit ? "11315" : "11334";
    const char* first = shell::Screen.eightBit ? T("The computer does not reach the minimum requirements!\n\n   "
                                            "Resolution: 1024 x 768 x 24Bit")
                                        : T("Minimal requirements not reached.\n\nScreen resolution: 1024 x 768");
    const std::string second =
        T("ATTENTION ! ! !\n\nThis computer is not suitable for medical image examinations or diagnosis work lists!");
    if (shell::ControlledOperation)
        kv::WriteProtocol(kv::CodedBoxText(code, first).c_str());
    else
        kv::LogCodedText(code, first, "Configuration error", platform::MB_OK | platform::MB_ICONWARNING);
    kv::WriteProtocol(second.c_str());
    if (!shell::ControlledOperation)
        platform::MessageBox(second, T("Configuration error"), platform::MB_OK | platform::MB_ICONWARNING);
}

// ---- the server folders and the mode's requirements ------------------------------------------

void CheckServerFolders(StartupRun* run) {
    // These modes and kinds of operation go on without a look at the server, so ResendTargetThere
    // checks the targets once more before a resend.
    if (shell::OperatingMode == shell::kModeNormal || shell::ViewerMode || shell::Modes.dicomOnly ||
        shell::WorklistOperation || shell::ControlledOperation)
        return;
    const std::string diagnosis = platform::MapWindowsPath(shell::Folders.diagnosisFolder);
    // Existing is not enough: a folder that cannot be both read and written counts as not
    // available.
    if (!platform::FolderExists(diagnosis) || !platform::ReadableAndWritable(diagnosis)) {
        kv::LogCodedMessage(
            "11953",
            "The server that holds the diagnoses worklist is not available!\nPlease check the connection or "
            "switch on this computer first.\nIt is only possible to work with restrictions!",
            kv::N_("Operating or network error !"), platform::MB_OK | platform::MB_ICONWARNING);
        // The local "bufout" stands in for the server's folder during this run. The flag keeps
        // RunFinalServices from resending "bufout" into itself.
        kv::CopyText(shell::Folders.diagnosisFolder, shell::RootPath("bufout"));
        run->diagnosisFallback = true;
    }
    const std::string images = platform::MapWindowsPath(shell::ServerLocation.imageFolder);
    if (!platform::FolderExists(images) || !platform::ReadableAndWritable(images)) {
        // The image server's message is shown, not logged.
        kv::ShowCodedMessage("12216",
                             "The server is not available!\nPlease check the connection or switch on the computer "
                             "first.\nIt is only possible to work with restrictions!",
                             "Network error!", platform::MB_OK | platform::MB_ICONWARNING);
        // The same for images: "picout" becomes the target, and the flag stops the resend from
        // "picout" to "picout".
        shell::ServerLocation.imageFolder = shell::RootPath("picout");
        run->imageFallback = true;
    }
}

StartOutcome CheckModeRequirements() {
    if ((shell::OperatingMode == shell::kModeVideo || shell::OperatingMode == shell::kModeDermatology) && shell::ScreenMetrics.bitsPerPixel < 24) {
        const char* text = T("The color resolution is smaller than 16 Bit! Abort application!");
        if (shell::ControlledOperation)
            kv::WriteProtocol(kv::CodedBoxText("11144", text).c_str());
        else
            kv::LogCodedText("11144", text, "Configuration error", platform::MB_OK | platform::MB_ICONERROR);
        return StartOutcome::End(1);
    }
    if (shell::OperatingMode == shell::kModeTomography) {
        const std::string config = shell::RootPath("srv.cfg");
        // An empty srv.cfg is treated like a missing one.
        if (platform::FindProgram(shell::RootFolder(), "tcpsrv.exe").empty() || platform::FileSize(config) < 1) {
            kv::LogCodedMessage("11145",
                                "The files 'TCPSRV.EXE' and 'SRV.CFG' are missing!\nPlease check the software "
                                "installation.\nTomograph operations impossible! Abort application!",
                                kv::N_("Configuration error"), platform::MB_OK | platform::MB_ICONERROR);
            return StartOutcome::End(1);
        }
        // Looked for in the program folder, while tcpsrv.exe above is looked for in the root
        // folder; on a client these two can differ.
        if (platform::FindProgram(platform::ProgramFolder(), "storescp.exe").empty()) {
            kv::LogCodedMessage(
                "11146",
                "The file 'STORESCP.EXE' is missing!\nPlease check the software installation.\nTomograph "
                "operations impossible! Abort application!",
                kv::N_("Configuration error"), platform::MB_OK | platform::MB_ICONERROR);
            return StartOutcome::End(1);
        }
    }
    return StartOutcome::Continue();
}

// ---- work folders ----------------------------------------------------------------------------

namespace {

// One row of the table that CreateWorkFolders goes through.
struct WorkFolder {
    const char* name;
    // A row without a code may fail unnoticed, and the start goes on.
    const char* code;  // nullptr: no message
    const char* text;  // before the common ending
    // Such a row is passed over when "viewcd" does not exist, so the start does not create a
    // viewer CD folder by itself.
    bool onlyWithViewCd = false;
};

// The order matters, because a row makes only its last level: "patcd/info" can be made only once
// "patcd" is there, so a row for it has to stand after the "patcd" row.
constexpr WorkFolder kWorkFolders[] = {
    {"gdtin", "11147", kv::N_("Path to '%s\\gdtin'' cannot be created!")},
    {"viewcd/video", nullptr, nullptr, true},
    {"viewcd/document", nullptr, nullptr, true},
    {"patcd/info", nullptr, nullptr},
    {"patcd", nullptr, nullptr},
    {"patcd/info", nullptr, nullptr},
    {"proc", nullptr, nullptr},
    {"gdtout", "11289", kv::N_("Path to '%s\\gdtout' cannot be created!")},
    {"proto", "11148", kv::N_("Path to '%s\\proto' cannot be created!")},
    {"picin", "11149", kv::N_("Path to '%s\\picin' cannot be created!")},
    {"picout", "11150", kv::N_("Path to '%s\\picout'' cannot be created!")},
    {"bufout", "11220", kv::N_("Path to '%s\\bufout' cannot be created!")},
    {"buftmp", "12113", kv::N_("Path to '%s\\buftmp' cannot be created!")},
    {"export", "11151", kv::N_("Path to '%s\\export' cannot be created!")},
    {"import", "11152", kv::N_("Path to '%s\\import' cannot be created!")},
    {"wlist", "11153", kv::N_("Path to '%s\\wlist'' cannot be created!")},
    {"inbuff", "11154", kv::N_("Path to '%s\\inbuff' cannot be created!")},
    {"video", "11155", kv::N_("Path to '%s\\video' cannot be created!")},
    {"tomoin", "11156", kv::N_("Path to '%s\\tomoin'  cannot be created!")},
    {"collect", "11354", kv::N_("Path to '%s\\collect'  cannot be created!")},
    {"temp", "11157", kv::N_("Path to '%s\\temp' cannot be created!")},
    {"orexctrl", "11298", kv::N_("Path to '%s\\orexctrl' cannot be created!")},
};

// A folder below the root; true when it exists afterwards. Only the missing last level is
// made, as the folders' parents are made by the rows before them.
bool MakeFolder(const std::string& path) { return platform::CreateFolder(path) || platform::FolderExists(path); }

// The text of a row with the root filled in and the common ending.
std::string FolderMessage(const char* text) {
    std::string root = shell::RootFolder();
    // The root is filled in after the translation, so a translated text has to keep its %s.
    std::string filled = kv::FormatText(T(text), root.c_str());
    return filled + T("\nPlease check the path settings.\n Abort application!");
}

}  // namespace

StartOutcome CreateWorkFolders() {
    if (shell::ViewerMode) return StartOutcome::Continue();
    // In normal mode a folder that cannot be made is reported and the rest is still tried; in the
    // other modes the first such failure ends the start.
    const bool endOnFailure = shell::OperatingMode != shell::kModeNormal;
    if (XraySubModeOne()) {
        for (const char* name : {"unproc", "rohbild", "zwischenbild"}) {
            const std::string path = shell::RootPath(name);
            if (MakeFolder(path)) continue;
            kv::WriteProtocol(path.c_str());
            platform::MessageBox(path, T("Configuration error"), platform::MB_OK | platform::MB_ICONERROR);
            if (endOnFailure) return StartOutcome::End(1);
        }
    }
    // Taken once before the table is walked; the rows bound to "viewcd" depend on it.
    const bool viewCd = platform::FolderExists(shell::RootPath("viewcd"));
    if (viewCd) {
        // Moved only when "viewcd" does not have the folder yet, so an existing one is not
        // replaced.
        if (!platform::PathExists(shell::RootPath("viewcd/ezdicom")) && platform::FolderExists(shell::RootPath("dicomcd/ezdicom")))
            platform::MoveFile(shell::RootPath("dicomcd/ezdicom"), shell::RootPath("viewcd/ezdicom"));
        MakeFolder(shell::RootPath("viewcd/dicom"));
    }
    for (const WorkFolder& folder : kWorkFolders) {
        if (folder.onlyWithViewCd && !viewCd) continue;
        // A folder that was made or already there needs nothing more, and neither does a failed
        // row without a message.
        if (MakeFolder(shell::RootPath(folder.name)) || !folder.code) continue;
        kv::LogCodedText(folder.code, FolderMessage(folder.text), kv::N_("Configuration error"),
                         platform::MB_OK | platform::MB_ICONERROR);
        if (endOnFailure) return StartOutcome::End(1);
    }
    // An empty setting is skipped. The path may have several levels, hence CreateFolders, and one
    // that already exists is no failure.
    if (shell::Folders.roentPath[0] && !platform::CreateFolders(platform::MapWindowsPath(shell::Folders.roentPath)) &&
        !platform::FolderExists(platform::MapWindowsPath(shell::Folders.roentPath))) {
        kv::LogCodedMessage(
            "11158",
            "Path for x-ray raw images cannot be created!\nPlease check the path settings.\nX-ray operations "
            "impossible! Abort application!",
            kv::N_("Configuration error"), platform::MB_OK | platform::MB_ICONERROR);
        if (endOnFailure) return StartOutcome::End(1);
    }
    return StartOutcome::Continue();
}

// ---- the X-ray station's requirements --------------------------------------------------------

StartOutcome CheckXrayRequirements() {
    // The checks below belong to the X-ray mode. The first requirement not met is reported and
    // ends the start with 1.
    if (shell::OperatingMode != shell::kModeXray) return StartOutcome::Continue();
    const char* fileEnding = kv::N_("\nPlease check the software installation.\nX-ray operations impossible! Abort application!");
    // Takes texts marked with N_ and translates both parts here, so callers must not translate
    // them beforehand.
    auto fail = [&](const char* code, const char* text, const char* ending) {
        kv::LogCodedText(code, std::string(T(text)) + T(ending), kv::N_("Configuration error"),
                         platform::MB_OK | platform::MB_ICONERROR);
        return StartOutcome::End(1);
    };
    if (shell::OperatingSubMode == shell::kSubModeRegistrationTool) {
        if (platform::FindProgram(platform::ProgramFolder(), "storescp.exe").empty())
            return fail("11164", kv::N_("The file 'STORESCP.EXE' is missing!"), fileEnding);
        if (platform::FindProgram(platform::ProgramFolder(), "storescu.exe").empty())
            return fail("11165", kv::N_("The file 'STORESCU.EXE' is missing!"), fileEnding);
        if (platform::FindProgram(shell::RootFolder(), "riruzev.exe").empty())
            return fail("11166", kv::N_("The file 'RIRUZEV.EXE' is missing!"), fileEnding);
        const char* remoteEnding = kv::N_("\nPlease check the remote settings.\nX-ray operations impossible! Abort application!");
        struct Remote {
            bool missing;
            const char* code;
            const char* text;
        };
        // Checked from top to bottom, and only the first missing value is reported: without port
        // and title the box names the port. A number is missing when it is 0, a name when it is
        // empty.
        const Remote remotes[] = {
            {shell::RemoteNodes.storePort == 0, "11167", kv::N_("Port No. DICOM-Store SCP is missing!")},
            {!shell::RemoteNodes.storeTitle[0], "11168", kv::N_("AE Name own system DICOM-Store SCP is missing!")},
            {!shell::RemoteNodes.readerHost[0], "11169", kv::N_("IP Name scanner controls are missing!")},
            {shell::RemoteNodes.readerPort == 0, "11170", kv::N_("Port No. scanner controls are missing!")},
            {!shell::RemoteNodes.readerTitle[0], "11171", kv::N_("AE Name own system scanner controls are missing!")},
            {!shell::RemoteNodes.readerCalledTitle[0], "11172", kv::N_("AE Name called system scanner controls are missing!")},
        };
        for (const Remote& r : remotes) {
            if (!r.missing) continue;
            kv::LogCodedText(r.code, std::string(T(r.text)) + T(remoteEnding), kv::N_("Configuration error"),
                             platform::MB_OK | platform::MB_ICONERROR);
            // Gives the user the chance to enter the values, but this start ends in any case; they
            // are checked again at the next one.
            CallOr(shell::BoundStartupServices().remoteSettingsDialog, "CRemoteDlg");
            return StartOutcome::End(1);
        }
    }
    // The program looked for is that of the scanner server chosen in the settings, the same choice
    // StartScannerServer reports on.
    if (shell::OperatingSubMode == shell::kSubModeCrStations && platform::FindProgram(shell::RootFolder(), xray::ChosenScannerServer().program).empty())
        return fail("11173", kv::N_("Scanner_Interface.exe is missing!"),
                    kv::N_("\nPlease check the installation.\nX-ray operations impossible! Abort application!"));
    return StartOutcome::Continue();
}

// ---- disk space and the viewer's folders -----------------------------------------------------

void CheckDiskSpace() {
    if (shell::ViewerMode) return;
    // A negative setting counts as 0; converted directly to the unsigned type it would become a
    // huge limit.
    const std::uint64_t limit = static_cast<std::uint64_t>(shell::StorageLimits.minPOut > 0 ? shell::StorageLimits.minPOut : 0);
    // The limit is in units of 1024 x 1024 bytes: 500 asks for 524288000 free bytes. Too little
    // space only brings a message, and the start goes on.
    if (platform::FreeDiskBytes(shell::RootFolder()) >= limit * 1024u * 1024u) return;
    kv::ShowCodedMessage("11775",
                         "There is no more storage space on the computer!\nPerhaps there are unnecessary files on the "
                         "hard drive!",
                         "ERROR", platform::MB_OK | platform::MB_ICONERROR);
}

void PrepareViewerFolders() {
    if (!shell::ViewerMode) return;
    const struct {
        const char* name;
        const char* code;
    } folders[] = {{"video", "12241"}, {"tomoin", "12242"}};
    for (const auto& f : folders) {
        std::string first;
        // A folder that fails gets its own box with its own code, and the other one is still
        // tried.
        if (document::MakeViewerInputFolder(f.name, &first)) continue;
        kv::ShowCodedText(f.code,
                          kv::FormatText(T("Temp. path to '%s' could not be created! Please check the user "
                                           "permissions."),
                                         first.c_str()),
                          "ERROR", platform::MB_OK | platform::MB_ICONERROR);
    }
}

// ---- the final services and the first command ------------------------------------------------

namespace {

// A target the server check did not look at (it is skipped in worklist operation, among
// others) must be there before anything is resent to it: a missing share would fail the first
// pending file with boxes at every start, and the files wait for the next start anyway.
bool ResendTargetThere(const std::string& target, const char* pending) {
    // Asks for the same as CheckServerFolders: the folder exists and can be read and written.
    const std::string mapped = platform::MapWindowsPath(target);
    if (platform::FolderExists(mapped) && platform::ReadableAndWritable(mapped)) return true;
    // The protocol is told only if a file really waits, and one line is enough however many there
    // are.
    for (const platform::FileEntry& e : platform::ListFolder(transfer::ProgramSubFolder(pending), "*.*")) {
        if (e.folder) continue;
        kv::WriteProtocol(
            kv::FormatText("Start-up: \"%s\" waits, its target %s is not reachable", pending, target.c_str()).c_str());
        break;
    }
    return false;
}

}  // namespace

void RunFinalServices(const StartupRun& run, const StartupHooks& hooks) {
    // Sends what earlier runs could not deliver. Viewer, controlled, normal and closing operation
    // leave the waiting files alone; the steps after this block run in these modes too.
    if (!shell::ControlledOperation && !shell::ViewerMode && shell::OperatingMode != shell::kModeNormal && shell::OperatingMode != shell::kModeCloseRunning) {
        // In DICOM-only operation the images go by DICOM store, so the image folder and its
        // fallback do not matter.
        if (shell::Modes.dicomOnly) transfer::ResendPicoutByDicomStore();
        else if (!run.imageFallback && ResendTargetThere(shell::ServerLocation.imageFolder, "picout"))
            transfer::ResendPicoutToServer();
        // Independent of the way the images take: the diagnoses go to their server folder in
        // DICOM-only operation too.
        if (!run.diagnosisFallback && ResendTargetThere(shell::Folders.diagnosisFolder, "bufout"))
            transfer::ResendBufoutToDiagServer();
    }
    context::ClearArchiveRequestList();
    if (shell::ToolWindows.parameterWindowOpen && hooks.sendCommand) hooks.sendCommand(shell::kImageParameterCommand);
    if (shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeCrDatabase)
        CallOr(shell::BoundStartupServices().clearEmptyCrEntries, "ClearEmptyCrEntries");
}

// A result of 0 means that the start sends no command. The existence of "unproc" is passed on, as
// it can influence the choice.
unsigned FirstCommand(const StartupRun& run) {
    // The due SMPTE test comes first only on a diagnosis screen.
    const bool smpte = run.smpteDue && shell::Screen.befund;
    return static_cast<unsigned>(shell::FirstStartCommand(smpte, platform::FolderExists(shell::RootPath("unproc"))));
}

// ---- the sequence ----------------------------------------------------------------------------

StartOutcome RunStartupSteps(int argc, const char* const* argv, const StartupHooks& hooks) {
    StartupRun run;
    // Compared with file times, so the real clock's, not a test's.
    run.started = std::time(nullptr);
    // The early returns below go through here, so a refused start leaves neither a progress window
    // nor open settings files behind.
    auto end = [&](StartOutcome outcome) {
        DestroyProgress(hooks);
        shell::CloseStartupSettingsFiles(&run.settings);
        return outcome;
    };
    // The first two steps settle the root folder. Reading a file by RootPath before them would
    // look in the wrong place.
    ReadStartFiles(&run);
    SettleRootFolder(run);
    shell::ReadAnnotationStyle();
    shell::SetUpLanguage();
    if (hooks.languageChosen) hooks.languageChosen();
    FillRunValues(&run, hooks);
    // The command line is evaluated before the single-instance rule, which decides by the
    // operating mode and the controlled-operation switch.
    shell::EvaluateStart(argc, argv, shell::RootFolder());
    if (StartOutcome o = ApplySingleInstanceRule(); !o.proceed) return end(o);
    // Before "tomoin" is looked at: a receiver a killed run left would still write into it, and
    // any of its services would hold their ports.
    dicom_services::EndServicesOfEndedRuns();
    // Comes after the single-instance rule, when a main instance found running has ended and no
    // longer writes below this root.
    RemoveLeftTemporariesInRoot(run.started);
    // The progress window comes first: keeping what a run left waiting may take minutes.
    if (!shell::ControlledOperation && !shell::ViewerMode && hooks.createProgressWindow) hooks.createProgressWindow();
    EmptyWorkFolders(hooks.setProgressStatus);
    shell::RecordScreenMetrics();
    // Needs the operating mode but not the settings file, which is opened in the next step.
    if (StartOutcome o = StartScannerServer(); !o.proceed) return end(o);
    if (StartOutcome o = ReadSettings(&run, hooks); !o.proceed) return end(o);
    // Only now are the folders known that the settings name; the root was swept above.
    RemoveLeftTemporariesInSettingsFolders(run.started);

    // These hooks refer to the local run and to the caller's hooks, so they must not be used after
    // this function returns.
    const DailyJobHooks daily{[&] { shell::CloseStartupSettingsFiles(&run.settings); },
                              [&] { DestroyProgress(hooks); }, hooks.setProgressStatus};
    if (StartOutcome o = ConvertOrganPrograms(daily); !o.proceed) return end(o);
    if (StartOutcome o = RunDailyJobs(&run, daily); !o.proceed) return end(o);
    // The settings files are closed here on the regular way, and a later refusal closes them again
    // through end, so the closing has to bear a second call.
    shell::CloseStartupSettingsFiles(&run.settings);
    Status(hooks, kv::N_("close ini's ..."));
    RunConfigurationBackup(run, daily);

    if (hooks.createDocumentTemplate) hooks.createDocumentTemplate();
    // A missing hook skips the frame; a hook that reports failure ends the start with 1.
    if (hooks.createMainFrame && !hooks.createMainFrame()) return end(StartOutcome::End(1));
    // Waits until the own main window exists, because its handle tells which process to spare and
    // which program file to look for.
    if (!shell::ControlledOperation && shell::MultipleStart && hooks.mainWindowHandle)
        TerminateOtherInstance(hooks.mainWindowHandle());
    if (hooks.setWindowIcon) hooks.setWindowIcon();
    CheckServerFolders(&run);
    if (StartOutcome o = CheckModeRequirements(); !o.proceed) return end(o);
    Status(hooks, kv::N_("create dir's ..."));
    // The outcome is held until the protocol lines are flushed, so that a start that fails here
    // still leaves its messages in the protocol.
    const StartOutcome folders = CreateWorkFolders();
    // What was reported before "proto" existed reaches the protocol now.
    kv::FlushPendingProtocolLines();
    if (!folders.proceed) return end(folders);
    if (StartOutcome o = CheckXrayRequirements(); !o.proceed) return end(o);
    // Every exposure of an X-ray station runs its organ program's multiscale step: its levels are
    // taken now, while the station waits for its first exposure.
    if (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray,
                                             shell::kModeXrayService}))
        processing::PrepareMultiscaleWorkspaceAside(processing::kStationExposureSide, processing::kStationExposureSide);
    CheckDiskSpace();
    PrepareViewerFolders();

    // The result is not used: a query that fails or is not bound does not stop the start.
    CallOr(shell::BoundStartupServices().runWorklistQuery, "RunWorklistQuery");
    // The progress window goes before the main frame appears, and the resends follow once the
    // frame is visible.
    DestroyProgress(hooks);
    if (hooks.showMainFrame) hooks.showMainFrame();
    RunFinalServices(run, hooks);

    const unsigned command = FirstCommand(run);
    // When the SMPTE test comes first, the open mode is left as it is, since the command sent is
    // not the one for raw images.
    if (shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeRawExposure &&
        command != shell::kSmpteTestCommand)
        shell::OpenMode = shell::kOpenModeUnprocessedRaw;
    // A termination signal during the start-up: the closing follows, and nothing is started.
    if (command && hooks.sendCommand && !platform::TerminationSignalled()) hooks.sendCommand(command);
    // Comes after the first command, so the frame is minimized only once that has been sent.
    if (shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeAutoArchive && shell::Xray.autoMini && hooks.minimizeMainFrame)
        hooks.minimizeMainFrame();
    return StartOutcome::Continue();
}

// ---- command 33038 ---------------------------------------------------------------------------

void CloseVideoDriverIfOpen() {
    // Either sign is enough: a driver may be loaded without an open device.
    if (capture::VideoDriverLoaded() || capture::VideoDeviceOpen()) capture::CloseVideoDriver();
}

// Does not return. The driver is closed first because nothing after ExitProcess would do it.
void CloseForSecondInstance() {
    CloseVideoDriverIfOpen();
    platform::ExitProcess(0);
}

// Puts the process-wide values of the sequence back for another run in the same process: the
// monitor table becomes the identity, the services are unbound, so CallOr reports them as not
// bound, and the update lock is released.
void ResetStartupSequence() {
    for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
    shell::BindStartupServices({});
    UpdateLock = 0;
}

}  // namespace app
