/*
 * Turns the stored image files of one folder into the rows of the image overview and answers which
 * rows belong to one patient. Names come from ReadyFileNames, and BuildFileListRow detects the
 * type of each file and hands it to a STOE, suffix-block or DICOM reader, which fills both the
 * shown columns and the separate fields for matching. SortFileListRows orders the finished rows,
 * and MatchPatientRows works on indices into that vector, so its result holds only until the rows
 * are sorted or changed again. Building a row can also move a file out of the diagnoses folder.
 * The rest chooses title and folder by operating mode and keeps the column widths in the settings
 * file.
 */
#include "opening/file_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "context/patient_context.h"
#include "dicom/dicom_summary.h"
#include "document/file_type.h"
#include "document/own_formats.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace opening {
namespace {

// An empty prefix matches every text, which is how an empty filter lists all files. The comparison
// goes byte by byte, and the casts keep bytes above 127 from reaching tolower as negative values.
bool FileListBeginsNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The length test comes first, so a text that is too short gives false and the loop never indexes
// past its end.
bool FileListAllDigits(const std::string& text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The century turns at 93: "92" becomes "2092" and "93" becomes "1993". The callers pass two
// characters they have already tested as digits.
std::string FileListWideYear(const std::string& twoDigits) {
    return (std::atoi(twoDigits.c_str()) < 93 ? "20" : "19") + twoDigits;
}

// "yyyymmdd" or "yymmdd" as day, month and four-digit year; empty parts otherwise.
void FileListSplitDicomDate(const std::string& date, std::string* day, std::string* month, std::string* year) {
    // "20240307" gives day "07", month "03" and year "2024". A text of another length leaves the
    // three outputs untouched, so callers must pass in empty strings.
    if (date.size() == 8) {
        *year = date.substr(0, 4), *month = date.substr(4, 2), *day = date.substr(6, 2);
    } else if (date.size() == 6) {
        *year = "19" + date.substr(0, 2), *month = date.substr(2, 2), *day = date.substr(4, 2);
    }
}

// Only a date with all three parts empty gives an empty text; one known part is enough to keep
// both dots, so a year alone reads "..1957".
std::string FileListDateText(const std::string& day, const std::string& month, const std::string& year) {
    if (day.empty() && month.empty() && year.empty()) return {};
    return day + "." + month + "." + year;
}

// The columns get the names converted from the OEM code page, while firstName and surname keep the
// bytes as read.
bool FileListStoeRow(const FileListContext& c, const std::string& path, const std::string& name, FileListRow* row) {
    char first[256] = {}, sur[256] = {}, day[8] = {}, month[8] = {}, year[8] = {};
    const bool complete = document::ReadStoePatientTrailer(path.c_str(), first, sizeof first, sur, sizeof sur, day, month, year);
    // The key is computed from name, month and year and only then compared with the filter. With
    // an incomplete trailer there is no key to compare, so the row is made with whatever was read
    // and an empty column 0.
    if (complete) {
        char key[16] = {};
        context::MakePatientShortCode(key, first, sur, month, year);
        if (!FileListBeginsNoCase(key, c.filter)) return false;
        row->key = key;
    }
    row->firstName = first, row->surname = sur, row->birthDay = day, row->birthMonth = month, row->birthYear = year;
    row->columns[0] = row->key;
    row->columns[3] = kv::OemToAnsiText(sur);
    row->columns[4] = kv::OemToAnsiText(first);
    row->columns[5] = FileListDateText(day, month, year);
    row->columns[6] = name;
    row->columns[7] = StoeNameDate(name);
    return true;
}

// The zeroed buffer makes a key that SuffixGet leaves unwritten come out as an empty text. Values
// are limited to the 256-byte buffer and converted from OEM here, so callers get ANSI text.
std::string FileListKey(const kv::SuffixList& list, const char* key) {
    char value[256] = {};
    kv::SuffixGet(&list, key, value, sizeof value);
    return kv::OemToAnsiText(value);
}

// Returns 0 no row, 1 a row, -1 no suffix block.
int FileListSuffixRow(const FileListContext& c, const std::string& path, FileListRow* row) {
    // The list has to be freed on each way out of this function, also after a failed read. The -1
    // is kept apart from 0 because BuildFileListRow may still make a generic row for a file
    // without a block, but not for one the filter rejected.
    kv::SuffixList list{};
    if (!kv::ReadSuffixBlock(path.c_str(), &list, nullptr)) {
        kv::SuffixFree(&list);
        return -1;
    }
    const std::string key = FileListKey(list, "PKZL");
    if (!FileListBeginsNoCase(key, c.filter)) {
        kv::SuffixFree(&list);
        return 0;
    }
    row->key = key;
    row->firstName = FileListKey(list, "T-VName");
    row->surname = FileListKey(list, "T-FName");
    // The cuts to 3, 3 and 7 characters limit what is shown and also what MatchPatientRows
    // compares for equality.
    row->birthDay = FileListKey(list, "T-GTag").substr(0, 3);
    row->birthMonth = FileListKey(list, "T-GMon").substr(0, 3);
    row->birthYear = FileListKey(list, "T-GJhr").substr(0, 7);
    row->columns[0] = key;
    row->columns[5] = row->birthDay + "." + row->birthMonth + "." + row->birthYear;
    row->columns[6] = FileListKey(list, "AUFN");
    row->columns[7] = FileListStampText(FileListKey(list, "T-BTime").substr(0, 15));
    // The names as the RIS sent them, where the file carries them.
    const context::PatientTextsUtf8 sent = context::SuffixPatientTexts(&list);
    // These fields serve SentNameBegins later. They and shownUtf8 must be filled before
    // SuffixFree, as the texts are taken from the list.
    row->firstNameUtf8 = sent.firstName;
    row->surnameUtf8 = sent.surname;
    row->shownUtf8[c.veterinary ? 4 : 3] = sent.surname;
    if (!c.veterinary) row->shownUtf8[4] = sent.firstName;
    // The owner typed (a place kept beside the code page's) stands for the owner's fields.
    if (c.veterinary && !sent.place.empty()) row->shownUtf8[3] = sent.place;
    row->shownUtf8[6] = sent.order;
    if (c.veterinary) {
        // Column 3 is the owner in a veterinary list and the surname otherwise; the patient's
        // surname then moves to column 4. The shownUtf8 indices above follow the same shift and
        // must be changed together with these.
        row->columns[3] = VeterinaryOwnerText(FileListKey(list, "ORT"), FileListKey(list, "H-Titel"), FileListKey(list, "H-FName"),
                                              FileListKey(list, "H-VName"));
        row->columns[4] = row->surname;
    } else {
        row->columns[1] = FileListKey(list, "ref-physician");
        row->columns[2] = FileListKey(list, "TITEL");
        row->columns[3] = row->surname;
        row->columns[4] = row->firstName;
    }
    kv::SuffixFree(&list);
    return 1;
}

bool FileListDicomRow(const FileListContext& c, const std::string& path, FileListRow* row) {
    using dicom::kDicomSummaryTextSize;
    // The initialiser at the end belongs to owner alone. Owner needs it because the reader gets a
    // null pointer in its place when the list is not veterinary; the other buffers must not be
    // used before the read has succeeded.
    char kind[kDicomSummaryTextSize], modality[kDicomSummaryTextSize], study[kDicomSummaryTextSize],
        patient[kDicomSummaryTextSize], id[kDicomSummaryTextSize], birth[kDicomSummaryTextSize],
        description[kDicomSummaryTextSize], physician[kDicomSummaryTextSize], owner[kDicomSummaryTextSize] = {};
    dicom::DicomSummaryUtf8 utf8;
    const int read = dicom::ReadDicomSummaryUtf8(path.c_str(), kind, modality, study, patient, id, birth, description,
                                                 physician, c.veterinary ? owner : nullptr, &utf8);
    // The order of the two tests matters: id is looked at only after a successful read.
    if (!read || !FileListBeginsNoCase(id, c.filter)) return false;
    row->key = id;
    // The first component group: ideographic and phonetic groups follow '='.
    const std::string name = std::string(patient).substr(0, std::string(patient).find('='));
    // Only the first caret divides the name: "MILLER^ANNA^B" gives "MILLER" and "ANNA^B". Without
    // a caret, substr takes the whole text as surname and the first name stays empty.
    const std::size_t caret = name.find('^');
    const std::string surname = name.substr(0, caret);
    const std::string first = caret == std::string::npos ? "" : name.substr(caret + 1);
    std::string d, m, y, sd, sm, sy;
    FileListSplitDicomDate(birth, &d, &m, &y);
    FileListSplitDicomDate(study, &sd, &sm, &sy);
    row->columns[0] = id;
    row->columns[1] = physician;
    if (c.veterinary) {
        row->columns[3] = owner;
        row->columns[4] = surname;
    } else {
        row->columns[3] = surname;
        row->columns[4] = first;
        row->columns[6] = description;
    }
    row->columns[5] = FileListDateText(d, m, y);
    row->columns[7] = FileListDateText(sd, sm, sy);
    // The texts as the file has them, where 1252 lost letters of them.
    const std::string nameUtf8 = utf8.patientName.substr(0, utf8.patientName.find('='));
    const std::size_t caretUtf8 = nameUtf8.find('^');
    const std::string surnameUtf8 = nameUtf8.substr(0, caretUtf8);
    const std::string firstUtf8 = caretUtf8 == std::string::npos ? "" : nameUtf8.substr(caretUtf8 + 1);
    row->surnameUtf8 = surnameUtf8;
    row->firstNameUtf8 = firstUtf8;
    const std::string shown[3] = {c.veterinary ? utf8.responsiblePerson : surnameUtf8, c.veterinary ? surnameUtf8 : firstUtf8,
                                  c.veterinary ? "" : utf8.description};
    // The indices 0, 1 and 2 stand for columns 3, 4 and 6. A UTF-8 text is stored only where it
    // differs from the converted column, since an empty shownUtf8 means that the plain column is
    // shown.
    for (int i = 0; i < 3; ++i) {
        const int column = i < 2 ? 3 + i : 6;
        if (platform::Cp1252ToUtf8(row->columns[column]) != shown[i]) row->shownUtf8[column] = shown[i];
    }
    return true;
}

// An unrecognised file in the diagnoses worklist does not belong there: it goes to the waste
// folder, and leaves only when the copy is complete.
void FileListMoveUnrecognised(const FileListContext& c, const std::string& path, const std::string& name) {
    // All three conditions must hold: diagnosis mode, a configured diagnoses folder, and that
    // folder being the one listed. Separators are normalised on both sides so that two spellings
    // of one path still compare as equal.
    if (c.operatingMode != shell::kModeDiagnosis || c.diagnosisFolder.empty() || !platform::SamePathText(
            platform::NormalizeSeparators(c.folder), platform::NormalizeSeparators(c.diagnosisFolder)))
        return;
    // The file is made writable first because on Windows a read-only file cannot be deleted.
    kv::file_detail::MakeWritable(path);
    const std::string target = platform::JoinPath(c.wasteFolder, name);
    if (kv::CopyFileRobust(path.c_str(), target.c_str(), 1)) platform::DeleteFile(path);
}

}  // namespace

std::vector<std::string> ReadyFileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*")) {
        // The limit counts accepted names, so folders, overlong names and files that are not ready
        // use up none of the 2047 places.
        if (names.size() >= static_cast<std::size_t>(kFileListRowLimit)) break;
        if (e.folder || e.name.size() >= kv::kMaxPath) continue;
        if (kv::IsFileReady(platform::JoinPath(folder, e.name).c_str())) names.push_back(e.name);
    }
    return names;
}

