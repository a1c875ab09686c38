#pragma once
// The link to the CR reader's database: the state held for the whole run, the patient texts of
// the current CR image, and the operations that keep the reader's database in step with the
// workstation's patients. The fetch thread shares the state with the user-interface thread.
#include <atomic>
#include <string>

namespace platform {
class CDatabase;
}

namespace xray {

inline constexpr int kCrGuidCount = 16;
inline constexpr int kCrTextSize = 256;

struct CrImageStateData {
    char guids[kCrGuidCount][kCrTextSize] = {};  // slot 0 also: a found unassigned image
    char imageFileName[kCrTextSize] = {};
    // 0 nothing pending, 1 an unassigned image was found, 3 assigned and handed over.
    std::atomic<int> linkState{0};
    int registered = 0;
    int retryCount = 0;
};
extern CrImageStateData CrImageState;

// The patient and exposure texts of the current CR image.
struct CrPatientRecordData {
    char patientName[kCrTextSize];
    char birthDate[kCrTextSize];
    char patientCode[kCrTextSize];
    char sex[64];
    char practiceName[kCrTextSize];
    char examText[kCrTextSize];
    char bodyPartName[kCrTextSize];
    char viewPositionName[kCrTextSize];
    char studyTime[kCrTextSize];
    char studyDate[kCrTextSize];
    char accessionNumber[kCrTextSize];
    char cassetteOrientation[kCrTextSize];
};
extern CrPatientRecordData CrPatientRecord;
void ClearCrPatientRecord();

// The reader's files of an image file name of its database, mapped to this machine; empty when
// the name is no plain file name (it must not reach outside the reader's folders).
std::string CrProcessedImagePath(const std::string& imageFileName);        // full_processed
std::string CrDeliveryRequestPath(const std::string& imageFileName, bool processed);  // delivery_inbox
// "<folder>/tomoin/<name>.dcm"; empty for a name that is no plain file name.
std::string CrLocalCopyPath(const std::string& folder, const std::string& imageFileName);

// Copies over an existing target; creates an empty file. False on failure or an empty path.
bool CrCopyOver(const std::string& source, const std::string& target);
bool CrCreateEmptyFile(const std::string& path);
// "[ZQ317] …" and then the source path, each in a plain box: a copy into "tomoin" failed.
void ShowCrCopyFailure(const std::string& source);

// The ImageFileName of the first series of the GUID table, in slot order, that the query (one
// marker: the GUID) gives a name for, and that GUID; empty when none. Database errors are shown
// when asked for.
std::string FirstCrSeriesFileName(platform::CDatabase& db, const char* query, std::string* guid, bool showErrors);

// Removes the reader's image entries that have no file, and their studies. 1, 0 no connection.
int ClearEmptyCrEntries();
// A patient's names as the reader's database holds them (1252, which is what its connection
// carries): as sent or typed where the current patient carries them for these OEM names, else the
// OEM names converted. The registration writes them so and the emergency transfer searches them so.
struct CrNames {
    std::string surname, firstName;
};
CrNames CrDatabaseNames(const char* surname, const char* firstName);
// Looks for the first image the reader scanned for no patient; the link state afterwards.
int SearchCrPatients();
// Registers the patient and the planned plates, or assigns the found image. 1, -1 no connection.
int AssignCrBodyPart(const char* firstName, const char* surname, const char* patientCode, const char* birthYear,
                     const char* birthMonth, const char* birthDay, const char* sex, const char* examText,
                     const char* practiceName, const char* accessionNumber, const char* secondAccession,
                     int examNumber);
// Records the print preference of the image at the reader (PrintPrefEd with "KOLV" and 0);
// false when there is no connection ("No DataBase connection!" shown).
bool RequestCrPrintPreference(const std::string& imageFileName);
// Asks the reader to deliver the current image. 1, 0 failed.
int HandOverCrImage();
// Rewrites the arrived DICOM file from the reader's database. 1, -10 not yet, -1 failed.
int BuildDicomFromCrDatabase(const char* path);

// The sex letter of a sex text: F for F, T or W, M for M or S (either case), else O.
char CrSexLetter(const char* sex);

// Binds ClearEmptyCrEntries for the start-up and the closing, and the order wait's CR services.
void BindCrDatabaseServices();
// Binds the order wait's CR services: the search for an unassigned image and the link state.
void BindCrImageWait();

// The cassette orientation dialog, bound by the user interface; unbound it answers "PORTRAIT".
using CassetteOrientationChooser = std::string (*)();
void BindCassetteOrientationChooser(CassetteOrientationChooser chooser);

}  // namespace xray
