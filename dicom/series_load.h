#pragma once
// The files of a DICOM series as the pages of one image record: the first file fixes the
// image kind, the canvas, the window and the display; each further file is rendered into its
// own page of the raw or pixel buffer, at the top left of the canvas.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dicom/dicom_load.h"
#include "document/dicom_file_load.h"
#include "document/image_record.h"
#include "platform/file_names.h"

class DcmFileFormat;

namespace dicom {

// A file of a series as the scan that chose it read it: the identity it had before the read,
// what its start tells, and its header parsed with the pixel data left in the file. Its page's
// load takes the header over instead of opening and parsing the file again.
struct SeriesFileRead {
    std::optional<platform::FileIdentity> identity;
    document::DicomFileStart start;
    std::unique_ptr<DcmFileFormat> file;
    SeriesFileRead();
    SeriesFileRead(SeriesFileRead&&) noexcept;
    SeriesFileRead& operator=(SeriesFileRead&&) noexcept;
    ~SeriesFileRead();
};

// Later pages of plain files whose words are still in their files: LoadDicomFrame, given this,
// takes each page's header into the record in page order and leaves the words here;
// ReadSeriesPages then reads them all at once on the processing threads.
class SeriesPageReads {
public:
    SeriesPageReads();
    SeriesPageReads(const SeriesPageReads&) = delete;
    SeriesPageReads& operator=(const SeriesPageReads&) = delete;
    ~SeriesPageReads();
    struct Page;

private:
    friend int LoadDicomFrame(const char*, ImageRecord*, int, int, std::uint16_t, std::uint16_t, SeriesFileRead*,
                              SeriesPageReads*);
    friend int ReadSeriesPages(ImageRecord*, SeriesPageReads*);
    std::vector<std::unique_ptr<Page>> pages_;
    bool lastPageTaken_ = false;  // its stored orientation waits for every page's words
};

// The file read through the program's DICOM loader, opened once when plain; false (no header)
// when it cannot be loaded.
bool ReadSeriesFile(const char* path, SeriesFileRead* read);

// A file whose kind differs from the record's, or whose rows or columns exceed the canvas.
inline constexpr int kDicomPageDoesNotFit = -2061;

// Loads frame 0 of the file as page pageIndex of a series of pageCount pages (the caller has
// stored pageCount in the record) on a canvas of canvasWidth x canvasHeight (0: the first
// file's Columns and Rows). Page 0 releases the record's earlier image and builds the shown
// image, buffers, window and display; a later page needs the record that page 0 built and
// changes only its own page. The stored orientation of an X-ray record is applied once, after
// page pageCount - 1.
// 0; -2030 the file cannot be opened; -3020 DCMTK cannot load it, rows or columns below 2, a
// buffer cannot be had, or the page lies outside the series; -2110 its pixel data are cut or
// cannot be decoded; -2061 the page does
// not fit (kind or size) or no memory for the lookup tables; -1000 the memory check; or the
// imaging layer's code when the shown image cannot be created. A failed later page leaves the
// pages loaded so far and the display as they were; a failed page 0 leaves no image.
int LoadDicomFrame(const char* path, ImageRecord* record, int pageCount, int pageIndex, std::uint16_t canvasWidth,
                   std::uint16_t canvasHeight);
// The same with the file's header as its scan read it, taken over from *read (read: as above),
// and, with later, a later page of a plain file left there to be read by ReadSeriesPages; the
// stored orientation of the last page then waits for it too.
int LoadDicomFrame(const char* path, ImageRecord* record, int pageCount, int pageIndex, std::uint16_t canvasWidth,
                   std::uint16_t canvasHeight, SeriesFileRead* read, SeriesPageReads* later = nullptr);

// Reads the words left in *later into their pages on the processing threads, then applies the
// stored orientation when the last page was among the pages taken. -1 when all were read, else
// the index of the first page that failed (its failure shown as LoadDicomFrame shows it).
int ReadSeriesPages(ImageRecord* record, SeriesPageReads* later);

// The stored rotation and mirroring of an X-ray record, for a caller whose series ended
// before its last page (files skipped); LoadDicomFrame runs it itself after the last page.
void ApplyDicomSeriesOrientation(ImageRecord* record);

}  // namespace dicom
