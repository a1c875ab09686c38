#pragma once
// The state of the X-ray acquisition cycle (wait for an order, hand the worklist to the reader,
// take the image) held for the whole run, and the names an intake gives its image. User-
// interface thread only, except where a field says otherwise.
#include <atomic>
#include <ctime>
#include <string>

namespace xray {

inline constexpr int kOrderRingSize = 127;
inline constexpr int kCycleTextSize = 256;

struct AcquisitionCycleData {
    int orderTaken = 0;
    int worklistOutstanding = 0;  // a worklist was handed over and its image is awaited
    int firstIntakeCheck = 1;     // until the first wait: an image found is a remaining one
    // An arrived image is open and not yet archived; a second arrival waits until it closes.
    std::atomic<int> acquiredImage{0};
    int olderImageAnew = 0;    // an emergency transfer sends an older image again (window 298)
    char orderTexts[kOrderRingSize][kCycleTextSize] = {};
    int orderIndex = 0;        // stops at kOrderRingSize - 1
    std::string titleText;     // the current order's title, UTF-8 (the patient's texts as sent or typed)
    char timeText[8] = {};     // "%H%M%S" of the last hand-over or intake
    char dateText[16] = {};    // "%d%m%Y"
};
extern AcquisitionCycleData AcquisitionCycle;

// The cycle as at the start of the run (tests).
void ResetAcquisitionCycle();

// Stores the order text in the ring: the index moves on up to its last slot, which the later
// texts then overwrite.
void StoreOrderText(const char* text);

// The names of an intake: image name "%08lu.%02dr", time stamp "%08lu%02d", date
// "%02d.%02d.%d" of the moment; time and date texts "%H%M%S" and "%d%m%Y".
struct IntakeNames {
    char imageName[16] = {};
    char timeStamp[16] = {};
    char date[16] = {};
    char timeText[8] = {};
    char dateText[16] = {};
};
IntakeNames IntakeNamesAt(std::time_t moment);
// The names of now. Two intakes in one second would share an image name (the second raw copy
// would replace the first): a second call within the same second waits for the next one.
IntakeNames NextIntakeNames();
// NextIntakeNames into the exposure context (image name, time stamp) and the detector hand-over
// (date), the way the scan and arrival commands name their image. The kept study UID and
// parameter file of the exposure before are forgotten.
IntakeNames TakeIntakeNames();

// True for a name of the intake's own form: eight digits, '.', two digits, 'r'.
bool IsIntakeImageName(const char* name);

// The texts of a hand-over from the organ program: the exposure text (AUFTEXT, else AUFNAHME
// with the overlay's "organonly", else "group, AUFNAHME"), the check text ("group AUFNAHME"),
// the order text of the ring (AUFNAHME with "organonly", else "group, AUFNAHME") and of a
// station ("group, AUFNAHME"). OEM texts as the organ program holds them.
std::string ExposureText();
std::string CheckText();
std::string RingOrderText();
std::string StationOrderText();
// What the scanner info window shows of a station's hand-over, UTF-8: the patient
// ("surname, first name, dd.mm.yyyy", the names as sent or typed) and the station's order text.
std::string StationPatientTextUtf8();
std::string StationOrderTextUtf8();

// Clears the acquired-image flag and the order-taken flag: the image of the cycle has closed.
void ClearAcquiredImageState();

}  // namespace xray
