#pragma once
// What one image file says about its patient, its capture and its exposures, read from the file
// itself (never an open document): the STOE trailer and file name, the suffix block, or the
// DICOM attributes. The result is a table of control ids and texts (UTF-8; the patient's name,
// owner and order text as sent or typed) for the medical (153) and veterinary (273) information
// dialogs; an id that is not in the table keeps its template text.
#include <map>
#include <string>

struct ImageRecord;

namespace patient {

enum MedicalInfoResult : int {
    kMedicalInfoOk = 0,
    kMedicalInfoWrongType,    // DetectImageFileType refused the file
    kMedicalInfoRawNoData,    // a STOE file without a complete patient trailer
    kMedicalInfoCannotOpen,   // the DICOM file cannot be opened
    kMedicalInfoCannotLoad,   // DCMTK cannot load it
};

struct MedicalInfo {
    int fileType = 0;
    std::map<int, std::string> fields;  // control id -> text shown
    std::string checkText;              // suffix key "CHECK", converted; empty: button "C" stays off
};

// Fills info for the file; veterinary selects the animal variant (owner line, animal fields;
// no pregnancy, name addition, title, dose, thickness or exposure index). A file type that no
// branch reads leaves the table empty and is no failure.
int ReadMedicalInfo(const char* path, bool veterinary, MedicalInfo* info);

// What the record of the image on screen holds, for an image whose file the reading refuses: a
// fresh exposure that points at its reader's raw file until it is stored. The patient's texts
// as sent or typed, birth date, short code, sex, source and device.
void RecordMedicalInfo(const ImageRecord& record, bool veterinary, MedicalInfo* info);

// The message of a failed ReadMedicalInfo (codes and captions of the two dialogs); nothing for
// kMedicalInfoOk.
void ShowMedicalInfoFailure(int result, bool veterinary);

// Pieces of the reading that have rules of their own (1252 texts, before the table's conversion).
// "T-BTime": seconds of a 31-day month calendar and the two-digit year behind them.
std::string CaptureTimeFromStamp(const std::string& stamp);
// The last 12 characters of a STOE file name, "MMDDhhmm.YY?".
std::string CaptureTimeFromStoeName(const std::string& fileName);
// (0019,1015): backslash-separated hexadecimal codes, ended by one outside 0x21-0xFF, at most
// 255 characters.
std::string DecodeExposureCodes(const std::string& values);
// The format field from a spacing text (its first number, in mm), columns and rows.
std::string CassetteFormatFromSpacing(const std::string& spacing, int columns, int rows);

}  // namespace patient
