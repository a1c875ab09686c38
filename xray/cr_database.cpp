/*
 * Searches, registers and assigns images in the CR reader's database and asks the reader to
 * deliver them. SearchCrPatients leaves a found image's GUID, file name and link state 1 in
 * CrImageState; AssignCrBodyPart then reads that state and either moves the found image to the
 * patient's new study or registers one study and image per configured plate. The GUIDs kept in the
 * slots are what FirstCrSeriesFileName turns into file names. HandOverCrImage works on the stored
 * file name, so that must be set before it runs. Connections are opened per operation;
 * FirstCrSeriesFileName alone borrows its caller's.
 */
#include "xray/cr_database.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "orders/order_waiting.h"
#include "orders/worklist_dataset.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/startup_services.h"
#include "xray/cr_odbc.h"

namespace xray {

CrImageStateData CrImageState;
CrPatientRecordData CrPatientRecord;

namespace {

CassetteOrientationChooser crCassetteChooser = nullptr;


template <std::size_t N>
void PutCrText(char (&field)[N], const std::string& text) {
    // A text too long for its field is cut, not refused: 300 characters put into a field of 256
    // leave 255 and the terminating zero. N is deduced from the array, so a plain pointer does not
    // compile here.
    std::snprintf(field, N, "%s", text.c_str());
}

std::string CrReaderPath(const char* folder, const std::string& imageFileName, const char* ending) {
    // The empty path of a refused name travels on as a failure: CrCopyOver and CrCreateEmptyFile
    // return false for it, and SearchCrPatients passes over the row.
    if (!platform::IsPlainName(imageFileName)) return {};
    return platform::MapWindowsPath(std::string("d:\\Images\\") + folder + "\\" + imageFileName + ending);
}

// Reads the body-part or view-position text of an exam-list entry: the reader's number in its
// first five characters, the name after them.
void SplitCrReaderText(const char* text, const char* code, const char* message, int* number, std::string* name) {
    *number = 1;
    name->clear();
    // Five characters of number and at least one of name are needed. "00012Chest" gives 12 and
    // "Chest"; a shorter text shows the message and leaves number 1 with an empty name, and the
    // caller goes on with these.
    if (std::strlen(text) < 6) {
        kv::ShowCodedMessage(code, message);
        return;
    }
    *number = std::atoi(std::string(text, 5).c_str());
    *name = text + 5;
}

}  // namespace

void BindCrDatabaseServices() {
    // The set already bound is fetched, one entry is changed and the whole set is bound again, so
    // that services bound earlier are carried along.
    shell::StartupServices services = shell::BoundStartupServices();
    services.clearEmptyCrEntries = ClearEmptyCrEntries;
    shell::BindStartupServices(std::move(services));
    BindCrImageWait();
}

void BindCrImageWait() {
    // Both a found image (1) and an assigned one (3) count as pending for the order wait. The
    // state is read at each call, not when the services are bound.
    orders::BindCrWaitServices(&SearchCrPatients, [] { return CrImageState.linkState.load() > 0; });
}

void ClearCrPatientRecord() { CrPatientRecord = CrPatientRecordData{}; }

void BindCassetteOrientationChooser(CassetteOrientationChooser chooser) { crCassetteChooser = chooser; }

std::string CrProcessedImagePath(const std::string& name) { return CrReaderPath("full_processed", name, ".full.processed.dcm"); }

std::string CrDeliveryRequestPath(const std::string& name, bool processed) {
    return CrReaderPath("delivery_inbox", name, processed ? ".full.processed.raw" : ".full.raw");
}

std::string CrLocalCopyPath(const std::string& folder, const std::string& name) {
    if (!platform::IsPlainName(name)) return {};
    return platform::JoinPath(platform::JoinPath(folder, "tomoin"), name + ".dcm");
}

char CrSexLetter(const char* sex) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // letters beyond ASCII have where char is signed. A null or empty text becomes 0 here and ends
    // as 'O'.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(sex ? sex[0] : 0)));
    if (c == 'F' || c == 'T' || c == 'W') return 'F';
    if (c == 'M' || c == 'S') return 'M';
    return 'O';
}

