// The arrived CR image's patient, study and exposure attributes, rewritten from the reader's
// database and, where it gives nothing, from the current CR patient record.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dicom/dicom_text.h"
#include "dicom/dicom_write.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/cr_odbc.h"

namespace xray {

namespace {

using CrRow = std::map<std::string, std::string>;

enum class CrFill { WhenSet, ElseRecord, DateElseRecord, ElseText };

struct CrAttribute {
    DcmTagKey tag;
    const char* column;  // lower case
    CrFill fill;
    char* fallback;      // a field of CrPatientRecord, or null
    const char* text;    // CrFill::ElseText
};

const std::vector<CrAttribute>& CrAttributes() {
    CrPatientRecordData& r = CrPatientRecord;
    static const std::vector<CrAttribute> table = {
        {DCM_ImageType, "imagederivationdescription", CrFill::WhenSet, nullptr, nullptr},
        {DCM_SOPClassUID, "", CrFill::ElseText, nullptr, "1.2.840.10008.5.1.4.1.1.1"},
        {DCM_StudyDate, "studystartdate", CrFill::DateElseRecord, r.studyDate, nullptr},
        {DCM_SeriesDate, "seriesstartdate", CrFill::DateElseRecord, r.studyDate, nullptr},
        {DCM_AcquisitionDate, "imageacquisitiondate", CrFill::DateElseRecord, r.studyDate, nullptr},
        {DCM_ContentDate, "imagestartdate", CrFill::DateElseRecord, r.studyDate, nullptr},
        {DCM_StudyTime, "studystarttime", CrFill::ElseRecord, r.studyTime, nullptr},
        {DCM_SeriesTime, "seriesstarttime", CrFill::ElseRecord, r.studyTime, nullptr},
        {DCM_AcquisitionTime, "imageacquisitiontime", CrFill::ElseRecord, r.studyTime, nullptr},
        {DCM_ContentTime, "imagestarttime", CrFill::ElseRecord, r.studyTime, nullptr},
        {DCM_AccessionNumber, "studyaccessionnumber", CrFill::ElseRecord, r.accessionNumber, nullptr},
        {DCM_Modality, "modality", CrFill::ElseText, nullptr, "CR"},
        {DCM_Manufacturer, "manufacturer", CrFill::ElseText, nullptr, "KODAK"},
        {DCM_InstitutionName, "institutionname", CrFill::ElseRecord, r.practiceName, nullptr},
        {DCM_InstitutionAddress, "institutionaddress", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ReferringPhysicianName, "studyreferringphysician", CrFill::WhenSet, nullptr, nullptr},
        {DCM_StationName, "stationname", CrFill::WhenSet, nullptr, nullptr},
        {DCM_StudyDescription, "studydescription", CrFill::ElseRecord, r.examText, nullptr},
        {DCM_OperatorsName, "operatorname", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ManufacturerModelName, "manufacturermodelname", CrFill::WhenSet, nullptr, nullptr},
        {DCM_PatientName, "patientname", CrFill::ElseRecord, r.patientName, nullptr},
        {DCM_PatientID, "patientid", CrFill::ElseRecord, r.patientCode, nullptr},
        {DCM_PatientBirthDate, "patientbirthdate", CrFill::ElseRecord, r.birthDate, nullptr},
        {DCM_PatientSex, "patientsex", CrFill::ElseRecord, r.sex, nullptr},
        {DCM_OtherPatientNames, "otherpatientname", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ContrastBolusAgent, "agent", CrFill::WhenSet, nullptr, nullptr},
        {DCM_BodyPartExamined, "bodypartdicomname", CrFill::ElseRecord, r.bodyPartName, nullptr},
        {DCM_KVP, "crikvp", CrFill::WhenSet, nullptr, nullptr},
        {DCM_DeviceSerialNumber, "deviceserialnumber", CrFill::WhenSet, nullptr, nullptr},
        {DCM_PlateID, "criplateid", CrFill::WhenSet, nullptr, nullptr},
        {DCM_SoftwareVersions, "softwareversion", CrFill::WhenSet, nullptr, nullptr},
        {DCM_DistanceSourceToPatient, "cripatientdistance", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ExposureTime, "criexposuretime", CrFill::WhenSet, nullptr, nullptr},
        {DCM_XRayTubeCurrent, "crixraytubecurrent", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ExposureInuAs, "criexposureuas", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ImageAndFluoroscopyAreaDoseProduct, "cridap", CrFill::WhenSet, nullptr, nullptr},
        {DCM_CassetteOrientation, "cricassetteorientation", CrFill::ElseRecord, r.cassetteOrientation, nullptr},
        {DCM_CassetteSize, "cricassettesize", CrFill::WhenSet, nullptr, nullptr},
        {DCM_RelativeXRayExposure, "crirelativexrayexposure", CrFill::WhenSet, nullptr, nullptr},
        {DCM_PatientPosition, "patientpositionname", CrFill::WhenSet, nullptr, nullptr},
        {DCM_ViewPosition, "crsviewpositiondicomname", CrFill::ElseRecord, r.viewPositionName, nullptr},
        {DCM_StudyInstanceUID, "studyinstanceuid", CrFill::WhenSet, nullptr, nullptr},
        {DCM_StudyID, "studyid", CrFill::WhenSet, nullptr, nullptr},
        {DCM_SeriesNumber, "seriesnumber", CrFill::WhenSet, nullptr, nullptr},
        {DCM_AcquisitionNumber, "imageacquisitionnumber", CrFill::ElseRecord, r.accessionNumber, nullptr},
        {DCM_ImageComments, "imagecomments", CrFill::WhenSet, nullptr, nullptr},
        {DCM_WindowCenter, "vlwindowcenter", CrFill::WhenSet, nullptr, nullptr},
        {DCM_WindowWidth, "vlwindowwidth", CrFill::WhenSet, nullptr, nullptr},
    };
    return table;
}

// The row holds the driver's text, UTF-8; a column is cut after 255 characters, not inside one.
std::string CrColumn(const CrRow& row, const char* name) {
    const auto it = row.find(name);
    if (it == row.end()) return {};
    // Bytes that are no UTF-8 are taken as 1252, as the program's own texts are.
    std::string text = platform::IsUtf8(it->second) ? it->second
                                                    : platform::Cp1252ToUtf8(platform::Utf8ToCp1252(it->second));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > 255) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// A value as its VR allows: code strings in capitals (the reader's rows say "Chest"); an
// integer string that is none (an accession number of 14 digits) is left out, not written invalid.
bool FitCrValue(const DcmTagKey& tag, std::string* value) {
    const DcmEVR vr = DcmTag(tag).getEVR();
    if (vr == EVR_CS) {
        for (char& c : *value)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return true;
    }
    if (vr != EVR_IS) return true;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(value->c_str(), &end, 10);
    const bool fits = value->size() <= 12 && end && *end == '\0' && errno == 0 && n >= -2147483647LL && n <= 2147483647LL;
    if (!fits) kv::WriteProtocol(("CR DICOM: not an integer string, left out: " + platform::Utf8ToCp1252(*value)).c_str());
    return fits;
}

// A decimal string of more characters than its representation allows, written with fewer
// digits; empty when it is no number.
std::string ShorterDecimal(const std::string& text, std::size_t most) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || !end || *end != '\0' || !std::isfinite(v)) return {};
    char buffer[64];
    for (int digits = 15; digits > 0; --digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
        if (std::strlen(buffer) <= most) return buffer;
    }
    return {};
}

