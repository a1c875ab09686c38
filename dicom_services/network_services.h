#pragma once
#include <cstdint>
// The DICOM network services the workstation runs as outside programs: the worklist service
// (DCMTK's wlmscpfs), the store service (DCMTK's storescp) and the image receiving server
// (tcpsrv). Each is started with an argument vector, writes its output to "proto/<name>.log"
// and runs in a process group of its own, which is ended as a whole. Every service started is
// also recorded in "proto/services.pid" (id, program file, start time), so that a later run
// ends what an earlier one left running, and never another user's or program's process of the
// same name.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace dicom_services {

enum class ServiceSlot : int { ImageServer = 0, Worklist = 1, Store = 2 };
inline constexpr int kServiceSlotCount = 3;

// The process this run started in the slot; empty when it started none.
std::unique_ptr<platform::Process>& ServiceProcess(ServiceSlot slot);
// The program name of the slot's service ("tcpsrv", "wlmscpfs", "storescp").
const char* ServiceName(ServiceSlot slot);
// "proto/services.pid" of the root.
std::string ServiceRecordFile();

// The argument vector of the slot's service with `program` as argv[0], from the settings read
// at start-up ("mdebug.txt" adds "-v -d").
std::vector<std::string> ServiceArguments(ServiceSlot slot, const std::string& program);

// Message codes of a start: the worklist folder, the worklist service, the store service and
// the image receiving server.
struct ServiceStartCodes {
    const char* folder;
    const char* worklist;
    const char* store;
    const char* imageServer;
};
inline constexpr ServiceStartCodes kCommandStartCodes{"11026", "11307", "11089", "11096"};
inline constexpr ServiceStartCodes kSeriesStartCodes{"11631", "12230", "11864", "11887"};

// Ends the slot's service: the process held (with its group); without one, the processes of
// that name recorded in the record file that still run as recorded. Every wait is bounded.
// Returns how many processes it ended: 0 when none of them ran (one that ended on its own, one
// another program started).
int EndService(ServiceSlot slot);

// The worklist folder (created when missing) with its lock file, then the worklist service,
// ended first when it runs. A failure shows its message and ends the program (EndAfterFailedStart).
void StartWorklistService(const ServiceStartCodes& codes);
// The receiving program chosen by "ct_pr_st", ended first when it runs; a failure as above.
// With less than kReceiveMinimumFreeBytes free on the disk of "tomoin" (a disk that cannot be
// asked counts as enough) no receiver is started: a protocol line and a box say so, and the
// program goes on.
// Every service started is watched: one that ends before the program ends it (EndService),
// however soon or late, is named with its port in a protocol line and a box, as senders' images
// or the modalities' worklist queries go unanswered from then on. What its log says decides
// whether it could not take its port (the line then says what works for a port below 1024).
inline constexpr std::uint64_t kReceiveMinimumFreeBytes = 256ull << 20;
void StartReceivingProgram(const ServiceStartCodes& codes);
// A failed start: the services this run started are ended, then the program with exit code 1.
[[noreturn]] void EndAfterFailedStart();

// Command 11043: the services of the X-ray operating mode, then the CR station poll.
void RunServiceStartCommand();
// Command 11044: the wait for DICOM X-ray images.
void RunWaitForDicomImagesCommand();

// The end of a series start in the tomography mode: the patient saved, the worklist data set
// written (kSubModeFluoroscopy, kSubModeWorklist and kSubModeOutsideStore; a negative result
// closes the program and starts nothing) and the worklist service started, the receiving
// program started, then the watcher.
void StartSeriesServices(const std::function<int()>& writeWorklistDataset, const std::function<void()>& startWatcher);
// The receiving programs ended, the image receiving server first (the stop of a series, and
// the left-overs at a series start). Returns how many processes were ended, as EndService.
int EndReceivingServices();
// The closing's end of the three services; returns how many processes were ended.
int EndServicesAtClosing();
// At a start: the services of every kind that a run which ended without its closing (killed, or
// ended at once) recorded and left running, and that no running instance holds; each ended one
// leaves a protocol line. A recorded process whose program is none of the services' is left
// alone, with its group. Returns how many were ended.
int EndServicesOfEndedRuns();

// The arms of 11043 and 11044.
void RegisterServiceCommandArms();

}  // namespace dicom_services