// Runs the query once per filled slot and stops at the first name. A database error counts as no
// name for that slot only, so one bad entry does not hide the later ones. The caller's guid is
// written only together with a returned name.
std::string FirstCrSeriesFileName(platform::CDatabase& db, const char* query, std::string* guid, bool showErrors) {
    for (const auto& entry : CrImageState.guids) {
        if (!entry[0]) continue;
        std::string name;
        try {
            platform::CRecordset set(&db);
            set.Open(query, {entry});
            if (!set.IsEOF()) set.GetFieldValue(0, name);
        } catch (const platform::CDBException& e) {
            if (showErrors) ShowCrDatabaseException(e);
            name.clear();
        }
        if (name.empty()) continue;
        if (guid) *guid = entry;
        return name;
    }
    return {};
}

// ---- ClearEmptyCrEntries --------------------------------------------------------------------

int ClearEmptyCrEntries() {
    CNewPatient db(shell::CrDatabaseLogin.databaseType);
    if (!db.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No Database Connection (Clear)!"));
        return 0;
    }
    // The rows are collected first: deleting under an open cursor of the same tables would let
    // the driver skip or repeat rows.
    std::vector<std::pair<std::string, std::string>> rows;
    // If reading breaks off midway, the error is shown and the rows collected up to then are still
    // deleted below.
    try {
        platform::CRecordset set(&db);
        set.Open("SELECT ImageSeriesGUID, ImageSeries.PatientStudyGUID FROM ImageSeries INNER JOIN PatientStudy ON "
                 "ImageSeries.PatientStudyGUID = PatientStudy.PatientStudyGUID WHERE ImageFileName IS NULL OR "
                 "ImageFileName = '';");
        for (; !set.IsEOF(); set.MoveNext()) {
            std::string series, study;
            set.GetFieldValue(0, series);
            set.GetFieldValue(1, study);
            rows.emplace_back(series, study);
        }
    } catch (const platform::CDBException& e) {
        ShowCrDatabaseException(e);
    }
    // The series goes before its study, because the series row refers to the study by its GUID.
    // Each delete has its own try block: a refused one is shown and the remaining rows are still
    // worked through, so the final 1 says that the connection stood, not that every row is gone.
    for (const auto& [series, study] : rows) {
        try {
            db.ExecuteSQL("DELETE FROM ImageSeries WHERE ImageSeriesGUID = ?;", {series});
        } catch (const platform::CDBException& e) {
            ShowCrDatabaseException(e, "Ein Fehler ist aufgetreten (Image)!\n");
        }
        try {
            db.ExecuteSQL("DELETE FROM PatientStudy WHERE PatientStudyGUID = ?;", {study});
        } catch (const platform::CDBException& e) {
            ShowCrDatabaseException(e, "Ein Fehler ist aufgetreten (Patient)!\n");
        }
    }
    db.Close();
    return 1;
}

CrNames CrDatabaseNames(const char* surname, const char* firstName) {
    const context::NamesUtf8 names = context::NamesUtf8Of(context::PatientContext.nameUtf8, surname, firstName);
    return {platform::Utf8ToCp1252(names.surname), platform::Utf8ToCp1252(names.firstName)};
}

// ---- SearchCrPatients -----------------------------------------------------------------------