// The value within the longest its value representation allows, in the characters of the set
// it is written in, each of several values (and each component group of a name) on its own; a
// UTF-8 letter is never split, a decimal string keeps its value with fewer digits. A unique
// identifier or a number that does not fit is left out (false): cut, it would name another
// object or value. The cut is named in the protocol.
bool FitCrLength(const DcmTagKey& tag, const std::string& value, bool utf8, std::string* out) {
    const DcmVR vr(DcmTag(tag).getEVR());
    const std::size_t most = vr.getMaxValueLength();
    const bool multiple = vr.getEVR() != EVR_LT && vr.getEVR() != EVR_ST && vr.getEVR() != EVR_UT;
    const std::string name = DcmTag(tag).getTagName();
    const std::string shown = utf8 ? platform::Utf8ToCp1252(value) : value;
    out->clear();
    bool cut = false;
    std::size_t begin = 0;
    while (begin <= value.size()) {
        std::size_t end = begin;
        while (end < value.size() && !(multiple && value[end] == '\\') &&
               !(vr.getEVR() == EVR_PN && value[end] == '='))
            ++end;
        std::string part = value.substr(begin, end - begin);
        if (dicom::CutToCharacters(part, most, utf8).size() < part.size()) {
            if (vr.getEVR() == EVR_DS) part = ShorterDecimal(part, most);
            if (part.empty() || vr.getEVR() == EVR_UI || vr.getEVR() == EVR_IS || vr.getEVR() == EVR_DA ||
                vr.getEVR() == EVR_TM) {
                kv::WriteProtocol(("CR DICOM: " + name + " longer than " + std::to_string(most) +
                                   " characters, left out: " + shown)
                                      .c_str());
                return false;
            }
            part = dicom::CutToCharacters(part, most, utf8);
            cut = true;
        }
        *out += part;
        if (end < value.size()) *out += value[end];
        begin = end + 1;
    }
    if (cut)
        kv::WriteProtocol(("CR DICOM: " + name + " cut to " + std::to_string(most) + " characters: " + shown).c_str());
    return true;
}

