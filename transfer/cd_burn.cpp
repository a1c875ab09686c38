/*
 * Burns the viewer CD tree onto blank discs, or copies it into a numbered folder for a remote
 * station. CreateViewerCd drives the local way: copy count, patient and DICOMDIR checks, control
 * file, burning copy by copy, cleaning up. The setting shell::ViewCd.useNero splits it: Nero reads
 * the tree directly through "nerocmd.cmd", while the other branch first builds "vcd.img" and hands
 * that to the burner. Control files, image and Nero log lie in the root folder, which is also the
 * working folder of the programs run. RunRemotePatientCd shares only the checks before the work
 * and undoes its folder and info file when a step fails.
 */
#include "transfer/cd_burn.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait_cursor.h"
#include "platform/whole_file.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/notice_window.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/viewer_cd.h"

namespace transfer {
namespace {

// Shared by both burners for a program that started but did not finish well; a failed start
// replaces it with its own text.
constexpr const char* kBurnError = kv::N_("Error when burning CD!\n\nDo you want to continue?");

std::string BurnRoot(const char* name) { return shell::RootPath(name); }

// One waiting window at a time over the main window; None removes it.
void ShowBurnWait(BurnWait wait) {
    // The old window goes first, so a change of phase never leaves two. The enum's values are the
    // notice numbers themselves, hence the plain cast.
    shell::DestroyNotice();
    if (wait != BurnWait::None) shell::ShowNotice(static_cast<unsigned>(wait));
}

// Made writable first, since a read-only file could otherwise resist the deletion. The result is
// not reported: CreateViewerCd also calls this for files that the chosen burner never made.
void BurnRemoveFile(const char* name) {
    const std::string path = BurnRoot(name);
    kv::file_detail::MakeWritable(path);
    platform::DeleteFile(path);
}

// ".mkisofsrc" line by line; false after the coded message (the file removed).
bool WriteMkisofsrc(std::time_t burnTime) {
    static const char* const kLineCodes[] = {"11130", "11923", "11924", "11925", "11926"};
    platform::WholeFileWriter out;
    if (!out.Open(BurnRoot(".mkisofsrc"))) {
        kv::ShowCodedMessage("11129", "CD ID cannot be created!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    for (int line = 1; line <= 5; ++line) {
        // The last line's code also stands for the file that could not be completed.
        if (!out.Write(MkisofsrcLine(line, burnTime)) || (line == 5 && !out.Commit())) {
            out.Abort();
            BurnRemoveFile(".mkisofsrc");
            kv::ShowCodedMessage(kLineCodes[line - 1], "Error when writing CD ID!", "ERROR",
                                 platform::MB_OK | platform::MB_ICONWARNING);
            return false;
        }
    }
    return true;
}

// Only the first character of the configured drive is used, as the drive letter. A failed write
// and a failed commit share code 11007, and the file is removed so that no partial control file
// stays behind.
bool WriteNeroControlFile(std::time_t burnTime) {
    platform::WholeFileWriter out;
    if (!out.Open(BurnRoot("nerocmd.cmd"))) {
        kv::ShowCodedMessage("11031", "CD control file cannot be created!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    if (!out.Write(NeroControlLine(shell::ViewCd.drive[0], shell::ViewCd.speed, burnTime)) || !out.Commit()) {
        BurnRemoveFile("nerocmd.cmd");
        kv::ShowCodedMessage("11007", "CD control file cannot be written!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    return true;
}

// The ISO maker: "mkisofs" of the program folder, else Debian's genisoimage.
std::vector<std::string> IsoMakerArgv() {
    // When neither program is found the bare name is still returned, so the run is attempted
    // anyway and a failed start gets its message in MakeIsoImage.
    std::string program = platform::FindProgram(platform::ProgramFolder(), "mkisofs");
    if (program.empty()) program = platform::FindProgram(platform::ProgramFolder(), "genisoimage");
    return {program.empty() ? std::string("genisoimage") : program};
}

// The burner: "cdrecord" of the program folder, else xorriso's cdrecord emulation, which also
// writes DVDs and plain files as discs.
std::vector<std::string> BurnerArgv() {
    // Callers append their options to this list. With xorriso, "-as cdrecord" has to stand before
    // them, because it switches xorriso to the cdrecord option syntax.
    const std::string own = InstalledCdBurner();
    if (!own.empty()) return {own};
    const std::string xorriso = platform::FindProgram(platform::ProgramFolder(), "xorriso");
    return {xorriso.empty() ? std::string("xorriso") : xorriso, "-as", "cdrecord"};
}

// Runs one program to its end or to the time bound. The working folder matters: mkisofs looks for
// ".mkisofsrc" in the current folder, and it is written to the root folder.
platform::RunResult BurnRun(std::vector<std::string> argv, bool hidden, int boundMs, unsigned pollMs) {
    platform::ProcessOptions o;
    o.argv = std::move(argv);
    o.workingFolder = shell::RootFolder();
    o.hidden = hidden;
    return platform::RunProcess(o, platform::RunBound{boundMs, pollMs});
}

// Two phases, each with its own waiting window and wait cursor. After a success ".mkisofsrc" and
// "vcd.img" stay for CreateViewerCd to remove once the copies are done; after a failed ISO run
// ".mkisofsrc" is removed here.
bool MakeIsoImage(std::time_t burnTime) {
    ShowBurnWait(BurnWait::CdIdentification);
    platform::BeginWaitCursor();
    const bool written = WriteMkisofsrc(burnTime);
    platform::EndWaitCursor();
    ShowBurnWait(BurnWait::None);
    if (!written) return false;
    ShowBurnWait(BurnWait::IsoImage);
    platform::BeginWaitCursor();
    std::vector<std::string> argv = IsoMakerArgv();
    if (shell::DebugOutput) argv.push_back("-v");
    // "-o" takes the next argument as its value, so the image path must be pushed directly after
    // this loop.
    for (const char* a : {"-U", "-r", "-o"}) argv.push_back(a);
    argv.push_back(platform::NativePath(BurnRoot("vcd.img")));
    // Given a folder, mkisofs puts its contents into the root of the disc, not the folder itself.
    argv.push_back(platform::NativePath(ViewerCdPath()) + "/");
    const platform::RunResult r = BurnRun(argv, !shell::DebugOutput, kIsoMakerBoundMs, 1000);
    platform::EndWaitCursor();
    ShowBurnWait(BurnWait::None);
    if (r.ExitedWith(0)) return true;
    if (!r.Started())
        kv::ShowCodedMessage("11131", "mkisofs.exe cannot be started!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    else
        kv::ShowCodedMessage("11132", "CD image could not be created!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    BurnRemoveFile(".mkisofsrc");
    return false;
}

// One copy; the failure's code and text, or nullptr after a success.
const char* BurnWithNero(const char** text) {
    const std::string nerocmd = platform::FindProgram(platform::MapWindowsPath(shell::ViewCd.neroPath), "nerocmd");
    // The control file is passed by name with a leading "@"; drive, speed and disc name stand in
    // there, not on this command line.
    const platform::RunResult r =
        BurnRun({nerocmd.empty() ? std::string("nerocmd") : nerocmd, "@" + platform::NativePath(BurnRoot("nerocmd.cmd"))},
                !shell::DebugOutput, kBurnBoundMs, 1000);
    *text = kBurnError;
    if (!r.Started()) {
        *text = kv::N_("Unable to start Nero.\n\nContinue?");
        return "11339";
    }
    if (!r.ExitedWith(0)) return "11927";
    // Exit code 0 alone is not enough: the log must exist and report no failure, so a missing log
    // also counts as a failed copy.
    if (!CheckNeroErrorLog()) return "11928";
    BurnRun({nerocmd, "--no_error_log", "--eject", "--drivename", std::string(1, shell::ViewCd.drive[0])}, true,
            kEjectBoundMs, 100);
    return nullptr;
}

// Same contract as BurnWithNero, so BurnCopies can treat both alike: nullptr means burnt,
// otherwise the message code, with its text in *text.
const char* BurnWithCdrecord(const char** text) {
    std::vector<std::string> argv = BurnerArgv();
    if (shell::DebugOutput) argv.push_back("-v");
    argv.push_back("speed=" + std::to_string(shell::ViewCd.speed));
    argv.push_back(std::string("dev=") + shell::ViewCd.device);
    argv.push_back("-data");
    // The track file comes last, since "-data" applies to the tracks that follow it.
    argv.push_back(platform::NativePath(BurnRoot("vcd.img")));
    const platform::RunResult r = BurnRun(argv, !shell::DebugOutput, kBurnBoundMs, 1000);
    *text = kBurnError;
    if (!r.Started()) {
        *text = kv::N_("cdrecord.exe cannot be executed!\n\nDo you want to continue?");
        return "11133";
    }
    if (!r.ExitedWith(0)) return "11134";
    std::vector<std::string> eject = BurnerArgv();
    if (shell::DebugOutput) eject.push_back("-v");
    // A run of its own without a track: it only opens the drive, and "-dummy" keeps the laser off.
    eject.push_back("-dummy");
    eject.push_back("-eject");
    eject.push_back(std::string("dev=") + shell::ViewCd.device);
    // The result is ignored on purpose of the count: the disc is already burnt, and a drive that
    // stays shut does not make the copy a failure.
    BurnRun(eject, !shell::DebugOutput, kEjectBoundMs, 100);
    return nullptr;
}

// The copies; the number burnt.
int BurnCopies(int copies) {
    int burnt = 0;
    // The counter moves only after a success, so a failed copy is tried again with another blank
    // disc. With 3 copies wanted and the second failing, Yes repeats the second, and No ends the
    // loop with 1 burnt.
    for (int copy = 0; copy < copies;) {
        platform::MessageBox(kv::Translate("Insert a new blank CD into the burner drive and close the drive."),
                             kv::Translate("Burn CD"), platform::MB_OK | platform::MB_ICONWARNING);
        ShowBurnWait(BurnWait::Burning);
        platform::BeginWaitCursor();
        const char* text = nullptr;
        const char* code = shell::ViewCd.useNero ? BurnWithNero(&text) : BurnWithCdrecord(&text);
        platform::EndWaitCursor();
        ShowBurnWait(BurnWait::None);
        if (!code) {
            platform::MessageBox(kv::Translate("Take the completed CD out of the burner drive and label the CD."),
                                 kv::Translate("Burn CD"), platform::MB_OK | platform::MB_ICONWARNING);
            ++burnt;
            ++copy;
            continue;
        }
        // 11133 and 11339 are the codes of a burner that did not start; failures during or after
        // burning carry the ordinary caption.
        const char* caption = std::strcmp(code, "11133") == 0 || std::strcmp(code, "11339") == 0 ? "ERROR" : "Burn CD";
        if (kv::ShowCodedMessage(code, text, caption, platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
            break;
    }
    return burnt;
}

// Undoes a started hand-over after its message. The folder is emptied before it is removed, and
// the info file goes too, so the number is free again.
void CopyRemoteFailed(const std::string& folder, const std::string& info, const char* code) {
    kv::ShowCodedMessage(code, "Error transferring CD-data to remote", kv::ShownCaption{shell::ProgramDisplayName});
    kv::ClearDir(folder.c_str());
    platform::RemoveFolder(folder);
    platform::DeleteFile(info);
}

}  // namespace

std::string MkisofsrcLine(int line, std::time_t burnTime) {
    switch (line) {
        case 1: return "APPI=nurvato/kolvanto\n";
        case 2: return "COPY=Viewer CD made with KOLVANTO, imaging workstation software by nurvato\n";
        case 3: return "PREP=nurvato, support@nurvato.example\n";
        case 4: return kv::FormatText("PUBL=%s\n", shell::Site.practiceName);
        case 5: return kv::FormatText("VOLI=ZQ%lX", static_cast<unsigned long>(burnTime));
        default: return {};
    }
}

std::string NeroControlLine(char drive, int speed, std::time_t burnTime) {
    return kv::FormatText(
        "--drivename %c --speed %d --write --real --underrun_prot --detect_non_empty_cdrw --speedtest --iso ZQ%lX "
        "--recursive %s/*\n",
        drive, speed, static_cast<unsigned long>(burnTime), ViewerCdPath().c_str());
}

int CheckNeroErrorLog() {
    // The log gets two seconds to appear before the first try and one more before the second; if
    // it is still not there, the result is 0.
    platform::Sleep(1000);
    std::fflush(nullptr);
    platform::Sleep(1000);
    // Only a file counts: whatever else stands under the name is no log.
    const std::string log = BurnRoot("neroerr.txt");
    std::FILE* f = platform::FileExists(log) ? platform::OpenFile(log, "rb") : nullptr;
    if (!f) {
        std::fflush(nullptr);
        platform::Sleep(1000);
        f = platform::FileExists(log) ? platform::OpenFile(log, "rb") : nullptr;
    }
    if (!f) return 0;
    char line[260];
    // An empty log passes. One matching line is enough to fail, and words such as "Failed" or
    // "failure" match too.
    int result = 1;
    while (std::fgets(line, sizeof line, f)) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 127 can be in a plain char.
        for (char* c = line; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (std::strstr(line, "fail")) result = 0;
    }
    std::fclose(f);
    return result;
}

int CreateViewerCd(const BurnHooks& hooks) {
    // Without a bound dialog the count is 0, which ends the command as Cancel does.
    const int copies = hooks.askCopies ? hooks.askCopies() : 0;
    if (copies < 1) return 0;
    // Taken once, so every copy of this run carries the same disc name.
    const std::time_t burnTime = platform::Now();
    // The DICOMDIR must be complete before the tree is burnt: a disc without one is no viewer CD.
    if (!ViewerCdPatientsAgree()) return 0;
    if (!WaitForDicomdirWriter()) {
        kv::ShowCodedMessage("11132", "CD image could not be created!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        return 0;
    }
    // Only one preparation runs, and each has shown its own message when it fails.
    if (shell::ViewCd.useNero ? !WriteNeroControlFile(burnTime) : !MakeIsoImage(burnTime)) return 0;
    const int burnt = BurnCopies(copies);
    // Removed whichever burner ran and whether or not a disc was finished; a retry writes them
    // anew.
    BurnRemoveFile("nerocmd.cmd");
    BurnRemoveFile(".mkisofsrc");
    BurnRemoveFile("vcd.img");
    // Given up without a finished disc: the tree (with the typed comments) stays for a retry.
    if (burnt > 0) OnDeleteCdFolder();
    return burnt;
}

// The unit is chosen before rounding: 1536 gives "1.500 kByte", but 1073741823, one byte short of
// the next unit, gives "1024.000 MByte". A negative size is shown as 0 Byte.
std::string FormatCdSize(std::int64_t bytes) {
    const double b = static_cast<double>(bytes);
    if (bytes >= 1073741824) return kv::FormatText("%.3f GByte", b / 1073741824.0);
    if (bytes >= 1048576) return kv::FormatText("%.3f MByte", b / 1048576.0);
    if (bytes >= 1024) return kv::FormatText("%.3f kByte", b / 1024.0);
    return kv::FormatText("%lu Byte", static_cast<unsigned long>(std::max<std::int64_t>(bytes, 0)));
}

// tm_mon counts from 0 and tm_mday from 1, hence the - 1. 1 February 00:01:05 gives 31 days and 65
// seconds, 2678465. The largest value, 32140799, still fits the eight digits of the folder name.
// The year is not part of it, so numbers can recur.
unsigned long RemoteCdNumber(const std::tm& t) {
    return static_cast<unsigned long>(t.tm_sec +
                                      60L * (t.tm_min + 60L * (t.tm_hour + 24L * (31L * t.tm_mon + t.tm_mday - 1))));
}

void RunRemotePatientCd(const std::function<bool(char* text, std::size_t size)>& askComment) {
    const std::string patcd = platform::JoinPath(shell::Folders.remoteCd, "patcd");
    const std::string info = platform::JoinPath(patcd, "info");
    platform::CreateFolder(patcd);
    platform::CreateFolder(info);
    if (!ViewerCdPatientsAgree()) return;
    // The comment is typed straight into the shared ViewerCdComment, which later becomes the info
    // file's text. After Cancel no numbered folder has been made yet.
    if (!askComment || !askComment(ViewerCdComment, sizeof ViewerCdComment)) return;
    unsigned long number = RemoteCdNumber(platform::LocalTime(platform::Now()));
    // Folder and info file share one number, and it is free only when neither exists: if
    // "02678465" or "02678465.txt" is there, 02678466 is tried next.
    auto folderOf = [&](unsigned long n) { return platform::JoinPath(patcd, kv::FormatText("%08lu", n)); };
    auto infoOf = [&](unsigned long n) { return platform::JoinPath(info, kv::FormatText("%08lu.txt", n)); };
    while (platform::PathExists(folderOf(number)) || platform::PathExists(infoOf(number))) ++number;
    const std::string folder = folderOf(number), infoFile = infoOf(number);
    const std::string notCreated =
        kv::FormatText(kv::Translate("Temp. path to '%s' could not be created! Please check the user permissions."),
                       folder.c_str());
    if (!platform::CreateFolder(folder)) {
        kv::ShowCodedText("11342", notCreated, kv::ShownCaption{shell::ProgramDisplayName});
        return;
    }
    if (!platform::WriteWholeFile(infoFile, std::string(ViewerCdComment) + "\n")) {
        // The same undoing as CopyRemoteFailed, written out here because this failure shows the
        // text about the folder that could not be created.
        platform::DeleteFile(infoFile);
        kv::ClearDir(folder.c_str());
        platform::RemoveFolder(folder);
        kv::ShowCodedText("12240", notCreated, kv::ShownCaption{shell::ProgramDisplayName});
        return;
    }
    // The DICOMDIR must be complete before the tree is copied.
    if (!WaitForDicomdirWriter()) return CopyRemoteFailed(folder, infoFile, "12244");
    platform::BeginWaitCursor();
    platform::ProcessOptions o;
    // The "/." copies the contents of the tree into the folder just made; without it cp would
    // create a subfolder inside, as the target already exists.
    o.argv = {"cp", "-R", "-f", "--preserve=timestamps", platform::NativePath(ViewerCdPath()) + "/.",
              platform::NativePath(folder)};
    o.workingFolder = shell::RootFolder();
    o.hidden = !shell::DebugOutput;
    const platform::RunResult r = platform::RunProcess(o, platform::RunBound{kRemoteCopyBoundMs, 100});
    platform::EndWaitCursor();
    shell::ShowProgress(100);
    if (!r.Started()) return CopyRemoteFailed(folder, infoFile, "11347");
    if (!r.ExitedWith(0)) return CopyRemoteFailed(folder, infoFile, "12244");
    // Reached only after a complete copy, so after a failure the tree stays for another attempt.
    shell::SendFrameCommand(shell::kDeleteCdFolderCommand);
}

}  // namespace transfer