// The row is cleared at the start, so one object can be reused for several files. The lock is only
// ever set here, so the caller must initialise it before the first file. It is set before the
// filter is applied, so a dermatology collection that gives no row still sets it.
bool BuildFileListRow(const FileListContext& c, const std::string& name, FileListRow* row, bool* loadAllLock) {
    *row = FileListRow{};
    row->name = name;
    const std::string path = platform::JoinPath(c.folder, name);
    const document::ImageFileType kind = document::DetectImageFileType(path.c_str());
    if (kind == document::kFileTypeDermaCollection || kind == document::kFileTypeGzipDermaCollection) *loadAllLock = true;
    switch (kind) {
        case document::kFileTypeStoe: case document::kFileTypeGzipStoe:
            return FileListStoeRow(c, path, name, row);
        case document::kFileTypeRraw: case document::kFileTypeWithSuffix: case document::kFileTypeGzipRraw: case document::kFileTypeTiff:
        case document::kFileTypeGzipTiff: case document::kFileTypeDermaCollection: case document::kFileTypeGzipDermaCollection:
        case document::kFileTypeDicomCollection: case document::kFileTypeGzipDicomCollection: {
            const int made = FileListSuffixRow(c, path, row);
            // 1 means a row and 0 a file the filter rejected; both are final. Only -1, no suffix
            // block, goes on to the generic row below.
            if (made >= 0) return made == 1;
            if (c.operatingMode == shell::kModeDiagnosis) return false;
            const bool xray = kind == document::kFileTypeRraw || kind == document::kFileTypeGzipRraw;
            // A file recognised by its suffix alone has nothing to show without one, whereas raw
            // X-rays, TIFF files and collections are still listed under a generic heading.
            if (!xray && kind == document::kFileTypeWithSuffix) return false;
            *row = FileListRow{};
            row->name = name;
            row->columns[3] = xray ? "X-rays:" : "Image series:";
            row->columns[6] = name;
            // Key and names stay empty here, so MatchPatientRows lets such a row match only
            // itself, although all generic rows share the birth date "00".
            row->birthDay = row->birthMonth = row->birthYear = "00";
            return true;
        }
        case document::kFileTypeDicom:
            return FileListDicomRow(c, path, row);
        default:
            // Only kinds below 1 count as unrecognised and may be moved; a known type without a
            // case above gives no row and stays where it is.
            if (kind < 1) FileListMoveUnrecognised(c, path, name);
            return false;
    }
}

