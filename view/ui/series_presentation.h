#pragma once
// The series and collage presentation of multi-page images.
namespace view::ui {

class CKolvan32View;

// View command 32843 "Collage presentation". True when the collage is shown; false when it
// could not be (the caller then fits the frame to the single page).
bool ShowCollagePresentation(CKolvan32View* view);

// The cine timer's period in ms: the record's interval truncated, at least 1; an interval that
// is not a positive finite number plays at 200 ms.
unsigned CinePeriodMs(double interval);

}  // namespace view::ui
