/*
 * Reads the attributes of one parsed DICOM data set into fixed-size texts and numbers for the
 * loaders, and turns some raw texts into usable values. Each text read goes through
 * ReadDicomTextUtf8, which settles the character set and logs trouble; the two buffer readers then
 * bring the result to 1252 or OEM. ReadDicomAttributes drives these readers over one
 * DicomAttributes and also writes a few fields of the image record. The window and rescale
 * converters run later, on the texts it stored. Absent attributes mostly leave their target
 * untouched, so callers must start from initialised buffers.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dicom_strings.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dicom/dicom_internal.h"
#include "document/dicom_text_read.h"
#include "platform/codepage.h"

namespace dicom {

std::optional<std::string> ReadDicomTextUtf8(DcmItem* ds, const DcmTagKey& tag) {
    // The namespace must stay: an unqualified call would find this function itself and recurse
    // without end.
    const std::optional<document::DicomTextValue> value = document::ReadDicomTextUtf8(ds, tag);
    if (!value) return std::nullopt;
    // Both notes name only the tag and the declared set, not the value, which may be a patient's
    // name. Neither stops the read: the text is still returned.
    if (value->asStationCodePage)
        kv::WriteProtocol(kv::FormatText("DICOM: the value of (%04X,%04X) is not valid in the declared character set "
                                         "\"%s\"; read as code page 1252",
                                         tag.getGroup(), tag.getElement(), document::DeclaredCharacterSet(ds).c_str())
                              .c_str());
    if (value->notConverted)
        kv::WriteProtocol(kv::FormatText("DICOM: the value of (%04X,%04X) holds characters of the declared character set "
                                         "\"%s\" that cannot be converted here; each reads as '?'",
                                         tag.getGroup(), tag.getElement(), document::DeclaredCharacterSet(ds).c_str())
                              .c_str());
    return value->utf8;
}

bool ReadDicomText(DcmItem* ds, const DcmTagKey& tag, char* out, int size) {
    const std::optional<std::string> value = ReadDicomTextUtf8(ds, tag);
    if (!value) return false;
    // Converting before cutting makes size count single-byte 1252 characters, so the cut cannot
    // split a multi-byte UTF-8 sequence.
    kv::CopyDicomString(platform::Utf8ToCp1252(*value).c_str(), out, size);
    return true;
}

bool ReadDicomTextOem(DcmItem* ds, const DcmTagKey& tag, char* out, int size) {
    const std::optional<std::string> value = ReadDicomTextUtf8(ds, tag);
    if (!value) return false;
    kv::CopyDicomStringOem(platform::Utf8ToCp1252(*value).c_str(), out, size);
    return true;
}

// Tries the unsigned form first, then the signed one, because some tags may be stored as either. A
// signed value keeps its bit pattern: -1 comes back as 65535.
std::uint16_t ReadDicomUint16(DcmItem* ds, const DcmTagKey& tag, std::uint16_t absent) {
    Uint16 v = 0;
    if (ds->findAndGetUint16(tag, v).good()) return v;
    Sint16 s = 0;
    if (ds->findAndGetSint16(tag, s).good()) return static_cast<std::uint16_t>(s);
    return absent;
}

void ReformatSensitivity(const char* text, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    if (!text || !*text) return;
    // Whole values lose their decimals and others get three: "200.0" becomes "200", "12.5" becomes
    // "12.500".
    const double v = kv::IniParseDouble(text);
    const double t = std::trunc(v);
    // The magnitude test comes before the cast because converting a double outside int's range is
    // undefined; such values, and NaN, which fails v == t, take the "%0.3f" form.
    if (v == t && std::fabs(t) < 2147483647.0) std::snprintf(out, size, "%d", static_cast<int>(t));
    else std::snprintf(out, size, "%0.3f", v);
}

namespace {
// 2^30 leaves headroom in 32 bits: a bounded centre or intercept plus the signed offset of 32768
// still cannot overflow.
constexpr std::int32_t kWindowValueBound = std::int32_t{1} << 30;
}  // namespace

std::optional<std::int32_t> DicomWindowCentre(const char* text) {
    return kv::IntegerFromOutside<std::int32_t>(text, kv::OutOfRange::kClamp, -kWindowValueBound, kWindowValueBound);
}

std::optional<std::uint16_t> DicomWindowWidth(const char* text) {
    return kv::IntegerFromOutside<std::uint16_t>(text, kv::OutOfRange::kClamp);
}

// The integer conversion serves only as a range test; the double itself is returned, so "-1024.5"
// keeps its fraction. Unlike the window centre, a value out of range is dropped rather than
// clamped: "2000000000" gives 0.
double DicomRescaleIntercept(const char* text) {
    const double value = kv::IniParseDouble(text);
    return kv::IntegerFromOutside(value, -kWindowValueBound, kWindowValueBound, kv::OutOfRange::kAbsent) ? value : 0.0;
}

// Turns backslash-separated hexadecimal codes into characters: "41\42\43" gives "ABC". What was
// decoded before a stopping code is kept.
void DecodeLgmValue(const char* text, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    if (!text) return;
    char whole[kTextSize];
    kv::CopyDicomString(text, whole, sizeof whole);
    int n = 0;
    const char* p = whole;
    // Stops one short of size so that the terminator written after the loop always fits.
    while (*p && n < size - 1) {
        const char* end = std::strchr(p, '\\');
        const std::string part = end ? std::string(p, end) : std::string(p);
        // An empty component leaves just "0x", which parses as 0 and so ends the text at the range
        // check below.
        const unsigned long code = std::strtoul(("0x" + part).c_str(), nullptr, 16);
        // Only the low byte counts: "141" is 0x141 and yields 0x41, 'A'.
        const unsigned char c = static_cast<unsigned char>(code & 0xFF);
        if (c < 33 || c > 127) break;
        out[n++] = static_cast<char>(c);
        if (!end) break;
        p = end + 1;
    }
    out[n] = '\0';
}

// Expects a freshly initialised DicomAttributes: most reads ignore their result and rely on the
// zeroed defaults when a tag is absent. Reusing one for a second file would carry over the first
// file's texts.
void ReadDicomAttributes(DcmItem* ds, DicomAttributes* a, ImageRecord* record) {
    a->hasWindowCenter = ReadDicomText(ds, DCM_WindowCenter, a->windowCenter, kTextSize);
    a->hasWindowWidth = ReadDicomText(ds, DCM_WindowWidth, a->windowWidth, kTextSize);
    ReadDicomText(ds, DCM_PhotometricInterpretation, a->photometric, kTextSize);
    ReadDicomText(ds, DCM_NumberOfFrames, a->numberOfFrames, kTextSize);
    const Uint16* pointer = nullptr;
    unsigned long count = 0;
    // The pointer's value is itself a tag, read here as two 16-bit words, group then element.
    // FrameTime in the loader later picks the timing text by it: (0018,1063) selects frameTime.
    // The array belongs to the data set, so it is copied out and not freed.
    if (ds->findAndGetUint16Array(DCM_FrameIncrementPointer, pointer, &count).good() && pointer && count >= 2) {
        a->frameIncrementGroup = pointer[0];
        a->frameIncrementElement = pointer[1];
        a->hasFrameIncrement = true;
    } else {
        // Second way to the same tag, for when the value is not available as a word array: the
        // element is asked for its first tag value.
        DcmElement* element = nullptr;
        DcmTagKey key;
        if (ds->findAndGetElement(DCM_FrameIncrementPointer, element).good() && element &&
            element->getTagVal(key, 0).good()) {
            a->frameIncrementGroup = key.getGroup();
            a->frameIncrementElement = key.getElement();
            a->hasFrameIncrement = true;
        }
    }
    ReadDicomText(ds, DCM_FrameTime, a->frameTime, kTextSize);
    ReadDicomText(ds, DCM_CineRate, a->cineRate, kTextSize);
    ReadDicomText(ds, DCM_FrameDelay, a->frameDelay, kTextSize);
    ReadDicomText(ds, DCM_ActualFrameDuration, a->actualFrameDuration, kTextSize);
    // Missing numbers become 0; for rows and columns PixelDataUnusable then refuses the file,
    // since it needs at least 2 of each.
    a->rows = ReadDicomUint16(ds, DCM_Rows);
    a->columns = ReadDicomUint16(ds, DCM_Columns);
    a->bitsAllocated = ReadDicomUint16(ds, DCM_BitsAllocated);
    a->bitsStored = ReadDicomUint16(ds, DCM_BitsStored);
    a->highBit = ReadDicomUint16(ds, DCM_HighBit);
    a->pixelRepresentation = ReadDicomUint16(ds, DCM_PixelRepresentation);
    ReadDicomText(ds, DCM_RescaleIntercept, a->rescaleIntercept, kTextSize);
    ReadDicomText(ds, DCM_RescaleSlope, a->rescaleSlope, kTextSize);

    ReadDicomTextOem(ds, DCM_ImageType, a->imageType, kTextSize);
    ReadDicomText(ds, DCM_AcquisitionDate, a->acquisitionDate, kShortTextSize);
    ReadDicomText(ds, DCM_ContentDate, a->contentDate, kTextSize);
    ReadDicomText(ds, DCM_ContentTime, a->contentTime, kTextSize);
    ReadDicomText(ds, DCM_AccessionNumber, a->accessionNumber, kTextSize);
    ReadDicomTextOem(ds, DCM_Modality, a->modalityOem, kTextSize);
    ReadDicomTextOem(ds, DCM_Manufacturer, a->manufacturer, kTextSize);
    ReadDicomTextOem(ds, DCM_StudyDescription, a->studyDescription, kTextSize);
    ReadDicomTextOem(ds, DCM_SeriesDescription, a->seriesDescription, kTextSize);
    // Kept twice: whole in UTF-8, and cut to the buffer in OEM. Reading once and deriving the
    // second also logs a character set problem once. Unlike ReadDicomTextOem, an absent value is
    // copied too, as an empty text.
    a->responsiblePersonUtf8 = ReadDicomTextUtf8(ds, DCM_ResponsiblePerson).value_or("");
    kv::CopyDicomStringOem(platform::Utf8ToCp1252(a->responsiblePersonUtf8).c_str(), a->responsiblePerson, kTextSize);
    a->patientNameUtf8 = ReadDicomTextUtf8(ds, DCM_PatientName).value_or("");
    kv::CopyDicomStringOem(platform::Utf8ToCp1252(a->patientNameUtf8).c_str(), a->patientName, kTextSize);
    ReadDicomTextOem(ds, DCM_PatientID, a->patientId, kTextSize);
    ReadDicomText(ds, DCM_PatientBirthDate, a->birthDate, kTextSize);
    ReadDicomText(ds, DCM_PatientSex, a->sex, kShortTextSize);
    // 4 stands for an absent status, matching the struct's default; the usual 0 would look like a
    // value from the file.
    a->pregnancy = ReadDicomUint16(ds, DCM_PregnancyStatus, 4);
    ReadDicomTextOem(ds, DCM_PatientComments, a->patientComments, kTextSize);
    ReadDicomTextOem(ds, DCM_BodyPartExamined, a->bodyPart, kTextSize);
    ReadDicomText(ds, DCM_KVP, a->kvp, kShortTextSize);
    ReadDicomText(ds, DCM_SpatialResolution, a->spatialResolution, kTextSize);
    ReadDicomText(ds, DCM_ImagerPixelSpacing, a->imagerPixelSpacing, kTextSize);
    ReadDicomText(ds, DCM_PixelSpacing, a->pixelSpacing, kTextSize);
    ReadDicomText(ds, DCM_Exposure, a->exposure, kShortTextSize);
    ReadDicomText(ds, DCM_ExposureInuAs, a->exposureMicroAs, kShortTextSize);
    ReadDicomText(ds, DCM_ImageAndFluoroscopyAreaDoseProduct, a->doseAreaProduct, kTextSize);
    ReadDicomText(ds, DCM_BodyPartThickness, a->bodyPartThickness, kTextSize);
    ReadDicomTextOem(ds, DCM_AcquisitionDeviceProcessingDescription, a->processingDescription, kTextSize);
    ReadDicomText(ds, DCM_CassetteSize, a->cassetteSize, kTextSize);
    ReadDicomText(ds, DCM_RelativeXRayExposure, a->relativeExposure, kTextSize);
    // Zeroed because the read leaves it alone when the tag is absent; ReformatSensitivity then
    // yields an empty text.
    char sensitivity[kTextSize] = {};
    ReadDicomText(ds, DCM_Sensitivity, sensitivity, kTextSize);
    ReformatSensitivity(sensitivity, a->sensitivity, kTextSize);
    OFString lgm;
    // The array form returns all components joined by backslashes, which DecodeLgmValue splits on;
    // the plain string getter would give just one component.
    if (ds->findAndGetOFStringArray(DcmTagKey(0x0019, 0x1015), lgm).good())
        DecodeLgmValue(lgm.c_str(), a->lgmValue, kTextSize);
    ReadDicomText(ds, DcmTagKey(0x0019, 0x4001), a->prae, kPrivateTextSize);
    ReadDicomText(ds, DcmTagKey(0x0019, 0x4002), a->filter0, kPrivateTextSize);
    ReadDicomText(ds, DCM_StudyInstanceUID, a->studyInstanceUid, kTextSize);
    ReadDicomText(ds, DCM_SeriesInstanceUID, a->seriesInstanceUid, kTextSize);

    // Copied straight in: they keep what they held when the file has none.
    ReadDicomText(ds, DCM_Modality, record->modality, sizeof record->modality);
    ReadDicomText(ds, DCM_PatientOrientation, record->patientOrientation, sizeof record->patientOrientation);
    // The image's date: its acquisition date, else its content date, else its study's.
    char studyDate[kShortTextSize] = {};
    ReadDicomText(ds, DCM_StudyDate, studyDate, kShortTextSize);
    // An empty text counts as missing, so a date tag present without a value also falls through to
    // the next one.
    const char* date = a->acquisitionDate[0] ? a->acquisitionDate : a->contentDate[0] ? a->contentDate : studyDate;
    // strncpy writes no terminator when the date fills the field, hence the explicit one after it.
    std::strncpy(record->dicomDate, date, sizeof record->dicomDate - 1);
    record->dicomDate[sizeof record->dicomDate - 1] = '\0';
}

}  // namespace dicom
