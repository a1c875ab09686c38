/*
 * Decides when waiting for an order ends and supplies the data shown around it. The opening check
 * and the timer tick look at the same sources in a fixed order, an unassigned CR image before the
 * order file, and return a result code instead of acting themselves. Calls to the reader and the
 * worklist query go through a replaceable set of functions, in which the CR ones may be unbound.
 * The remaining functions read a picture selection, count the orders that fit it and list the
 * order file's entries.
 */
#include "orders/order_waiting.h"

#include <utility>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "orders/order_file.h"
#include "orders/worklist_query.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace orders {

namespace {

// The lasting set from which WaitServices is first filled and later reset. Being a function-local
// static it is built on first use, whatever the order of static initialisation. The CR functions
// stay empty until BindCrWaitServices sets them.
OrderWaitServices& RealWaitServices() {
    static OrderWaitServices services{nullptr, &RunWorklistQuery, nullptr};
    return services;
}

bool CrMode() { return shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray; }

// kModeXray or kModeManualXray in kSubModeCrDatabase, no image pending and the reader holds one scanned for no patient.
bool UnassignedCrImage() {
    // An unbound pending check counts as nothing pending, an unbound search as no image found. The
    // search is not called while an image is pending.
    if (!CrMode() || shell::OperatingSubMode != shell::kSubModeCrDatabase) return false;
    const auto& pending = WaitServices().crImagePending;
    if (pending && pending()) return false;
    const auto& search = WaitServices().searchCrPatients;
    return search && search() != 0;
}

bool OrdersWaiting() { return OrderFileHasOrders(OrderFilePath().c_str()) != 0; }

}  // namespace

// A separate copy, so a function exchanged here leaves the lasting set alone and ResetWaitServices
// can bring it back.
OrderWaitServices& WaitServices() {
    static OrderWaitServices services = RealWaitServices();
    return services;
}

void ResetWaitServices() { WaitServices() = RealWaitServices(); }

void BindCrWaitServices(std::function<int()> searchCrPatients, std::function<bool()> crImagePending) {
    // The right-hand assignment moves the function into the active set, the left one copies it
    // from there. Both sets hold it afterwards, so a later ResetWaitServices keeps the binding.
    RealWaitServices().searchCrPatients = WaitServices().searchCrPatients = std::move(searchCrPatients);
    RealWaitServices().crImagePending = WaitServices().crImagePending = std::move(crImagePending);
}

bool OrderWaitTimerRunning = false;

// The RIS list counts in every operating mode except tomography, the other two sub-modes in all of
// them; multiOrder must be exactly 1 in either case.
bool OrderWaitOnlyHides() {
    const int sub = shell::OperatingSubMode;
    const bool subMode = shell::ModeIn(sub, {shell::kSubModeRegistrationTool, shell::kSubModeWorklist}) ||
                         (sub == shell::kSubModeRisList && shell::OperatingMode != shell::kModeTomography);
    return subMode && shell::RemoteNodes.multiOrder == 1;
}

// Runs no worklist query and judges the order file as it stands. The first hit wins, so ready CR
// stations matter only when there is neither an image nor an order.
int OrderWaitOpeningResult() {
    if (UnassignedCrImage()) return kWaitCrImage;
    if (OrdersWaiting()) return kWaitOrders;
    if (shell::OperatingSubMode == shell::kSubModeCrStations && shell::CrStationTable.readyCount > 0) return kWaitCancel;
    return kKeepWaiting;
}

int OrderWaitTickResult() {
    if (UnassignedCrImage()) return kWaitCrImage;
    // Runs before the file is checked, so an order that the query has written by the time it
    // returns ends the wait on this same tick.
    if (const auto& query = WaitServices().runWorklistQuery) query();
    return OrdersWaiting() ? kWaitOrders : kKeepWaiting;
}

OrderWaitButtons OrderWaitButtonsShown() {
    const int sub = shell::OperatingSubMode;
    OrderWaitButtons b;
    const auto& pending = WaitServices().crImagePending;
    b.emergency = sub == shell::kSubModeCrDatabase && !(pending && pending());
    // Read the other way round: outside tomography the service button shows if the emergency
    // button does, or if the sub-mode is neither below kSubModeRegistrationTool nor
    // kSubModeOutsideStore.
    b.service = !(!b.emergency && (sub < shell::kSubModeRegistrationTool || sub == shell::kSubModeOutsideStore)) &&
                shell::OperatingMode != shell::kModeTomography;
    return b;
}

