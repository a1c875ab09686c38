#pragma once
// DICOM Part-10 and ACR-NEMA files into the image record: pixels (16-bit grey into the raw
// buffer, 8-bit grey and colour into the pixel plane), window, display table and shown image,
// the file's palette and lookup tables, and the patient, study and exposure attributes.
#include "document/image_record.h"

namespace dicom {

// Result codes of the loaders.
inline constexpr int kDicomOk = 0;
inline constexpr int kDicomNotApplicable = -1;
inline constexpr int kDicomNoMemoryCheck = -1000;  // display table or free-memory check
inline constexpr int kDicomCannotOpen = -2030;
inline constexpr int kDicomNoTableMemory = -2061;
inline constexpr int kDicomLoadError = -3020;
inline constexpr int kDicomDamaged = -2110;  // pixel data cut or not decodable

// Loads one file into the record; its earlier image is released first. 0, -2030 (the file
// cannot be opened), -3020 (DCMTK cannot load it, rows or columns below 2, a buffer cannot be
// had), -2110 (its pixel data are cut or cannot be decoded), -2061 (no memory for the lookup tables), -1000 (display table or memory
// check), or the imaging layer's code when the shown image cannot be created. Messages as
// the situation asks; a failed load leaves the record without image. *pageShown (when given)
// tells whether the shown image holds the current page of the raw buffer as the record's
// display table maps it, without shutter, so that it needs no render before it is shown.
int LoadDicomImage(const char* path, ImageRecord* record, bool* pageShown = nullptr);

// Re-reads window, palette and lookup tables of the file of the current page of a series
// into the record. 0 done; -1 not applicable (no path, no shown image, not a grey image, or
// series gradation in use); -3020 the file cannot be loaded; -2061 no memory.
[[nodiscard]] int LoadDicomLuts(const char* path, ImageRecord* record);

// Registers the JPEG-LS decoder beside the JPEG and RLE ones (once; the loaders call it
// themselves), and releases it again at shutdown.
void RegisterJpegLsDecoder();
void UnregisterJpegLsDecoder();

}  // namespace dicom
