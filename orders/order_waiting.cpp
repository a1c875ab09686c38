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

OrderWaitServices& RealWaitServices() {
    static OrderWaitServices services{nullptr, &RunWorklistQuery, nullptr};
    return services;
}

bool CrMode() { return app::OperatingMode == app::kModeXray || app::OperatingMode == app::kModeManualXray; }

// Mode 3 or 6 in sub-mode 5, no image pending and the reader holds one scanned for no patient.
bool UnassignedCrImage() {
    if (!CrMode() || app::OperatingSubMode != app::kSubModeCrDatabase) return false;
    const auto& pending = WaitServices().crImagePending;
    if (pending && pending()) return false;
    const auto& search = WaitServices().searchCrPatients;
    return search && search() != 0;
}

bool OrdersWaiting() { return OrderFileHasOrders(OrderFilePath().c_str()) != 0; }

}  // namespace

OrderWaitServices& WaitServices() {
    static OrderWaitServices services = RealWaitServices();
    return services;
}

void ResetWaitServices() { WaitServices() = RealWaitServices(); }

void BindCrWaitServices(std::function<int()> searchCrPatients, std::function<bool()> crImagePending) {
    RealWaitServices().searchCrPatients = WaitServices().searchCrPatients = std::move(searchCrPatients);
    RealWaitServices().crImagePending = WaitServices().crImagePending = std::move(crImagePending);
}

bool OrderWaitTimerRunning = false;

bool OrderWaitOnlyHides() {
    const int sub = app::OperatingSubMode;
    const bool subMode = sub == app::kSubModeRegistrationTool || sub == app::kSubModeWorklist || (sub == app::kSubModeRisList && app::OperatingMode != app::kModeTomography);
    return subMode && app::RemoteNodes.multiOrder == 1;
}

int OrderWaitOpeningResult() {
    if (UnassignedCrImage()) return kWaitCrImage;
    if (OrdersWaiting()) return kWaitOrders;
    if (app::OperatingSubMode == app::kSubModeCrStations && app::CrStationTable.readyCount > 0) return kWaitCancel;
    return kKeepWaiting;
}

int OrderWaitTickResult() {
    if (UnassignedCrImage()) return kWaitCrImage;
    if (const auto& query = WaitServices().runWorklistQuery) query();
    return OrdersWaiting() ? kWaitOrders : kKeepWaiting;
}

OrderWaitButtons OrderWaitButtonsShown() {
    const int sub = app::OperatingSubMode;
    OrderWaitButtons b;
    const auto& pending = WaitServices().crImagePending;
    b.emergency = sub == app::kSubModeCrDatabase && !(pending && pending());
    b.service = !(!b.emergency && (sub < app::kSubModeRegistrationTool || sub == app::kSubModeOutsideStore)) && app::OperatingMode != app::kModeTomography;
    return b;
}

std::string PictureSelectionPath() { return platform::JoinPath(platform::CurrentFolder(), "pselect.ini"); }

bool ReadPictureSelection(PictureSelection* s) {
    const std::string path = PictureSelectionPath();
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
        s->imageName[0] = '\0';
    }
    return true;
}

std::string PictureOrderFilePath() {
    const char* folder = app::Folders.rntaPath[0] ? app::Folders.rntaPath : app::Folders.aufnPath;
    return platform::JoinPath(folder, "auftrag.ini");
}

std::FILE* OpenOrderFileForReading(const std::string& path, const char* mode) {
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
    char practice[256], code[256], place[256], surname[64], firstName[64], birth[16], order[128], sex[2], title[256];
    while (ReadNextOrder(file, practice, code, place, surname, firstName, birth, order, sex, title)) {
        ++count.orders;
        if (NamesMatch(surname, s.surname) && NamesMatch(firstName, s.firstName) &&
            BirthDatesMatch(birth, s.birthDate))
            ++count.matching;
    }
    std::fclose(file);
    return count;
}

std::string InfoOrderFilePath() {
    const char* folder = app::Folders.rntaPath;
    if (!folder[0] && CrMode()) folder = app::Folders.aufnPath;
    return platform::JoinPath(folder, "auftrag.ini");
}

std::vector<std::string> InfoWindowRows() {
    std::vector<std::string> rows;
    std::FILE* file = OpenOrderFileForReading(InfoOrderFilePath());
    if (!file) return rows;
    for (const char* entry = ReadOrderListEntry(file); entry[0]; entry = ReadOrderListEntry(file))
        rows.emplace_back(entry);
    std::fclose(file);
    return rows;
}

unsigned InfoWindowCloseCommand() {
    const int sub = app::OperatingSubMode;
    const bool scanner = CrMode() && sub >= app::kSubModeRegistrationTool && sub <= app::kSubModeWorklist && app::RemoteNodes.multiOrder == 1;
    return scanner ? app::kScannerStatusCommand : app::kWorklistInfoCommand;
}

}  // namespace orders
