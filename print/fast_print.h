#pragma once
// The fast print: whole images, one printed page per image page, in their stored orientation,
// fitted and centred (or at true size for optical-scanner images), without layout dialogs.
#include <functional>

#include "document/image_record.h"
#include "imaging/image.h"
#include "print/spool_file.h"

class CKolvan32Doc;

namespace print {

// Set while the fast-print window is open: a left click in an image window then puts that
// document into FastPrintDocument and sends 33031 to the window.
extern int FastPrintActive;
extern CKolvan32Doc* FastPrintDocument;
// The partner program asked for the print (its printfile request): the pages go to a printer
// chosen in the print dialog, the partner gets its reply and the program closes.
extern int PartnerPrintRequest;

// Where a page of w x h lands on the printer: true size, or fitted and centred in the
// printable area.
struct FastPrintPlacement {
    int x = 0, y = 0, width = 0, height = 0;
};
FastPrintPlacement PlaceFastPrintPage(int w, int h, const PrintServerSettings& g, bool trueSize, double pixelSizeUm);
// An optical-scanner image printed at its true size ([scanner] "Orig" in force, calibrated).
bool FastPrintTrueSize(const ImageRecord& r);

// The boxes of one print path (print all, print selected).
struct FastPrintCodes {
    const char* loadFailed;    // a page cannot be loaded from the file
    const char* noFile;        // a multi-page image without file or data length
    const char* reloadFailed;  // the shown page cannot be reloaded
    const char* reloadNoFile;
};
inline constexpr FastPrintCodes kPrintAllCodes{"11178", "11971", "11972", "11973"};
inline constexpr FastPrintCodes kPrintSelectedCodes{"11974", "11975", "11976", "11977"};

// What is done with each finished page (it is deleted afterwards), and each page's end.
using FastPrintOutput = std::function<void(imaging::ImageHandle page, const FastPrintPlacement& placement)>;
using FastPrintPageDone = std::function<void(int page, int pageCount)>;

// Prints every page of the record: each brought to the stored orientation, rendered at its own
// pixel size, gamma applied, turned to the printable area's orientation, palette and grey as
// the geometry says, then placed. The record's zoom, page, fit flag, rotation, mirrors, pixel
// size and rectangles are as before afterwards, on every path.
void PrintRecordPages(ImageRecord* r, const PrintServerSettings& g, int gammaPercent, const FastPrintCodes& codes,
                      const FastPrintOutput& output, const FastPrintPageDone& pageDone);

// Writes a placed page as a spool file to the print server; 0 or the box shown (the print
// path's codes: no row buffer, file not created).
int WriteFastPrintSpool(imaging::ImageHandle page, const FastPrintPlacement& placement, const char* serverPath,
                        std::string* lastName, bool selected);

}  // namespace print
