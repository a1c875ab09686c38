// The DICOM file writer: the file as a whole and the non-pixel data set; the pixel half is in
// dicom_write_pixels.cpp.
#include "dicom/dicom_write.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/coded_message.h"
#include "base/dicom_strings.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "build_info.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/ofstd/ofstd.h"
#include "dicom/dicom_text.h"
#include "dicom/dicom_write_internal.h"
#include "dicom/element_stream.h"
#include "document/dicom_file_save.h"
#include "document/dicom_uid.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace dicom {
namespace {

constexpr const char* kTransferSyntax = "1.2.840.10008.1.2.1";
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char* kComputedRadiography = "1.2.840.10008.5.1.4.1.1.1";
// Our implementation under the default root; no generated UID has a second component of 1.
constexpr const char* kImplementationClassUid = "1.2.392.200036.1.1";
constexpr int kVer2adeWaitMs = 60000;

DicomWriteFailureHook failureHook = nullptr;

// A DS text of at most 16 characters: fixed with three decimals when it fits.
std::string FormatDecimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.3f", v);
    if (std::strlen(text) <= 16) return text;
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// ---- record and suffix access -------------------------------------------------------------

std::string SuffixText(const ImageRecord* r, const char* key) {
    static char value[4096];
    kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

std::string AnsiOf(const std::string& oem) { return kv::OemToAnsiText(oem); }

template <std::size_t N>
void SetRecordText(char (&field)[N], const std::string& value) {
    kv::CopyStringN(field, value.c_str(), N - 1);
}

// ---- date, time and UIDs ------------------------------------------------------------------

struct FileTime {
    char day[3] = {}, month[3] = {}, year[5] = {}, hour[3] = {}, minute[3] = {}, second[3] = {};
    bool fromStamp = false;
};

FileTime TimeOfFile(const ImageRecord* r) {
    FileTime t;
    if (std::strlen(r->imageTimeStamp) == 10) {
        kv::SplitTimeStamp(r->imageTimeStamp, t.day, t.month, t.year, t.hour, t.minute, t.second);
        t.fromStamp = true;
        return t;
    }
    const std::tm now = platform::LocalTime(platform::Now());
    std::snprintf(t.day, sizeof t.day, "%02u", static_cast<unsigned>(now.tm_mday) % 100u);
    std::snprintf(t.month, sizeof t.month, "%02u", static_cast<unsigned>((now.tm_mon + 1)) % 100u);
    std::snprintf(t.year, sizeof t.year, "%04u", static_cast<unsigned>((now.tm_year + 1900)) % 10000u);
    std::snprintf(t.hour, sizeof t.hour, "%02u", static_cast<unsigned>(now.tm_hour) % 100u);
    std::snprintf(t.minute, sizeof t.minute, "%02u", static_cast<unsigned>(now.tm_min) % 100u);
    std::snprintf(t.second, sizeof t.second, "%02u", static_cast<unsigned>(now.tm_sec) % 100u);
    return t;
}

struct Uids {
    std::string sopInstance, study, series;
    std::string seriesDescription;  // OEM
};

// A UID the record keeps under a suffix key; empty when it has none or it is not valid.
std::string RecordUid(const ImageRecord* r, const char* key) {
    const std::string uid = SuffixText(r, key);
    return document::IsValidUid(uid.c_str()) ? uid : std::string();
}

// The SOP instance UID is new for every write. Study and series are the record's: those of
// its source file, else made at its first write and kept in its suffix keys, so that every
// page and every later write of one record stays in one study (and a page in its series).
Uids MakeUids(const std::string& configuredRoot, const FileTime& t, int page, ImageRecord* r) {
    char hmmss[16];
    std::snprintf(hmmss, sizeof hmmss, "%d",
                  std::atoi(t.hour) * 10000 + std::atoi(t.minute) * 100 + std::atoi(t.second));
    const std::string stamp = std::string(".") + t.year + t.month + t.day + "." + hmmss;
    // Printed, not "." + temporary: GCC 12 reports that form with a bogus bound.
    char pageText[16];
    std::snprintf(pageText, sizeof pageText, ".%d", page);
    const std::string written = document::RandomUidComponent();
    auto build = [&](const std::string& root, const std::string& study) {
        Uids u;
        u.sopInstance = root + stamp + pageText + written;
        u.study = study.empty() ? root + stamp + document::RandomUidComponent() : study;
        u.series = u.study + pageText + ".2";
        return u;
    };
    // The exposure being acquired may have been sent before, from a record that is gone (the
    // program ended unsaved and the raw image came in again): its study is kept with it.
    std::string keptStudy = RecordUid(r, kStudyUidKey);
    const std::string keptSeries = RecordUid(r, kSeriesUidKey);
    const std::string exposureStudy = context::ExposureStudyUid(r->acquiredName);
    if (keptStudy.empty() && document::IsValidUid(exposureStudy.c_str())) {
        keptStudy = exposureStudy;
        if (r->suffixList) kv::SuffixSet(r->suffixList, kStudyUidKey, keptStudy.c_str());
    }
    const std::string fallback = std::string(document::kDefaultUidRoot) + ".0.0";
    Uids u = build(configuredRoot.empty() ? fallback : configuredRoot, keptStudy);
    if (!document::IsValidUid(u.sopInstance.c_str()) || !document::IsValidUid(u.study.c_str())) {
        kv::WriteProtocol(kv::FormatText("DICOM: UID root %s gives no valid UID; default root used",
                                         configuredRoot.c_str())
                              .c_str());
        u = build(fallback, keptStudy);
    }
    // A kept study keeps the series description it was first written with (the exposure's for a
    // record that came in again); a new one takes the one its record was given, else the
    // exposure's text now.
    u.seriesDescription = SuffixText(r, kSeriesDescriptionKey);
    if (u.seriesDescription.empty() && !keptStudy.empty() && keptStudy == exposureStudy)
        u.seriesDescription = context::ExposureSeriesDescription(r->acquiredName);
    if (u.seriesDescription.empty()) u.seriesDescription = SuffixText(r, "AUFN");
    if (r->suffixList && !u.seriesDescription.empty())
        kv::SuffixSet(r->suffixList, kSeriesDescriptionKey, u.seriesDescription.c_str());
    if (!keptSeries.empty()) {
        u.series = keptSeries;
    } else if (!document::IsValidUid(u.series.c_str())) {
        // A kept study too long to extend: a series of its own, kept like one from a file.
        u.series = fallback + stamp + pageText + ".2" + document::RandomUidComponent();
        if (r->suffixList) kv::SuffixSet(r->suffixList, kSeriesUidKey, u.series.c_str());
    }
    if (keptStudy.empty()) {
        if (r->suffixList) kv::SuffixSet(r->suffixList, kStudyUidKey, u.study.c_str());
        context::KeepExposureStudyUid(r->acquiredName, u.study.c_str(), u.seriesDescription.c_str());
    }
    return u;
}

// ---- kind of image ------------------------------------------------------------------------

struct ImageKind {
    std::string sopClass;
    const char* imageType = "DERIVED\\SECONDARY";
    std::string modality;
};

bool DeviceStartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

ImageKind DicomImageKindOf(ImageRecord* r, int bits, bool multiFrame) {
    ImageKind k;
    k.sopClass = kSecondaryCapture;
    if (r->xray) {
        if (strcasecmp(r->device, "DLR") == 0) std::strcpy(r->device, "DX");
        k.sopClass = kComputedRadiography;
        k.imageType = "DERIVED\\PRIMARY";
        k.modality = r->device[0] ? r->device : "CR";
    } else if (r->stillVideo) {
        static const struct {
            const char* word;
            const char* modality;
        } rows[] = {{"SONO", "US"}, {"ANGIO", "AS"}, {"ENDO", "ES"}, {"LAPARO", "LP"}, {"MIKRO", "DM"},
                    {"CT", "CT"},   {"MR", "MR"},    {"ROENT", "RG"}};
        k.modality = "OT";
        for (const auto& row : rows)
            if (DeviceStartsWith(r->device, row.word)) {
                k.modality = row.modality;
                break;
            }
        if (k.modality == "US") k.imageType = "DERIVED\\PRIMARY";
    } else if (r->tomography) {
        k.modality = DeviceStartsWith(r->device, "CT") ? "CT" : DeviceStartsWith(r->device, "MR") ? "MR" : "OT";
    } else {
        k.modality = "OT";
    }
    // CT, MR and the retired ultrasound class lack their mandatory modules here, and colour
    // does not fit computed radiography: such files are secondary captures of their modality.
    if (bits == 24) k.sopClass = kSecondaryCapture;
    // Several frames need the multi-frame secondary captures.
    if (multiFrame) k.sopClass = bits == 8 ? "1.2.840.10008.5.1.4.1.1.7.2" : bits == 24 ? "1.2.840.10008.5.1.4.1.1.7.4"
                                                                                 : "1.2.840.10008.5.1.4.1.1.7.3";
    // The computed radiography object admits no other modality: a detector's "DX" (kept in the
    // record for the journal and the worklist) would make the object disagree with its class.
    if (k.sopClass == kComputedRadiography) k.modality = "CR";
    return k;
}

// ---- the write ------------------------------------------------------------------------------

struct DicomWriteState {
    ImageRecord* r;
    platform::WholeFileWriter writer;
    std::FILE* file = nullptr;
    std::uint8_t curveType;
    std::int32_t windowMinimum, windowMaximum, windowCentre, windowWidth;

    explicit DicomWriteState(ImageRecord* record)
        : r(record),
          curveType(record->curveType),
          windowMinimum(record->windowMinimum),
          windowMaximum(record->windowMaximum),
          windowCentre(record->windowCentre),
          windowWidth(record->windowWidth) {}
    void Restore() const {
        r->curveType = curveType;
        r->windowMinimum = windowMinimum;
        r->windowMaximum = windowMaximum;
        r->windowCentre = windowCentre;
        r->windowWidth = windowWidth;
    }
    // The temporary goes; a file already under the name stays as it was.
    void RemoveFile() {
        file = nullptr;
        writer.Abort();
    }
};

bool WriteGroup(std::FILE* f, const DicomGroup& g) {
    if (failureHook && failureHook(g.Group())) return false;
    return g.Write(f);
}

void ShowSingleStorage() {
    kv::ShowCodedMessage("11252", "Images in the series have different measurements!", "SINGLE STORAGE",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The comments of a patient in UTF-8: in the veterinary version the animal's details (the kennel
// name as typed where the record keeps it), then the remark.
std::string PatientComments(const ImageRecord* r) {
    const auto utf8 = [](const std::string& oem) { return platform::Cp1252ToUtf8(AnsiOf(oem)); };
    std::string comments;
    if (shell::VeterinaryVersion) {
        static const struct {
            const char* format;
            const char* key;
        } pieces[] = {{"Animal: %s", "ZUSNAME"},
                      {"Color: %s", "TITEL"},
                      {"Stable:%s", "Tier.Zwingername"},
                      {"L:%s", "Tier.TaetoLinks"},
                      {"R:%s", "Tier.TaetoRechts"},
                      {"Transponder-No.: %s", "Tier.Transponder"},
                      {"Ring-No.: %s", "Tier.Ring"},
                      {"Breeding Animal: %s", "Tier.ZuchtTier"},
                      {"Animal-No.: %s", "Tier.Nummer"},
                      {"LB/MG-Nr.: %s", "Mitgliedsnummer"},
                      {"Live-ID: %s", "KIS-ID"}};
        bool first = true;
        for (const auto& p : pieces) {
            const std::string held = SuffixText(r, p.key);
            if (held.empty()) continue;
            std::string value =
                std::strcmp(p.key, "Tier.Zwingername")
                    ? std::string()
                    : context::TextUtf8Kept(SuffixText(r, context::kKennelUtf8Key).c_str(), held.c_str());
            if (value.empty()) value = utf8(held);
            std::string piece =
                kv::FormatText(platform::Cp1252ToUtf8(kv::Translate(p.format)).c_str(), value.c_str()) + "; ";
            if (!first && comments.size() + piece.size() >= 4090) continue;
            comments += piece;
            first = false;
        }
    }
    // The note as typed where the record keeps that beside its code-page text.
    std::string remark = context::SuffixNoteUtf8(r->suffixList);
    if (remark.empty() &&
        shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}))
        remark = utf8(context::PatientContext.animal[9]);
    if (comments.size() + remark.size() < 4095) comments += remark;
    return comments;
}

// Factor from the dose-area unit to dGy*cm2; a later match replaces an earlier one.
double DoseAreaFactor(const std::string& unit) {
    static const struct {
        const char* prefix;
        std::size_t count;
        double factor;
    } rows[] = {{"\xB5Gyc", 4, 0.00001}, {"mGyc", 4, 0.01},  {"cGyc", 4, 0.1},  {"dGyc", 4, 1},
                {"Gyc", 3, 10},          {"\xB5Gym", 4, 0.1}, {"mGym", 4, 100}, {"cGym", 4, 1000},
                {"dGym", 4, 10000},      {"Gym", 3, 100000}};
    double factor = 1;
    for (const auto& row : rows)
        if (strncasecmp(unit.c_str(), row.prefix, row.count) == 0) factor = row.factor;
    return factor;
}

void RunVer2ade(const ImageRecord* r, const char* dicomPath) {
    const std::string program = platform::FindProgram(platform::ProgramFolder(), "ver2ade");
    if (program.empty()) {
        kv::WriteProtocol("DICOM: ver2ade not found");
        return;
    }
    platform::ProcessOptions options;
    options.argv = {program, platform::NativePath(r->filePath), platform::NativePath(dicomPath)};
    options.hidden = true;
    const platform::RunResult result = platform::RunProcess(options, platform::RunBound{kVer2adeWaitMs});
    if (!result.Started())
        kv::WriteProtocol("DICOM: ver2ade could not be started");
    else if (result.TimedOut())
        kv::WriteProtocol("DICOM: ver2ade did not end within 60 s and was stopped");
}

}  // namespace

void SetDicomWriteFailureHook(DicomWriteFailureHook hook) { failureHook = hook; }

namespace {

// ---- the groups ---------------------------------------------------------------------------

// What the groups of one write share: kind of image, date and time, UIDs and study ID.
struct DicomWriteIds {
    ImageKind kind;
    FileTime t;
    std::string date, time;
    Uids uids;
    std::string studyId;
};

// The study ID and, where it is a valid UID, the study UID: the patient's in a write without
// a time stamp, else the record's (read from its key the first time).
std::string ChooseStudyId(ImageRecord* r, const FileTime& t, Uids* uids) {
    std::string studyId;
    if (!t.fromStamp && context::PatientContext.studyId[0]) {
        studyId = context::PatientContext.studyId;
        if (document::IsValidUid(studyId.c_str())) uids->study = studyId;
    } else if (!r->studyId[0]) {
        SetRecordText(r->studyId, SuffixText(r, "Study-ID"));
        studyId = r->studyId;
    } else {
        studyId = r->studyId;
        if (document::IsValidUid(studyId.c_str())) uids->study = studyId;
    }
    if (studyId.empty()) studyId = std::string(t.year) + t.month + t.day + t.hour + t.minute + t.second;
    return studyId;
}

DicomWriteIds MakeWriteIds(ImageRecord* r, const DicomPixelJob& job, const std::string& root) {
    DicomWriteIds ids;
    ids.kind = DicomImageKindOf(r, job.bits, job.multiFrame);
    ids.t = TimeOfFile(r);
    ids.date = std::string(ids.t.year) + ids.t.month + ids.t.day;
    ids.time = std::string(ids.t.hour) + ids.t.minute + ids.t.second + ".0";
    const int page = job.multiFrame ? 0 : r->currentPage;
    ids.uids = MakeUids(root, ids.t, page, r);
    ids.studyId = ChooseStudyId(r, ids.t, &ids.uids);
    return ids;
}

// Group 0002.
DicomGroup FileMetaGroup(const DicomWriteIds& ids) {
    DicomGroup meta(0x0002);
    meta.Bytes(0x0001, "OB", std::string("\x00\x01", 2));
    meta.Text(0x0002, "UI", ids.kind.sopClass);
    meta.Text(0x0003, "UI", ids.uids.sopInstance);
    meta.Text(0x0010, "UI", kTransferSyntax);
    meta.Text(0x0012, "UI", kImplementationClassUid);
    meta.Text(0x0013, "SH", std::string("KOLVANTO_") + KV_VERSION_STRING);
    return meta;
}

// The accession number: the patient's, else the record's, else (for a record without study
// ID) its key's or "1".
std::string AccessionNumber(ImageRecord* r) {
    if (context::PatientContext.accessionNumber[0]) return context::PatientContext.accessionNumber;
    if (r->accessionNumber[0]) return r->accessionNumber;
    if (r->studyId[0]) return "";
    SetRecordText(r->accessionNumber, SuffixText(r, "Accession-No"));
    return r->accessionNumber[0] ? r->accessionNumber : "1";
}

// Group 0008.
DicomGroup IdentificationGroup(ImageRecord* r, const DicomWriteIds& ids) {
    DicomGroup g8(0x0008);
    g8.Text(0x0005, "CS", kLatin1CharacterSet);
    g8.Text(0x0008, "CS", ids.kind.imageType);
    g8.Text(0x0016, "UI", ids.kind.sopClass);
    g8.Text(0x0018, "UI", ids.uids.sopInstance);
    for (std::uint16_t e : {0x0020, 0x0021, 0x0022, 0x0023}) g8.Text(e, "DA", ids.date);
    for (std::uint16_t e : {0x0030, 0x0031, 0x0032, 0x0033}) g8.Text(e, "TM", ids.time);
    // The identifiers as the RIS sent them where the record or the patient keeps that beside them.
    const std::string accession = AccessionNumber(r);
    const std::string sentAccession = context::SentOrderTextUtf8(r, context::kSentAccession, accession.c_str());
    if (!sentAccession.empty())
        g8.TextUtf8(0x0050, "SH", sentAccession);
    else
        g8.Text(0x0050, "SH", accession);
    g8.Text(0x0060, "CS", ids.kind.modality);
    if (ids.kind.sopClass.rfind(kSecondaryCapture, 0) == 0) g8.Text(0x0064, "CS", r->stillVideo ? "DV" : "WSD");
    g8.Text(0x0070, "LO", r->manufacturer[0] ? r->manufacturer : "VELMORA GMBH");
    const char* institution = r->institutionName[0] ? r->institutionName
                              : r->practiceName[0]   ? r->practiceName
                              : shell::Site.practiceName[0] ? shell::Site.practiceName
                                                          : "ANONYMOUS";
    g8.Text(0x0080, "LO", AnsiOf(institution));
    g8.Text(0x0081, "ST", r->institutionAddress);
    if (!context::PatientContext.referringPhysician[0])
        SetRecordText(context::PatientContext.referringPhysician, SuffixText(r, "ref-physician"));
    // The physician as the RIS sent it where the record or the patient keeps that beside the text.
    const char* physician = context::PatientContext.referringPhysician;
    const std::string sentPhysician = context::SentOrderTextUtf8(r, context::kSentPhysician, physician);
    if (!sentPhysician.empty())
        g8.TextUtf8(0x0090, "PN", sentPhysician);
    else
        g8.Text(0x0090, "PN", AnsiOf(physician));
    // Descriptions taken from the order text as the RIS sent it, where the record carries it.
    const std::string seriesDescription = context::RecordOrderTextUtf8(r, ids.uids.seriesDescription.c_str());
    std::string studyDescription = context::RecordOrderTextUtf8(r, SuffixText(r, "Study-Desc").c_str());
    if (studyDescription.empty()) studyDescription = seriesDescription;
    g8.TextUtf8(0x1030, "LO", studyDescription);
    g8.TextUtf8(0x103E, "LO", seriesDescription);
    // The operator as typed where the record keeps that beside its code-page text.
    const std::string operatorName = SuffixText(r, "BEAR");
    const std::string typedOperator =
        context::TextUtf8Kept(SuffixText(r, context::kOperatorUtf8Key).c_str(), operatorName.c_str());
    if (!typedOperator.empty())
        g8.TextUtf8(0x1070, "PN", typedOperator);
    else
        g8.Text(0x1070, "PN", AnsiOf(operatorName));
    g8.Text(0x1090, "LO", "KOLVANTO");
    return g8;
}

// The owner's address, telephone and name and the neutering of an animal patient, from the
// owner texts FName, VName, Titel, PLZ, Ort, Strasse, Tel, converted like the patient name. The
// journal and the entry keep an owner typed by hand in the place text: it stands for the name
// when the owner's name texts are empty.
struct AnimalOwner {
    std::string address, phone, name, neutered;
    bool nameUtf8 = false;  // the name is the place as typed, UTF-8
};

AnimalOwner AnimalOwnerOf(const ImageRecord* r, const context::PatientTextsUtf8& sent) {
    AnimalOwner o;
    o.address = r->ownerTexts[3];
    if (!o.address.empty()) o.address += " ";
    o.address += r->ownerTexts[4];
    if (!o.address.empty()) o.address += ", ";
    o.address += r->ownerTexts[5];
    o.address = AnsiOf(o.address);
    o.phone = AnsiOf(r->ownerTexts[6]);
    o.name = r->ownerTexts[2];
    if (!o.name.empty()) o.name += " ";
    o.name += r->ownerTexts[0];
    if (!o.name.empty()) o.name += "^";
    o.name += r->ownerTexts[1];
    // The owner as typed, or as its file held it, where the code page could not hold it whole:
    // the place line carries it, one code point for each of the line's bytes. The owner's names
    // are that place where they are its code-page form.
    const std::string& place = sent.place;
    const std::string ownerLine = r->ownerTexts[1][0] && r->ownerTexts[0][0]
                                      ? std::string(r->ownerTexts[0]) + " " + r->ownerTexts[1]
                                      : std::string(r->ownerTexts[0]) + r->ownerTexts[1];
    const bool ownerIsPlace = context::OemToUtf8(ownerLine.c_str()) != place &&
                              kv::AnsiToOemText(platform::Utf8ToCp1252(place)) == ownerLine;
    if (o.name.empty() || (!r->ownerTexts[2][0] && ownerIsPlace)) {
        o.nameUtf8 = true;
        o.name = place;
        if (o.nameUtf8 && r->ownerTexts[0][0] && r->ownerTexts[1][0]) {
            std::size_t at = 0;
            for (std::size_t n = std::strlen(r->ownerTexts[0]); n && at < o.name.size(); --n)
                do ++at; while (at < o.name.size() && (static_cast<unsigned char>(o.name[at]) & 0xC0) == 0x80);
            if (at < o.name.size() && o.name[at] == ' ') o.name[at] = '^';
        }
    }
    if (!o.nameUtf8) o.name = AnsiOf(o.name);
    o.name = kv::DicomPersonName(o.name);
    const char c = r->animalTexts[1][0];
    if (c && std::strchr("JjTt", c)) o.neutered = "ALTERED";
    else if (c && std::strchr("FfNn", c)) o.neutered = "UNALTERED";
    return o;
}

// The patient's name as sent or typed; the whole name of the file the record came from, with its
// ideographic and phonetic groups, while its first group still is the record's names.
std::string PersonNameOf(const ImageRecord* r, const context::PatientTextsUtf8& sent, const std::string& laterComponents) {
    const std::string name = kv::DicomPersonName(sent.surname + "^" + sent.firstName + laterComponents);
    const std::string whole = SuffixText(r, context::kNameGroupsUtf8Key);
    const std::size_t groups = whole.find('=');
    if (groups == std::string::npos) return name;
    const std::string first = whole.substr(0, groups);
    const std::size_t caret = first.find('^');
    const std::string surname = first.substr(0, caret);
    const std::string firstName = caret == std::string::npos ? "" : first.substr(caret + 1, first.find('^', caret + 1) - caret - 1);
    return surname == sent.surname && firstName == sent.firstName ? whole : name;
}

// Group 0010.
DicomGroup PatientGroup(ImageRecord* r) {
    const bool vet = shell::VeterinaryVersion != 0;
    // The name addition is the middle name; the academic title is the name's prefix, in its own
    // place even without a middle name, as the RIS sent it ("Novák^Jan^^Dr.").
    std::string laterComponents;
    if (r->nameAddition[0] || r->title[0]) laterComponents += "^" + platform::Cp1252ToUtf8(AnsiOf(r->nameAddition));
    if (r->title[0]) {
        const std::string sentTitle = context::SentOrderTextUtf8(r, context::kSentTitle, r->title);
        laterComponents += "^" + (sentTitle.empty() ? platform::Cp1252ToUtf8(AnsiOf(r->title)) : sentTitle);
    }
    if (!r->sex[0]) SetRecordText(r->sex, SuffixText(r, "SEX"));
    const char s0 = r->sex[0];
    const char* sex = s0 && std::strchr("FfTtWw", s0) ? "F" : s0 && std::strchr("MmSs", s0) ? "M" : "O";
    if (!r->pregnancy[0]) SetRecordText(r->pregnancy, SuffixText(r, "GRAV"));
    int pregnancy = std::atoi(r->pregnancy);
    if (pregnancy < 1 || pregnancy > 3) pregnancy = 4;
    if (sex[0] == 'M') pregnancy = 1;
    // The names and the owner as sent or typed (the set of the file follows its texts).
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(r);
    const AnimalOwner owner = vet ? AnimalOwnerOf(r, sent) : AnimalOwner{};
    DicomGroup patientGroup(0x0010);
    patientGroup.TextUtf8(0x0010, "PN", PersonNameOf(r, sent, laterComponents));
    const std::string patientId = SuffixText(r, "PKZL");
    const std::string sentPatientId = context::SentOrderTextUtf8(r, context::kSentPatientId, patientId.c_str());
    if (!sentPatientId.empty())
        patientGroup.TextUtf8(0x0020, "LO", sentPatientId);
    else
        patientGroup.Text(0x0020, "LO", AnsiOf(patientId));
    if (vet) patientGroup.Text(0x0022, "CS", "TEXT");
    patientGroup.Text(0x0030, "DA", std::string(r->birthYear) + r->birthMonth + r->birthDay);
    patientGroup.Text(0x0040, "CS", sex);
    if (vet && !owner.address.empty()) patientGroup.Text(0x1040, "LO", owner.address);
    if (vet && !owner.phone.empty()) patientGroup.Text(0x2154, "SH", owner.phone);
    patientGroup.U16(0x21C0, static_cast<std::uint16_t>(pregnancy));
    if (vet) {
        // Patients that are animals carry the species, breed, neutering and responsible
        // person elements, empty when unknown; but the species of an animal may not be empty:
        // one left unknown is the animal kingdom, the narrowest rank that is still true.
        // The breed is the first-name text of an animal.
        patientGroup.Text(0x2201, "LO", r->nameAddition[0] ? AnsiOf(r->nameAddition) : std::string("Animalia"));
        patientGroup.Text(0x2203, "CS", owner.neutered);
        patientGroup.TextUtf8(0x2292, "LO", sent.firstName);
        patientGroup.Bytes(0x2293, "SQ", "");
        patientGroup.Bytes(0x2294, "SQ", "");
        if (r->animalTexts[4][0]) patientGroup.Text(0x2295, "LO", AnsiOf(r->animalTexts[4]));
        if (owner.nameUtf8) patientGroup.TextUtf8(0x2297, "PN", owner.name);
        else patientGroup.Text(0x2297, "PN", owner.name);
        if (!owner.name.empty()) patientGroup.Text(0x2298, "CS", "OWNER");
        patientGroup.Text(0x2299, "LO", "");
    }
    patientGroup.TextUtf8(0x4000, "LT", PatientComments(r));
    return patientGroup;
}

// Group 0018, the exposure values: kV, frame time, mAs, dose-area product and thickness.
void AddExposureValues(const ImageRecord* r, bool multiFrame, DicomGroup* g18) {
    const auto values = ExposureElementValues(r);
    auto it = values.begin();
    if (it != values.end() && it->first == 0x0060) g18->Text(0x0060, "DS", (it++)->second, true);
    g18->Text(0x1050, "DS", "");
    if (multiFrame) {
        char frameTime[32];
        std::snprintf(frameTime, sizeof frameTime, "%u", static_cast<unsigned>(r->cineInterval));
        g18->Text(0x1063, "DS", frameTime);
    }
    for (; it != values.end(); ++it) g18->Text(it->first, it->first == 0x1152 || it->first == 0x1153 ? "IS" : "DS", it->second, true);
}

// Group 0018.
DicomGroup AcquisitionGroup(ImageRecord* r, bool multiFrame) {
    DicomGroup g18(0x0018);
    std::string bodyPart = SuffixText(r, "BODYPART");
    g18.Text(0x0015, "CS", bodyPart.empty() ? " " : bodyPart);
    AddExposureValues(r, multiFrame, &g18);
    g18.Text(0x1402, "CS", r->width <= r->height ? "PORTRAIT" : "LANDSCAPE");
    std::string cassette;
    if (r->pixelSize > 0) {
        cassette = kv::FormatText("%dCMX%dCM", static_cast<int>((r->width + 1) * r->pixelSize / 10000),
                                  static_cast<int>((r->height + 1) * r->pixelSize / 10000));
    }
    g18.Text(0x1403, "CS", cassette);
    int plates = 1;
    if (r->xray) plates = std::max(std::atoi(SuffixText(r, "TEIL").c_str()), 1);
    g18.U16(0x1404, static_cast<std::uint16_t>(std::min(plates, 65535)));
    if (r->SWERT[0]) g18.Text(0x1405, "IS", r->SWERT, true);
    g18.Text(0x5101, "CS", "");
    if (r->sensitivity[0]) g18.Text(0x6000, "DS", r->sensitivity, true);
    SetRecordText(r->detectorTemperature, SuffixText(r, "DTEMP"));
    SetRecordText(r->detectorType, SuffixText(r, "TYPE"));
    SetRecordText(r->serialNumber, SuffixText(r, "SNNR"));
    SetRecordText(r->lastCalibrationDate, SuffixText(r, "LASTCALD"));
    SetRecordText(r->lastCalibrationTime, SuffixText(r, "LASTCALT"));
    SetRecordText(r->calibrationImage, SuffixText(r, "CIMG"));
    if (r->detectorTemperature[0]) g18.Text(0x7001, "DS", r->detectorTemperature, true);
    if (r->detectorType[0]) g18.Text(0x7006, "LT", r->detectorType, true);
    if (r->serialNumber[0]) g18.Text(0x700A, "SH", r->serialNumber, true);
    if (r->lastCalibrationDate[0]) g18.Text(0x700C, "DA", r->lastCalibrationDate, true);
    if (r->lastCalibrationTime[0]) g18.Text(0x700E, "TM", r->lastCalibrationTime, true);
    if (r->calibrationImage[0]) g18.Text(0x7011, "IS", r->calibrationImage, true);
    return g18;
}

// Group 0019: the processing history's keys as they stand.
DicomGroup ProcessingHistoryGroup(const ImageRecord* r) {
    DicomGroup g19(0x0019);
    g19.Text(0x0040, "LO", "VELMORA");
    const std::string prae = SuffixText(r, "PRAE");
    if (!prae.empty() && prae != "0") g19.Bytes(0x4001, "CS", prae.size() & 1 ? prae + " " : prae);
    const std::string filter0 = SuffixText(r, "FILTER0");
    if (!filter0.empty()) g19.Bytes(0x4002, "ST", filter0.size() & 1 ? filter0 + " " : filter0);
    return g19;
}

// The body parts of the standard's terms that have no left and right.
bool UnpairedBodyPart(std::string part) {
    static constexpr std::string_view kUnpaired[] = {
        "ABDOMEN", "ABDOMENPELVIS", "AORTA",   "BLADDER", "BRAIN",       "CHEST",     "CHESTABDOMEN", "CHESTABDPELVIS",
        "COCCYX",  "COLON",         "CSPINE",  "CTSPINE", "DUODENUM",    "ESOPHAGUS", "FACE",         "HEAD",
        "HEADNECK", "HEART",        "JAW",     "LARYNX",  "LIVER",       "LSPINE",    "LSSPINE",      "MEDIASTINUM",
        "MOUTH",   "NECK",          "NOSE",    "PANCREAS", "PELVIS",     "PROSTATE",  "RECTUM",       "SKULL",
        "SPINE",   "SPLEEN",        "SSPINE",  "STERNUM", "STOMACH",     "THYROID",   "TLSPINE",      "TRACHEA",
        "TSPINE",  "UTERUS",        "WHOLEBODY"};
    for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return std::find(std::begin(kUnpaired), std::end(kUnpaired), part) != std::end(kUnpaired);
}

// Group 0020.
DicomGroup RelationshipGroup(const ImageRecord* r, const DicomWriteIds& ids) {
    DicomGroup g20(0x0020);
    g20.Text(0x000D, "UI", ids.uids.study);
    g20.Text(0x000E, "UI", ids.uids.series);
    const std::string sentStudyId = context::SentOrderTextUtf8(r, context::kSentStudyId, ids.studyId.c_str());
    if (!sentStudyId.empty())
        g20.TextUtf8(0x0010, "SH", sentStudyId);
    else
        g20.Text(0x0010, "SH", ids.studyId);
    const std::string number = std::to_string(static_cast<unsigned>(r->currentPage + 1));
    g20.Text(0x0011, "IS", number);
    g20.Text(0x0013, "IS", number);
    g20.Text(0x0020, "CS", "");
    // Laterality belongs to paired body parts only; an unknown part may be either.
    if (!UnpairedBodyPart(SuffixText(r, "BODYPART"))) g20.Text(0x0060, "CS", "");
    return g20;
}

// Group 0032, in the X-ray modes with an order.
bool HasOrderGroup() {
    return shell::ModeIn(shell::OperatingMode,
                         {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
           !context::CurrentOrderTextUtf8().empty();
}

DicomGroup OrderGroup() {
    DicomGroup g32(0x0032);
    g32.TextUtf8(0x1060, "LO", context::CurrentOrderTextUtf8());
    return g32;
}

// Group 2050: multi-frame grey images are shown as their values say.
DicomGroup PresentationLutGroup() {
    DicomGroup g2050(0x2050);
    g2050.Text(0x0020, "CS", "IDENTITY");
    return g2050;
}

// Group 7FE0: its length and the pixel data, padded by the element stream.
bool WritePixelDataGroup(std::FILE* f, const DicomPixelJob& job, std::uint64_t paddedPixels) {
    if (failureHook && failureHook(0x7FE0)) return false;
    const std::uint32_t pixelLength = static_cast<std::uint32_t>(job.pixelBytes);
    const std::uint32_t groupLength = static_cast<std::uint32_t>(paddedPixels + 12);
    const unsigned char lengthValue[4] = {static_cast<unsigned char>(groupLength), static_cast<unsigned char>(groupLength >> 8),
                                          static_cast<unsigned char>(groupLength >> 16),
                                          static_cast<unsigned char>(groupLength >> 24)};
    const void* pixels = job.direct16 ? static_cast<const void*>(job.direct16) : job.bytes.data();
    return WriteDicomElement(f, 0x7FE0, 0x0000, "UL", 4, lengthValue) &&
           WriteDicomElement(f, 0x7FE0, 0x0010, "OW", pixelLength, pixels);
}

// The preamble, then every group in tag order; each is built after the one before, as the record
// values they take over are filled in that order. false at the first failure, with the
// failure's code.
bool WriteDicomGroups(DicomWriteState* st, DicomPixelJob* job, const std::string& root, const char** code) {
    std::FILE* f = st->file;
    ImageRecord* r = st->r;
    static const char preamble[132] = {0};
    char head[132];
    std::memcpy(head, preamble, 128);
    std::memcpy(head + 128, "DICM", 4);
    if (std::fwrite(head, sizeof head, 1, f) != 1) return false;
    const DicomWriteIds ids = MakeWriteIds(r, *job, root);

    // The pixel data are gathered before the groups: (0028,0106/0107) come from them.
    if (!GatherPixelData(job)) {
        *code = job->failureCode;
        return false;
    }
    const std::uint64_t paddedPixels = job->pixelBytes + (job->pixelBytes & 1);
    if (paddedPixels + 12 > 0xFFFFFFFEull) return false;
    // Every group is built before the first is written: the character set the identification
    // group declares is the one that holds every text of the file.
    std::vector<DicomGroup> groups;
    groups.push_back(FileMetaGroup(ids));
    groups.push_back(IdentificationGroup(r, ids));
    groups.push_back(PatientGroup(r));
    groups.push_back(AcquisitionGroup(r, job->multiFrame));
    groups.push_back(ProcessingHistoryGroup(r));
    groups.push_back(RelationshipGroup(r, ids));
    groups.emplace_back(0x0028);
    if (!BuildImagePixelGroup(job, &groups.back())) return false;
    if (HasOrderGroup()) groups.push_back(OrderGroup());
    if (job->multiFrame && job->bits != 24) groups.push_back(PresentationLutGroup());
    const bool utf8 = std::any_of(groups.begin(), groups.end(), [](const DicomGroup& g) { return g.NeedsUtf8(); });
    if (utf8) {
        groups[1].SetText(0x0005, kUtf8CharacterSet);
        for (DicomGroup& g : groups) g.Encode(true);
    }
    for (const DicomGroup& g : groups)
        if (!WriteGroup(f, g)) return false;
    shell::ShowProgress(0);
    if (!WritePixelDataGroup(f, *job, paddedPixels)) return false;
    return std::fflush(f) == 0 && !std::ferror(f);
}

// The pixel job of a write; true when the pages differ and are stored one by one.
bool SetUpPixelJob(ImageRecord* r, int bits, int invert, int resetWindow, DicomPixelJob* job) {
    job->record = r;
    job->bits = bits;
    job->invert = invert;
    job->resetWindow = resetWindow;
    if (r->pageCount <= 1) return false;
    if (!r->uniformPages) return true;
    job->multiFrame = true;
    job->frames = r->pageCount;
    return false;
}

int FailDicomWrite(DicomWriteState* st, const char* code) {
    st->Restore();
    st->RemoveFile();
    kv::ShowCodedMessage(code,
                         "Internal error when writing file!\nCheck the network and computer first and inform the service "
                         "personnel if necessary!",
                         "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    shell::ShowProgress(100);
    return kDicomWriteFailed;
}

}  // namespace

int WriteDicomFile(const char* path, ImageRecord* record, int bits, int invert, int resetWindow) {
    if (!record || !path) return kDicomWriteNoFile;
    ImageRecord* r = record;
    if (r->pageCount > 1) invert = resetWindow = 0;
    DicomWriteState st(r);
    DicomPixelJob job;
    // The frames are decided first: the 16-bit source depends on them.
    const bool singleStorage = SetUpPixelJob(r, bits, invert, resetWindow, &job);

    // Patient images: synced before they replace anything.
    if (!st.writer.Open(path, {.mode = 0666, .durable = true}) || !(st.file = st.writer.Stream())) {
        st.RemoveFile();
        return kDicomWriteNoFile;
    }
    static char streamBuffer[1 << 16];
    std::setvbuf(st.file, streamBuffer, _IOFBF, sizeof streamBuffer);
    if (!PreparePixelValues(&job)) {
        st.Restore();
        st.RemoveFile();
        return kDicomWriteNoFile;
    }
    const std::string root = document::NormalizeUidRoot(shell::RemoteNodes.dicomRoot);
    if (singleStorage) ShowSingleStorage();
    const char* code = "12107";
    if (!WriteDicomGroups(&st, &job, root, &code)) return FailDicomWrite(&st, code);

    shell::ShowProgress(100);
    st.Restore();
    st.file = nullptr;
    if (!st.writer.Commit()) return FailDicomWrite(&st, "12107");
    if (shell::ControlledOperation) RunVer2ade(r, path);
    return kDicomWriteOk;
}

int StoreDicomWindow(ImageRecord* record, const char* path) {
    if (!record || !path || !record->has16BitPlane || !(record->xray || record->rawXray)) return 0;
    char centre[32], width[32];
    std::snprintf(centre, sizeof centre, "%u", static_cast<unsigned>(record->windowCentre));
    std::snprintf(width, sizeof width, "%u", static_cast<unsigned>(record->windowWidth));
    return RewriteDicomFile(path, [&](DcmFileFormat& file) {
               DcmDataset* ds = file.getDataset();
               return ds->putAndInsertString(DCM_WindowCenter, centre).good() &&
                      ds->putAndInsertString(DCM_WindowWidth, width).good();
           }, false) == DicomRewrite::Done
               ? 1
               : 0;
}

std::vector<std::pair<std::uint16_t, std::string>> ExposureElementValues(const ImageRecord* r) {
    std::vector<std::pair<std::uint16_t, std::string>> values;
    if (!r) return values;
    const std::string kv1 = SuffixText(r, "KV_1");
    if (!kv1.empty()) values.emplace_back(0x0060, kv1);
    const std::string mas = SuffixText(r, "MAS1");
    if (!mas.empty()) {
        // Integer Strings hold 32 bits: a value beyond is left out.
        const double value = kv::IniParseDouble(mas.c_str());
        const auto milli = kv::IntegerFromOutside<std::int32_t>(value, kv::OutOfRange::kAbsent);
        const auto micro = kv::IntegerFromOutside<std::int32_t>(value * 1000, kv::OutOfRange::kAbsent);
        if (milli) values.emplace_back(0x1152, std::to_string(*milli));
        if (micro) values.emplace_back(0x1153, std::to_string(*micro));
    }
    const std::string dap = SuffixText(r, "DAP1");
    if (!dap.empty()) {
        std::string unit = AnsiOf(SuffixText(r, "DAPUNIT"));
        if (unit.empty()) unit = "dGycm\xB2";
        values.emplace_back(0x115E, FormatDecimal(kv::IniParseDouble(dap.c_str()) * DoseAreaFactor(unit)));
    }
    const std::string thickness = SuffixText(r, "PCM1");
    // Body part thickness is in millimetres; the key holds centimetres.
    if (!thickness.empty() && ValidDicomText("DS", thickness))
        values.emplace_back(0x11A0, FormatDecimal(kv::IniParseDouble(thickness.c_str()) * 10));
    std::erase_if(values, [](const auto& v) { return !ValidDicomText(v.first == 0x1152 || v.first == 0x1153 ? "IS" : "DS", v.second); });
    return values;
}

DicomRewrite RewriteDicomFile(const char* path, const std::function<bool(DcmFileFormat&)>& edit,
                              bool undefinedLengthSequences) {
    const std::string native = platform::NativePath(path);
    DcmFileFormat file;
    if (file.loadFile(native.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
        return DicomRewrite::LoadFailed;
    if (!edit(file)) return DicomRewrite::EditFailed;
    DcmDataset* ds = file.getDataset();
    // Values left in the file are read from it while the copy is written, so the copy goes to
    // a temporary of its own and replaces the original only once it is whole.
    const E_FileWriteMode mode = file.getMetaInfo()->isEmpty() ? EWM_dataset : EWM_fileformat;
    const OFCondition saved = document::SaveDicomFile(
        file, native, ds->getOriginalXfer(), undefinedLengthSequences ? EET_UndefinedLength : EET_ExplicitLength,
        EGL_recalcGL, EPD_noChange, {.mode = 0666, .durable = true}, mode);
    return saved.good() ? DicomRewrite::Done : DicomRewrite::SaveFailed;
}

}  // namespace dicom
