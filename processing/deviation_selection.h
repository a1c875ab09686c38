#pragma once
// The selection of the deviation image procedure: while it is active, a left click into an
// image window picks that image, first the contrast-agent image, then the reference image. The
// picks are the document's deviation sources (document::DeviationSourceFirst and Second), which
// the new deviation document takes over.
#include <string>

class CKolvan32Doc;
struct ImageRecord;

namespace processing {

// A click picks an image while set.
extern int DeviationSelectActive;
// 0 nothing picked, 1 contrast image picked, 2 both picked.
extern int DeviationStep;

// 8 bits per pixel and a calibrated pixel size; withImage: the shown image is valid too.
bool DeviationQualifies(const ImageRecord* record, bool withImage);
int QualifyingDeviationDocuments(bool withImage);

// The main frame's command: at least two documents open, two qualify, and no deviation,
// comparison or fast print window shown.
bool DeviationImageEnabled(bool deviationShown, bool comparisonShown, bool fastPrintShown);

// Opening of the window: nothing picked, selection active.
void StartDeviationSelection();
// Cancel and the closing of the window from any step: nothing picked, selection off.
void ResetDeviationSelection();

// A click into an image window: the document becomes the contrast image in DeviationStep 0
// or the reference in DeviationStep 1. False (nothing picked) while the selection is off.
bool PickDeviationDocument(CKolvan32Doc* doc);

// What the dialog command does after a pick.
struct DeviationOutcome {
    const char* code = nullptr;  // a message to show, with its English text
    const char* text = nullptr;
    const char* prompt = nullptr;  // the text for the prompt field, or null
    bool closeWindow = false;      // post the window's closing
    bool createDocument = false;   // kOpenModeDicomSeries and File New, then close the window
};
DeviationOutcome EvaluateDeviationPick();

// A closing document is no longer a pick.
void ForgetDeviationDocument(const CKolvan32Doc* doc);

}  // namespace processing
