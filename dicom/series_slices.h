#pragma once
// The DICOM files of a folder that belong to one image as single images: the same kind,
// modality, patient and geometry, ordered by series and instance number.
#include <cstdint>
#include <string>
#include <vector>

namespace dicom {

inline constexpr int kSingleImageFiles = 1023;

// Kind ("DICOM IMAGE" or "ACR-NEMA IMAGE"), modality, patient name, ID and birth date (texts
// of kDicomSummaryTextSize, the patient fields in the OEM code page); rows, columns and bits
// allocated (24 for colour) and the series number start at 0; the instance number keeps its
// value when the file has none. 1 read, 0 not readable.
int ReadDicomSliceIdentity(const char* path, std::uint16_t* rows, std::uint16_t* columns,
                           std::uint16_t* bitsAllocated, char* kind, char* modality, char* patientName,
                           char* patientId, char* birthDate, std::uint16_t* seriesNumber,
                           std::uint16_t* instanceNumber);

// The files of the first file's folder whose identity equals the first file's (at most 1023),
// sorted by series number, then instance number (a file without one takes its listing
// position). Empty when the first file cannot be read.
std::vector<std::string> SingleImageSeriesFiles(const std::string& firstPath);

}  // namespace dicom