// The texts are UTF-8: the reader's as its database gives them, the record's converted from 1252;
// the file says which characters its bytes are, as every file the program writes.
bool PutCrTexts(DcmDataset* ds, const std::vector<std::pair<DcmTagKey, std::string>>& values) {
    return dicom::PutDicomTexts(ds, values, FitCrLength);
}

bool PutCrAttributes(DcmFileFormat& file, const CrRow& row) {
    DcmDataset* ds = file.getDataset();
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, "1.2.840.10008.5.1.4.1.1.1");
    std::vector<std::pair<DcmTagKey, std::string>> values;
    for (const CrAttribute& a : CrAttributes()) {
        std::string value = a.column[0] ? CrColumn(row, a.column) : std::string();
        if (a.fill == CrFill::DateElseRecord && value.size() != 8) value.clear();
        if (value.empty()) {
            if (a.fill == CrFill::WhenSet) continue;
            value = a.fill == CrFill::ElseText ? a.text : platform::Cp1252ToUtf8(a.fallback);
        }
        if (!FitCrValue(a.tag, &value)) continue;
        values.emplace_back(a.tag, value);
    }
    if (!PutCrTexts(ds, values)) return false;
    // The CR image's type 2 attributes are there, empty when neither reader nor order knows them.
    for (const DcmTagKey& tag : {DCM_ReferringPhysicianName, DCM_StudyID, DCM_SeriesNumber,
                                 DCM_InstanceNumber, DCM_PatientOrientation, DCM_AccessionNumber})
        if (!ds->tagExists(tag)) ds->insertEmptyElement(tag);
    const std::string rows = CrColumn(row, "crirowpixelspacing"), columns = CrColumn(row, "cricolumnpixelspacing");
    if (!rows.empty() && !columns.empty()) {
        char spacing[64];
        std::snprintf(spacing, sizeof spacing, "%.3f\\%.3f", std::atoi(rows.c_str()) / 1000.0,
                      std::atoi(columns.c_str()) / 1000.0);
        ds->putAndInsertString(DCM_ImagerPixelSpacing, spacing);
    }
    return true;
}

bool CrSameStart(const std::string& column, const char* record) {
    const std::string text = platform::Cp1252ToUtf8(record);
    return strncasecmp(column.c_str(), text.c_str(), text.size()) == 0;
}

