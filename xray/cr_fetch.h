#pragma once
// The wait for the CR reader's images through its database: the fetch thread beside the
// user-interface thread, and the flags they share.
#include <atomic>
#include <string>

namespace xray {

// A reader file shorter than this is still being written.
inline constexpr long long kCrMinimumImageBytes = 1024000;

struct CrFetchStateData {
    std::atomic<int> running{0};
    std::atomic<int> assignmentPending{0};  // an image series was assigned to the current order
    std::atomic<int> manualTransfer{0};     // the emergency transfer copied an image
    std::atomic<int> nonAllotted{0};        // reader images without an order
    std::atomic<int> dialogActive{0};       // a waiting dialog is open: no report yet
};
extern CrFetchStateData CrFetchState;

// The path the thread reported for command 11040.
std::string CrFetchedPath();
void SetCrFetchedPath(const std::string& path);
void ClearCrFetchedPath();

// The thread: one pass every 2 seconds until it reports one image or the stop flag is set.
unsigned CrDatabaseFetchThread(void* stopFlag);

// Unless the fetch thread still runs: sets ThreadStopFlag to 0, shows "Waiting for DICOM images
// ...." and starts the fetch thread with that flag. True when a thread was started.
bool ArmCrDatabaseFetch();

// Sets ThreadStopFlag and waits, in 100 ms pauses, until the fetch thread's running flag is
// clear; gives up after 30 s (a database call that hangs) with a protocol line, false then.
bool StopCrDatabaseFetch();

// Waits for a processed reader file to be complete and copies it to target; false after five
// failed rounds (the copy failure is then shown). Stops early when the stop flag is set.
bool CopyCompletedReaderFile(const std::string& source, const std::string& target, const std::atomic<int>* stop);

}  // namespace xray
