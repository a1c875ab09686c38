/*
 * Copies an image file beside its source and turns a record into an anonymous one. MakeArchiveCopy
 * copies the file under a free time-based name and then redirects the record to it;
 * ArchiveCopyEnabled says when the command applies. RenderRecordAnonymous first refuses unsuitable
 * images, then blanks the image borders, replaces the patient texts and writes the result back.
 * Both paths work on the record's fields and on its suffix list, which hold some of the same texts
 * and must be changed together.
 */
#include "opening/archive_copy.h"

#include <cstdio>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "context/patient_context.h"
#include "dicom/tomo_series_files.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/rraw_file.h"

namespace opening {
namespace {

constexpr int kArchiveOpicKeys = 1000;

void SetArchiveKey(ImageRecord* r, const char* key, const char* value) {
    if (r->suffixList) kv::SuffixSet(r->suffixList, key, value);
}

std::string ArchiveKeyText(const ImageRecord& r, const char* key) {
    char value[kRecordTextSize] = {};
    if (r.suffixList) kv::SuffixGet(r.suffixList, key, value, sizeof value);
    return value;
}

// Notes the image's former name under the first empty key from OPIC000 to OPIC999. With OPIC000
// and OPIC001 taken the name goes to OPIC002; when all are taken nothing is written.
void SetFirstFreeOpicKey(ImageRecord* r) {
    const char* from = r->workSubFolder[0] ? r->workSubFolder : r->fileName;
    for (int i = 0; i < kArchiveOpicKeys; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "OPIC%03d", i);
        if (!ArchiveKeyText(*r, key).empty()) continue;
        SetArchiveKey(r, key, from);
        return;
    }
}

bool AnonymiseInFolder(const std::string& imageFolder, const std::string& folder) {
    // An unset folder must not match, or an image path without a directory part would be refused.
    if (folder.empty()) return false;
    std::string a = imageFolder, b = folder;
    // Compare in the program's form; a trailing separator of a setting does not count.
    while (b.size() > 1 && (b.back() == '\\' || b.back() == '/')) b.pop_back();
    return kv::ComparePathsNoCase(a.data(), b.data()) == 0;
}

}  // namespace

const char* ImageFileOf(const ImageRecord& record) {
    return record.seriesPath[0] ? record.seriesPath : record.filePath;
}

bool ArchiveCopyEnabled(const ImageRecord* r, int operatingMode, bool dermaSeriesGathered) {
    if (!r || !r->keysRead || dermaSeriesGathered) return false;
    if (operatingMode < shell::kModeNormal || operatingMode > shell::kModeImageEditing) return false;
    if (!(r->xray || r->stillVideo || r->opticalScanner || r->tomography || r->dermatology || r->dicomSeries ||
          r->seriesDocument))
        return false;
    // A BEFU text starting with "ne" in either case blocks the command. MakeArchiveCopy writes
    // "nein" there, so a record that already stands for a copy is not offered for copying again.
    const std::string befu = ArchiveKeyText(*r, "BEFU");
    return !(befu.size() >= 2 && (befu[0] == 'n' || befu[0] == 'N') && (befu[1] == 'e' || befu[1] == 'E'));
}

// Builds a name such as 12345678.90c from a stamp starting 1234567890 and moves on one second for
// each name already taken, so the name may run ahead of the given time. After 86400 tries, a day
// of seconds, the result is empty.
std::string ArchiveCopyName(const std::string& folder, std::time_t when) {
    for (int tries = 0; tries < 86400; ++tries, ++when) {
        const std::string stamp = kv::MakeImageTimeStamp(platform::LocalTime(when));
        const std::string name = stamp.substr(0, 8) + "." + stamp.substr(8, 2) + "c";
        if (!platform::PathExists(platform::JoinPath(folder, name))) return name;
    }
    return {};
}

int MakeArchiveCopy(ImageRecord* r, const std::string& typedUtf8, std::time_t when) {
    const std::string source = ImageFileOf(*r);
    const std::string folder = kv::GetDirPart(source);
    const std::string name = ArchiveCopyName(folder, when);
    if (name.empty()) return 0;
    const std::string target = folder + "\\" + name;
    // Up to here the record is unchanged, so a failure to find a name or to copy the file returns
    // 0 with the record still on the source.
    if (!kv::CopyFileRobust(source.c_str(), target.c_str(), 1)) return 0;

    SetArchiveKey(r, "BEFU", "nein");
    SetArchiveKey(r, "BEMK", "image copy");
    // The old AUFN text is saved as the exposure name before the typed text replaces it.
    kv::CopyText(r->exposureName, ArchiveKeyText(*r, "AUFN"));
    // The typed UTF-8 text passes through code page 1252 to the OEM form for AUFN. kOrderUtf8Key
    // is then set from the original text, because 1252 cannot hold every character.
    SetArchiveKey(r, "AUFN", kv::AnsiToOemText(platform::Utf8ToCp1252(typedUtf8)).c_str());
    SetArchiveKey(r, context::kOrderUtf8Key, context::TextUtf8Beside(typedUtf8).c_str());
    // Must come before the names below are overwritten, since it reads workSubFolder and fileName
    // of the source.
    SetFirstFreeOpicKey(r);
    kv::CopyText(r->filePath, target);
    kv::CopyText(r->seriesPath, target);
    kv::CopyText(r->fileName, name);
    kv::CopyText(r->workSubFolder, name);
    return 1;
}

