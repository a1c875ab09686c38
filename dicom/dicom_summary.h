#pragma once
// A few attributes of a DICOM or ACR-NEMA file without touching an image record: one row of
// the image overview, and the identity and geometry of one slice of a series. The readers
// keep long values (the pixel data) in the file and never decode pixels.
#include <cstdint>
#include <string>

class DcmItem;

namespace dicom {

// Every text output is a caller-owned buffer of this size.
inline constexpr int kDicomSummaryTextSize = 256;

// The overview row: kind ("DICOM IMAGE" or "ACR-NEMA IMAGE", translated), modality, study
// date and birth date (dots removed, cut to 8), patient name and ID, description (study
// description[, series description], else the body part), referring physician. Every text is
// emptied first. 1 read, 0 the file cannot be opened or loaded.
int ReadDicomSummary(const char* path, char* kind, char* modality, char* studyDate, char* patientName,
                     char* patientId, char* birthDate, char* description, char* referringPhysician);

// The same with the responsible person (the owner of an animal patient).
int ReadDicomSummaryExt(const char* path, char* kind, char* modality, char* studyDate, char* patientName,
                        char* patientId, char* birthDate, char* description, char* referringPhysician,
                        char* responsiblePerson);

// The texts of the overview row that hold names or words, as the file has them (UTF-8).
struct DicomSummaryUtf8 {
    std::string patientName, description, responsiblePerson;
};
// ReadDicomSummaryExt (the responsible person may be null here) with those texts in UTF-8 beside.
int ReadDicomSummaryUtf8(const char* path, char* kind, char* modality, char* studyDate, char* patientName,
                         char* patientId, char* birthDate, char* description, char* referringPhysician,
                         char* responsiblePerson, DicomSummaryUtf8* utf8);

// One slice: patient ID (OEM), birth date, frame of reference UID; series and instance
// number; rows, columns, bits allocated (24 for colour); image position; row and column
// direction cosines; height and width in mm (rows x row spacing, columns x column spacing;
// spacing 1 without one); localiser (1 when the image type, series description or protocol
// name names a localiser). Every output is emptied or zeroed first. 1 a usable slice; 0 the
// file cannot be loaded, or rows or columns below 2, or no bits allocated.
int ReadDicomImageInfo(const char* path, char* patientId, char* birthDate, char* frameOfReferenceUid,
                       std::uint16_t* seriesNumber, std::uint16_t* instanceNumber, std::uint16_t* rows,
                       std::uint16_t* columns, std::uint16_t* bitsAllocated, double* posX, double* posY, double* posZ,
                       double* rowX, double* rowY, double* rowZ, double* colX, double* colY, double* colZ,
                       double* heightMm, double* widthMm, int* localiser);

// The same from a header read already (null: as a file that cannot be loaded).
int ReadDicomImageInfo(DcmItem* header, char* patientId, char* birthDate, char* frameOfReferenceUid,
                       std::uint16_t* seriesNumber, std::uint16_t* instanceNumber, std::uint16_t* rows,
                       std::uint16_t* columns, std::uint16_t* bitsAllocated, double* posX, double* posY, double* posZ,
                       double* rowX, double* rowY, double* rowZ, double* colX, double* colY, double* colZ,
                       double* heightMm, double* widthMm, int* localiser);

}  // namespace dicom