// The order follows the text in column 3, so a veterinary list sorts by owner and generic rows
// gather under their headings. Rows that the comparison does not tell apart keep their previous
// order.
void SortFileListRows(std::vector<FileListRow>* rows) {
    std::stable_sort(rows->begin(), rows->end(), [](const FileListRow& a, const FileListRow& b) {
        const int byName = platform::ComparePathTexts(a.columns[3], b.columns[3], true);
        if (byName != 0) return byName < 0;
        return kv::CompareImageNames(b.name.c_str(), a.name.c_str()) != 0;
    });
}

std::string StoeNameDate(const std::string& name) {
    // The shape needed is eight digits, a dot and two digits, in the order month, day, hour,
    // minute, year: "03151042.98" gives "15.03.1998 10:42". Anything after the eleventh character
    // is ignored.
    if (!FileListAllDigits(name, 0, 8) || name.size() < 11 || name[8] != '.' || !FileListAllDigits(name, 9, 2)) return {};
    return name.substr(2, 2) + "." + name.substr(0, 2) + "." + FileListWideYear(name.substr(9, 2)) + " " + name.substr(4, 2) +
           ":" + name.substr(6, 2);
}

std::string FileListStampText(const std::string& stamp) {
    if (!FileListAllDigits(stamp, 0, 10)) return {};
    // The first eight digits are seconds counted from the start of the year in months of one fixed
    // length, and the last two are the year. "0012600005" holds 126000 seconds: month 1, one full
    // day and 39600 seconds left, hence "02.01.2005 11:00". Month and day get 1 added because both
    // counts start at zero.
    unsigned long seconds = std::strtoul(stamp.substr(0, 8).c_str(), nullptr, 10);
    const unsigned long month = seconds / kv::kSecondsPerStampMonth + 1;
    seconds %= kv::kSecondsPerStampMonth;
    const unsigned long day = seconds / 86400 + 1;
    seconds %= 86400;
    const unsigned long hour = seconds / 3600;
    const unsigned long minute = seconds % 3600 / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02lu.%02lu.%s %02lu:%02lu", day, month, FileListWideYear(stamp.substr(8, 2)).c_str(),
                  hour, minute);
    return text;
}