// Compares the image's folder with the current settings at each call and returns the first match;
// a null code means that no listed folder forbids anonymising.
AnonymiseRefusal AnonymiseFolderRefusal(const char* imageFile) {
    static const char* const kArchive = "Images in archive directories are not allowed to anonymize!";
    const std::string folder = kv::GetDirPart(imageFile ? imageFile : "");
    struct Row {
        std::string folder;
        const char* code;
        const char* text;
    };
    // "inbuf" stands in the list beside "unproc"; the acquisition store is "inbuff" elsewhere,
    // so both names refuse.
    const Row rows[] = {
        {shell::Folders.diagnosisFolder, "11331", "Images in the diagnoses worklist are not allowed to anonymize!"},
        {shell::ServerLocation.imageFolder, "11332", "Archived images are not allowed to anonymize!"},
        {shell::Folders.altEndAb, "12345", "Archived images are not allowed to anonymize!"},
        {shell::ServerLocation.wasteFolder, "11333", "Images in Lost + Found directory are not allowed to anonymize!"},
        {shell::RootPath("inbuf"), "11042", kArchive},
        {shell::RootPath("inbuff"), "11042", kArchive},
        {shell::RootPath("unproc"), "12266", kArchive},
    };
    for (const Row& row : rows)
        if (AnonymiseInFolder(folder, row.folder)) return {row.code, row.text};
    return {};
}

void BlankImageFrame(std::uint16_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Half the size, rounded up, is the most a border may take. A height of 5 gives at most 3 rows
    // from each end, which covers all of it; the same cap on columns keeps the right-hand memset
    // inside the line.
    const int rows = std::min(kAnonymousFrame, (height + 1) / 2);
    const int columns = std::min(kAnonymousFrame, (width + 1) / 2);
    for (int y = 0; y < height; ++y) {
        std::uint16_t* line = pixels + static_cast<std::size_t>(y) * width;
        if (y < rows || y >= height - rows) {
            std::memset(line, 0, sizeof(std::uint16_t) * width);
            continue;
        }
        std::memset(line, 0, sizeof(std::uint16_t) * columns);
        std::memset(line + width - columns, 0, sizeof(std::uint16_t) * columns);
    }
}

// Each table row ties a record field to its suffix key, so one loop writes the same replacement to
// both. A further patient text needs a row here or an entry in the lists below, or it stays in the
// record.
void WriteAnonymousValues(ImageRecord* r) {
    struct Value {
        char* field;
        std::size_t size;
        const char* key;
        const char* value;
    };
    const Value values[] = {
        {r->surname, sizeof r->surname, "T-FName", "Testname"},
        {r->firstName, sizeof r->firstName, "T-VName", "Testpatient"},
        {r->birthDay, sizeof r->birthDay, "T-GTag", "11"},
        {r->birthMonth, sizeof r->birthMonth, "T-GMon", "11"},
        {r->birthYear, sizeof r->birthYear, "T-GJhr", "1911"},
        {r->patientShortCode, sizeof r->patientShortCode, "PKZL", "TESTES1111"},
        {r->practiceName, sizeof r->practiceName, "T-PraxName", "Dr. Testmann"},
        {r->place, sizeof r->place, "ORT", "Anonymus"},
        {r->ownerTexts[0], kRecordTextSize, "H-FName", "Testname"},
        {r->ownerTexts[1], kRecordTextSize, "H-VName", "Testpatient"},
        {r->nameAddition, sizeof r->nameAddition, "ZUSNAME", ""},
        {r->title, sizeof r->title, "TITEL", ""},
        {r->animalTexts[0], kRecordTextSize, "Tier.Zwingername", ""},
        {r->animalTexts[4], kRecordTextSize, "Tier.Zuchtbuchnummer", ""},
        {r->animalTexts[10], kRecordTextSize, "Mitgliedsnummer", ""},
        {r->animalTexts[8], kRecordTextSize, "Tier.Nummer", ""},
        {r->animalTexts[6], kRecordTextSize, "Tier.Ring", ""},
        {r->animalTexts[2], kRecordTextSize, "Tier.TaetoLinks", ""},
        {r->animalTexts[3], kRecordTextSize, "Tier.TaetoRechts", ""},
        {r->animalTexts[5], kRecordTextSize, "Tier.Transponder", ""},
        {r->hospitalId, sizeof r->hospitalId, "KIS-ID", ""},
        {r->ownerTexts[2], kRecordTextSize, "H-Titel", ""},
        {r->ownerTexts[3], kRecordTextSize, "H-PLZ", ""},
        {r->ownerTexts[5], kRecordTextSize, "H-Strasse", ""},
        {r->ownerTexts[4], kRecordTextSize, "H-Ort", ""},
        {r->ownerTexts[6], kRecordTextSize, "H-Tel", ""},
        {r->referringPhysician, sizeof r->referringPhysician, "ref-physician", ""},
        {r->institutionName, sizeof r->institutionName, "InstitutionName", ""},
        {r->institutionAddress, sizeof r->institutionAddress, "InstitutionAddress", ""},
    };
    for (const Value& v : values) {
        std::snprintf(v.field, v.size, "%s", v.value);
        SetArchiveKey(r, v.key, v.value);  // an empty value removes the key
    }
    // The name and the place as sent or typed would name the patient still.
    for (const char* key : {context::kNameUtf8Key, context::kPlaceUtf8Key, context::kNameGroupsUtf8Key,
                            context::kKennelUtf8Key, context::kSentOrderTextKeys[context::kSentPatientId],
                            context::kSentOrderTextKeys[context::kSentTitle],
                            context::kSentOrderTextKeys[context::kSentPhysician]})
        SetArchiveKey(r, key, "");
    // Keys BM001 to BM255 are all cleared, though the array may be shorter, hence the separate
    // bound on i.
    for (int i = 1; i <= 255; ++i) {
        if (r->documentedMeasurements && i < kMeasurementCount) r->documentedMeasurements[i][0] = '\0';
        char key[16];
        std::snprintf(key, sizeof key, "BM%03d", i);
        SetArchiveKey(r, key, "");
    }
    if (r->suffixList) kv::SuffixDelete(r->suffixList, "PRAXISKENNUNG");
}

