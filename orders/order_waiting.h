#pragma once
// What the order waiting dialogs and the worklist info window decide, apart from their windows:
// whether orders are there, whether the CR reader holds an unassigned image, which buttons the
// X-ray wait offers, the image information file "pselect.ini" and its matching orders.
// User-interface thread only; the order file is only read.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orders {

// The waits' outside services; tests replace them.
struct OrderWaitServices {
    std::function<int()> searchCrPatients;  // the link state after the search
    std::function<int()> runWorklistQuery;
    std::function<bool()> crImagePending;    // the CR reader's link holds an image already
};
OrderWaitServices& WaitServices();
// Back to the real services.
void ResetWaitServices();
// The CR reader's services, bound by its database module at start-up (a later floor); unbound,
// no CR image is searched for.
void BindCrWaitServices(std::function<int()> searchCrPatients, std::function<bool()> crImagePending);

// ---- the X-ray wait ----------------------------------------------------------------------------

inline constexpr unsigned kOrderWaitTimer = 103;
inline constexpr unsigned kOrderWaitPeriodMs = 5000;
inline constexpr int kKeepWaiting = -1;
enum OrderWaitResult : int {
    kWaitOrders = 0, kWaitCancel = 1, kWaitEmergency = 2, kWaitManual = 3, kWaitCrImage = 4, kWaitService = 5
};
// Whether timer 103 runs.
extern bool OrderWaitTimerRunning;

// Cancel only hides the wait: kSubModeRegistrationTool or kSubModeWorklist (or kSubModeRisList
// outside kModeTomography) with "multi_auf" 1.
bool OrderWaitOnlyHides();
// The result the wait ends with as it opens (kWaitCrImage, kWaitOrders, kWaitCancel), or
// kKeepWaiting.
int OrderWaitOpeningResult();
// One tick: the CR search, else the worklist query and the order file; kWaitCrImage,
// kWaitOrders or kKeepWaiting.
int OrderWaitTickResult();
struct OrderWaitButtons {
    bool emergency = false;
    bool service = false;
};
OrderWaitButtons OrderWaitButtonsShown();

// ---- the image information file and the image's orders ---------------------------------------

inline constexpr unsigned kPictureWaitTimer = 1000;
inline constexpr unsigned kPictureWaitPeriodMs = 10000;

// "pselect.ini" [PSELECT] as another program left it (texts as written there).
struct PictureSelection {
    char surname[33] = {};     // "NACHNAME"
    char firstName[33] = {};   // "VORNAME"
    char birthDate[13] = {};   // "GEBURTSDATUM"
    char imageName[261] = {};  // "BILD": a plain name of the "temp" folder, else empty
};
// "pselect.ini" in the current folder.
std::string PictureSelectionPath();
// false when the file does not exist. An image name that is not a plain name (a separator,
// "..", a control character) is emptied, with a protocol line.
bool ReadPictureSelection(PictureSelection* selection);

struct PictureOrderCount {
    int orders = 0;
    int matching = 0;
};
// "auftrag.ini" of "rntapath" when set, else of "aufnpath", whatever the operating mode.
std::string PictureOrderFilePath();
// The orders of the file and those of the selection's patient; none when it cannot be opened.
PictureOrderCount CountPictureOrders(const PictureSelection& selection);

// ---- the worklist info window -------------------------------------------------------------------

inline constexpr unsigned kInfoWindowTimer = 109;
inline constexpr unsigned kInfoWindowPeriodMs = 5000;

// The order file of the info window: "rntapath", except in kModeXray and kModeManualXray while that
// is empty.
std::string InfoOrderFilePath();
// The list entries of the file's orders in UTF-8 (ReadOrderListEntryUtf8); none when it cannot be
// opened.
std::vector<std::string> InfoWindowRows();
// The command its close box sends to the main frame.
unsigned InfoWindowCloseCommand();

// Opens a file for reading, up to five attempts 200 ms apart; nullptr when all failed.
std::FILE* OpenOrderFileForReading(const std::string& path, const char* mode = "rb");

}  // namespace orders
