#pragma once
// The rows of the image overview: the stored image files of one folder with the patient data
// read from each file, their order, the matching of a patient's files, and the request the
// Image List command makes by operating mode. No widgets; the dialog shows what these build.
#include <string>
#include <vector>

namespace opening {

inline constexpr int kFileListRowLimit = 2047;
inline constexpr int kFileListChoiceLimit = 1024;
inline constexpr int kFileListColumns = 8;

struct FileListRow {
    std::string name;                       // the bare file name
    std::string columns[kFileListColumns];  // texts of columns 0 to 7
    // Columns as shown in UTF-8 where they differ (the name as the RIS sent it); empty: the text.
    std::string shownUtf8[kFileListColumns];
    // What "Load all" and "Delete all" match by; the names also as sent or typed (UTF-8) where
    // the file carries them.
    std::string key, firstName, surname, birthYear, birthMonth, birthDay;
    std::string firstNameUtf8, surnameUtf8;
};

struct FileListContext {
    std::string folder;
    std::string filter;  // patient-key prefix, any case; empty lists every file
    int operatingMode = 0;
    bool veterinary = false;
    std::string diagnosisFolder;  // unrecognised files found there in kModeDiagnosis are moved out
    std::string wasteFolder;      // ... into this folder
};

// The names of the folder that can be rows, at most 2047 in listing order, only those that
// IsFileReady accepts. Names of 260 bytes or more are skipped (a name cut to fit would name
// another file).
std::vector<std::string> ReadyFileNames(const std::string& folder);

// The row of one file; false when the file gives none. A dermatology collection sets
// *loadAllLock.
bool BuildFileListRow(const FileListContext& context, const std::string& name, FileListRow* row, bool* loadAllLock);

// Column 3 without regard to case, then older image names first.
void SortFileListRows(std::vector<FileListRow>* rows);

// "From" of a STOE file, from the eight digits and two year digits of its name; empty when
// the name does not carry them.
std::string StoeNameDate(const std::string& name);
// "T-BTime" as "dd.mm.yyyy hh:mm"; empty for a stamp without its ten digits.
std::string FileListStampText(const std::string& stamp);
// The owner column of a veterinary row.
std::string VeterinaryOwnerText(const std::string& place, const std::string& ownerTitle, const std::string& ownerSurname,
                                 const std::string& ownerFirstName);

enum class PatientMatch {
    ByNameUnlessVeterinary,  // "Load all": names when the selected surname is set and not veterinary
    ByFirstName,             // right double click: names when the selected first name is set
    ByName,                  // "Delete all": names when the selected surname is set
};
// Indices of the rows of the selected row's patient (at most 1024). A row with neither key nor
// names matches only itself.
std::vector<int> MatchPatientRows(const std::vector<FileListRow>& rows, int selected, PatientMatch rule,
                                  bool veterinary);

// The Image List's title (untranslated, "%s" the program's name where it has one), folder and
// load-all lock by operating mode.
struct ImageListRequest {
    std::string title;
    std::string folder;
    int loadAllLock = 0;
};
ImageListRequest ImageListRequestFor(int operatingMode, bool dermaSeries);
// The enabling of the Image List.
bool ImageListEnabled(int operatingMode, int openImages, bool dermaSeries);

}  // namespace opening

namespace opening {

// The widths col0 to col7 of section "FILEVIEW" (col0..col4 the columns 3 to 7, col5 column 0,
// col6 column 2, col7 column 1).
struct FileViewWidths {
    int col[8] = {};
};
FileViewWidths DefaultFileViewWidths(int averageCharWidth, int listWidth);
// Read with defaults and lower bounds; all defaults when any width exceeds half the list.
FileViewWidths ReadFileViewWidths(const std::string& iniPath, int averageCharWidth, int listWidth);
// The widths the list had when it closed, bounded as on reading, written back.
void WriteFileViewWidths(const std::string& iniPath, FileViewWidths widths, int averageCharWidth, int listWidth);

}  // namespace opening
