#pragma once
// Opening a collection file or a DICOM image series into a document. A DICOM series opens in
// two steps: the series document (one page per slice, sorted by series and instance number)
// and then, when the series has a localiser image, the localiser document, which the series
// document asks for with command 11037 and which takes over the collected series. What the
// first step collects waits in CollectedSeries for the second.
#include <cstdint>

#include "document/file_type.h"
#include "document/image_record.h"

class CKolvan32Doc;

namespace opening {

// Set while a dermatology series unpacked into the tomography inbox is shown; the image list
// then lists that inbox.
extern int DermaSeriesFlag;

// The collected-series hand-over from a series opening to the next opening. Slot k of the
// tables belongs to the slice shown as page k - 1 (slot 0 is the localiser's).
struct CollectedSeriesRecord {
    char path[kRecordPathSize] = {};  // the collection file or the series folder, '\\' separators
    char name[kRecordPathSize] = {};  // its name; the work sub-folder of a collection
    int sliceCount = 0;
    std::uint16_t firstOrderingNumbers[kSliceCount] = {};  // series numbers
    std::int16_t secondOrderingNumbers[kSliceCount] = {};  // instance numbers
    double geometry[kSliceCount][kSliceGeometryValues] = {};
    CKolvan32Doc* lastSeriesDocument = nullptr;  // the series document that waits for its localiser
    int seriesHandOver = 0;                      // the series document's hand-over value
};
extern CollectedSeriesRecord CollectedSeries;

// A collection of file kind 15 to 18, or with kind 0 the DICOM series of the series list or of
// the path's folder (kOpenModeDicomSeries). 1 when the document holds the series and the opening goes
// on with its common tail; 0 when the opening ends with FALSE (a dermatology collection always
// does): the messages are shown, and the caller enters the document in the table.
int OpenSeriesOrCollection(CKolvan32Doc* doc, const char* path, document::ImageFileType kind);

// The localiser of a series takes the collected series over: slice tables, series path and
// work sub-folder, the suffix block of the series, and the link with the series document.
// Clears the hand-over and the series-list-given flag.
void TakeCollectedSeries(CKolvan32Doc* doc);

}  // namespace opening
