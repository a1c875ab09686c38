#pragma once
// The texts and the frame geometry of an image window, as pure functions over the record:
// the zoom title ("[scal]", "[150%] 02/03", collage), the patient date and title line, the
// main window title of the tomography display mode, and where the frame goes and which part
// of the image it shows when the view fits its frame to the image.
#include <string>

#include "document/image_record.h"
#include "imaging/image.h"

namespace view {

// "[scal]" or "[%d%%]", with " %02d/%02d" (current page + 1, page count) for several pages;
// for a collage the translated "[scal] Collage: %d [%dx%d]" / "[%d%%] Collage: %d [%dx%d]".
std::string ZoomTitle(const ImageRecord* record);
// The zoom in per cent as the titles show it (truncated).
int ZoomPercent(double zoom);

struct TitleDate {
    int day = 0;
    int month = 0;
    std::string year;
};
// The image date: from "T-BTime" (fetched from the suffix when the record's text is empty;
// seconds in 31-day months, the two-digit year 93 and later in the 1900s), else from the
// DICOM date text.
TitleDate ImageTitleDate(ImageRecord* record);
// The exposure date "yyyymmdd" of the suffix key "T-BTime" alone (seconds in 31-day months in
// its first eight digits, the two-digit year in the next two, 93 and later in the 1900s), as
// the burnt-in top line of a reprocessed X-ray image shows it; "?" without the key.
std::string ExposureDateText(const ImageRecord* record);

// The titles below are UTF-8, built from the patient's texts as sent or typed
// (context::RecordPatientTexts) and the other OEM fields converted; a zoom title, head or file
// name passed or read is the program's 1252.

// The two names of the patient titles: surname and first name, or in the veterinary version
// the place text ("ORT", the owner) and the surname.
struct TitleNames {
    std::string first;
    std::string second;
};
TitleNames PatientTitleNames(const ImageRecord* record);

// Whether the record names the patient with both names and a whole birth date.
bool PatientTitleComplete(const ImageRecord* record);
// A main window title of a patient image with what is known of the patient: "<head> - Muster,
// Hans, Birth.: 01.02.2020", the birth date translated, a name or the birth date left out when the
// record has none, the head (1252) alone when it has neither.
std::string KnownPatientTitle(const ImageRecord* record, const std::string& head, const char* separator = " - ");

// The image document's title line (the document's title without the selection mark): the
// patient line with the date and zoom title when the record's patient keys were read
// (veterinary, with and without title), else the file title.
std::string TitleLine(ImageRecord* record, const std::string& zoomTitle);
// The patient line alone (keys read); names and date only where known, the file name when the
// record names nobody.
std::string PatientTitleLine(ImageRecord* record, const TitleDate& date, const std::string& zoomTitle);
// "<file name> <zoom title>".
std::string FileTitleLine(const ImageRecord* record, const std::string& zoomTitle);

// A main window title (UTF-8) with the patient's title text in front (a blank between); in the
// veterinary version that text is the animal's colour and stays out.
std::string WithPatientTitle(const ImageRecord* record, const std::string& text);

// The main window title of the tomography display mode: prefix, patient title, the known patient
// title behind the program display name and the zoom title; the program display name alone under
// ControlledOperation.
std::string TomographyMainTitle(const ImageRecord* record, const std::string& zoomTitle);

// Where FitFrameToImage puts the frame, given the area of the parent.
struct FitInput {
    int availableWidth = 0, availableHeight = 0;  // from the child-area functions
    int width = 0, height = 0;                    // the image
    int pageCount = 1;
    bool deviation = false;
    bool tomography = false;         // the tomography display mode
    bool tomographyAtStart = false;  // it was on at start-up
    int screenLayout = 1;
    bool fitted = false;
    double zoom = 1.0;
    int left = 0, top = 0;  // the image rectangle's corner before
    // A fitted image is not shown larger than this zoom (0: as large as the area allows).
    double fittedZoomLimit = 0.0;
};
struct FitResult {
    int areaWidth = 0, areaHeight = 0;
    imaging::Rect imageRect;
    int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
};
// False when nothing usable is left (an empty or minimised client): the caller changes nothing.
bool ComputeFitFrame(const FitInput& in, FitResult* out);

}  // namespace view
