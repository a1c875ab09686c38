#pragma once
// The DICOM files of a folder that belong to one image as single images: the same kind,
// modality, patient (SamePatient) and geometry, ordered by series and instance number.
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/dicom_text.h"

class DcmItem;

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

// Whose image a data set holds and in which series (trailing blanks cut): patient ID, name and
// birth date, study and series instance UID. The ID and name as read in the set the data set
// declares (UTF-8), the name without trailing empty components: one patient's files from two
// stations of two sets, or padding his name differently, are his.
struct SeriesMembership : PatientIdentity {
    std::string study, series;
    bool SamePatient(const PatientIdentity& o) const { return dicom::SamePatient(*this, o); }
};
SeriesMembership ReadSeriesMembership(DcmItem* dataset);

// The files of the first file's folder whose identity equals the first file's (at most 1023),
// sorted by series number, then instance number (a file without one takes its listing
// position). Empty when the first file cannot be read.
std::vector<std::string> SingleImageSeriesFiles(const std::string& firstPath);

}  // namespace dicom
