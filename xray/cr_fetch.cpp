/*
 * Waits on a background thread for one reader image and hands its path to the frame.
 * ArmCrDatabaseFetch clears the shared stop flag and starts the thread, and each round then runs
 * either the database pass, which copies a reader file into the local folder, or the folder pass,
 * which looks for a file already there. A found path is stored under a mutex, the state flags are
 * cleared, and only then is the frame command sent. The thread ends after that one report, so the
 * next image needs a new arm. StopCrDatabaseFetch raises the same flag and waits for the running
 * mark to fall.
 */
#include "xray/cr_fetch.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "context/service_transmission.h"
#include "document/file_type.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/cr_database.h"
#include "xray/cr_odbc.h"

namespace xray {

CrFetchStateData CrFetchState;

namespace {

// 30 s of 100 ms pauses for the fetch thread to end.
constexpr int kCrFetchStopPauses = 300;

// Guards crFetchedPath, a string that the fetch thread writes while other threads may read it.
std::mutex crPathMutex;
std::string crFetchedPath;

// With a null stop pointer, only the shutdown of the program ends a wait.
bool CrFetchStopped(const std::atomic<int>* stop) { return (stop && stop->load() != 0) || platform::ShuttingDown(); }

// An error gives -1, which is below the minimum length, so a missing file is treated like one that
// is still too short.
long long CrFileLength(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// Waits until the file can be opened exclusively and has kept a length of at least the
// minimum for two measurements. False when stopped.
bool WaitForCompleteCrFile(const std::string& source, const std::atomic<int>* stop) {
    // No accepted length equals -1, so the first measurement can't pass. A file of 2000000 bytes
    // sets last, is measured again after 300 ms, and passes only if it still has 2000000 bytes.
    long long last = -1;
    while (!CrFetchStopped(stop)) {
        if (!kv::CanLockFile(source.c_str())) {
            platform::Sleep(100);
            continue;
        }
        const long long length = CrFileLength(source);
        if (length < kCrMinimumImageBytes) {
            platform::Sleep(2000);
            continue;
        }
        if (length != last) {
            last = length;
            platform::Sleep(300);
            continue;
        }
        platform::Sleep(5000);
        return true;
    }
    return false;
}

// The database pass: finds the file of a handed-over image series, copies it into "tomoin"
// and marks it delivered. The path of the copy, or empty.
std::string CrDatabasePass(const std::atomic<int>* stop) {
    CNewPatient db(shell::CrDatabaseLogin.databaseType);
    if (!db.OpenEx(CrConnectText(), 0)) return {};
    std::string guid;
    const std::string name = FirstCrSeriesFileName(
        db, "SELECT ImageFileName FROM ImageSeries WHERE ImageSeriesGUID = ? AND ImageStatus = 10602", &guid, false);
    if (name.empty()) return {};
    platform::Sleep(2000);
    std::fflush(nullptr);
    platform::Sleep(1000);
    // The name is put into the shared image state before the copy starts, so a failed copy has to
    // take it back below.
    std::snprintf(CrImageState.imageFileName, sizeof CrImageState.imageFileName, "%s", name.c_str());
    const std::string source = CrProcessedImagePath(name);
    const std::string target = CrLocalCopyPath(platform::ProgramFolder(), name);
    // A source that is still locked ends the pass at once, and the thread tries again with its
    // next pass.
    if (source.empty() || target.empty() || !kv::CanLockFile(source.c_str())) return {};
    if (!CopyCompletedReaderFile(source, target, stop)) {
        CrImageState.imageFileName[0] = '\0';
        ClearCrFetchedPath();
        return {};
    }
    if (!kv::CanLockFile(target.c_str())) return {};
    platform::Sleep(200);
    if (CrFileLength(target) < kCrMinimumImageBytes) {
        platform::Sleep(2000);
        return {};
    }
    std::error_code ec;
    // The copy may have come over write-protected. If the right can't be added, the pass ends
    // before the series is marked.
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    if (ec) return {};
    try {
        // The update comes after the checks of the copy, so a series is not marked for a copy that
        // failed them. An exception is shown, but the path is still returned.
        db.ExecuteSQL("update imageseries set destinationstatus = 10606 where ImageSeriesGUID = ?", {guid});
    } catch (const platform::CDBException& e) {
        ShowCrDatabaseException(e, "Ein Fehler ist aufgetreten (Image)!\n");
    }
    platform::Sleep(500);
    db.Close();
    return target;
}

// The "tomoin" pass: the last DICOM file of the folder that can be opened for writing.
std::string CrFolderPass(const std::atomic<int>* stop) {
    const std::string folder = platform::JoinPath(platform::ProgramFolder(), "tomoin");
    std::string found;
    int count = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        if (CrFetchStopped(stop)) break;
        platform::Sleep(20);
        if (e.folder) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        if (!kv::IsFileReady(path.c_str())) continue;
        if (document::DetectImageFileType(path.c_str()) != document::kFileTypeDicom) continue;
        // Each match replaces the one before, so the result is the last in the order ListFolder
        // gives, not necessarily the newest file.
        found = path;
        // Counts accepted DICOM files, not folder entries; the 255th ends the search and is the
        // one returned.
        if (++count >= 255) break;
    }
    return found;
}

// All conditions must hold together, otherwise the round searches the local folder. A manual
// transfer therefore leads to the folder pass.
bool CrDatabasePassWanted() {
    return shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualXray}) &&
           shell::OperatingSubMode == shell::kSubModeCrDatabase && CrFetchState.assignmentPending.load() &&
           !CrFetchState.manualTransfer.load() && !context::ServiceTransmission.load() &&
           shell::CrDatabaseLogin.databaseType == 3 && CrFetchState.nonAllotted.load() == 0;
}

}  // namespace

