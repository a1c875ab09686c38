#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_strings.h"

namespace dicom {
namespace {

// A string attribute into the text; false (the text left as it was) when absent.
bool Text(DcmItem* ds, const DcmTagKey& tag, char* out, int size) {
    const char* value = nullptr;
    if (ds->findAndGetString(tag, value).bad() || !value) return false;
    CopyDicomString(value, out, size);
    return true;
}

bool TextOem(DcmItem* ds, const DcmTagKey& tag, char* out, int size) {
    const char* value = nullptr;
    if (ds->findAndGetString(tag, value).bad() || !value) return false;
    CopyDicomStringOem(value, out, size);
    return true;
}

std::uint16_t Number(DcmItem* ds, const DcmTagKey& tag, std::uint16_t absent = 0) {
    Uint16 v = 0;
    if (ds->findAndGetUint16(tag, v).good()) return v;
    Sint16 s = 0;
    if (ds->findAndGetSint16(tag, s).good()) return static_cast<std::uint16_t>(s);
    return absent;
}

}  // namespace

void ReformatSensitivity(const char* text, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    if (!text || !*text) return;
    const double v = kv::IniParseDouble(text);
    const double t = std::trunc(v);
    if (v == t && std::fabs(t) < 2147483647.0) std::snprintf(out, size, "%d", static_cast<int>(t));
    else std::snprintf(out, size, "%0.3f", v);
}

void DecodeLgmValue(const char* text, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    if (!text) return;
    char whole[kTextSize];
    CopyDicomString(text, whole, sizeof whole);
    int n = 0;
    const char* p = whole;
    while (*p && n < size - 1) {
        const char* end = std::strchr(p, '\\');
        const std::string part = end ? std::string(p, end) : std::string(p);
        const unsigned long code = std::strtoul(("0x" + part).c_str(), nullptr, 16);
        const unsigned char c = static_cast<unsigned char>(code & 0xFF);
        if (c < 33 || c > 127) break;
        out[n++] = static_cast<char>(c);
        if (!end) break;
        p = end + 1;
    }
    out[n] = '\0';
}

void ReadDicomAttributes(DcmItem* ds, DicomAttributes* a, ImageRecord* record) {
    a->hasWindowCenter = Text(ds, DCM_WindowCenter, a->windowCenter, kTextSize);
    a->hasWindowWidth = Text(ds, DCM_WindowWidth, a->windowWidth, kTextSize);
    Text(ds, DCM_PhotometricInterpretation, a->photometric, kTextSize);
    Text(ds, DCM_NumberOfFrames, a->numberOfFrames, kTextSize);
    const Uint16* pointer = nullptr;
    unsigned long count = 0;
    if (ds->findAndGetUint16Array(DCM_FrameIncrementPointer, pointer, &count).good() && pointer && count >= 2) {
        a->frameIncrementGroup = pointer[0];
        a->frameIncrementElement = pointer[1];
        a->hasFrameIncrement = true;
    } else {
        DcmElement* element = nullptr;
        DcmTagKey key;
        if (ds->findAndGetElement(DCM_FrameIncrementPointer, element).good() && element &&
            element->getTagVal(key, 0).good()) {
            a->frameIncrementGroup = key.getGroup();
            a->frameIncrementElement = key.getElement();
            a->hasFrameIncrement = true;
        }
    }
    Text(ds, DCM_FrameTime, a->frameTime, kTextSize);
    Text(ds, DCM_CineRate, a->cineRate, kTextSize);
    Text(ds, DCM_FrameDelay, a->frameDelay, kTextSize);
    Text(ds, DCM_ActualFrameDuration, a->actualFrameDuration, kTextSize);
    a->rows = Number(ds, DCM_Rows);
    a->columns = Number(ds, DCM_Columns);
    a->bitsAllocated = Number(ds, DCM_BitsAllocated);
    a->bitsStored = Number(ds, DCM_BitsStored);
    a->highBit = Number(ds, DCM_HighBit);
    a->pixelRepresentation = Number(ds, DCM_PixelRepresentation);
    Text(ds, DCM_RescaleIntercept, a->rescaleIntercept, kTextSize);
    Text(ds, DCM_RescaleSlope, a->rescaleSlope, kTextSize);

    TextOem(ds, DCM_ImageType, a->imageType, kTextSize);
    Text(ds, DCM_AcquisitionDate, a->acquisitionDate, kShortTextSize);
    Text(ds, DCM_ContentDate, a->contentDate, kTextSize);
    Text(ds, DCM_ContentTime, a->contentTime, kTextSize);
    Text(ds, DCM_AccessionNumber, a->accessionNumber, kTextSize);
    TextOem(ds, DCM_Modality, a->modalityOem, kTextSize);
    TextOem(ds, DCM_Manufacturer, a->manufacturer, kTextSize);
    TextOem(ds, DCM_StudyDescription, a->studyDescription, kTextSize);
    TextOem(ds, DCM_SeriesDescription, a->seriesDescription, kTextSize);
    TextOem(ds, DCM_PatientName, a->patientName, kTextSize);
    TextOem(ds, DCM_PatientID, a->patientId, kTextSize);
    Text(ds, DCM_PatientBirthDate, a->birthDate, kTextSize);
    Text(ds, DCM_PatientSex, a->sex, kShortTextSize);
    a->pregnancy = Number(ds, DCM_PregnancyStatus, 4);
    TextOem(ds, DCM_PatientComments, a->patientComments, kTextSize);
    TextOem(ds, DCM_BodyPartExamined, a->bodyPart, kTextSize);
    Text(ds, DCM_KVP, a->kvp, kShortTextSize);
    Text(ds, DCM_SpatialResolution, a->spatialResolution, kTextSize);
    Text(ds, DCM_ImagerPixelSpacing, a->imagerPixelSpacing, kTextSize);
    Text(ds, DCM_PixelSpacing, a->pixelSpacing, kTextSize);
    Text(ds, DCM_Exposure, a->exposure, kShortTextSize);
    Text(ds, DCM_ExposureInuAs, a->exposureMicroAs, kShortTextSize);
    Text(ds, DCM_ImageAndFluoroscopyAreaDoseProduct, a->doseAreaProduct, kTextSize);
    Text(ds, DCM_BodyPartThickness, a->bodyPartThickness, kTextSize);
    TextOem(ds, DCM_AcquisitionDeviceProcessingDescription, a->processingDescription, kTextSize);
    Text(ds, DCM_CassetteSize, a->cassetteSize, kTextSize);
    Text(ds, DCM_RelativeXRayExposure, a->relativeExposure, kTextSize);
    char sensitivity[kTextSize] = {};
    Text(ds, DCM_Sensitivity, sensitivity, kTextSize);
    ReformatSensitivity(sensitivity, a->sensitivity, kTextSize);
    OFString lgm;
    if (ds->findAndGetOFStringArray(DcmTagKey(0x0019, 0x1015), lgm).good())
        DecodeLgmValue(lgm.c_str(), a->lgmValue, kTextSize);
    Text(ds, DcmTagKey(0x0019, 0x4001), a->prae, kPrivateTextSize);
    Text(ds, DcmTagKey(0x0019, 0x4002), a->filter0, kPrivateTextSize);
    Text(ds, DCM_StudyInstanceUID, a->studyInstanceUid, kTextSize);

    // Copied straight in: they keep what they held when the file has none.
    Text(ds, DCM_Modality, record->modality, sizeof record->modality);
    Text(ds, DCM_PatientOrientation, record->patientOrientation, sizeof record->patientOrientation);
    std::strncpy(record->dicomDate, a->acquisitionDate, sizeof record->dicomDate - 1);
    record->dicomDate[sizeof record->dicomDate - 1] = '\0';
}

}  // namespace dicom
