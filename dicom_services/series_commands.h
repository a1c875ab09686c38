#pragma once
// The application's series loading commands: "DICOM-Load image series" (32840) opens all DICOM
// images of a folder as one series document; "Load image series as single images" (32839), for
// an active DICOM image, opens the images of its series one window each.
#include <functional>
#include <string>
#include <vector>

struct ImageRecord;

namespace dicom_services {

struct SeriesOpenHooks {
    // The open dialog: false when cancelled; startFolder may be empty.
    std::function<bool(const std::string& startFolder, std::string* chosen)> chooseFile;
    std::function<void(const char* path)> open;  // the framework's OpenDocumentFile
    std::function<void()> arrange;               // the image windows arranged
};

// 32840's update rule: not in the X-ray acquisition modes, kModeVideo, kModeScanner,
// kModeTomography and kModeDermatology (the handler does nothing in kModeManualAllocation and
// kModeTomography); in kModeXrayService only without an image window.
bool LoadDicomSeriesEnabled(bool imageWindowOpen);
// 32840: a chosen gzip file is refused (12399); otherwise the series list is emptied and the
// file opened with kOpenModeDicomSeries. The windows are arranged also after Cancel.
void RunLoadDicomSeries(const SeriesOpenHooks& hooks);

// 32844's rule: the document holds a DICOM or ACR-NEMA image and was not loaded as a series.
bool ReloadDicomSeriesEnabled(const ImageRecord* record);
// 32844 after the document was closed: the file opened with kOpenModeDicomSeries, so that its series
// loads.
void OpenAsDicomSeries(const std::string& path, const SeriesOpenHooks& hooks);

// 32839 for a DICOM image whose document was already closed: the matching files of its
// folder opened one by one with kOpenModeByFileKind; the windows arranged. The count opened.
int OpenDicomSeriesAsSingleImages(const std::string& dicomPath, const SeriesOpenHooks& hooks);

// 32839 for a document made from an unpacked collection, after it was closed: each page file
// opened as a window, then the unpacking folder "tomoin/<document's file name>" emptied and
// removed. A name that is empty or not a plain name leaves "tomoin" alone. The count opened.
int OpenCollectionAsSingleImages(const std::vector<std::string>& pageFiles, const std::string& documentFileName,
                                 const SeriesOpenHooks& hooks);

}  // namespace dicom_services