namespace {

// True means refused, with the message already shown. The code follows the same choice as
// ImageFileOf, so 12287 belongs to a series file and 12288 to a single image.
bool RefuseCompressedImage(const ImageRecord& r) {
    const bool series = r.seriesPath[0] != '\0';
    if (!kv::IsGzipFile(ImageFileOf(r))) return false;
    kv::ShowCodedMessage(series ? "12287" : "12288", "Compressed data files cannot be read!");
    return true;
}

bool AnonymousRawFileToRewrite(const ImageRecord& r) {
    return r.xray || r.rawXray || (r.rraw && !r.has16BitPlane && !r.has8BitPlane && !r.seriesDocument);
}

// The suffix block goes into the collection the image came from, else into its own file.
void WriteAnonymousKeyBlock(ImageRecord* r) {
    const bool collection = r->seriesHandOver || r->has24BitPlane || r->has8BitPlane || r->seriesDocument ||
                            r->dicomSeries;
    if (collection && shell::pVData) {
        // The collection's path is put into the record first, because the steps below write to
        // seriesPath. If either the patient data or the collection file fails, control falls
        // through to the image's own file.
        kv::CopyText(r->seriesPath, shell::pVData->filePath);
        if (dicom::WriteTomoSeriesPatient(r)) {
            const std::string members = platform::JoinPath(shell::RootPath("tomoin"), r->workSubFolder);
            if (dicom::WriteTomoCollectFile(r->seriesPath, members.c_str()) >= 1) {
                kv::WriteSuffixBlock(r->seriesPath, r->suffixList);
                return;
            }
        }
    }
    kv::WriteSuffixBlock(r->filePath, r->suffixList);
}

}  // namespace

// With ControlledOperation set, neither the refusals nor the file writes take place and only the
// record in memory changes. Otherwise the refusals come before the first change, so a refused
// record stays as it was.
int RenderRecordAnonymous(ImageRecord* r) {
    if (!r) return 0;
    if (!shell::ControlledOperation) {
        if (RefuseCompressedImage(*r)) return 0;
        const AnonymiseRefusal refusal = AnonymiseFolderRefusal(ImageFileOf(*r));
        if (refusal.code) {
            kv::ShowCodedMessage(refusal.code, refusal.text);
            return 0;
        }
    }
    const int pageWidth = r->tileWidth > 0 ? r->tileWidth : r->width;
    const int pageHeight = r->tileHeight > 0 ? r->tileHeight : r->height;
    BlankImageFrame(r->rawBuffer, pageWidth, pageHeight);
    BlankImageFrame(r->processedBuffer, pageWidth, pageHeight);
    // Written after the blanking, so that the file receives the blanked pixels.
    if (!shell::ControlledOperation && AnonymousRawFileToRewrite(*r)) xray::WriteRrawFile(r->filePath, r, 0);
    WriteAnonymousValues(r);
    // Comes last, since it stores the suffix list that WriteAnonymousValues has just changed.
    if (!shell::ControlledOperation) WriteAnonymousKeyBlock(r);
    return 1;
}

}  // namespace opening