int SearchCrPatients() {
    // In the two X-ray modes the reader's database is used only in the CR submode. Elsewhere the
    // link state is reset, which also tells the order wait that nothing is pending.
    if ((shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) && shell::OperatingSubMode != shell::kSubModeCrDatabase) {
        CrImageState.linkState = 0;
        return 0;
    }
    // An empty first character marks a slot as unused. All slots are emptied before the search, so
    // GUIDs of an earlier registration cannot be taken for the new image.
    for (auto& guid : CrImageState.guids) guid[0] = '\0';
    CNewPatient db(shell::CrDatabaseLogin.databaseType);
    if (!db.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No DataBase connection!"));
        return 0;
    }
    // LIKE '%' matches an empty name but not NULL, so studies without any name value are left out.
    // QueryFirstRow already stands on the first row, which is why the loop below reads before it
    // fetches.
    if (!db.QueryFirstRow("SELECT pat.patientname, pat.patientbirthdate, pat.patientid, pat.studystartdate, "
                          "pat.studystarttime, pat.studydescription,img.imageseriesguid, img.imagefilename FROM "
                          "patientstudy pat INNER JOIN imageseries img ON img.patientstudyguid = pat.patientstudyguid "
                          "WHERE pat.patientname LIKE '%'")) {
        kv::ShowCodedMessage("12258", kv::N_("No suitable database entry has been found!"));
        return 0;
    }
    CrImageState.imageFileName[0] = '\0';
    // A continue in the loop jumps to its condition, so skipped rows are counted too and the next
    // one is fetched. At most 1023 rows are looked at.
    int rows = 0;
    do {
        auto row = ReadCrRow(db);
        const std::string& name = row["patientname"];
        // An image counts as unassigned when nothing stands before the '^': "^Jane" and an empty
        // name qualify, "Doe^Jane" does not. Without a '^' the whole name is taken as the surname.
        const std::string surname = name.substr(0, name.find('^'));
        if (!surname.empty()) continue;
        const std::string& file = row["imagefilename"];
        // With type 3 the hand-over copies the processed file itself, so a row is accepted only
        // once that file exists; otherwise the search goes on to the next row.
        if (db.GetDbType() == 3) {
            const std::string processed = CrProcessedImagePath(file);
            if (processed.empty() || !std::filesystem::exists(processed)) continue;
        }
        CrImageState.linkState = 1;
        PutCrText(CrImageState.guids[0], row["imageseriesguid"]);
        PutCrText(CrImageState.imageFileName, file);
        break;
    } while (++rows < 1023 && db.Fetch());
    db.FreeStatement();
    db.Close();
    return CrImageState.linkState.load();
}

// ---- AssignCrBodyPart -----------------------------------------------------------------------

namespace {

struct CrOrderTexts {
    std::string name, code, birth, sex, practice, exam, accession;
    int bodyPartNumber = 1, viewNumber = 1;
    std::string bodyPart, view, orientation;
};

// Fills the input fields of the NewPatient call for both ways of assignment. Only a planned plate
// carries the exam text a second time as its plate text; for a found image that field stays empty.
void FillNewPatient(CNewPatient& call, const CrOrderTexts& o, const std::string& accession, bool perPlate) {
    PutCrText(call.patientName, o.name);
    PutCrText(call.patientCode, o.code);
    PutCrText(call.birthDate, o.birth);
    PutCrText(call.sex, o.sex);
    PutCrText(call.practiceName, o.practice);
    PutCrText(call.accessionNumber, accession);
    PutCrText(call.examText, o.exam);
    PutCrText(call.plateExamText, perPlate ? o.exam : std::string());
}

// NewPatient, then NewImage for one plate. -1 when a connection fails.
int RegisterPlate(const CrOrderTexts& o, int slot, const std::string& plateId) {
    const int type = shell::CrDatabaseLogin.databaseType;
    std::string studyGuid;
    {
        // The block ends the patient connection before the image connection is opened; only the
        // study GUID that the procedure gave back is carried over, as the link between the two
        // entries.
        CNewPatient patient(type);
        if (!patient.OpenEx(CrConnectText(), 0)) {
            ShowCrPlainBox(kv::Translate("No Database Connection (Patient)!"));
            return -1;
        }
        // The slot number is appended so that the plates of one order get different accession
        // numbers: "4711" becomes "47110" for slot 0 and "47112" for slot 2.
        FillNewPatient(patient, o, o.accession + std::to_string(slot), true);
        char call[256];
        patient.GetCallText(call, sizeof call);
        RunCrProcedure(patient, call);  // exceptions reach the caller
        studyGuid = patient.studyGuid;
        patient.Close();
    }
    CNewImage image(studyGuid.c_str(), type);
    if (!image.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No Database Connection (Image)!"));
        return -1;
    }
    // A plate text whose leading number is zero, negative or absent is sent as empty: "0" and
    // "abc" are dropped, while "12A" reads as 12 and is passed on whole.
    PutCrText(image.plateId, std::atoi(plateId.c_str()) <= 0 ? std::string() : plateId);
    PutCrText(image.bodyPartName, o.bodyPart);
    image.bodyPartNumber = o.bodyPartNumber;
    PutCrText(image.viewPositionName, o.view);
    image.viewPositionNumber = o.viewNumber;
    PutCrText(image.cassetteOrientation, o.orientation);
    char call[256];
    image.GetCallText(call, sizeof call);
    // A failed NewImage call does not end the registration: the slot keeps its former content and
    // the next plate follows. Only a failed connection gives -1.
    if (CallCrProcedure(image, call)) PutCrText(CrImageState.guids[slot], image.seriesGuid);
    image.Close();
    return 1;
}

int RegisterPlates(const CrOrderTexts& o);

// Needs the GUID in slot 0 and the file name that SearchCrPatients stored. NewPatient creates the
// study first, since the update below hangs the image's series on the GUID it returns.
int AssignFoundImage(const CrOrderTexts& o) {
    const int type = shell::CrDatabaseLogin.databaseType;
    CNewPatient db(type);
    if (!db.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No Database Connection (Patient)!"));
        return -1;
    }
    FillNewPatient(db, o, o.accession, false);
    char call[256];
    db.GetCallText(call, sizeof call);
    RunCrProcedure(db, call);
    char update[512];
    // Only integers are formatted into the statement; the texts go through the markers, so quotes
    // in them cannot disturb the SQL. The value list below must keep the order of the markers:
    // study, body part twice, view twice, then the series to change.
    std::snprintf(update, sizeof update,
                  "update imageseries set patientstudyguid = ?,bodypartname = ?,bodypartdicomname = ?,bodypartiplid = "
                  "%d,crsviewpositionname = ?,crsviewpositiondicomname = ?,crsviewpositioniplid = %d,imagestatus = "
                  "10602,destinationstatus = %d where imageseriesguid = ?",
                  o.bodyPartNumber, o.viewNumber, type == 3 ? 10606 : 10602);
    db.ExecDirect(update, {db.studyGuid, o.bodyPart, o.bodyPart, o.view, o.view, CrImageState.guids[0]});
    db.Close();
    HandOverCrImage();
    CrImageState.linkState = 3;
    return 1;
}

}  // namespace

