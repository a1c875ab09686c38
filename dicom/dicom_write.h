#pragma once
// The program's own DICOM Part-10 writer (explicit VR little endian, every group opened by its
// exact length), and the rewrite of a file's window through DCMTK.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "document/image_record.h"

class DcmFileFormat;

namespace dicom {

inline constexpr int kDicomWriteOk = 0;
inline constexpr int kDicomWriteNoFile = -2031;  // no record, not created, no 16-bit copy
inline constexpr int kDicomWriteFailed = -2072;  // any later failure; nothing is written

// Writes the record's image with its patient, study and exposure data as a DICOM file:
// bits 8, 12, 16 (grey) or 24 (colour); invert flips grey values, resetWindow writes the full
// range. Records of several pages are written as one multi-frame file when their pages are
// alike, else the current page alone (with a message). Under controlled operation the
// converter "ver2ade" is run on the file afterwards (bounded wait). 0, -2031 or -2072 (with the
// coded message); the file goes to disk whole (synced) or not at all, and whatever fails, a
// file already under the name stays as it was.
int WriteDicomFile(const char* path, ImageRecord* record, int bits, int invert, int resetWindow);

// Writes the record's window centre and width into an existing DICOM file through a temporary
// file renamed over it. 1 done; 0 when the record does not qualify (a DICOM image of more than
// 8 bits that is an X-ray or made from a raw exposure), the file cannot be loaded, or a put or
// the save failed (the file then stays as it was). A copy brought up to date goes on after 0:
// it keeps the window it was written with, which also shows the image.
int StoreDicomWindow(ImageRecord* record, const char* path);

// The exposure values of the record's suffix as group 0018 elements in element order: KVP
// (0060), Exposure (1152), Exposure in uAs (1153), dose-area product in dGy*cm2 (115E) and body
// part thickness in millimetres (11A0); values that are missing, out of range or no valid text
// of their VR are left out.
std::vector<std::pair<std::uint16_t, std::string>> ExposureElementValues(const ImageRecord* r);

// Loads a DICOM file (any transfer syntax, values over 4096 bytes left on disk until needed),
// lets edit change it and saves it in the syntax it was read with through the one writer (a
// synced temporary renamed over the file), so the file is never lost or cut half-way. Sequences are written with undefined
// or explicit lengths as asked.
enum class DicomRewrite { Done, LoadFailed, EditFailed, SaveFailed, ReplaceFailed };
DicomRewrite RewriteDicomFile(const char* path, const std::function<bool(DcmFileFormat&)>& edit,
                              bool undefinedLengthSequences);

// The suffix keys of the study and series instance UIDs a record keeps: its source file's, or
// those made at its first write.
inline constexpr const char* kStudyUidKey = "DCM_STUDYUID";
inline constexpr const char* kSeriesUidKey = "DCM_SERIESUID";
// The series description written with them: one series keeps one, whatever the exposure's text
// ("AUFN") became since.
inline constexpr const char* kSeriesDescriptionKey = "DCM_SERIESDESC";

// Tests: when set, writing the group that the hook answers true for fails as a write would.
using DicomWriteFailureHook = bool (*)(std::uint16_t group);
void SetDicomWriteFailureHook(DicomWriteFailureHook hook);

}  // namespace dicom
