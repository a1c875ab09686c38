/*
 * Runs a two-step image pick as a small state machine held in globals. A click stores a document
 * pointer; EvaluateDeviationPick then works out the step from the pointers that are set, checks
 * the newest pick and keeps it, drops it with a message, or asks for the new document. It has to
 * run after each click, because PickDeviationDocument stores according to DeviationStep but does
 * not advance it.
 */
#include "processing/deviation_selection.h"

#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "shell/shell_state.h"

namespace processing {

int DeviationSelectActive = 0;
int DeviationStep = 0;

namespace {

CKolvan32Doc*& ContrastPick() { return document::DeviationSourceFirst; }
CKolvan32Doc*& ReferencePick() { return document::DeviationSourceSecond; }

}  // namespace

bool DeviationQualifies(const ImageRecord* r, bool withImage) {
    if (!r || r->bitsPerPixel != 8 || r->pixelSize == 0.0) return false;
    return !withImage || imaging::IsValidImage(r->displayImage);
}

int QualifyingDeviationDocuments(bool withImage) {
    int n = 0;
    const shell::DocumentTable& table = shell::OpenDocumentTable;
    for (int i = 0; i < table.count; ++i)
        if (table.docs[i] && DeviationQualifies(&table.docs[i]->record, withImage)) ++n;
    return n;
}

bool DeviationImageEnabled(bool deviationShown, bool comparisonShown, bool fastPrintShown) {
    // Counts without looking at the shown images, so the command can be enabled where
    // EvaluateDeviationPick, which counts with them, closes the window again.
    return shell::OpenDocumentTable.count >= 2 && !deviationShown && QualifyingDeviationDocuments(false) >= 2 &&
           !comparisonShown && !fastPrintShown;
}

void StartDeviationSelection() {
    ResetDeviationSelection();
    DeviationSelectActive = 1;
}

void ResetDeviationSelection() {
    ContrastPick() = ReferencePick() = nullptr;
    DeviationSelectActive = 0;
    DeviationStep = 0;
}

bool PickDeviationDocument(CKolvan32Doc* doc) {
    if (!DeviationSelectActive || !doc) return false;
    if (DeviationStep == 0)
        ContrastPick() = doc;
    else if (DeviationStep == 1)
        ReferencePick() = doc;
    return true;
}

DeviationOutcome EvaluateDeviationPick() {
    DeviationOutcome out;
    if (shell::OpenDocumentTable.count > 1 && QualifyingDeviationDocuments(true) < 2) {
        // The reset clears both picks, so control runs on into step 0 and the outcome carries the
        // first prompt as well as the close request.
        ResetDeviationSelection();
        out.closeWindow = true;
    }
    CKolvan32Doc*& contrast = ContrastPick();
    CKolvan32Doc*& reference = ReferencePick();
    DeviationStep = reference ? 2 : contrast ? 1 : 0;
    if (DeviationStep == 0) {
        out.prompt = "Click on the contrast agent image.";
        return out;
    }
    if (DeviationStep == 1) {
        const ImageRecord* c = &contrast->record;
        if (c->deviationOwner) {
            out.code = "11004";
            out.text = "This image is already being used for another deviation image!";
        } else if (DeviationQualifies(c, true)) {
            out.prompt = "Click on the reference image.";
            return out;
        } else {
            out.code = "11002";
            out.text = "The selected image is not suitable for the deviation image procedure!";
        }
        // Only the pointer is dropped and the selection stays active, so the next click chooses a
        // contrast image again.
        contrast = nullptr;
        DeviationStep = 0;
        return out;
    }
    const ImageRecord* c = &contrast->record;
    const ImageRecord* r = &reference->record;
    // Tested first, because a document compared with itself has equal pixel sizes and would pass
    // the remaining checks.
    if (reference == contrast) {
        out.code = "11617";
        out.text = "You cannot select the same image again!";
    } else if (r->pixelSize != c->pixelSize) {
        out.code = "11001";
        out.text = "The selected image does not have the same resolutions as the first image!";
    } else if (r->deviationOwner) {
        out.code = "11618";
        out.text = "This image is already being used for another deviation image!";
    } else if (!DeviationQualifies(r, true)) {
        out.code = "11616";
        out.text = "The selected image is not suitable for the deviation image procedure!";
    } else {
        // Both pointers stay set for the document about to be created; only further picking is
        // switched off.
        DeviationSelectActive = 0;
        DeviationStep = 0;
        out.createDocument = true;
        return out;
    }
    // The accepted contrast image is kept, and step 1 lets the next click replace just the
    // reference.
    reference = nullptr;
    DeviationStep = 1;
    return out;
}

void ForgetDeviationDocument(const CKolvan32Doc* doc) {
    if (ContrastPick() == doc) ContrastPick() = nullptr;
    if (ReferencePick() == doc) ReferencePick() = nullptr;
    // Recomputed so that the next click fills the gap: losing the reference in step 2 leads back
    // to step 1.
    if (DeviationSelectActive) DeviationStep = ContrastPick() ? (ReferencePick() ? 2 : 1) : 0;
}

}  // namespace processing
