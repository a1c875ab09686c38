// The series patient written into the DICOM members of an unpacked tomography series, and which
// received images a running series takes as its members.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "base/dicom_strings.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/dicom_file_read.h"
#include "dicom/dicom_text.h"
#include "dicom/dicom_whole.h"
#include "dicom/dicom_write.h"
#include "dicom/series_slices.h"
#include "dicom/tomo_series_files.h"
#include "dicom/tomo_series_order.h"
#include "dicom/tomo_series_taking.h"
#include "document/dicom_file_save.h"
#include "document/image_record.h"
#include "document/work_folders.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/shell_state.h"

namespace dicom {
namespace {

// The texts in UTF-8.
struct SeriesPatientValues {
    std::string date, time, practice, order, name, code, birth, sex, remark;
    std::string accession, studyId;  // the order's, as sent
    bool sexStated = false;  // the record has a "SEX" key
};

std::string Suffix(const ImageRecord* r, const char* key) {
    char value[256] = {};
    kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

std::string SexLetter(const std::string& sex) {
    const char c = sex.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(sex[0])));
    if (c == 'F' || c == 'T' || c == 'W') return "F";
    if (c == 'M' || c == 'S') return "M";
    return "O";
}

// An ImageTimeStamp: seconds into the year (8 digits) and a two-digit year.
void TakeTimeStamp(const std::string& stamp, SeriesPatientValues* v) {
    if (stamp.size() != 10) return;
    const long seconds = std::strtol(stamp.substr(0, 8).c_str(), nullptr, 10);
    const int yy = std::atoi(stamp.substr(8, 2).c_str());
    char text[32];
    std::snprintf(text, sizeof text, yy < 93 ? "20%02d" : "19%02d", yy);
    const long month = seconds / 2678400 + 1, inMonth = seconds % 2678400;
    const long day = inMonth / 86400 + 1, inDay = inMonth % 86400;
    std::snprintf(text + 4, sizeof text - 4, "%02ld%02ld", month, day);
    v->date = text;
    std::snprintf(text, sizeof text, "%02ld%02ld%02ld.0", inDay / 3600, inDay % 3600 / 60, inDay % 60);
    v->time = text;
}

SeriesPatientValues ReadValues(const ImageRecord* r) {
    SeriesPatientValues v;
    const std::tm now = platform::LocalTime(platform::Now());
    char text[32];
    std::strftime(text, sizeof text, "%H%M%S.0", &now);
    v.time = text;
    std::strftime(text, sizeof text, "%Y%m%d", &now);
    v.date = text;
    const auto utf8 = [r](const char* key) { return platform::Cp1252ToUtf8(kv::OemToAnsiText(Suffix(r, key))); };
    // One ID and one name of one value each, whatever delimiters of theirs were typed or sent.
    v.code = kv::DicomNameComponent(utf8("PKZL"));
    // The name and the order text as sent or typed.
    const context::PatientTextsUtf8 sent = context::SuffixPatientTexts(r->suffixList);
    v.name = kv::DicomPersonName(kv::DicomNameComponent(sent.surname) + "^" + kv::DicomNameComponent(sent.firstName));
    v.sex = SexLetter(Suffix(r, "SEX"));
    v.sexStated = !Suffix(r, "SEX").empty();
    v.birth = Suffix(r, "T-GJhr") + Suffix(r, "T-GMon") + Suffix(r, "T-GTag");
    v.order = sent.order;
    v.remark = utf8("BEMK");
    v.practice = utf8("T-PraxName");
    const auto sentOrHeld = [&](context::SentOrderText which, const char* key) {
        const std::string held = Suffix(r, key);
        const std::string sentText = context::SentOrderTextUtf8(r, which, held.c_str());
        return sentText.empty() ? platform::Cp1252ToUtf8(kv::OemToAnsiText(held)) : sentText;
    };
    v.accession = sentOrHeld(context::kSentAccession, "Accession-No");
    v.studyId = sentOrHeld(context::kSentStudyId, "Study-ID");
    TakeTimeStamp(Suffix(r, "T-BTime"), &v);
    return v;
}

enum class PatientWrite { kWritten, kNoDicom, kFailed };

// The journal's keys and the UTF-8 keys beside them.
constexpr const char* kJournalKeys[] = {"FRMX", "FRMY", "ARPL", "BEAR", context::kOperatorUtf8Key, "KV_1", "MAS1",
                                        "DAP1", "DAPUNIT",  "PCM1", "BEMK", context::kNoteUtf8Key};

// What the journal changed of an image's own file: the elements whose keys differ from before.
// The rest stays as the file holds it (a remark read from the image type, a mAs cut to whole
// ones, are no values to write back).
std::vector<std::pair<DcmTagKey, std::string>> ChangedJournalTexts(const ImageRecord* r, const DicomJournalKeys& before) {
    const DicomJournalKeys now = DicomFileJournalKeys(r);
    const auto changed = [&](std::initializer_list<const char*> keys) {
        return std::any_of(keys.begin(), keys.end(), [&](const char* k) {
            const auto was = before.find(k);
            return (was == before.end() ? std::string() : was->second) != now.at(k);
        });
    };
    std::vector<std::pair<DcmTagKey, std::string>> texts;
    if (changed({"FRMX", "FRMY"}) && !now.at("FRMX").empty() && !now.at("FRMY").empty())
        texts.emplace_back(DCM_CassetteSize, now.at("FRMX") + "CMX" + now.at("FRMY") + "CM");
    if (changed({"ARPL"})) texts.emplace_back(DCM_StationName, platform::Cp1252ToUtf8(kv::OemToAnsiText(now.at("ARPL"))));
    if (changed({"BEAR", context::kOperatorUtf8Key}))
        texts.emplace_back(DCM_OperatorsName, kv::DicomNameComponent(context::SuffixOperatorUtf8(r->suffixList)));
    const struct {
        std::uint16_t element;
        std::initializer_list<const char*> keys;
    } exposure[] = {{0x0060, {"KV_1"}}, {0x1152, {"MAS1"}}, {0x1153, {"MAS1"}}, {0x115E, {"DAP1", "DAPUNIT"}}, {0x11A0, {"PCM1"}}};
    const std::vector<std::pair<std::uint16_t, std::string>> values = ExposureElementValues(r);
    for (const auto& e : exposure) {
        if (!changed(e.keys)) continue;
        const auto value = std::find_if(values.begin(), values.end(), [&e](const auto& v) { return v.first == e.element; });
        texts.emplace_back(DcmTagKey(0x0018, e.element), value == values.end() ? std::string() : value->second);
    }
    if (changed({"BEMK", context::kNoteUtf8Key})) texts.emplace_back(DCM_PatientComments, context::SuffixNoteUtf8(r->suffixList));
    return texts;
}

// kFailed when the file could not be written; it stays as it was then. A file DCMTK cannot read
// is left alone (kNoDicom).
// The protocol names whose file it is and what it is ("tomography series", "the member").
// patientOnly: only the patient's own elements change (an image's own file keeps its acquisition,
// institution, study description and comments), and what its journal changed (journal).
// order: the order's accession number and study ID too.
struct PatientFileName {
    const char* whose;
    const char* what;
    bool patientOnly = false;
    bool order = false;
    std::vector<std::pair<DcmTagKey, std::string>> journal = {};
};

PatientWrite WritePatientInto(const std::string& path, const SeriesPatientValues& v, bool first, const PatientFileName& n) {
    DcmFileFormat file;
    const std::string native = platform::NativePath(path);
    if (file.loadFile(native.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad()) return PatientWrite::kNoDicom;
    DcmDataset* d = file.getDataset();
    const E_TransferSyntax syntax = d->getOriginalXfer();
    // Each value within the length its representation allows, so that the saved file stays
    // valid, in the character set that holds the texts and the member's own.
    std::vector<std::pair<DcmTagKey, std::string>> texts = {
        {DCM_PatientName, v.name}, {DCM_PatientID, v.code}, {DCM_PatientBirthDate, v.birth}};
    // An image's own file keeps its sex where the record states none.
    if (!n.patientOnly || v.sexStated) texts.emplace_back(DCM_PatientSex, v.sex);
    if (!n.patientOnly)
        texts.insert(texts.begin(), {{DCM_AcquisitionDate, v.date},
                                     {DCM_AcquisitionTime, v.time},
                                     {DCM_InstitutionName, v.practice},
                                     {DCM_StudyDescription, v.order}});
    if (!n.patientOnly) texts.emplace_back(DCM_PatientComments, v.remark);
    if (n.order) texts.insert(texts.end(), {{DCM_AccessionNumber, v.accession}, {DCM_StudyID, v.studyId}});
    texts.insert(texts.end(), n.journal.begin(), n.journal.end());
    const bool put = PutDicomTexts(d, texts);
    if (!put || !d->tagExistsWithValue(DCM_PatientName)) {
        if (!first) platform::MessageBox(kv::Translate("NO NAME"), "", platform::MB_OK);
        if (!put) {
            kv::WriteProtocol((std::string(n.whose) + ": the texts of " + path + " cannot be converted, " + n.what +
                               " is unchanged")
                                  .c_str());
            return PatientWrite::kFailed;
        }
    }
    if (document::SaveDicomFile(file, native, syntax, EET_UndefinedLength, EGL_recalcGL, EPD_noChange,
                                {.mode = 0666, .durable = true}, EWM_fileformat)
            .good())
        return PatientWrite::kWritten;
    kv::WriteProtocol((std::string(n.whose) + ": patient not written into " + path + ", " + n.what + " is unchanged").c_str());
    return PatientWrite::kFailed;
}

}  // namespace

std::string DicomFilePatientText(const ImageRecord* record) {
    if (!record) return {};
    const SeriesPatientValues v = ReadValues(record);
    return v.name + '\n' + v.code + '\n' + v.birth + '\n' + (v.sexStated ? v.sex : std::string());
}

namespace {

// The patient into each member in turn: the first member that could not take it (it and the ones
// after it stay as they were), empty when every one did.
std::string WritePatientIntoEach(const std::vector<std::string>& members, const SeriesPatientValues& values,
                                 const PatientFileName& n) {
    bool first = true;
    for (const std::string& member : members) {
        if (WritePatientInto(member, values, first, n) == PatientWrite::kFailed) return member;
        first = false;
    }
    return {};
}

}  // namespace

int WriteTomoSeriesPatient(ImageRecord* record) {
    if (!record) return 0;
    std::string folder;
    const std::string name = platform::FileNamePart(platform::NormalizeSeparators(record->fileName));
    if (!platform::ConfinedPath(shell::RootPath("tomoin"), name, &folder)) return 0;
    std::vector<std::string> members;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*"))
        if (!e.folder) members.push_back(platform::JoinPath(folder, e.name));
    const std::string failed = WritePatientIntoEach(members, ReadValues(record), {"tomography series", "the member"});
    if (failed.empty()) return 1;
    // The rest is not tried: the series is not compiled again with a patient half written.
    platform::MessageBox(kv::FormatText(kv::Translate("Internal error when writing file(%s)!\nCheck the network "
                                                      "and computer first and inform the service personnel if "
                                                      "necessary!"),
                                        failed.c_str()),
                         kv::Translate("Fatal internal error"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return 0;
}

DicomJournalKeys DicomFileJournalKeys(const ImageRecord* record) {
    DicomJournalKeys keys;
    for (const char* key : kJournalKeys) keys[key] = record ? Suffix(record, key) : std::string();
    return keys;
}

int WriteOrderPatientIntoMembers(ImageRecord* record, const std::vector<std::string>& members) {
    if (!record) return 0;
    std::vector<std::string> paths;
    for (const std::string& member : members) paths.push_back(platform::NormalizeSeparators(member));
    const std::string failed =
        WritePatientIntoEach(paths, ReadValues(record), {"series of the order's patient", "the member", true, true});
    if (failed.empty()) return 1;
    // Compiled as it is, the member would go out under the other ID.
    platform::MessageBox(kv::FormatText(kv::Translate("The order's patient could not be written into the received "
                                                      "image\n%s\nThe series is not compiled, so that none of "
                                                      "its images goes out under another patient. The received "
                                                      "images stay in the series inbox."),
                                        failed.c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return 0;
}

int WriteDicomFilePatient(ImageRecord* record, const char* path, const DicomJournalKeys* before) {
    if (!record || !path || !path[0]) return 0;
    PatientFileName name{"edit patient data", "the file", true};
    if (before) name.journal = ChangedJournalTexts(record, *before);
    return WritePatientInto(platform::NormalizeSeparators(path), ReadValues(record), true, name) == PatientWrite::kWritten
               ? 1
               : 0;
}

bool ImageLeavesUnderItsPatient(const ImageRecord* record) {
    if (!record || !record->patientNotInFile) return true;
    const std::string path = platform::NormalizeSeparators(record->filePath);
    kv::WriteProtocol(("the corrected patient is not in " + path + ": the image is neither sent nor archived").c_str());
    platform::MessageBox(kv::FormatText(kv::Translate("The corrected patient could not be written into the image file "
                                                      "%s!\nThe image is neither sent nor archived under the patient the "
                                                      "file holds; write the patient with \"Edit patient data\" again."),
                                        path.c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

}  // namespace dicom

namespace dicom {
namespace {

// The attributes of the serial settings' keys, in their order.
const DcmTagKey kTakingSerialTags[kSerialSettingCount] = {DCM_StudyDate,  DCM_StudyTime,  DCM_StudyInstanceUID,  DCM_StudyID,
                                                    DCM_SeriesDate, DCM_SeriesTime, DCM_SeriesInstanceUID, DCM_SeriesNumber};

struct TakingIdentity {
    SeriesMembership patient;
    std::string modality;
    std::string serial[kSerialSettingCount];
    std::string nameUtf8;  // as sent
    std::string whose;     // for the box, UTF-8: the name as sent
};

struct SeriesTakingState {
    std::mutex lock;
    std::optional<TakingIdentity> first;
    // The user answered that the first image's patient is the order's: the images of the order's
    // own patient are that person's too, judged against the first of them.
    bool onePerson = false;
    std::optional<TakingIdentity> firstOfOrder;
    bool compared[kSerialSettingCount] = {};
    std::map<std::string, bool> judged;  // path: taken
    std::map<std::string, int> untold;   // whose (UTF-8): images not taken since the last box
    std::vector<SeriesMembership> aside;  // patients the user kept out of the series
};

SeriesTakingState& TakingStateNow() {
    static SeriesTakingState state;
    return state;
}

std::string TakingValue(DcmItem* ds, const DcmTagKey& tag) {
    OFString text;
    if (ds->findAndGetOFStringArray(tag, text).bad()) return {};
    std::string s = text.c_str();
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// "family, given [ID]" of the name as sent, in UTF-8.
std::string TakingWhose(std::string name, const std::string& id) {
    name = name.substr(0, name.find('='));
    const std::size_t caret = name.find('^');
    std::string shown = name.substr(0, caret);
    if (caret != std::string::npos) {
        const std::string given = name.substr(caret + 1, name.find('^', caret + 1) - caret - 1);
        if (!given.empty()) shown += ", " + given;
    }
    if (!id.empty()) shown += (shown.empty() ? "[" : " [") + id + "]";
    return shown.empty() ? "?" : shown;
}

std::optional<TakingIdentity> ReadTakingIdentity(const std::string& path) {
    DcmFileFormat file;
    if (!LoadDicomFileFormat(&file, platform::NativePath(path))) return std::nullopt;
    DcmDataset* ds = file.getDataset();
    if (!ds) return std::nullopt;
    TakingIdentity id;
    id.patient = ReadSeriesMembership(ds);
    id.modality = TakingValue(ds, DCM_Modality);
    for (int i = 0; i < kSerialSettingCount; ++i) id.serial[i] = TakingValue(ds, kTakingSerialTags[i]);
    id.nameUtf8 = ReadDicomTextUtf8(ds, DCM_PatientName).value_or("");
    id.whose = TakingWhose(id.nameUtf8, id.patient.patientId);
    return id;
}

const SerialSection& TakingSection(const std::string& modality) {
    for (const SerialSection& s : kSerialSections)
        if (modality == s.section) return s;
    return kSerialSections[2];
}

// An image that names no patient is compared by its study and series alone.
bool TakingSameSeries(SeriesTakingState& s, const TakingIdentity& image) {
    const TakingIdentity* anchor = &*s.first;
    if (image.patient.NamesAPatient() && !s.first->patient.SamePatient(image.patient)) {
        if (!s.onePerson || OtherThanOrderPatient(image.patient.patientId, image.nameUtf8)) return false;
        // The modality sent the same person under the order's own patient as well, mostly as a
        // study of its own.
        if (!s.firstOfOrder) s.firstOfOrder = image;
        anchor = &*s.firstOfOrder;
    }
    for (int i = 0; i < kSerialSettingCount; ++i)
        if (s.compared[i] && anchor->serial[i] != image.serial[i]) return false;
    return true;
}

bool KeptAside(const SeriesTakingState& s, const TakingIdentity& image) {
    for (const SeriesMembership& p : s.aside)
        if (p.SamePatient(image.patient)) return true;
    return false;
}

// Whether a first image is of another patient than the series' order, so that the user is asked.
bool AskAboutFirstImage(SeriesTakingState& s, const TakingIdentity& image) {
    return !s.first && image.patient.NamesAPatient() && !KeptAside(s, image) &&
           OtherThanOrderPatient(image.patient.patientId, image.nameUtf8);
}

}  // namespace

void ResetSeriesTaking() {
    SeriesTakingState& s = TakingStateNow();
    std::lock_guard guard(s.lock);
    s.first.reset();
    s.onePerson = false;
    s.firstOfOrder.reset();
    s.judged.clear();
    s.untold.clear();
    s.aside.clear();
}

bool SeriesTakesImage(const std::string& path) {
    SeriesTakingState& s = TakingStateNow();
    const std::string key = platform::NormalizeSeparators(path);
    {
        std::lock_guard guard(s.lock);
        if (const auto known = s.judged.find(key); known != s.judged.end()) return known->second;
    }
    const std::optional<TakingIdentity> image = ReadTakingIdentity(path);
    if (!image) return true;
    bool ask = false;
    {
        std::lock_guard guard(s.lock);
        if (const auto known = s.judged.find(key); known != s.judged.end()) return known->second;
        ask = AskAboutFirstImage(s, *image);
    }
    // Asked without the lock held: the box waits for the user.
    const OrderPatientAnswer answer = ask ? AskWhoseImages(image->whose) : OrderPatientAnswer::kOwnPatient;
    std::lock_guard guard(s.lock);
    if (const auto known = s.judged.find(key); known != s.judged.end()) return known->second;
    if (ask && answer == OrderPatientAnswer::kAside) s.aside.push_back(image->patient);
    if (KeptAside(s, *image)) {
        s.judged[key] = false;
        ++s.untold[image->whose];
        kv::WriteProtocol(("Series: " + path + " is of a patient kept aside (" + image->whose +
                           "); it is not taken and stays in the inbox")
                              .c_str());
        return false;
    }
    // The first image that names a patient fixes the series: one that names none (a series
    // started without an order) would make every named image another patient's.
    if (!s.first && image->patient.NamesAPatient()) {
        if (!ask) NoteOrderPatientExamined();
        s.onePerson = ask && answer == OrderPatientAnswer::kOrderPatient;
        s.first = *image;
        const SerialSection& section = TakingSection(image->modality);
        const std::string ini = shell::KolvantoIniPath();
        for (int i = 0; i < kSerialSettingCount; ++i)
            s.compared[i] = kv::IniReadInt(section.section, kSerialKeys[i], section.defaults[i], ini.c_str()) != 0;
    }
    // An image that names nobody goes under the order's patient while no other fixed the series.
    if (!s.first) NoteOrderPatientExamined();
    const bool taken = !s.first || TakingSameSeries(s, *image);
    s.judged[key] = taken;
    if (!taken) {
        ++s.untold[image->whose];
        kv::WriteProtocol(("Series: " + path + " is of another patient or series (" + image->whose +
                           "); it is not taken and stays in the inbox")
                              .c_str());
    }
    return taken;
}

std::vector<std::size_t> ReceiptOrder(const std::vector<std::string>& paths) {
    std::vector<std::int64_t> modified(paths.size(), std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (const std::optional<platform::FileIdentity> id = platform::IdentifyFile(paths[i])) modified[i] = id->modifiedNs;
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return modified[a] < modified[b]; });
    return order;
}

void JudgeSeriesImages(const std::string& folder) {
    std::vector<std::string> paths;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        const std::string path = platform::JoinPath(folder, e.name);
        // An earlier series' image that stayed is none of this series' either way.
        if (!e.folder && !document::IsEarlierInboxImage(path)) paths.push_back(path);
    }
    // An object without an image (a dose report) is no image left out of the series: it is kept
    // aside as what it is, as the watcher keeps those it saw.
    const std::vector<ReceivedFile> states = JudgeReceivedFiles(paths);
    std::vector<std::string> noImage;
    for (const std::size_t i : ReceiptOrder(paths)) {
        if (states[i] == ReceivedFile::NoImage) noImage.push_back(paths[i]);
        else SeriesTakesImage(paths[i]);
    }
    SetNoImageFilesAside(noImage);
}

bool ImageOfAnotherSeries(const std::string& path) {
    SeriesTakingState& s = TakingStateNow();
    std::lock_guard guard(s.lock);
    const auto known = s.judged.find(platform::NormalizeSeparators(path));
    return known != s.judged.end() && !known->second;
}

std::string ImagesByPatientText(const std::string& folder) {
    std::map<std::string, int> byPatient;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*"))
        if (!e.folder)
            if (const std::optional<TakingIdentity> image = ReadTakingIdentity(platform::JoinPath(folder, e.name)))
                ++byPatient[image->whose];
    std::string text;
    for (const auto& [whose, count] : byPatient) {
        if (!text.empty()) text += '\n';
        text += kv::FormatText(platform::Cp1252ToUtf8(kv::Translate("%d image(s) of %s")).c_str(), count, whose.c_str());
    }
    return text;
}

namespace {

// Whose series files the folder holds, by the patient each was compiled for (its suffix):
// "%d series file(s) of %s" a line by patient, in UTF-8. Empty when it holds none.
std::string SeriesFilesByPatientText(const std::string& folder) {
    std::map<std::string, int> byPatient;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        if (e.folder) continue;
        kv::SuffixList keys{};
        kv::ListInit(&keys, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
        const std::string path = platform::JoinPath(folder, e.name);
        if (kv::ReadSuffixBlock(platform::NativePath(path).c_str(), &keys, nullptr) == 1) {
            const context::PatientTextsUtf8 names = context::SuffixPatientTexts(&keys);
            char id[256] = {};
            kv::SuffixGet(&keys, "PKZL", id, sizeof id);
            if (!names.surname.empty())
                ++byPatient[TakingWhose(names.surname + "^" + names.firstName, platform::Cp1252ToUtf8(kv::OemToAnsiText(id)))];
        }
        kv::SuffixFree(&keys);
    }
    std::string text;
    for (const auto& [whose, count] : byPatient) {
        if (!text.empty()) text += '\n';
        text += kv::FormatText(platform::Cp1252ToUtf8(kv::Translate("%d series file(s) of %s")).c_str(), count,
                               whose.c_str());
    }
    return text;
}

}  // namespace

std::string KeptImagesText(const std::string& folders) {
    const auto utf8 = [](const char* english) { return platform::Cp1252ToUtf8(kv::Translate(english)); };
    std::string text;
    bool images = false, seriesFiles = false;
    for (std::size_t start = 0, end; start < folders.size(); start = end + 1) {
        end = folders.find('\n', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (folder.empty()) continue;
        if (!text.empty()) text += '\n';
        text += platform::Cp1252ToUtf8(folder);
        if (const std::string whose = ImagesByPatientText(folder); !whose.empty()) {
            text.append("\n").append(whose);
            images = true;
        }
        if (const std::string whose = SeriesFilesByPatientText(folder); !whose.empty()) {
            text.append("\n").append(whose);
            seriesFiles = true;
        }
    }
    if (images) text.append("\n").append(utf8("Open one of them and choose \"Load DICOM image series\" to see its series."));
    if (seriesFiles) text.append("\n").append(utf8("A series file opens with \"Open...\" of the File menu."));
    return text;
}

bool SeriesSetImagesAside() {
    SeriesTakingState& s = TakingStateNow();
    std::lock_guard guard(s.lock);
    return !s.untold.empty();
}

std::string ImagesNotTakenText() {
    SeriesTakingState& s = TakingStateNow();
    std::lock_guard guard(s.lock);
    if (s.untold.empty()) return {};
    const auto utf8 = [](const char* english) { return platform::Cp1252ToUtf8(kv::Translate(english)); };
    std::string text = utf8("Images of another patient or series were received and not taken into this series:");
    for (const auto& [whose, count] : s.untold) {
        text += '\n';
        text += kv::FormatText(utf8("%d image(s) of %s").c_str(), count, whose.c_str());
    }
    text += "\n";
    text += utf8("They stay in the series inbox; the next series start keeps them aside.");
    s.untold.clear();
    return text;
}

}  // namespace dicom

// The order patient of the series and the user's answer about another patient's images.
namespace dicom {
namespace {

struct OrderState {
    std::mutex lock;
    SeriesOrderPatient order;
    bool filedUnderOrder = false;
    bool dropPending = false;
    bool examined = false;
};

OrderState& State() {
    static OrderState state;
    return state;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

std::string OrderWhose(const SeriesOrderPatient& o) {
    std::string shown = o.familyName;
    if (!o.givenName.empty()) shown += (shown.empty() ? "" : ", ") + o.givenName;
    if (!o.id.empty()) shown += (shown.empty() ? "[" : " [") + o.id + "]";
    return shown.empty() ? "?" : shown;
}

}  // namespace

void SetSeriesOrderPatient(const SeriesOrderPatient& patient) {
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    s.order = {Trimmed(patient.id), Trimmed(patient.familyName), Trimmed(patient.givenName)};
    s.filedUnderOrder = s.dropPending = s.examined = false;
}

bool OtherThanOrderPatient(const std::string& id, const std::string& nameUtf8) {
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    if (s.order.id.empty() && s.order.familyName.empty() && s.order.givenName.empty()) return false;
    // The order knows no birth date: the ID and the name decide.
    const PatientIdentity order{s.order.id, PersonNameTrimmed(s.order.familyName + "^" + s.order.givenName), ""};
    return !SamePatient(order, {Trimmed(id), PersonNameTrimmed(nameUtf8), ""});
}

OrderPatientAnswer AskWhoseImages(const std::string& imagesWhose) {
    std::string orderWhose;
    {
        OrderState& s = State();
        std::lock_guard guard(s.lock);
        orderWhose = OrderWhose(s.order);
    }
    const auto utf8 = [](const char* english) { return platform::Cp1252ToUtf8(kv::Translate(english)); };
    const std::string text =
        kv::FormatText(utf8("The images received are of another patient than the order of this series.\n\n"
                            "Images: %s\nOrder: %s\n\n"
                            "Is it one and the same person (the modality wrote another ID)?\n"
                            "Yes: the images go under the order's patient.\n"
                            "No: the images go under their own patient; the order is not done.\n"
                            "Cancel: the images of this patient stay aside, outside the series.")
                           .c_str(),
                       imagesWhose.c_str(), orderWhose.c_str());
    // The default keeps the two apart.
    const int pressed = platform::MessageBox(text, "KOLVANTO",
                                             platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION |
                                                 platform::MB_DEFBUTTON2 | platform::MB_UTF8);
    const OrderPatientAnswer answer = pressed == platform::IDYES  ? OrderPatientAnswer::kOrderPatient
                                      : pressed == platform::IDNO ? OrderPatientAnswer::kOwnPatient
                                                                  : OrderPatientAnswer::kAside;
    static constexpr const char* kFiled[] = {"under their own patient", "under the order's patient", "aside"};
    kv::WriteProtocol(("Series: images of " + imagesWhose + ", order of " +
                       orderWhose + "; the user filed them " +
                       kFiled[static_cast<int>(answer)])
                          .c_str());
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    if (answer == OrderPatientAnswer::kOrderPatient) {
        s.filedUnderOrder = s.examined = true;
    } else if (answer == OrderPatientAnswer::kOwnPatient) {
        s.dropPending = true;
    }
    return answer;
}

void NoteOrderPatientExamined() {
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    s.examined = true;
}

bool SeriesFiledUnderOrder() {
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    return s.filedUnderOrder;
}

bool TakeOrderDropped() {
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    const bool drop = s.dropPending;
    s.dropPending = false;
    return drop;
}

bool OrderPatientExamined() {
    OrderState& s = State();
    std::lock_guard guard(s.lock);
    return s.examined;
}

}  // namespace dicom
