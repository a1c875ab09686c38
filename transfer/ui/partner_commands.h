#pragma once
// The partner program's orders that open and close image windows: its requests on the
// clipboard (33084: loadfile, mailfile, printfile, stitch, loadmess), the fixed arrangement it
// asks for (33087), its closes (33097, 33105, 33106) and the questions on the current image (1
// and 2 of 33083). Every wait for a window to come or go is bounded; a close the document
// refuses ends the request without the done reply.
#include <functional>
#include <string>

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
}

namespace transfer::ui {

// The message codes of KeepProcessedImage's two stores.
struct KeepCodes {
    const char* rawStore;    // the raw image store failed
    const char* videoStore;  // the copy of an outside image failed
};

// An X-ray acquisition that still holds its raw data is kept in "buftmp" of the program folder
// before its window closes or the partner reads it: an image from an outside file or series as
// that file, any other through the raw-image store. A failure is shown ("... before
// processing" when beforeProcessing) with the image's path as caption; the caller goes on.
// toFront runs right before the store. 0 when stored or nothing had to be, else the code shown.
int KeepProcessedImage(CKolvan32Doc* doc, KeepCodes codes, bool beforeProcessing = false,
                       const std::function<void()>& toFront = {});

// Questions 1 (position and zoom) and 2 (page annotation) of 33083; null current: the clipboard
// is emptied.
std::string PositionReply(const CKolvan32Doc* current);
void AnswerAnnotationQuestion(CKolvan32Doc* current);

// frame: the main frame; activeDocument: the document of the active image window.
void RegisterPartnerCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);

}  // namespace transfer::ui
