#pragma once
// The state of the file series of the live video and still capture: the last selected image,
// whether the series holds medical and non-medical images, and the files added to it.
class CKolvan32Doc;

namespace capture {

inline constexpr int kAddedFileCount = 990;
inline constexpr int kAddedFileNameSize = 260;

struct FileSeriesState {
    int medicalInSeries = 0;
    int nonMedicalInSeries = 0;
    int addedCount = 0;
    char added[kAddedFileCount][kAddedFileNameSize] = {};
    CKolvan32Doc* lastSelected = nullptr;  // the document selected last
};
extern FileSeriesState FileSeries;

// Forgets the last selected image, both kinds of image in the series and the added files.
// 1 done.
int ResetFileSeriesState();

// The mark an image gets when it joins the series ("GEWÄHLT ").
inline constexpr char kSeriesSelectionMark[] = "GEW\xC4HLT ";

// Command 10029 in the file-series modes (kModeFileSeries, kModeDocumentScanner,
// kModeFileAssignment): the active image into the series (its pages appended to the series
// file, a medical image of kModeFileAssignment only counted), listed, marked
// and made the last selected one. 0 added, -1 not (the reason was shown).
int AddActiveImageToSeries(const char* seriesPath);

}  // namespace capture
