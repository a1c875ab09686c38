/*
 * Turns the header of one DICOM or ACR-NEMA file into plain texts and numbers. The three summary
 * readers end in ReadSummary, which tells the kind of file from its marker, loads the header,
 * copies the texts and joins the description. The two ReadDicomImageInfo forms share one body: the
 * path form loads the file and hands its dataset, or null, to the header form. Both bodies empty
 * the outputs before they check the arguments, so a call they refuse leaves nothing of an earlier
 * file.
 */
#include "dicom/dicom_summary.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_load.h"
#include "document/dicom_text_read.h"
#include "platform/paths.h"

namespace dicom {
namespace {

constexpr int kSize = kDicomSummaryTextSize;

// Accepts null because the readers empty their outputs before they check the pointers.
void EmptySummaryText(char* text) {
    if (text) text[0] = '\0';
}

// Dates lose their dots (the old ACR-NEMA form year.month.day) and are cut to 8 characters.
void ApplySummaryDateRule(char* date) {
    // Compacts in place: n never runs ahead of p, so no character is overwritten before it is
    // read. "1987.03.12" becomes "19870312" with n at 8; a shorter result such as "1987" ends at
    // its own length.
    int n = 0;
    for (const char* p = date; *p; ++p)
        if (*p != '.') date[n++] = *p;
    date[n < 8 ? n : 8] = '\0';
}

// The values of a multi-valued decimal text; a missing value reads as 0.
void SplitSummaryNumbers(const char* text, double* const* out, int count) {
    // p moves from value to value and turns null after the last one, which gives the remaining
    // outputs 0. With a count of 3, "0.5\0.7" yields 0.5, 0.7 and 0; values beyond count are
    // ignored.
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        if (!p) {
            *out[i] = 0.0;
            continue;
        }
        const char* end = std::strchr(p, '\\');
        *out[i] = kv::IniParseDouble(end ? std::string(p, end).c_str() : p);
        p = end ? end + 1 : nullptr;
    }
}

bool NamesLocaliser(const char* text) {
    // The shortest words, "local" and "scout", have five characters, so a shorter text cannot
    // match.
    if (std::strlen(text) < 5) return false;
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Searched as parts of the text: "local" finds LOCALIZER as well as localiser, also inside a
    // multi-valued image type such as ORIGINAL\PRIMARY\LOCALIZER.
    static const char* const words[] = {"local", "scout", "scanogram", "topogram", "posdis", "survey"};
    for (const char* word : words)
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::uint16_t IntegerStringValue(DcmItem* ds, const DcmTagKey& tag) {
    char text[kSize] = {};
    ReadDicomText(ds, tag, text, kSize);
    return static_cast<std::uint16_t>(std::atoi(text));
}

// A text of the file in UTF-8, without the blanks that pad it; "" without one. Its protocol line, if
// any, the 1252 reading wrote.
std::string SummaryTextUtf8(DcmItem* ds, const DcmTagKey& tag) {
    const std::optional<document::DicomTextValue> value = document::ReadDicomTextUtf8(ds, tag);
    std::string text = value ? value->utf8 : std::string();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Repeats the description rule of ReadSummary on the UTF-8 texts, so a change to one has to be
// made in both. The body part is read only when the study description is empty; a series
// description alone is not used.
void ReadSummaryUtf8(DcmItem* ds, DicomSummaryUtf8* utf8) {
    utf8->patientName = SummaryTextUtf8(ds, DCM_PatientName);
    utf8->responsiblePerson = SummaryTextUtf8(ds, DCM_ResponsiblePerson);
    const std::string study = SummaryTextUtf8(ds, DCM_StudyDescription), series = SummaryTextUtf8(ds, DCM_SeriesDescription);
    if (study.empty()) utf8->description = SummaryTextUtf8(ds, DCM_BodyPartExamined);
    else utf8->description = series.empty() ? study : study + ", " + series;
}

// Common body of the three summary readers. responsiblePerson and utf8 are optional; null for
// another argument returns 0 once the outputs are emptied. A file that opens but does not load
// also returns 0, though with kind already filled in.
int ReadSummary(const char* path, char* kind, char* modality, char* studyDate, char* patientName, char* patientId,
                char* birthDate, char* description, char* referringPhysician, char* responsiblePerson,
                DicomSummaryUtf8* utf8 = nullptr) {
    for (char* text : {kind, modality, studyDate, patientName, patientId, birthDate, description, referringPhysician,
                       responsiblePerson})
        EmptySummaryText(text);
    if (!path || !kind || !modality || !studyDate || !patientName || !patientId || !birthDate || !description ||
        !referringPhysician)
        return 0;
    const std::string native = platform::NativePath(path);
    // Below 0 the file could not be read, 0 stands for ACR-NEMA and a positive value for DICOM.
    const int marker = ReadPart10Marker(native);
    if (marker < 0) return 0;
    kv::CopyStringN(kind, kv::Translate(marker ? "DICOM IMAGE" : "ACR-NEMA IMAGE"), kSize - 1);

    DcmFileFormat file;
    if (!LoadDicomFileFormat(&file, native)) return 0;
    DcmDataset* ds = file.getDataset();
    char study[kSize] = {}, series[kSize] = {}, bodyPart[kSize] = {};
    ReadDicomText(ds, DCM_Modality, modality, kSize);
    ReadDicomText(ds, DCM_StudyDate, studyDate, kSize);
    ReadDicomText(ds, DCM_StudyDescription, study, kSize);
    ReadDicomTextOem(ds, DCM_SeriesDescription, series, kSize);
    ReadDicomText(ds, DCM_ReferringPhysicianName, referringPhysician, kSize);
    ReadDicomText(ds, DCM_PatientName, patientName, kSize);
    ReadDicomText(ds, DCM_PatientID, patientId, kSize);
    ReadDicomText(ds, DCM_PatientBirthDate, birthDate, kSize);
    if (responsiblePerson) ReadDicomText(ds, DCM_ResponsiblePerson, responsiblePerson, kSize);
    ReadDicomText(ds, DCM_BodyPartExamined, bodyPart, kSize);

    ApplySummaryDateRule(birthDate);
    ApplySummaryDateRule(studyDate);
    // "Thorax" and "pa" give "Thorax, pa"; without a study description the body part stands in,
    // even if a series description exists.
    if (study[0]) {
        std::string text = study;
        if (series[0]) text += std::string(", ") + series;
        kv::CopyStringN(description, text.c_str(), kSize - 1);
    } else {
        kv::CopyStringN(description, bodyPart, kSize - 1);
    }
    if (utf8) ReadSummaryUtf8(ds, utf8);
    return 1;
}

}  // namespace

int ReadDicomSummary(const char* path, char* kind, char* modality, char* studyDate, char* patientName,
                     char* patientId, char* birthDate, char* description, char* referringPhysician) {
    return ReadSummary(path, kind, modality, studyDate, patientName, patientId, birthDate, description,
                       referringPhysician, nullptr);
}

int ReadDicomSummaryExt(const char* path, char* kind, char* modality, char* studyDate, char* patientName,
                        char* patientId, char* birthDate, char* description, char* referringPhysician,
                        char* responsiblePerson) {
    // Refused here because ReadSummary would accept the null; the other outputs are then left as
    // they were.
    if (!responsiblePerson) return 0;
    return ReadSummary(path, kind, modality, studyDate, patientName, patientId, birthDate, description,
                       referringPhysician, responsiblePerson);
}

int ReadDicomImageInfo(const char* path, char* patientId, char* birthDate, char* frameOfReferenceUid,
                       std::uint16_t* seriesNumber, std::uint16_t* instanceNumber, std::uint16_t* rows,
                       std::uint16_t* columns, std::uint16_t* bitsAllocated, double* posX, double* posY, double* posZ,
                       double* rowX, double* rowY, double* rowZ, double* colX, double* colY, double* colZ,
                       double* heightMm, double* widthMm, int* localiser) {
    DcmFileFormat file;
    // file owns the dataset and therefore has to live until the inner call returns. A null path or
    // a failed load passes null on, which empties the outputs and returns 0.
    const bool loaded = path && LoadDicomFileFormat(&file, platform::NativePath(path));
    return ReadDicomImageInfo(loaded ? file.getDataset() : nullptr, patientId, birthDate, frameOfReferenceUid,
                              seriesNumber, instanceNumber, rows, columns, bitsAllocated, posX, posY, posZ, rowX, rowY,
                              rowZ, colX, colY, colZ, heightMm, widthMm, localiser);
}

int ReadDicomImageInfo(DcmItem* ds, char* patientId, char* birthDate, char* frameOfReferenceUid,
                       std::uint16_t* seriesNumber, std::uint16_t* instanceNumber, std::uint16_t* rows,
                       std::uint16_t* columns, std::uint16_t* bitsAllocated, double* posX, double* posY, double* posZ,
                       double* rowX, double* rowY, double* rowZ, double* colX, double* colY, double* colZ,
                       double* heightMm, double* widthMm, int* localiser) {
    // Clearing comes first and checks each pointer itself, so that even a call refused below for
    // one null output leaves the others empty.
    for (char* text : {patientId, birthDate, frameOfReferenceUid}) EmptySummaryText(text);
    for (std::uint16_t* n : {seriesNumber, instanceNumber, rows, columns, bitsAllocated})
        if (n) *n = 0;
    for (double* d : {posX, posY, posZ, rowX, rowY, rowZ, colX, colY, colZ, heightMm, widthMm})
        if (d) *d = 0.0;
    if (localiser) *localiser = 0;
    if (!ds || !patientId || !birthDate || !frameOfReferenceUid || !seriesNumber || !instanceNumber || !rows ||
        !columns || !bitsAllocated || !posX || !posY || !posZ || !rowX || !rowY || !rowZ || !colX || !colY ||
        !colZ || !heightMm || !widthMm || !localiser)
        return 0;

    char imageType[kSize] = {}, seriesDescription[kSize] = {}, protocolName[kSize] = {};
    char spacing[kSize] = {}, position[kSize] = {}, orientation[kSize] = {}, photometric[kSize] = {};
    ReadDicomText(ds, DCM_ImageType, imageType, kSize);
    ReadDicomText(ds, DCM_SeriesDescription, seriesDescription, kSize);
    ReadDicomText(ds, DCM_ProtocolName, protocolName, kSize);
    ReadDicomTextOem(ds, DCM_PatientID, patientId, kSize);
    ReadDicomText(ds, DCM_PatientBirthDate, birthDate, kSize);
    // The last present wins: Pixel Spacing before Imager Pixel Spacing before Spatial Resolution.
    ReadDicomText(ds, DCM_SpatialResolution, spacing, kSize);
    ReadDicomText(ds, DCM_ImagerPixelSpacing, spacing, kSize);
    ReadDicomText(ds, DCM_PixelSpacing, spacing, kSize);
    *instanceNumber = IntegerStringValue(ds, DCM_InstanceNumber);
    *seriesNumber = IntegerStringValue(ds, DCM_SeriesNumber);
    ReadDicomText(ds, DCM_ImagePositionPatient, position, kSize);
    ReadDicomText(ds, DCM_ImageOrientationPatient, orientation, kSize);
    ReadDicomText(ds, DCM_FrameOfReferenceUID, frameOfReferenceUid, kSize);
    const bool hasPhotometric = ReadDicomText(ds, DCM_PhotometricInterpretation, photometric, kSize);
    // An image without the attribute counts as grey. RGB and PALETTE COLOR are both colour here,
    // since neither starts with MONOCHROME.
    const bool colour = hasPhotometric && !DicomStartsWithNoCase(photometric, "MONOCHROME");
    *rows = ReadDicomUint16(ds, DCM_Rows);
    *columns = ReadDicomUint16(ds, DCM_Columns);
    *bitsAllocated = ReadDicomUint16(ds, DCM_BitsAllocated);

    // What was read so far stays in the outputs, while position, cosines and size are still 0.
    if (*rows < 2 || *columns < 2 || *bitsAllocated == 0) return 0;
    if (colour) *bitsAllocated = 24;

    // Pixel Spacing is row spacing (between rows) then column spacing; the height takes the
    // first, the width the second when there is one.
    double rowSpacing = 0.0, columnSpacing = 0.0;
    double* spacings[] = {&rowSpacing, &columnSpacing};
    SplitSummaryNumbers(spacing, spacings, 2);
    // "0.5\0.25" with 512 rows and 256 columns gives a height of 256 mm and a width of 64 mm. A
    // zero row spacing becomes 1, which makes the height equal to the row count.
    if (!spacing[0] || rowSpacing == 0.0) rowSpacing = 1.0;
    // Needs the corrected row spacing: a single value serves both directions, and a file with no
    // spacing gets 1 for both.
    if (!std::strchr(spacing, '\\') || columnSpacing == 0.0) columnSpacing = rowSpacing;
    *heightMm = *rows * rowSpacing;
    *widthMm = *columns * columnSpacing;

    *localiser = NamesLocaliser(imageType) || NamesLocaliser(seriesDescription) || NamesLocaliser(protocolName) ? 1 : 0;

    double* positions[] = {posX, posY, posZ};
    SplitSummaryNumbers(position, positions, 3);
    // Image Orientation lists the row direction before the column direction: "1\0\0\0\1\0" gives
    // row (1, 0, 0) and column (0, 1, 0).
    double* cosines[] = {rowX, rowY, rowZ, colX, colY, colZ};
    SplitSummaryNumbers(orientation, cosines, 6);

    ApplySummaryDateRule(birthDate);
    return 1;
}

int ReadDicomSummaryUtf8(const char* path, char* kind, char* modality, char* studyDate, char* patientName,
                         char* patientId, char* birthDate, char* description, char* referringPhysician,
                         char* responsiblePerson, DicomSummaryUtf8* utf8) {
    // ReadSummary fills the struct only at its end, so without this reset an early return would
    // leave the texts of an earlier file.
    if (utf8) *utf8 = DicomSummaryUtf8{};
    return ReadSummary(path, kind, modality, studyDate, patientName, patientId, birthDate, description,
                       referringPhysician, responsiblePerson, utf8);
}

}  // namespace dicom
