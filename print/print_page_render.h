#pragma once
// One image of a record rendered for print: fitted, at its zoom or at true size, optionally cut
// to a region the user picks, with the data, measurement and annotation overlays burnt in and
// the scribor (patient line at the bottom, practice line at the top) written into the pixels.
#include <string>

#include "document/image_record.h"
#include "imaging/image.h"

namespace print {

// 0 success (*page owns the print image); -100 the region choice was cancelled (*page deleted);
// any other value a negative imaging code. regionMode non-zero always opens the region choice;
// inverse non-zero writes the scribor white on black.
int RenderPrintPage(ImageRecord* record, imaging::ImageHandle* page, int maxWidth, int maxHeight, int dpiX, int dpiY,
                    int* outWidth, int* outHeight, int regionMode, int inverse);

// The print size of an image of w x h (fit case): fitted into maxWidth x maxHeight with the
// printer's pixel aspect. False on a zero size or resolution.
bool FitPrintSize(int w, int h, int maxWidth, int maxHeight, int dpiX, int dpiY, int* outWidth, int* outHeight);

// Capture day, month and two-digit year from a "T-BTime" stamp; empty texts for a stamp of
// fewer than 10 characters.
struct CaptureDate {
    std::string day, month, year;
};
CaptureDate CaptureDateOf(const char* stamp);

// The name of the patient lines, UTF-8 (the name as the RIS sent it): surname and first name
// (with name addition and title), or place and surname in the veterinary mode.
std::string PrintPatientName(const ImageRecord& record, bool veterinary);
// That name and the birth date, "name, day.month.year" (an empty date as ".."), UTF-8.
std::string PrintPatientAndBirth(const ImageRecord& record, bool veterinary);

// The patient line of RenderPrintPage for the record at the given zoom, UTF-8.
std::string PrintPatientLine(const ImageRecord& record, double zoom);

}  // namespace print
