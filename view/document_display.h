#pragma once
// The display work on an image document that its own floor leaves to the display: rendering a
// series document anew and its frame title while series are browsed in step.
class CKolvan32Doc;

namespace view {

// Renders the display image of a DICOM series document again and repaints its views.
void RefreshDocumentDisplay(CKolvan32Doc* doc);
// Sets the frame title of a browsed series document from its record's current page and zoom,
// renders the page and repaints its views.
void UpdateDocumentFrameTitle(CKolvan32Doc* doc);

}  // namespace view
