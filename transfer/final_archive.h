#pragma once
// Final archiving: commands 10007 (the active image to the server as diagnosed), 10008 (the
// active image to the diagnosis worklist as waiting for diagnosis) and 10009 (every shown
// image to the server). The image gets its state keys, is brought into the form the archive
// expects and goes out through the server transfer; its source is deleted only after the
// transfer succeeded. In several modes the program ends afterwards, since it was started for
// one patient. The window side is reached through ArchiveHost, which the main frame binds and
// tests fake.
#include <functional>
#include <vector>

#include "document/image_record.h"

class CKolvan32Doc;

namespace transfer {

// ---- run-time state ------------------------------------------------------------------------

// The server's image folder / the diagnosis worklist folder was found unreachable: "picout" /
// "bufout" stand in for it for the rest of the run. A folder the start-up already replaced
// counts as found unreachable too.
extern int ServerUnreachable;
extern int DiagnosisServerUnreachable;
// The main frame's blocking flag: 10009 does nothing while it is set, 10007 only with
// [xray] "autoend".
extern int ArchivingBlocked;
// Set only while 10009 walks the shown windows.
extern int ArchivingAllActive;
// kModeFileAssignment: the index (in OpenDocumentTable) of the document noted for archiving, -1 none.
extern int ArchiveNotedDocument;

bool ServerFoundUnreachable();
bool DiagnosisServerFoundUnreachable();

// ---- what the archiving needs of the windows ------------------------------------------------

// One child window of the main window, in the order the window system lists them.
struct ArchiveWindow {
    CKolvan32Doc* document = nullptr;  // null: not an image window
    bool owned = false;                // a window with an owner is skipped
    bool mdiChild = false;             // restored before its document is archived
    void* handle = nullptr;
};

struct ArchiveHost {
    std::function<CKolvan32Doc*()> activeDocument;
    // Closes the document without saving and without the question.
    std::function<void(CKolvan32Doc*)> closeDocument;
    std::function<void()> redraw;
    // Sends (runs) a command to the main window.
    std::function<void(unsigned id)> sendCommand;
    // Hands the command on to the framework's route.
    std::function<void(unsigned id)> passOn;
    // Ends the program (WM_CLOSE posted to the main window).
    std::function<void()> closeProgram;
    std::function<std::vector<ArchiveWindow>()> childWindows;
    std::function<void(const ArchiveWindow&)> restoreWindow;
    // The video journal of the operation for the record (0 saved, 3 abandoned).
    std::function<int(ImageRecord*)> videoJournal;
    // The capture timer (100) and the live preview of kModeVideo and kModeDermatology.
    std::function<void()> stopCapture;
    std::function<void()> restartCapture;
    // Every image window closed (modes with series).
    std::function<void()> closeAllImages;
};
void BindArchiveHost(ArchiveHost host);

// ---- the commands --------------------------------------------------------------------------

// How one archiving ended, for what follows it.
enum class ArchiveEnd {
    kNothing,     // refused, cancelled or nothing to archive: the program stays
    kStaysOpen,   // archived; the program stays open
    kCloseProgram,  // archived through the outbox, or a storage or copy failure: the program ends
};

// 10007 (forDiagnosis false) or 10008 (true), with what follows: the program closed, the
// command passed on, or neither. The result of the archiving.
ArchiveEnd RunArchivingCommand(unsigned id);
// 10009.
void RunArchiveAllCommand();
// Whether 10007 to 10009 are offered: in kModeFileAssignment only once an image was assigned in
// the practice database since the last archiving (each archiving command clears that).
bool ArchivingEnabled();
// The per-window step of 10009; 1 to go on with the next window.
int ArchiveShownWindow(const ArchiveWindow& window);

// Registers the arms of 10007, 10008 and 10009 on the command bus.
void RegisterArchivingCommandArms();

// Every run-time value back to its start (tests, a new main frame).
void ResetArchivingState();

}  // namespace transfer
