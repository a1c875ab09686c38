#pragma once
// Taking the next patient (command 10011): the practice system's GDT file or "patdat.ini" into
// the PatientContext, the archived images fetched, and every image waiting in the intake
// folder opened in time order. Also the hand-over of an image without a patient to the manual
// allocation (command 32952). User-interface thread only.
#include <functional>
#include <string>

namespace patient {

inline constexpr int kIntakeFileCount = 1024;
inline constexpr int kIntakePathSize = 260;

// The files the last intake opened; the count is set only in kModeFileSeries,
// kModeDocumentScanner and kModeFileAssignment.
extern char IntakeFileList[kIntakeFileCount][kIntakePathSize];
extern int IntakeFileCount;

// What the main frame does for the intake.
struct IntakeFrame {
    // Opens the file through the document template; true when a document was returned.
    std::function<bool(const char* path)> openDocument;
    // Shows (true) or closes (false) the waiting window while archived images are fetched.
    std::function<void(bool show)> waitWindow;
    // Posts WM_CLOSE to the main window.
    std::function<void()> closeProgram;
    // Brings the main window to the front without moving or sizing it.
    std::function<void()> bringToFront;
};

// The intake folder of the operating mode.
std::string IntakeFolder();

// Command 10011.
void RunPatientIntake(const IntakeFrame& frame);

// Command 32952 up to its hand-over to the framework: the message, every image closed, then
// sendAllocation (command 10002 sent to the main window).
void RunImageAssignmentPrompt(const std::function<void()>& sendAllocation);

}  // namespace patient