std::string VeterinaryOwnerText(const std::string& place, const std::string& ownerTitle, const std::string& ownerSurname,
                                const std::string& ownerFirstName) {
    // A place replaces the whole owner text. Otherwise the parts are joined with commas: an empty
    // title with "Berg" and "Eva" gives "Berg, Eva".
    if (!place.empty()) return place;
    std::string text = ownerTitle;
    if (!text.empty()) text += ", ";
    text += ownerSurname;
    if (!text.empty() && !ownerFirstName.empty()) text += ", ";
    return text + ownerFirstName;
}

namespace {

// Names as sent that 1252 holds whole match as their 1252 forms do; else only the same letters
// begin the name (two names the code page lost every letter of are not one patient's).
bool SentNameBegins(const std::string& name, const std::string& prefix) {
    const auto whole = [](const std::string& utf8) { return platform::Cp1252ToUtf8(platform::Utf8ToCp1252(utf8)) == utf8; };
    // A name is whole when it survives the way to 1252 and back. If both are, the 1252 comparison
    // in MatchPatientRows has already decided and nothing is added here; an empty name counts as
    // whole.
    if (whole(name) && whole(prefix)) return true;
    // This comparison is by exact bytes, so case matters here. An empty prefix still matches, but
    // an empty name does not match a prefix that 1252 cannot hold.
    return name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<int> MatchPatientRows(const std::vector<FileListRow>& rows, int selected, PatientMatch rule,
                                  bool veterinary) {
    std::vector<int> matches;
    if (selected < 0 || selected >= static_cast<int>(rows.size())) return matches;
    const FileListRow& s = rows[selected];
    // A row without any patient identity would match every row: it stands for itself only.
    if (s.key.empty() && s.firstName.empty() && s.surname.empty()) return {selected};
    // Each rule falls back to the key when the name it needs is empty; the first rule also does so
    // for every veterinary list.
    bool byName = false;
    switch (rule) {
        case PatientMatch::ByNameUnlessVeterinary: byName = !s.surname.empty() && !veterinary; break;
        case PatientMatch::ByFirstName: byName = !s.firstName.empty(); break;
        case PatientMatch::ByName: byName = !s.surname.empty(); break;
    }
    for (int i = 0; i < static_cast<int>(rows.size()) && matches.size() < static_cast<std::size_t>(kFileListChoiceLimit);
         ++i) {
        const FileListRow& r = rows[i];
        // The name test runs one way: a selected "Ann" also takes in "Anna" if the surname begins
        // alike, but a selected "Anna" does not take in "Ann". The birth date must be equal in all
        // three parts, which keeps such prefix matches narrow.
        const bool match = byName ? FileListBeginsNoCase(r.firstName, s.firstName) && FileListBeginsNoCase(r.surname, s.surname) &&
                                        SentNameBegins(r.firstNameUtf8, s.firstNameUtf8) &&
                                        SentNameBegins(r.surnameUtf8, s.surnameUtf8) &&
                                        r.birthYear == s.birthYear && r.birthMonth == s.birthMonth &&
                                        r.birthDay == s.birthDay
                                  : FileListBeginsNoCase(r.key, s.key);
        if (match) matches.push_back(i);
    }
    return matches;
}

ImageListRequest ImageListRequestFor(int mode, bool dermaSeries) {
    // The translated text serves as the format string, so every translation must keep exactly one
    // "%s" and no other format specifier. Titles longer than the buffer are cut.
    auto named = [](const char* text) {
        char title[512];
        std::snprintf(title, sizeof title, kv::Translate(text), shell::ProgramDisplayName);
        return std::string(title);
    };
    const auto derma = [&] { return ImageListRequest{named("%s Derma series"), shell::RootPath("tomoin"), 0}; };
    // The derma series replaces the folder only in the first three modes; the others ignore the
    // flag. The last value of each request locks "Load all", here for the X-ray, set-aside and raw
    // image lists.
    switch (mode) {
        case shell::kModeNormal: return dermaSeries ? derma() : ImageListRequest{named("%s images"), shell::RootPath("picin"), 0};
        case shell::kModeDiagnosis:
            return dermaSeries ? derma()
                               : ImageListRequest{kv::Translate("open diagnoses"), shell::Folders.diagnosisFolder, 0};
        case shell::kModeImageEditing:
            return dermaSeries ? derma()
                               : ImageListRequest{kv::Translate("Images on the patient"), shell::RootPath("picin"), 0};
        case shell::kModeXray: return {kv::Translate("X-rays"), shell::Folders.roentPath, 1};
        case shell::kModeSetAside: return {kv::Translate("Images in MUELLDIR"), shell::ServerLocation.wasteFolder, 1};
        case shell::kModeManualAllocation: return {kv::Translate("X-rays on manual x-ray allocation"), shell::Folders.roentPath, 1};
        case shell::kModeManualXray: return {kv::Translate("X-ray operations - manual"), shell::Folders.roentPath, 1};
        case shell::kModeViewer: return {kv::Translate("Viewer for images to diagnose"), shell::RootPath("patpic"), 0};
        case shell::kModeXrayService: return {kv::Translate("x-ray raw images"), shell::RootPath("unproc"), 1};
        default: return {kv::Translate("File list"), shell::RootFolder(), 0};
    }
}

bool ImageListEnabled(int mode, int openImages, bool dermaSeries) {
    switch (mode) {
        case shell::kModeDiagnosis:
        case shell::kModeImageEditing:
        case shell::kModeSetAside:
        case shell::kModeManualAllocation:
        case shell::kModeManualXray:
        case shell::kModeViewer:
            return true;
        // This is the only mode in which open images matter: the list is available only while none
        // is open.
        case shell::kModeXrayService: return openImages == 0;
        default: return dermaSeries;
    }
}

}  // namespace opening

namespace opening {

FileViewWidths DefaultFileViewWidths(int a, int listWidth) {
    FileViewWidths w;
    w.col[0] = 18 * a, w.col[1] = 18 * a, w.col[2] = 10 * a, w.col[4] = 14 * a, w.col[5] = 1, w.col[6] = 0,
    w.col[7] = 0;
    // Column 3 takes what the fixed widths leave, less one pixel. With a = 7 and a list of 1000
    // that is 1000 - 126 - 126 - 70 - 98 - 1 - 1 = 578.
    w.col[3] = listWidth - w.col[0] - w.col[1] - w.col[2] - w.col[4] - w.col[5] - w.col[6] - w.col[7] - 1;
    return w;
}

FileViewWidths ReadFileViewWidths(const std::string& ini, int a, int listWidth) {
    const FileViewWidths defaults = DefaultFileViewWidths(a, listWidth);
    FileViewWidths w;
    bool tooWide = false;
    for (int i = 0; i < 8; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "col%d", i);
        w.col[i] = kv::IniReadInt("FILEVIEW", key, defaults.col[i], ini.c_str());
        if (i <= 4) w.col[i] = std::max(w.col[i], 5);
        if (i == 5) w.col[i] = std::max(w.col[i], 1);
        // One width above half the list discards all eight, not just the one. The default of
        // column 3 can itself exceed half, as 578 of 1000 does; the result is then the same
        // defaults again.
        tooWide = tooWide || w.col[i] > listWidth / 2;
    }
    return tooWide ? defaults : w;
}

// The widths are passed by value, so the corrections made here do not reach the caller.
void WriteFileViewWidths(const std::string& ini, FileViewWidths w, int a, int listWidth) {
    bool tooWide = false;
    for (int i = 0; i < 7; ++i) {
        if (i <= 4) w.col[i] = std::max(w.col[i], 5);
        tooWide = tooWide || w.col[i] > listWidth / 2;
    }
    if (tooWide) {
        w = DefaultFileViewWidths(a, listWidth);
        w.col[3] = listWidth - 60 * a - 2;
    }
    auto put = [&ini](int i, int value) {
        char key[16], text[16];
        std::snprintf(key, sizeof key, "col%d", i);
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
        kv::IniWriteString("FILEVIEW", key, text, ini.c_str());
    };
    // A width of 0 is not written in this loop, so the settings file keeps the earlier value for
    // that column.
    for (int i = 5; i <= 7; ++i)
        if (w.col[i] > 0) put(i, w.col[i]);
    // After the lower bound of 5, only default widths can fail this test: a list of 400 with a = 7
    // gives column 3 the value -22, which is then left out instead of being written as a huge
    // unsigned number.
    for (int i = 0; i <= 4; ++i)
        if (w.col[i] > 4) put(i, w.col[i]);
    // Unlike 5 and 7, column 6 is written even when it is 0, so a hidden column stays hidden at
    // the next reading.
    put(6, w.col[6]);
}

}  // namespace opening