int AssignCrBodyPart(const char* firstName, const char* surname, const char* patientCode, const char* birthYear,
                     const char* birthMonth, const char* birthDay, const char* sex, const char* examText,
                     const char* practiceName, const char* accessionNumber, const char* /*secondAccession*/,
                     int examNumber) {
    auto s = [](const char* t) { return std::string(t ? t : ""); };
    CrOrderTexts o;
    const CrNames names = CrDatabaseNames(surname, firstName);
    o.name = names.surname + "^" + names.firstName;
    o.code = kv::OemToAnsiText(s(patientCode));
    o.exam = kv::OemToAnsiText(s(examText));
    o.birth = s(birthYear) + s(birthMonth) + s(birthDay);
    o.sex = std::string(1, CrSexLetter(sex));
    o.practice = s(practiceName);
    o.accession = s(accessionNumber);
    char bodyText[256] = {}, viewText[256] = {};
    orders::LookupExamList(examNumber, bodyText, viewText);
    SplitCrReaderText(bodyText, "11037", kv::N_("Error when specifying the body part!"), &o.bodyPartNumber, &o.bodyPart);
    SplitCrReaderText(viewText, "11038", kv::N_("Error when specifying the view position!"), &o.viewNumber, &o.view);
    o.orientation = crCassetteChooser ? crCassetteChooser() : std::string("PORTRAIT");

    // The record is filled before the database is touched, so it is there even if the registration
    // fails. BuildDicomFromCrDatabase later compares the reader's row with it and takes from it
    // the values that the row lacks.
    PutCrText(CrPatientRecord.patientName, o.name);
    PutCrText(CrPatientRecord.birthDate, o.birth);
    PutCrText(CrPatientRecord.patientCode, o.code);
    PutCrText(CrPatientRecord.sex, o.sex);
    PutCrText(CrPatientRecord.practiceName, o.practice);
    PutCrText(CrPatientRecord.examText, o.exam);
    PutCrText(CrPatientRecord.bodyPartName, o.bodyPart);
    PutCrText(CrPatientRecord.viewPositionName, o.view);
    // The accession number is read as yyyymmddhhmmss: characters 9 to 14 give the time, the first
    // eight the date. The length test matters because substr throws when its start lies beyond the
    // end; a number of eight characters or fewer gives the time ".0".
    PutCrText(CrPatientRecord.studyTime, (o.accession.size() > 8 ? o.accession.substr(8, 6) : std::string()) + ".0");
    PutCrText(CrPatientRecord.studyDate, o.accession.substr(0, 8));
    PutCrText(CrPatientRecord.accessionNumber, o.accession);
    PutCrText(CrPatientRecord.cassetteOrientation, o.orientation);

    // A refused NewPatient call ends the assignment with a box instead of leaving the
    // user-interface thread through an exception nobody catches.
    try {
        // Any link state but 0 means that an image is already there and only needs its patient;
        // with 0 the planned plates are registered ahead of the exposure.
        return CrImageState.linkState.load() != 0 ? AssignFoundImage(o) : RegisterPlates(o);
    } catch (const platform::CDBException& e) {
        ShowCrDatabaseException(e, "Ein Fehler ist aufgetreten (Patient)!\n");
        return -1;
    }
}