// Returns a copy made under the lock, so the caller can use it while the thread stores another
// path.
std::string CrFetchedPath() {
    std::lock_guard<std::mutex> lock(crPathMutex);
    return crFetchedPath;
}

void SetCrFetchedPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(crPathMutex);
    crFetchedPath = path;
}

void ClearCrFetchedPath() { SetCrFetchedPath({}); }

bool CopyCompletedReaderFile(const std::string& source, const std::string& target, const std::atomic<int>* stop) {
    // Up to ten copy attempts, two in each round. Every round waits for a complete source again,
    // and a stop during that wait returns false without the failure message.
    for (int round = 0; round < 5; ++round) {
        if (round) platform::Sleep(2000);
        if (!WaitForCompleteCrFile(source, stop)) return false;
        if (CrCopyOver(source, target)) return true;
        platform::Sleep(1000);
        if (CrCopyOver(source, target)) return true;
    }
    ShowCrCopyFailure(source);
    return false;
}

unsigned CrDatabaseFetchThread(void* argument) {
    const auto* stop = static_cast<const std::atomic<int>*>(argument);
    CrFetchState.running = 1;
    ClearCrFetchedPath();
    for (;;) {
        if (CrFetchStopped(stop)) {
            CrFetchState.running = 0;
            CrFetchState.assignmentPending = 0;
            CrFetchState.manualTransfer = 0;
            return 0;
        }
        const std::string path = CrDatabasePassWanted() ? CrDatabasePass(stop) : CrFolderPass(stop);
        // While a dialog is open the found path is dropped and the flags stay as they are, so a
        // later round searches afresh.
        if (!CrFetchState.dialogActive.load() && !path.empty() && !CrFetchStopped(stop)) {
            // The path must be stored before the command goes out, since the receiver reads it
            // from there. The running mark is also cleared first, because arming is refused while
            // it is set.
            SetCrFetchedPath(path);
            CrFetchState.manualTransfer = 0;
            CrFetchState.assignmentPending = 0;
            CrFetchState.running = 0;
            shell::SendFrameCommand(shell::kCrImageArrivedCommand);
            return 0;
        }
        platform::Sleep(2000);
    }
}

bool StopCrDatabaseFetch() {
    shell::ThreadStopFlag = 1;
    for (int pause = 0; pause < kCrFetchStopPauses && CrFetchState.running.load(); ++pause) platform::Sleep(100);
    if (CrFetchState.running.load() == 0) return true;
    kv::WriteProtocol("The CR database fetch thread did not end within 30 s; the acquisition goes on without waiting");
    return false;
}

bool ArmCrDatabaseFetch() {
    // Clearing the stop flag while a thread still runs would cancel a stop it has not yet seen, so
    // this check comes first.
    if (CrFetchState.running.load()) return false;
    shell::ThreadStopFlag = 0;
    shell::SetStatusBarText(kv::Translate("Waiting for DICOM images ...."));
    CrFetchState.running = 1;  // before the start, so a second arm cannot start a twin
    if (!platform::StartThread(&CrDatabaseFetchThread, &shell::ThreadStopFlag, &shell::ThreadStopFlag)) {
        // Without this reset a failed start would block every later arm.
        CrFetchState.running = 0;
        return false;
    }
    return true;
}

}  // namespace xray
