// The arrived CR image's patient, study and exposure attributes, rewritten from the reader's
// database and, where it gives nothing, from the current CR patient record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <strings.h>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dicom/dicom_write.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/cr_odbc.h"

namespace xray {

namespace {

std::string dicomDataQuery = "{CALL dicomData(?)}";

using Row = std::map<std::string, std::string>;

enum class Fill { WhenSet, ElseRecord, DateElseRecord, ElseText };

struct CrAttribute {
    DcmTagKey tag;
    const char* column;  // lower case
    Fill fill;
    char* fallback;      // a field of CrPatientRecord, or null
    const char* text;    // Fill::ElseText
};

const std::vector<CrAttribute>& Attributes() {
    CrPatientRecordData& r = CrPatientRecord;
    static const std::vector<CrAttribute> table = {
        {DCM_ImageType, "imagederivationdescription", Fill::WhenSet, nullptr, nullptr},
        {DCM_SOPClassUID, "", Fill::ElseText, nullptr, "1.2.840.10008.5.1.4.1.1.1"},
        {DCM_StudyDate, "studystartdate", Fill::DateElseRecord, r.studyDate, nullptr},
        {DCM_SeriesDate, "seriesstartdate", Fill::DateElseRecord, r.studyDate, nullptr},
        {DCM_AcquisitionDate, "imageacquisitiondate", Fill::DateElseRecord, r.studyDate, nullptr},
        {DCM_ContentDate, "imagestartdate", Fill::DateElseRecord, r.studyDate, nullptr},
        {DCM_StudyTime, "studystarttime", Fill::ElseRecord, r.studyTime, nullptr},
        {DCM_SeriesTime, "seriesstarttime", Fill::ElseRecord, r.studyTime, nullptr},
        {DCM_AcquisitionTime, "imageacquisitiontime", Fill::ElseRecord, r.studyTime, nullptr},
        {DCM_ContentTime, "imagestarttime", Fill::ElseRecord, r.studyTime, nullptr},
        {DCM_AccessionNumber, "studyaccessionnumber", Fill::ElseRecord, r.accessionNumber, nullptr},
        {DCM_Modality, "modality", Fill::ElseText, nullptr, "CR"},
        {DCM_Manufacturer, "manufacturer", Fill::ElseText, nullptr, "KODAK"},
        {DCM_InstitutionName, "institutionname", Fill::ElseRecord, r.practiceName, nullptr},
        {DCM_InstitutionAddress, "institutionaddress", Fill::WhenSet, nullptr, nullptr},
        {DCM_ReferringPhysicianName, "studyreferringphysician", Fill::WhenSet, nullptr, nullptr},
        {DCM_StationName, "stationname", Fill::WhenSet, nullptr, nullptr},
        {DCM_StudyDescription, "studydescription", Fill::ElseRecord, r.examText, nullptr},
        {DCM_OperatorsName, "operatorname", Fill::WhenSet, nullptr, nullptr},
        {DCM_ManufacturerModelName, "manufacturermodelname", Fill::WhenSet, nullptr, nullptr},
        {DCM_PatientName, "patientname", Fill::ElseRecord, r.patientName, nullptr},
        {DCM_PatientID, "patientid", Fill::ElseRecord, r.patientCode, nullptr},
        {DCM_PatientBirthDate, "patientbirthdate", Fill::ElseRecord, r.birthDate, nullptr},
        {DCM_PatientSex, "patientsex", Fill::ElseRecord, r.sex, nullptr},
        {DCM_OtherPatientNames, "otherpatientname", Fill::WhenSet, nullptr, nullptr},
        {DCM_ContrastBolusAgent, "agent", Fill::WhenSet, nullptr, nullptr},
        {DCM_BodyPartExamined, "bodypartdicomname", Fill::ElseRecord, r.bodyPartName, nullptr},
        {DCM_KVP, "crikvp", Fill::WhenSet, nullptr, nullptr},
        {DCM_DeviceSerialNumber, "deviceserialnumber", Fill::WhenSet, nullptr, nullptr},
        {DCM_PlateID, "criplateid", Fill::WhenSet, nullptr, nullptr},
        {DCM_SoftwareVersions, "softwareversion", Fill::WhenSet, nullptr, nullptr},
        {DCM_DistanceSourceToPatient, "cripatientdistance", Fill::WhenSet, nullptr, nullptr},
        {DCM_ExposureTime, "criexposuretime", Fill::WhenSet, nullptr, nullptr},
        {DCM_XRayTubeCurrent, "crixraytubecurrent", Fill::WhenSet, nullptr, nullptr},
        {DCM_ExposureInuAs, "criexposureuas", Fill::WhenSet, nullptr, nullptr},
        {DCM_ImageAndFluoroscopyAreaDoseProduct, "cridap", Fill::WhenSet, nullptr, nullptr},
        {DCM_CassetteOrientation, "cricassetteorientation", Fill::ElseRecord, r.cassetteOrientation, nullptr},
        {DCM_CassetteSize, "cricassettesize", Fill::WhenSet, nullptr, nullptr},
        {DCM_RelativeXRayExposure, "crirelativexrayexposure", Fill::WhenSet, nullptr, nullptr},
        {DCM_PatientPosition, "patientpositionname", Fill::WhenSet, nullptr, nullptr},
        {DCM_ViewPosition, "crsviewpositiondicomname", Fill::ElseRecord, r.viewPositionName, nullptr},
        {DCM_StudyInstanceUID, "studyinstanceuid", Fill::WhenSet, nullptr, nullptr},
        {DCM_StudyID, "studyid", Fill::WhenSet, nullptr, nullptr},
        {DCM_SeriesNumber, "seriesnumber", Fill::WhenSet, nullptr, nullptr},
        {DCM_AcquisitionNumber, "imageacquisitionnumber", Fill::ElseRecord, r.accessionNumber, nullptr},
        {DCM_ImageComments, "imagecomments", Fill::WhenSet, nullptr, nullptr},
        {DCM_WindowCenter, "vlwindowcenter", Fill::WhenSet, nullptr, nullptr},
        {DCM_WindowWidth, "vlwindowwidth", Fill::WhenSet, nullptr, nullptr},
    };
    return table;
}

std::string Column(const Row& row, const char* name) {
    const auto it = row.find(name);
    return it == row.end() ? std::string() : it->second.substr(0, 255);
}

bool PutAttributes(DcmFileFormat& file, const Row& row) {
    DcmDataset* ds = file.getDataset();
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPClassUID, "1.2.840.10008.5.1.4.1.1.1");
    for (const CrAttribute& a : Attributes()) {
        std::string value = a.column[0] ? Column(row, a.column) : std::string();
        if (a.fill == Fill::DateElseRecord && value.size() != 8) value.clear();
        if (value.empty()) {
            if (a.fill == Fill::WhenSet) continue;
            value = a.fill == Fill::ElseText ? a.text : a.fallback;
        }
        ds->putAndInsertString(a.tag, value.c_str());
    }
    const std::string rows = Column(row, "crirowpixelspacing"), columns = Column(row, "cricolumnpixelspacing");
    if (!rows.empty() && !columns.empty()) {
        char spacing[64];
        std::snprintf(spacing, sizeof spacing, "%.3f\\%.3f", std::atoi(rows.c_str()) / 1000.0,
                      std::atoi(columns.c_str()) / 1000.0);
        ds->putAndInsertString(DCM_ImagerPixelSpacing, spacing);
    }
    return true;
}

bool SameStart(const std::string& column, const char* record) {
    return strncasecmp(column.c_str(), record, std::strlen(record)) == 0;
}

// Steps 1 to 4: the reader's row of the image. False when the work ends there (no name, no
// row); a missing connection leaves the row empty and goes on.
bool ReadReaderRow(Row* row) {
    CNewPatient db(app::CrDatabaseLogin.databaseType);
    if (!db.OpenEx(CrConnectText(), 0)) {
        platform::MessageBox("No Database Connection (File)!", app::ProgramDisplayName, platform::MB_OK);
        return true;
    }
    std::string fileName;
    if (db.GetDbType() == 3 && CrImageState.linkState.load() == 0) {
        fileName = CrImageState.imageFileName;
    } else {
        for (const auto& guid : CrImageState.guids) {
            if (!guid[0]) continue;
            try {
                platform::CRecordset set(&db);
                set.Open("SELECT ImageFileName FROM ImageSeries WHERE ImageSeriesGUID = ?", {guid});
                if (!set.IsEOF()) set.GetFieldValue(0, fileName);
            } catch (const platform::CDBException& e) {
                ShowCrDatabaseException(e);
            }
            if (!fileName.empty()) break;
        }
    }
    if (fileName.empty()) {
        platform::MessageBox("Empty Filename / No Data base correlation!", app::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    if (!db.QueryFirstRow(dicomDataQuery, {fileName})) {
        platform::MessageBox("Can not open record for filename!", app::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    *row = ReadCrRow(db);
    db.FreeStatement();
    db.Close();
    return true;
}

bool WaitUntilLockable(const char* path) {
    for (int test = 0; test < 11; ++test) {
        std::fflush(nullptr);
        platform::Sleep(1000);
        if (CanLockFile(path)) return true;
    }
    return false;
}

// Step 7's second copy of the processed image; false when it failed (11319 shown).
bool CopyProcessedAgain() {
    const std::string name = CrImageState.imageFileName;
    const std::string source = CrProcessedImagePath(name);
    const std::string target = CrLocalCopyPath(app::RootFolder(), name);
    std::error_code ec;
    if (!source.empty() && !target.empty()) {
        std::filesystem::remove(target, ec);
        std::fflush(nullptr);
        platform::Sleep(100);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec))
                return true;
            platform::Sleep(1000);
        }
    }
    kv::ShowCodedMessage("11319", kv::N_("Error for secondary copying files! Please use the emergency transmission."));
    ClearCrFetchedPath();
    CrImageState.imageFileName[0] = '\0';
    return false;
}

}  // namespace

void SetCrDicomDataQuery(const std::string& query) { dicomDataQuery = query.empty() ? "{CALL dicomData(?)}" : query; }

int BuildDicomFromCrDatabase(const char* path) {
    if (!path || !path[0]) return -1;
    Row row;
    if (!ReadReaderRow(&row)) return -1;
    const bool byName = app::CrDatabaseLogin.databaseType == 3 && CrImageState.linkState.load() == 0;
    if (byName) {
        const CrPatientRecordData& r = CrPatientRecord;
        const bool same = SameStart(Column(row, "patientname"), r.patientName) &&
                          SameStart(Column(row, "patientid"), r.patientCode) &&
                          SameStart(Column(row, "bodypartdicomname"), r.bodyPartName) &&
                          SameStart(Column(row, "crsviewpositiondicomname"), r.viewPositionName);
        if (!same) return ++CrImageState.retryCount >= 11 ? -1 : -10;
    }
    // A file that never loads would send the work round forever: five rounds, then the user is
    // told to use the emergency transmission.
    for (int round = 0; round < 5; ++round) {
        if (!WaitUntilLockable(path)) break;
        const DicomRewrite result = RewriteDicomFile(path, [&](DcmFileFormat& file) { return PutAttributes(file, row); }, true);
        if (result == DicomRewrite::SaveFailed || result == DicomRewrite::ReplaceFailed) {
            kv::ShowCodedMessage("11324", kv::N_("DICOM file cannot be written. Please use the emergency transmission."));
            return -1;
        }
        if (result == DicomRewrite::Done) {
            std::fflush(nullptr);
            platform::Sleep(50);
            ClearCrPatientRecord();
            ClearEmptyCrEntries();
            platform::Sleep(50);
            return 1;
        }
        std::fflush(nullptr);
        platform::Sleep(1000);
        if (byName && !CopyProcessedAgain()) return -1;
    }
    kv::ShowCodedMessage("11325", kv::N_("Error when accessing the DICOM file! Please use the emergency transmission."));
    return -1;
}

}  // namespace xray