namespace {

int RegisterPlates(const CrOrderTexts& o) {
    const std::string settings = shell::KolvantoIniPath();
    for (int slot = 0; slot < kCrGuidCount; ++slot) {
        char plate[256] = {};
        // Keys count from 1, slots from 0: PlateID1 belongs to slot 0. Gaps are allowed, so with
        // only PlateID1 and PlateID3 set, slots 0 and 2 are used. A failed connection stops at
        // once, leaving the earlier plates registered and the registered flag unset.
        const std::string key = "PlateID" + std::to_string(slot + 1);
        kv::IniReadString("Kodak", key.c_str(), "", plate, sizeof plate, settings.c_str());
        if (!plate[0]) continue;
        if (RegisterPlate(o, slot, plate) < 0) return -1;
    }
    CrImageState.registered = 1;
    return 1;
}

}  // namespace

// ---- HandOverCrImage ------------------------------------------------------------------------

bool CrCopyOver(const std::string& source, const std::string& target) {
    if (source.empty() || target.empty()) return false;
    return platform::CopyFile(source, target, false);  // whole under the name, or the old file stays
}

void ShowCrCopyFailure(const std::string& source) {
    ShowCrPlainBox(kv::Translate("[ZQ317] Error when internally copying files on  '\\images' !"));
    ShowCrPlainBox(source);
}

bool CrCreateEmptyFile(const std::string& path) {
    return !path.empty() && platform::WriteWholeFile(path, {});
}


bool RequestCrPrintPreference(const std::string& imageFileName) {
    CPrintPrefEd call(shell::CrDatabaseLogin.databaseType);
    if (!call.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No DataBase connection!"));
        return false;
    }
    PutCrText(call.imageId, imageFileName);
    PutCrText(call.programTag, "KOLV");
    call.preference = 0;
    char text[64];
    call.GetCallText(text, sizeof text);
    // The result of the call is not passed on: true means only that the connection could be
    // opened.
    CallCrProcedure(call, text);
    call.Close();
    return true;
}

// The database type decides the way of delivery. Types 1 and 2 record the print preference and
// then place a request file for the reader, type 3 copies the processed image into the local
// folder, and other types return 1 with nothing done.
int HandOverCrImage() {
    const bool allowed = !shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualXray}) ||
                         shell::OperatingSubMode == shell::kSubModeCrDatabase;
    if (!allowed) return 0;
    const int type = shell::CrDatabaseLogin.databaseType;
    const std::string name = CrImageState.imageFileName;
    if ((type == 1 || type == 2) && !RequestCrPrintPreference(name)) return 0;
    if (type == 1 || type == 2) {
        // The file is empty because its name is the whole request: type 2 asks with the ending
        // ".full.processed.raw", type 1 with ".full.raw".
        if (!CrCreateEmptyFile(CrDeliveryRequestPath(name, type == 2))) {
            ShowCrPlainBox(kv::Translate("[ZQ276] Error when copying file (delivery_inbox)!"));
            return 0;
        }
        return 1;
    }
    if (type == 3) {
        const std::string source = CrProcessedImagePath(name);
        if (!CrCopyOver(source, CrLocalCopyPath(shell::RootFolder(), name))) {
            ShowCrCopyFailure(source);
            return 0;
        }
    }
    return 1;
}

}  // namespace xray
