#include "dicom_services/network_services.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "orders/worklist_files.h"
#include "platform/disk_space.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "view/window_title.h"
#include "xray/cr_fetch.h"

namespace dicom_services {
namespace {

std::unique_ptr<platform::Process> Slots[kServiceSlotCount];

// A service gets this long to end on its own before it is killed.
constexpr int kEndGraceMs = 2000;
// What a service's log takes of its output in one start: a sender's data set can make a service
// write many times its size in warnings, and a full disk refuses every image.
constexpr std::uint64_t kServiceLogBytes = std::uint64_t{16} << 20;

bool Verbose() { return shell::DebugOutput != 0; }

std::string Port(std::uint16_t port) { return std::to_string(static_cast<unsigned>(port)); }

std::string NativeRootPath(const char* name) { return platform::NativePath(shell::RootPath(name)); }

void AddVerbose(std::vector<std::string>* argv) {
    if (!Verbose()) return;
    argv->push_back("-v");
    argv->push_back("-d");
}

void ShowStartFailure(const char* code, const char* text) {
    kv::ShowCodedMessage(code, text, "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

std::uint16_t ServicePort(ServiceSlot slot) {
    switch (slot) {
        case ServiceSlot::Worklist: return shell::WorklistSettings.ownPort;
        case ServiceSlot::Store: return shell::RemoteNodes.storePort;
        case ServiceSlot::ImageServer: return shell::RemoteNodes.printPort;
    }
    return 0;
}

// What works on a port below 1024, for a service that could not take one. DCMTK's services
// refuse such a port to anyone but root, whatever the system allows; the receiving server binds
// what the system lets its program file bind. Lowering the system's first unprivileged port
// would open every port above it to every account, so only what opens the port to that one
// program is advised.
std::string LowPortAdvice(ServiceSlot slot, const std::string& program) {
    const unsigned port = ServicePort(slot);
    if (port >= 1024) return {};
    if (slot == ServiceSlot::ImageServer)
        return kv::FormatText("; port %u is below 1024: let %s alone bind it (sudo setcap "
                              "cap_net_bind_service=+ep %s), or set a port of 1024 or above and let the system's "
                              "firewall redirect port %u there",
                              port, ServiceName(slot), platform::NativePath(program).c_str(), port);
    return kv::FormatText("; as an ordinary user %s takes no port below 1024, whatever the system allows: set a port "
                          "of 1024 or above, and where peers need port %u, let the system's firewall redirect it there",
                          ServiceName(slot), port);
}

bool Receiving(ServiceSlot slot) { return slot == ServiceSlot::ImageServer || slot == ServiceSlot::Store; }

// The key of "kolvanto.ini" that gives the service its port, and its section.
std::pair<const char*, const char*> PortSetting(ServiceSlot slot) {
    switch (slot) {
        case ServiceSlot::Worklist: return {"dicomw_portp", "nurowork"};
        case ServiceSlot::Store: return {"dicoms_portp", "nuroremote"};
        case ServiceSlot::ImageServer: return {"dicomprt_port", "nuroremote"};
    }
    return {"", ""};
}

// A service without a port (a fresh installation leaves the store service's unset) is not
// started: no service serves on port 0, and the box names the setting to fill in.
bool PortSet(ServiceSlot slot) {
    if (ServicePort(slot) != 0) return true;
    const auto [key, section] = PortSetting(slot);
    kv::WriteProtocol(kv::FormatText("%s not started: no port set (\"%s\" in section \"%s\" of kolvanto.ini)",
                                     ServiceName(slot), key, section)
                          .c_str());
    const char* text = Receiving(slot) ? kv::N_("The DICOM receiver %s was not started: its port is not set.\nSet it "
                                                "with \"%s\" in section \"%s\" of kolvanto.ini.\nImages sent to "
                                                "this workstation are not received.")
                                       : kv::N_("The DICOM worklist service %s was not started: its port is not "
                                                "set.\nSet it with \"%s\" in section \"%s\" of kolvanto.ini.\nThe "
                                                "modalities' worklist queries are not answered.");
    platform::MessageBox(kv::FormatText(kv::Translate(text), ServiceName(slot), key, section), kv::Translate("ERROR"),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

// What each service writes when it cannot take its port (another listener holds it, or the user
// may not bind it). Only what the service said decides, never how soon it ended: a busy machine
// lets a refused bind come late.
struct PortRefusal {
    ServiceSlot slot;
    const char* text;
};
constexpr PortRefusal kPortRefusals[] = {
    {ServiceSlot::Store, "cannot listen on port"},
    {ServiceSlot::Store, "cannot create network"},
    {ServiceSlot::Worklist, "Insufficient privileges to listen"},
    {ServiceSlot::Worklist, "Initialization of network connection failed"},
    {ServiceSlot::ImageServer, "tcpsrv: port "},
};
// How much of a log, from where a start began it, is searched for the refusal: a service says it
// before it serves anyone.
constexpr std::size_t kRefusalSearchBytes = 256 * 1024;

std::uint64_t FileLength(const std::string& path) {
    std::error_code e;
    const std::uintmax_t length = std::filesystem::file_size(platform::NativePath(path), e);
    return e ? 0 : static_cast<std::uint64_t>(length);
}

// What the service wrote into its log since `from`, as far as a refusal is searched.
std::string SaidSince(const std::string& log, std::uint64_t from) {
    std::ifstream in(platform::NativePath(log), std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(from))) return {};
    std::string said(kRefusalSearchBytes, '\0');
    in.read(said.data(), static_cast<std::streamsize>(said.size()));
    said.resize(static_cast<std::size_t>(in.gcount()));
    return said;
}

// What a service said says it could not take its port.
bool PortRefused(ServiceSlot slot, const std::string& said) {
    for (const PortRefusal& r : kPortRefusals)
        if (r.slot == slot && said.find(r.text) != std::string::npos) return true;
    return false;
}

// A service the program relies on, watched from its start until the program ends it: a receiver
// that ends leaves senders unanswered while the program waits for images; a worklist service that
// ends leaves the modality's worklist queries unanswered.
struct ServiceWatch {
    ServiceSlot slot;
    long pid;
    unsigned port;
    std::string program;
    std::string log;
    std::uint64_t logFrom;           // the log's length at the start
    std::mutex sharing;
    std::string samePort;  // the program's other services started on the same port while it ran
    std::function<void()> drainLog;  // takes into the log all the service wrote
    std::atomic<int> stop{0};
    std::uint64_t toldTo = 0;  // how far the log was looked through for refused images
};
std::shared_ptr<ServiceWatch> Watches[kServiceSlotCount];
constexpr int kServiceWatchStepMs = 500;

// Why a refused port was refused: another listener holds it (the service says "address in use"),
// or the user may not bind it.
// wlmscpfs gives no reason: one of the program's services on the same port holds it.
std::string RefusalAdvice(ServiceWatch& w, const std::string& said) {
    std::string samePort;
    {
        std::lock_guard lock(w.sharing);
        samePort = w.samePort;
    }
    const bool inUse = said.find("Address already in use") != std::string::npos;
    const bool rights =
        said.find("rivileges") != std::string::npos || said.find("Permission denied") != std::string::npos;
    if (!inUse && (rights || samePort.empty())) return LowPortAdvice(w.slot, w.program);
    const std::string holder = samePort.empty() ? "another program" : "this program's " + samePort;
    return kv::FormatText("; port %u is in use by %s: give each service a port of its own", w.port, holder.c_str());
}

void TellServiceEnded(ServiceWatch& w, int code) {
    const char* name = ServiceName(w.slot);
    if (w.drainLog) w.drainLog();
    const std::string said = SaidSince(w.log, w.logFrom);
    const bool refused = PortRefused(w.slot, said);
    if (refused)
        kv::WriteProtocol(kv::FormatText("%s could not take port %u and ended with exit code %d (see %s%s)", name,
                                         w.port, code, w.log.c_str(), RefusalAdvice(w, said).c_str())
                              .c_str());
    else
        kv::WriteProtocol(kv::FormatText("%s (port %u) ended by itself with exit code %d while the program relied on "
                                         "it (see %s)",
                                         name, w.port, code, w.log.c_str())
                              .c_str());
    const char* text = nullptr;
    if (Receiving(w.slot))
        text = refused ? kv::N_(
                             "The DICOM receiver %s could not start on port %u (exit code %d).\nImages sent to "
                             "this workstation are not received.\nSee %s")
                       : kv::N_(
                             "The DICOM receiver %s on port %u has ended (exit code %d).\nImages sent to this "
                             "workstation are not received until it is started again.\nSee %s");
    else
        text = refused ? kv::N_(
                             "The DICOM worklist service %s could not start on port %u (exit code %d).\nThe "
                             "modalities' worklist queries are not answered.\nSee %s")
                       : kv::N_(
                             "The DICOM worklist service %s on port %u has ended (exit code %d).\nThe modalities' "
                             "worklist queries are not answered until it is started again.\nSee %s");
    platform::MessageBox(kv::FormatText(kv::Translate(text), name, w.port, code, w.log.c_str()), kv::Translate("ERROR"),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// What the receiving server writes when it ends an association for an image larger than it takes
// in (its bytes, or what it would hold in memory): the sender sees only its connection fail.
constexpr const char* kImageRefusals[] = {
    "tcpsrv: a DICOM message held more than ",
    "tcpsrv: a DICOM message made the association hold more than ",
    "tcpsrv: a DICOM message made the associations together hold more than ",
};

int CountRefusals(const std::string& said) {
    int count = 0;
    for (const char* refusal : kImageRefusals)
        for (std::size_t at = said.find(refusal); at != std::string::npos; at = said.find(refusal, at + 1)) ++count;
    return count;
}

// The whole lines the receiver wrote since the last look that tell of images it refused: told in
// a protocol line and a box, as those images are lost unless the sender is told to send them again.
void TellRefusedImages(ServiceWatch& w) {
    if (w.slot != ServiceSlot::ImageServer) return;
    if (w.drainLog) w.drainLog();
    const std::uint64_t length = FileLength(w.log);
    if (length < w.toldTo) w.toldTo = 0;  // moved aside and begun again
    if (length == w.toldTo) return;
    std::string said = SaidSince(w.log, w.toldTo);
    const std::size_t end = said.rfind('\n');
    if (end == std::string::npos) return;
    said.resize(end + 1);
    w.toldTo += said.size();
    const int refused = CountRefusals(said);
    if (refused == 0) return;
    const char* name = ServiceName(w.slot);
    kv::WriteProtocol(kv::FormatText("%s (port %u) refused %d image(s) larger than it takes in, the sender's "
                                     "association ended (see %s)",
                                     name, w.port, refused, w.log.c_str())
                          .c_str());
    platform::MessageBox(kv::FormatText(kv::Translate("The DICOM receiver %s on port %u refused %d image(s) larger "
                                                      "than it takes in.\nThey were not received: the sender has to "
                                                      "send them another way or in smaller parts.\nSee %s"),
                                        name, w.port, refused, w.log.c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

unsigned WatchService(void* argument) {
    const std::unique_ptr<std::shared_ptr<ServiceWatch>> held(static_cast<std::shared_ptr<ServiceWatch>*>(argument));
    ServiceWatch& w = **held;
    while (!w.stop.load() && !platform::ShuttingDown()) {
        const int code = platform::WaitForChildEnd(w.pid, kServiceWatchStepMs);
        if (code == platform::Process::StillActive) {
            TellRefusedImages(w);
            continue;
        }
        // The program sets the flag before it ends a service itself.
        if (!w.stop.load() && !platform::ShuttingDown()) TellServiceEnded(w, code);
        break;
    }
    return 0;
}

void StartWatch(ServiceSlot slot, const platform::Process& process, const std::string& program, const std::string& log,
                std::uint64_t logFrom) {
    const long pid = process.Pid();
    auto watch = std::make_shared<ServiceWatch>();
    watch->drainLog = process.LogDrain();
    watch->slot = slot;
    watch->pid = pid;
    watch->port = ServicePort(slot);
    watch->program = program;
    watch->log = log;
    watch->logFrom = logFrom;
    watch->toldTo = logFrom;
    // Services on one port keep each other out: each names the other when it is refused.
    for (int i = 0; i < kServiceSlotCount; ++i) {
        const std::shared_ptr<ServiceWatch>& other = Watches[i];
        if (!other || other->slot == slot || other->port != watch->port) continue;
        watch->samePort = ServiceName(other->slot);
        std::lock_guard lock(other->sharing);
        other->samePort = ServiceName(slot);
    }
    auto* argument = new std::shared_ptr<ServiceWatch>(watch);
    if (!platform::StartThread(WatchService, argument, &watch->stop)) {
        delete argument;
        kv::WriteProtocol(kv::FormatText("%s: its end would go unnoticed (no thread to watch it)", ServiceName(slot)).c_str());
        return;
    }
    Watches[static_cast<int>(slot)] = std::move(watch);
}

void StopWatch(ServiceSlot slot) {
    if (std::shared_ptr<ServiceWatch> watch = std::exchange(Watches[static_cast<int>(slot)], nullptr)) watch->stop = 1;
}

// Starts the slot's service, ended first when it runs. False when it could not be started.
bool StartService(ServiceSlot slot, const std::string& workingFolder, bool idle) {
    EndService(slot);
    const char* name = ServiceName(slot);
    // Looked for as a command line without a program path is: the program's folder first, then
    // the current folder (the root, where the start-up checks for the receiving server).
    std::string program = platform::FindProgram(platform::ProgramFolder(), name);
    if (program.empty()) program = platform::FindProgram(platform::CurrentFolder(), name);
    if (program.empty()) {
        kv::WriteProtocol(kv::FormatText("%s: program not found in %s, %s nor on the search path", name,
                                         platform::ProgramFolder().c_str(), platform::CurrentFolder().c_str())
                              .c_str());
        return false;
    }
    platform::ProcessOptions options;
    options.argv = ServiceArguments(slot, program);
    options.workingFolder = workingFolder;
    options.logFile = shell::RootPath("proto/" + std::string(name) + ".log");
    options.idlePriority = idle;
    options.recordFile = ServiceRecordFile();
    options.logLimitBytes = kServiceLogBytes;
    options.onLogDropping = [name, log = options.logFile] {
        kv::WriteProtocol(kv::FormatText("%s has written %llu MB into %s since its start: further lines are dropped "
                                         "(the log's last line says how many)",
                                         name, static_cast<unsigned long long>(kServiceLogBytes >> 20), log.c_str())
                              .c_str());
    };
    // Where this start's output begins: a log that long is moved aside by the start.
    std::uint64_t logFrom = FileLength(options.logFile);
    if (logFrom >= kServiceLogBytes) logFrom = 0;
    auto process = std::make_unique<platform::Process>();
    if (!process->Start(options)) return false;
    // However soon or late it ends, the watcher tells it, by what the service said.
    StartWatch(slot, *process, program, options.logFile, logFrom);
    ServiceProcess(slot) = std::move(process);
    return true;
}

int EndRecordedServices(ServiceSlot slot) {
    int ended = 0;
    for (long pid : platform::StartedProcessesNamed(ServiceName(slot), ServiceRecordFile())) {
        if (platform::EndStartedProcess(pid, kEndGraceMs))
            ++ended;
        else
            kv::WriteProtocol(kv::FormatText("%s (process %ld) did not end, not waited for any longer", ServiceName(slot),
                                             pid)
                                  .c_str());
    }
    return ended;
}

bool SubModeIn(std::initializer_list<int> modes) { return shell::ModeIn(shell::OperatingSubMode, modes); }

}  // namespace

std::unique_ptr<platform::Process>& ServiceProcess(ServiceSlot slot) { return Slots[static_cast<int>(slot)]; }

const char* ServiceName(ServiceSlot slot) {
    switch (slot) {
        case ServiceSlot::ImageServer: return "tcpsrv";
        case ServiceSlot::Worklist: return "wlmscpfs";
        case ServiceSlot::Store: return "storescp";
    }
    return "";
}

std::string ServiceRecordFile() { return shell::RootPath("proto/services.pid"); }

std::vector<std::string> ServiceArguments(ServiceSlot slot, const std::string& program) {
    std::vector<std::string> argv{program};
    switch (slot) {
        case ServiceSlot::Worklist: {
            AddVerbose(&argv);
            const shell::WorklistSettingsData& w = shell::WorklistSettings;
            // The files declare the set their names need (ISO_IR 192 where Latin-1 cannot hold
            // them): the answers pass it on, where -cs1 would label every answer Latin-1.
            argv.insert(argv.end(), {"-dfp", NativeRootPath("wlist"), Port(w.ownPort), "-csk"});
            if (w.noNewVr) argv.push_back("-u");
            argv.push_back("--no-fail");
            if (w.noReject) argv.push_back("--disable-file-reject");
            break;
        }
        case ServiceSlot::Store:
            // One process per association: senders are served at once, not refused while one sends.
            argv.insert(argv.end(), {"--fork", Port(shell::RemoteNodes.storePort), "-od", NativeRootPath("tomoin"), "-pm",
                                     "+te", "+g", "-up"});
            AddVerbose(&argv);
            argv.insert(argv.end(), {"-aet", shell::RemoteNodes.storeTitle});
            break;
        case ServiceSlot::ImageServer:
            AddVerbose(&argv);
            argv.insert(argv.end(), {"-c", "srv.cfg", "-p", Port(shell::RemoteNodes.printPort), "-aet",
                                     shell::RemoteNodes.printTitle, "-dp", NativeRootPath("tomoin")});
            break;
    }
    return argv;
}

int EndService(ServiceSlot slot) {
    StopWatch(slot);
    std::unique_ptr<platform::Process>& process = ServiceProcess(slot);
    if (process) {
        // A service that ended on its own meanwhile is only forgotten.
        int ended = 0;
        if (process->Running()) {
            if (process->Terminate(kEndGraceMs))
                ended = 1;
            else
                kv::WriteProtocol(kv::FormatText("%s did not end, not waited for any longer", ServiceName(slot)).c_str());
        }
        process.reset();
        platform::LoadStartedRecords(ServiceRecordFile());
        return ended;
    }
    return EndRecordedServices(slot);
}

void EndAfterFailedStart() {
    for (int i = 0; i < kServiceSlotCount; ++i) {
        StopWatch(static_cast<ServiceSlot>(i));
        std::unique_ptr<platform::Process>& process = Slots[i];
        if (process && process->Started()) process->Terminate(kEndGraceMs);
        process.reset();
    }
    platform::LoadStartedRecords(ServiceRecordFile());
    platform::ExitProcess(1);
}

void StartWorklistService(const ServiceStartCodes& codes) {
    std::string folder;
    if (!orders::WorklistServiceFolder(&folder) || !platform::CreateFolders(folder)) {
        ShowStartFailure(codes.folder, kv::N_("Error when creating worklist path!"));
        EndAfterFailedStart();
    }
    const std::string lockFile = platform::JoinPath(folder, "lockfile");
    if (!platform::FileExists(lockFile)) {
        std::FILE* f = std::fopen(platform::NativePath(lockFile).c_str(), "w");
        if (!f) {
            platform::MessageBox(kv::Translate("Can't create lockfile !"), kv::Translate("ERROR"),
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            EndAfterFailedStart();
        }
        std::fclose(f);
    }
    // Started all the same: the folder is "wlist" itself, which no called AE title names.
    if (!shell::WorklistSettings.ownTitle[0])
        kv::WriteProtocol("wlmscpfs: no AE title set (\"dicomw_acp\" in section \"nurowork\" of kolvanto.ini): the "
                          "worklist service refuses every modality's query");
    if (PortSet(ServiceSlot::Worklist) && !StartService(ServiceSlot::Worklist, "", false)) {
        ShowStartFailure(codes.worklist, kv::N_("Wlmscpfs.exe cannot be executed!"));
        EndAfterFailedStart();
    }
}

bool RoomToReceive() {
    const std::string folder = shell::RootPath("tomoin");
    const std::int64_t free = platform::QueryFreeDiskBytes(folder);
    // A disk that cannot be asked is not held against the receiver.
    if (free < 0 || static_cast<std::uint64_t>(free) >= kReceiveMinimumFreeBytes) return true;
    const unsigned long long freeMb = static_cast<unsigned long long>(free) >> 20;
    const unsigned long long neededMb = kReceiveMinimumFreeBytes >> 20;
    kv::WriteProtocol(kv::FormatText("Receiver not started: %llu MB free on the disk of %s, %llu MB needed", freeMb,
                                     folder.c_str(), neededMb)
                          .c_str());
    platform::MessageBox(kv::FormatText(kv::Translate("There is too little free space on the disk of %s (%llu MB free, "
                                                      "%llu MB needed).\nThe DICOM receiver was not started, so that "
                                                      "senders keep their images.\nFree space on the disk and start "
                                                      "again."),
                                        folder.c_str(), freeMb, neededMb),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

void StartReceivingProgram(const ServiceStartCodes& codes) {
    // storescp answers a sender success for a file the full disk cut; not listening keeps the
    // images with their sender instead.
    if (!RoomToReceive()) return;
    const bool idle = shell::RemoteNodes.priority == 1;
    // A receiver of the other kind that an earlier run left (a crash) would hold the port or the
    // folder; only one this program recorded is ended.
    EndService(shell::RemoteNodes.ctPrintStack == 1 ? ServiceSlot::ImageServer : ServiceSlot::Store);
    if (!PortSet(shell::RemoteNodes.ctPrintStack == 1 ? ServiceSlot::Store : ServiceSlot::ImageServer)) return;
    if (shell::RemoteNodes.ctPrintStack == 1) {
        if (!StartService(ServiceSlot::Store, platform::ProgramFolder(), idle)) {
            ShowStartFailure(codes.store, kv::N_("Storescp.exe cannot be started!"));
            EndAfterFailedStart();
        }
        return;
    }
    if (!StartService(ServiceSlot::ImageServer, platform::CurrentFolder(), idle)) {
        ShowStartFailure(codes.imageServer, kv::N_("Tcpsrv.exe cannot be started!"));
        EndAfterFailedStart();
    }
}

void RunServiceStartCommand() {
    if ((shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) && shell::OperatingSubMode > shell::kSubModeCrStations) {
        if (SubModeIn({shell::kSubModeWorklist, shell::kSubModeOutsideStore})) StartWorklistService(kCommandStartCodes);
        if (!shell::RemoteNodes.storeExternal) StartReceivingProgram(kCommandStartCodes);
    }
    shell::SendFrameCommand(shell::kXrayStationCommand);
}

void RunWaitForDicomImagesCommand() {
    context::RestorePatientContext();
    view::RebuildWindowTitle();
    if (shell::OperatingSubMode > shell::kSubModeCrStations && shell::OperatingSubMode != shell::kSubModeOutsideStore) xray::ArmCrDatabaseFetch();
    shell::SetStatusBarText(kv::Translate("Ready"));
    shell::ShowToolWindow("CDCMMulti");
}

void StartSeriesServices(const std::function<int()>& writeWorklistDataset, const std::function<void()>& startWatcher) {
    context::SavePatientContext();
    if (shell::OperatingMode == shell::kModeTomography && SubModeIn({shell::kSubModeFluoroscopy, shell::kSubModeWorklist, shell::kSubModeOutsideStore})) {
        if (!writeWorklistDataset || writeWorklistDataset() < 0) {
            kv::ShowCodedMessage("11871", kv::N_("Scanner-Error: worklist could not be send!"));
            shell::CloseMainFrame(false);
            return;
        }
        StartWorklistService(kSeriesStartCodes);
    }
    if (!shell::RemoteNodes.storeExternal) StartReceivingProgram(kSeriesStartCodes);
    if (startWatcher) startWatcher();
}

int EndReceivingServices() {
    const int ended = EndService(ServiceSlot::ImageServer);
    return ended + EndService(ServiceSlot::Store);
}

int EndServicesAtClosing() {
    // Without a process held, the services are those of an earlier run, only in the modes that
    // start them and only when they are the program's own.
    const bool aboveTwo = shell::OperatingMode > shell::kModeImageEditing;
    const bool own = !shell::RemoteNodes.storeExternal;
    int ended = 0;
    for (ServiceSlot slot : {ServiceSlot::ImageServer, ServiceSlot::Worklist, ServiceSlot::Store}) {
        const bool leftOvers = aboveTwo && (slot == ServiceSlot::ImageServer || own);
        if (ServiceProcess(slot) || leftOvers) ended += EndService(slot);
    }
    return ended;
}

int EndServicesOfEndedRuns() {
    const std::string record = ServiceRecordFile();
    // Only the programs the services run, as the ending of a service checks: a line of the record
    // may name any process of the user.
    std::vector<long> services;
    for (ServiceSlot slot : {ServiceSlot::ImageServer, ServiceSlot::Worklist, ServiceSlot::Store})
        for (long pid : platform::StartedProcessesNamed(ServiceName(slot), record)) services.push_back(pid);
    int ended = 0;
    for (long pid : platform::StartedProcessesLeftOver(record)) {
        const std::string program = platform::ProcessProgramFile(pid);
        if (std::find(services.begin(), services.end(), pid) == services.end()) {
            kv::WriteProtocol(kv::FormatText("Start-up: %s (process %ld), named in %s, is none of the program's "
                                             "services and is left alone",
                                             program.c_str(), pid, record.c_str())
                                  .c_str());
            continue;
        }
        if (platform::EndStartedProcess(pid, kEndGraceMs)) {
            ++ended;
            kv::WriteProtocol(
                kv::FormatText("Start-up: %s (process %ld), left running by an earlier run, ended", program.c_str(), pid)
                    .c_str());
        } else {
            kv::WriteProtocol(kv::FormatText("Start-up: %s (process %ld), left running by an earlier run, did not end",
                                             program.c_str(), pid)
                                  .c_str());
        }
    }
    return ended;
}

void RegisterServiceCommandArms() {
    shell::RegisterCommandArm(shell::kServiceStartCommand, [](const shell::CommandCall&) { RunServiceStartCommand(); });
    shell::RegisterCommandArm(shell::kWaitForDicomImagesCommand,
                            [](const shell::CommandCall&) { RunWaitForDicomImagesCommand(); });
}

}  // namespace dicom_services