// The reader's row of the image. False when the work ends there (no name, no
// row); a missing connection leaves the row empty and goes on.
bool ReadCrReaderRow(CrRow* row) {
    CNewPatient db(shell::CrDatabaseLogin.databaseType);
    if (!db.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No Database Connection (File)!"));
        return true;
    }
    std::string fileName;
    if (db.GetDbType() == 3 && CrImageState.linkState.load() == 0) {
        fileName = CrImageState.imageFileName;
    } else {
        fileName = FirstCrSeriesFileName(db, "SELECT ImageFileName FROM ImageSeries WHERE ImageSeriesGUID = ?", nullptr, true);
    }
    if (fileName.empty()) {
        ShowCrPlainBox(kv::Translate("Empty Filename / No Data base correlation!"));
        return false;
    }
    if (!db.QueryFirstRow("{CALL dicomData(?)}", {fileName})) {
        ShowCrPlainBox(kv::Translate("Can not open record for filename!"));
        return false;
    }
    *row = ReadCrRow(db, CrText::Driver);
    db.FreeStatement();
    db.Close();
    return true;
}

bool WaitUntilCrLockable(const char* path) {
    for (int test = 0; test < 11; ++test) {
        std::fflush(nullptr);
        platform::Sleep(1000);
        if (kv::CanLockFile(path)) return true;
    }
    return false;
}

// The second copy of the processed image into the local folder; false when it failed (11319 shown).
bool CopyCrProcessedAgain() {
    const std::string name = CrImageState.imageFileName;
    const std::string source = CrProcessedImagePath(name);
    const std::string target = CrLocalCopyPath(shell::RootFolder(), name);
    std::error_code ec;
    if (!source.empty() && !target.empty()) {
        std::filesystem::remove(target, ec);
        std::fflush(nullptr);
        platform::Sleep(100);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (CrCopyOver(source, target)) return true;
            platform::Sleep(1000);
        }
    }
    kv::ShowCodedMessage("11319", kv::N_("Error for secondary copying files! Please use the emergency transmission."));
    ClearCrFetchedPath();
    CrImageState.imageFileName[0] = '\0';
    return false;
}

}  // namespace

int BuildDicomFromCrDatabase(const char* path) {
    if (!path || !path[0]) return -1;
    CrRow row;
    if (!ReadCrReaderRow(&row)) return -1;
    const bool byName = shell::CrDatabaseLogin.databaseType == 3 && CrImageState.linkState.load() == 0;
    if (byName) {
        const CrPatientRecordData& r = CrPatientRecord;
        const bool same = CrSameStart(CrColumn(row, "patientname"), r.patientName) &&
                          CrSameStart(CrColumn(row, "patientid"), r.patientCode) &&
                          CrSameStart(CrColumn(row, "bodypartdicomname"), r.bodyPartName) &&
                          CrSameStart(CrColumn(row, "crsviewpositiondicomname"), r.viewPositionName);
        if (!same) return ++CrImageState.retryCount >= 11 ? -1 : -10;
    }
    // A file that never loads would send the work round forever: five rounds, then the user is
    // told to use the emergency transmission.
    for (int round = 0; round < 5; ++round) {
        if (!WaitUntilCrLockable(path)) break;
        const dicom::DicomRewrite result = dicom::RewriteDicomFile(path, [&](DcmFileFormat& file) { return PutCrAttributes(file, row); }, true);
        if (result == dicom::DicomRewrite::SaveFailed || result == dicom::DicomRewrite::ReplaceFailed) {
            kv::ShowCodedMessage("11324", kv::N_("DICOM file cannot be written. Please use the emergency transmission."));
            return -1;
        }
        if (result == dicom::DicomRewrite::Done) {
            std::fflush(nullptr);
            platform::Sleep(50);
            ClearCrPatientRecord();
            ClearEmptyCrEntries();
            platform::Sleep(50);
            return 1;
        }
        std::fflush(nullptr);
        platform::Sleep(1000);
        if (byName && !CopyCrProcessedAgain()) return -1;
    }
    kv::ShowCodedMessage("11325", kv::N_("Error when accessing the DICOM file! Please use the emergency transmission."));
    return -1;
}

}  // namespace xray
