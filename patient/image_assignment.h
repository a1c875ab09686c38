#pragma once
// The practice system's database, reached through its converter program "gdtzq2" in the program
// folder: the assignment of an image to a patient and examination there (kModeDocumentScanner
// and kModeFileAssignment), and the archived images of the active image's patient.
// User-interface thread only.
#include <functional>
#include <string>
#include <vector>

struct ImageRecord;
class CKolvan32Doc;

namespace patient {

// Set after a successful assignment; the archiving of kModeFileAssignment waits for it and clears it.
extern bool AssignmentDone;

// What the main window does while the converter runs.
struct ConverterFrame {
    // Screen position of the converter's window (the left picture bar or the main window).
    std::function<void(int* x, int* y)> position;
    std::function<void()> repaint;        // redraws the main window between polls
    std::function<void()> bringToFront;   // topmost, not topmost, on top
    std::function<void(bool topmost)> topmostBand;  // ControlledOperation's topmost band
};
void BindConverterFrame(ConverterFrame frame);

// How long the converter may run before it is ended and the exchange counts as failed.
inline constexpr int kConverterBoundMs = 30 * 60 * 1000;
inline constexpr int kConverterPollMs = 500;

// The converter's argument vector, each field one element: assignment ("-z -D <root>") or the
// archived images of the patient ("<PKZL>", with "-D <root>" in client mode).
std::vector<std::string> AssignmentConverterArguments(int x, int y);
std::vector<std::string> ArchiveConverterArguments(int x, int y, const std::string& patientCode);

// True when the converter lies in the program folder.
bool ConverterPresent();

// Hands the image's patient to the converter and takes the patient assigned there into the
// PatientContext and the series record. False (with 11005) when nothing was assigned.
bool AssignImageInDatabase(ImageRecord* record);

// Commands 33015 and 32997 of the document; reopen: command 10011 of the main window.
void OnAssignImageInDatabase(CKolvan32Doc* doc, const std::function<void()>& reopenIntake);
bool AssignImageInDatabaseEnabled(const CKolvan32Doc* doc);
// openDocument opens a file through the framework; waitWindow shows or closes window 151.
void OnArchivedImagesInDatabase(CKolvan32Doc* doc, const std::function<bool(const char*)>& openDocument,
                                const std::function<void(bool)>& waitWindow);
bool ArchivedImagesInDatabaseEnabled(const CKolvan32Doc* doc);

}  // namespace patient