// Depends on the working folder at the moment of the call.
std::string PictureSelectionPath() { return platform::JoinPath(platform::CurrentFolder(), "pselect.ini"); }

bool ReadPictureSelection(PictureSelection* s) {
    const std::string path = PictureSelectionPath();
    // Without a file the caller's selection stays as it was; with one it is cleared first, so
    // nothing of an earlier selection remains.
    if (!s || !platform::FileExists(path)) return false;
    *s = PictureSelection{};
    kv::IniReadString("PSELECT", "NACHNAME", "", s->surname, sizeof s->surname, path.c_str());
    kv::IniReadString("PSELECT", "VORNAME", "", s->firstName, sizeof s->firstName, path.c_str());
    kv::IniReadString("PSELECT", "GEBURTSDATUM", "", s->birthDate, sizeof s->birthDate, path.c_str());
    kv::IniReadString("PSELECT", "BILD", "", s->imageName, sizeof s->imageName, path.c_str());
    // Another program names the image; only an entry of the "temp" folder may be opened.
    if (s->imageName[0] && !platform::IsPlainName(s->imageName)) {
        kv::WriteProtocol(kv::FormatText("pselect.ini: image name \"%s\" is not a plain file name; no image opened",
                                         s->imageName)
                              .c_str());
        // Only the image is dropped. The result is still true and the patient's names and birth
        // date can be used.
        s->imageName[0] = '\0';
    }
    return true;
}

std::string PictureOrderFilePath() {
    const char* folder = shell::Folders.rntaPath[0] ? shell::Folders.rntaPath : shell::Folders.aufnPath;
    return platform::JoinPath(folder, "auftrag.ini");
}

std::FILE* OpenOrderFileForReading(const std::string& path, const char* mode) {
    // The pause comes before each retry and not after the last failure: five failed opens cost
    // four pauses of 200. The calling thread is blocked meanwhile. The caller closes the file it
    // gets.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) platform::Sleep(200);
        if (std::FILE* file = platform::OpenFile(path, mode)) return file;
    }
    return nullptr;
}

PictureOrderCount CountPictureOrders(const PictureSelection& s) {
    const std::string path = PictureOrderFilePath();
    // Opening for writing first waits until the practice software has finished appending.
    if (std::FILE* writable = OpenOrderFileForReading(path, "r+b")) {
        std::fflush(writable);
        std::fclose(writable);
    }
    platform::Sleep(1);
    PictureOrderCount count;
    std::FILE* file = OpenOrderFileForReading(path);
    if (!file) return count;
    // ReadNextOrder receives bare pointers and relies on exactly these widths; a smaller buffer
    // would be overrun.
    char practice[256], code[256], place[256], surname[64], firstName[64], birth[16], order[128], sex[2], title[256];
    // Reading also stops at an order with a missing field, so orders behind it are not counted.
    while (ReadNextOrder(file, practice, code, place, surname, firstName, birth, order, sex, title)) {
        ++count.orders;
        if (NamesMatch(surname, s.surname) && NamesMatch(firstName, s.firstName) &&
            BirthDatesMatch(birth, s.birthDate))
            ++count.matching;
    }
    std::fclose(file);
    return count;
}

// Differs from PictureOrderFilePath in its fallback: aufnPath replaces an empty rntaPath only in
// the two X-ray modes.
std::string InfoOrderFilePath() {
    const char* folder = shell::Folders.rntaPath;
    if (!folder[0] && CrMode()) folder = shell::Folders.aufnPath;
    return platform::JoinPath(folder, "auftrag.ini");
}

std::vector<std::string> InfoWindowRows() {
    std::vector<std::string> rows;
    const std::string path = InfoOrderFilePath();
    std::FILE* file = OpenOrderFileForReading(path);
    if (!file) return rows;
    // An empty entry is the end mark. A file that cannot be opened gives no rows, just like one
    // without orders.
    for (std::string entry = ReadOrderListEntryUtf8(file, path); !entry.empty(); entry = ReadOrderListEntryUtf8(file, path))
        rows.push_back(entry);
    std::fclose(file);
    return rows;
}

unsigned InfoWindowCloseCommand() {
    const int sub = shell::OperatingSubMode;
    // The range test relies on the numeric order of the sub-modes: one inserted between these two
    // would count as a scanner as well.
    const bool scanner = CrMode() && sub >= shell::kSubModeRegistrationTool && sub <= shell::kSubModeWorklist && shell::RemoteNodes.multiOrder == 1;
    return scanner ? shell::kScannerStatusCommand : shell::kWorklistInfoCommand;
}

}  // namespace orders
