/*
 * Names each new X-ray exposure after the second it is taken in and words the texts that go with
 * it. Taking names picks a second later than the last one used, formats it and writes it into the
 * shared exposure context and the detector hand-over. The order texts are built from the current
 * organ program at each call, so they change as soon as that program does.
 */
#include "xray/acquisition_cycle.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "platform/clock.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "view/window_title.h"
#include "xray/raw_loaders.h"

namespace xray {

AcquisitionCycleData AcquisitionCycle;

namespace {

// The second last given out by NextIntakeNames; 0 after a reset, so that any present time counts
// as later.
std::time_t lastIntakeSecond = 0;

std::string GroupAndOrgan() {
    return std::string(processing::OrganProgram.groupName) + ", " + processing::OrganProgram.AUFNAHME;
}

}  // namespace

void ResetAcquisitionCycle() {
    AcquisitionCycle.orderTaken = AcquisitionCycle.worklistOutstanding = 0;
    AcquisitionCycle.firstIntakeCheck = 1;
    AcquisitionCycle.acquiredImage = 0;
    AcquisitionCycle.olderImageAnew = 0;
    std::memset(AcquisitionCycle.orderTexts, 0, sizeof AcquisitionCycle.orderTexts);
    AcquisitionCycle.orderIndex = 0;
    AcquisitionCycle.titleText.clear();
    AcquisitionCycle.timeText[0] = AcquisitionCycle.dateText[0] = '\0';
    lastIntakeSecond = 0;
}

// The index moves before the write: after a reset the first text lands in slot 1, and once the
// last slot is reached each further text overwrites it. Null is stored as an empty text and still
// moves the index.
void StoreOrderText(const char* text) {
    AcquisitionCycle.orderIndex = std::min(AcquisitionCycle.orderIndex + 1, kOrderRingSize - 1);
    kv::CopyText(AcquisitionCycle.orderTexts[AcquisitionCycle.orderIndex], kv::OemToAnsiText(text ? text : ""));
}

IntakeNames IntakeNamesAt(std::time_t moment) {
    IntakeNames n;
    const std::tm t = platform::LocalTime(moment);
    const std::string stamp = kv::MakeImageTimeStamp(t);  // "%08lu%02d"
    std::snprintf(n.timeStamp, sizeof n.timeStamp, "%s", stamp.c_str());
    // Eight digits, a dot, two digits and "r": stamp "1234567890" gives "12345678.90r", the form
    // IsIntakeImageName accepts.
    std::snprintf(n.imageName, sizeof n.imageName, "%.8s.%.2sr", stamp.c_str(), stamp.c_str() + 8);
    std::snprintf(n.date, sizeof n.date, "%02d.%02d.%04d", std::clamp(t.tm_mday, 1, 31), std::clamp(t.tm_mon + 1, 1, 12),
                  std::clamp(t.tm_year + 1900, 0, 9999));
    std::strftime(n.timeText, sizeof n.timeText, "%H%M%S", &t);
    std::strftime(n.dateText, sizeof n.dateText, "%d%m%Y", &t);
    return n;
}

IntakeNames NextIntakeNames() {
    std::time_t now = platform::Now();
    // A clock that stands still (a test's) must not hold the intake forever.
    for (int pause = 0; now <= lastIntakeSecond && pause < 15; ++pause) {
        platform::Sleep(100);
        now = platform::Now();
    }
    // After at most 15 pauses of 100 ms the second is made up: with 1000 last given out and a
    // clock still at 1000, or set back to 900, the result is 1001.
    if (now <= lastIntakeSecond) now = lastIntakeSecond + 1;
    lastIntakeSecond = now;
    return IntakeNamesAt(now);
}

IntakeNames TakeIntakeNames() {
    const IntakeNames n = NextIntakeNames();
    kv::CopyText(context::ExposureContext.imageName, n.imageName);
    kv::CopyText(context::ExposureContext.timeStamp, n.timeStamp);
    // A new name is a new exposure: the study the one before was sent in is not its study.
    context::ExposureContext.studyUid[0] = context::ExposureContext.parameterFile[0] = '\0';
    context::ExposureContext.seriesDescription[0] = '\0';
    kv::CopyText(DetectorHandOver.date, n.date);
    return n;
}

bool IsIntakeImageName(const char* name) {
    // The length is checked first, so the loop below stays within the text.
    if (!name || std::strlen(name) != 12) return false;
    for (int i = 0; i < 12; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i == 8 ? c != '.' : i == 11 ? (c != 'r') : !std::isdigit(c)) return false;
    }
    return true;
}

// The program's own text wins over the organ-only setting; group and organ are the fallback.
std::string ExposureText() {
    if (processing::OrganProgram.AUFTEXT[0]) return processing::OrganProgram.AUFTEXT;
    if (shell::Overlay.organonly) return processing::OrganProgram.AUFNAHME;
    return GroupAndOrgan();
}

std::string CheckText() { return std::string(processing::OrganProgram.groupName) + " " + processing::OrganProgram.AUFNAHME; }

std::string RingOrderText() { return shell::Overlay.organonly ? std::string(processing::OrganProgram.AUFNAHME) : GroupAndOrgan(); }

// Keeps the group even when the organ-only setting is on, unlike RingOrderText.
std::string StationOrderText() { return GroupAndOrgan(); }

std::string StationPatientTextUtf8() {
    return view::CurrentPatientLineUtf8(false);
}

std::string StationOrderTextUtf8() { return context::OemToUtf8(StationOrderText().c_str()); }

// Leaves the order texts and the last intake second alone, so later names still move forward.
void ClearAcquiredImageState() {
    AcquisitionCycle.acquiredImage = 0;
    AcquisitionCycle.orderTaken = 0;
}

}  // namespace xray
