#pragma once
// The character set a written DICOM object declares for its texts, and their lengths in it: every
// path that writes DICOM (the program's own writer, the CR database's attributes, the series
// members) chooses and cuts here. Latin-1 (ISO_IR 100) where every character fits, so that files
// of Latin-1 texts stay as they always were; UTF-8 (ISO_IR 192) otherwise: Polish, Czech or Greek
// letters, and the 1252 characters that Latin-1 lacks (Š, Ž, Œ, €, „, –...), which written as
// they are would be control characters. Also how a person name is read, and whose an image is.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DcmDataset;
class DcmItem;
class DcmTagKey;

namespace dicom {

inline constexpr const char* kLatin1CharacterSet = "ISO_IR 100";
inline constexpr const char* kUtf8CharacterSet = "ISO_IR 192";

// Every character of the UTF-8 text is one of Latin-1.
bool Latin1Text(std::string_view utf8);
// Every byte of the 1252 text is the same character in Latin-1 (none of 0x80 to 0x9F).
bool Latin1Bytes(std::string_view cp1252);

// The longest a value of the VR may be, in characters of the set written (a person name's per
// component group); 0 for a VR without a bound here.
std::size_t DicomMaxCharacters(const char* vr);
// Whether the VR holds several values separated by '\'.
bool DicomSplitsValues(const char* vr);

// At most `most` characters of the value, never a letter cut in two (UTF-8 when utf8, else one
// byte a character).
std::string CutToCharacters(std::string_view value, std::size_t most, bool utf8);

// The text within the longest its VR allows, counted as the standard counts it for the set
// written: each of several values and each component group of a person name on its own. *cut
// tells whether anything was taken off.
std::string FitDicomText(const char* vr, std::string_view value, bool utf8, bool* cut = nullptr);

// A person name as the standard reads it: trailing blanks and the trailing empty components of
// each component group, and trailing empty groups, are no part of it ("SMITH^JOHN^^" is
// "SMITH^JOHN", "Yamada^Tarou^^=山田^太郎" is "Yamada^Tarou=山田^太郎", "Wang^XiaoDong=王^小东="
// is "Wang^XiaoDong=王^小东"), which two stations padding one name differently would otherwise
// give two patients. Each of several values on its own. ASCII, Latin-1 or UTF-8 bytes.
std::string PersonNameTrimmed(std::string_view name);

// Whose an image is, by one rule for every place that asks whether two images, or an order and an
// image, are of one patient: a running series taking an image, the files of a folder taken as
// single images, the order of a series, the viewer CD's comment and its DICOMDIR. One modality
// writing capitals, another padding a name or leaving the birth date empty, would otherwise split
// one patient's images at one place and join them at another.
//
// A patient as an image or an order names him, in UTF-8, trailing blanks cut: the ID, the person
// name as read ("family^given^middle^prefix^suffix", up to three component groups joined by '='),
// the birth date ("YYYYMMDD").
struct PatientIdentity {
    std::string patientId, patientName, birthDate;
    // An image without ID, name and birth date names no patient.
    bool NamesAPatient() const { return !patientId.empty() || !patientName.empty() || !birthDate.empty(); }
};

// One person's name: each component group both names carry is the same without its trailing
// empty components and without regard to case (Unicode case folding: "WEISS" is "Weiß"); a group
// one of them leaves empty decides nothing ("Yamada^Tarou" beside "Yamada^Tarou=山田^太郎"), yet
// at least one group must be compared unless both names are empty.
bool SamePersonName(std::string_view a, std::string_view b);

// One patient: the IDs are the same where both carry one, the names are one person's
// (SamePersonName), and the birth dates are the same where both carry one (the element may be
// left empty: one missing decides nothing).
bool SamePatient(const PatientIdentity& a, const PatientIdentity& b);

// Puts UTF-8 texts into a data set that may carry texts of its own set: the set is Latin-1 where
// every text fits it and the data set had no other, else UTF-8, to which the data set's own texts
// are converted first (TextsToUtf8); the set is declared where a text needs it. fit makes a value fit its
// element in the set chosen (false: left out); without it, FitDicomText by the element's VR.
// false when the data set's own texts cannot be converted (nothing is put then).
using DicomTextFit = std::function<bool(const DcmTagKey& tag, const std::string& value, bool utf8, std::string* out)>;
bool PutDicomTexts(DcmDataset* ds, const std::vector<std::pair<DcmTagKey, std::string>>& values,
                   const DicomTextFit& fit = nullptr);

// Every text of the data set, its sequences' items' too, in UTF-8 as the program's text reader
// reads it in the set its item declares: where any text is beyond ASCII, the data set then
// declares UTF-8 and its items no set of their own; otherwise it stays as it is. Files of one
// patient from stations of different sets so carry the same bytes for the same name. False when
// a text cannot be put.
bool TextsToUtf8(DcmItem* ds);

}  // namespace dicom
