// The attribute takeover of LoadDicomImage: the file's patient, study and exposure become the
// record's texts and suffix keys, the current patient and the running exposure's values.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/pending_gradation.h"
#include "context/service_transmission.h"
#include "context/tomo_series_patient.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_write.h"
#include "dicom/tomo_series_order.h"
#include "document/display_services.h"
#include "document/suffix_keys.h"
#include "orders/order_list.h"
#include "orders/worklist_files.h"
#include "processing/filter_history.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace dicom {
namespace {

template <std::size_t N>
void Put(char (&out)[N], const char* text) {
    kv::CopyStringN(out, text ? text : "", N - 1);
}

void Key(ImageRecord* r, const char* key, const char* value) {
    if (r->suffixList) kv::SuffixSet(r->suffixList, key, value ? value : "");
}

bool XrayMode() {
    return shell::ModeIn(shell::OperatingMode,
                         {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray});
}
bool AcquisitionMode() { return shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray; }
bool Positive(const char* text) { return text && *text && kv::IniParseDouble(text) > 0; }

}  // namespace

// "T-BTime" from content date and time; left alone when either is short or out of range.
void TakeOverImageTimeStamp(const DicomAttributes& a, ImageRecord* r) {
    if (std::strlen(a.contentDate) < 8 || std::strlen(a.contentTime) < 6) return;
    auto part = [](const char* s, int n) { return std::atoi(std::string(s, n).c_str()); };
    const int year = part(a.contentDate, 4), month = part(a.contentDate + 4, 2), day = part(a.contentDate + 6, 2);
    const int hour = part(a.contentTime, 2), minute = part(a.contentTime + 2, 2), second = part(a.contentTime + 4, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || year < 0)
        return;
    const unsigned long seconds =
        ((((static_cast<unsigned long>(month) - 1) * 31 + (day - 1)) * 24 + hour) * 60 + minute) * 60 + second;
    std::snprintf(r->imageTimeStamp, sizeof r->imageTimeStamp, "%08lu%02d", seconds, year % 100);
}

// "PKZL": the patient the user files the images under in image assignment, else the file's.
void TakeOverPatientId(const DicomAttributes& a, ImageRecord* r) {
    using context::PatientContext;
    const bool assigned = shell::OperatingMode == shell::kModeImageAssignment && PatientContext.shortCode[0];
    Put(r->patientShortCode, assigned ? PatientContext.shortCode : a.patientId);
    Key(r, "PKZL", r->patientShortCode);
}

void TakeOverPatientNames(const DicomAttributes& a, ImageRecord* r) {
    using context::PatientContext;
    if (shell::OperatingMode == shell::kModeImageAssignment && PatientContext.surname[0]) {
        Put(r->surname, PatientContext.surname);
        Put(r->firstName, PatientContext.firstName);
        Key(r, context::kNameUtf8Key, "");
        context::PutNameUtf8Key(r);
        return;
    }
    // The first component group is the name; ideographic and phonetic groups follow '='.
    char name[kTextSize];
    Put(name, a.patientName);
    if (char* groups = std::strchr(name, '=')) *groups = '\0';
    char* given = std::strchr(name, '^');
    if (given) {
        *given++ = '\0';
        if (char* more = std::strchr(given, '^')) *more = '\0';
    }
    Put(r->surname, name);
    Put(r->firstName, given ? given : "");
    // Where the record's code page cannot hold the name whole, it goes beside as the file has it.
    const std::string group = a.patientNameUtf8.substr(0, a.patientNameUtf8.find('='));
    const std::size_t caret = group.find('^');
    const std::string surname = group.substr(0, caret);
    const std::string firstName = caret == std::string::npos ? "" : group.substr(caret + 1, group.find('^', caret + 1) - caret - 1);
    const std::string beside = context::NameUtf8Beside(surname, firstName);
    Key(r, context::kNameUtf8Key, context::NameUtf8Kept(beside.c_str(), r->surname, r->firstName).c_str());
    // The later groups, which the record's fields have no room for.
    const bool groups = a.patientNameUtf8.find('=') != std::string::npos;
    Key(r, context::kNameGroupsUtf8Key, groups ? a.patientNameUtf8.c_str() : "");
}

// An animal's owner, as the program writes it into the animal's own files: the owner's
// surname and first name again (parted at the first run of "^"), and the owner line the title
// and the print show, unless the record has an owner.
void TakeOverOwner(const DicomAttributes& a, ImageRecord* r) {
    if (!shell::VeterinaryVersion || !a.responsiblePerson[0] || r->place[0] || r->ownerTexts[0][0] ||
        r->ownerTexts[1][0])
        return;
    const auto split = [](const std::string& owner) {
        const std::size_t caret = owner.find('^');
        std::pair<std::string, std::string> names{owner.substr(0, caret), ""};
        if (caret != std::string::npos) {
            const std::size_t from = owner.find_first_not_of('^', caret);
            if (from != std::string::npos) names.second = owner.substr(from, owner.find('^', from) - from);
        }
        return names;
    };
    const auto lineOf = [](const std::pair<std::string, std::string>& n) {
        return n.first.empty() || n.second.empty() ? n.first + n.second : n.first + " " + n.second;
    };
    const auto [surname, firstName] = split(a.responsiblePerson);
    Put(r->ownerTexts[0], surname.c_str());
    Put(r->ownerTexts[1], firstName.c_str());
    Key(r, context::kOwnerKeys[0], r->ownerTexts[0]);
    Key(r, context::kOwnerKeys[1], r->ownerTexts[1]);
    Put(r->place, lineOf({surname, firstName}).c_str());
    Key(r, "ORT", r->place);
    // The owner's letters the code page lacks travel beside the line, as the patient's name does.
    const std::string lineUtf8 = context::TextUtf8Beside(lineOf(split(a.responsiblePersonUtf8)));
    const std::string kept = context::TextUtf8Kept(lineUtf8.c_str(), r->place);
    if (!kept.empty()) Key(r, context::kPlaceUtf8Key, kept.c_str());
}

void TakeOverBirthDate(const DicomAttributes& a, ImageRecord* r) {
    char date[kTextSize];
    int n = 0;
    for (const char* p = a.birthDate; *p && n < 8; ++p)
        if (*p != '.') date[n++] = *p;
    date[n] = '\0';
    r->birthYear[0] = r->birthMonth[0] = r->birthDay[0] = '\0';
    using context::PatientContext;
    if (shell::OperatingMode == shell::kModeImageAssignment && PatientContext.birthYear[0]) {
        Put(r->birthYear, PatientContext.birthYear);
        Put(r->birthDay, PatientContext.birthDay);
        Put(r->birthMonth, PatientContext.birthMonth);
        return;
    }
    const std::string d(date);
    Put(r->birthYear, d.substr(0, 4).c_str());
    Put(r->birthMonth, d.size() > 4 ? d.substr(4, 2).c_str() : "");
    Put(r->birthDay, d.size() > 6 ? d.substr(6, 2).c_str() : "");
}

namespace {

// The worklist bookkeeping of a returned CR image.
void ReturnedCrImage(const DicomAttributes& a, ImageRecord* r) {
    using context::PatientContext;
    if (shell::RemoteNodes.multiOrder == 1 && AcquisitionMode() && !context::ServiceTransmission.load() &&
        shell::OperatingSubMode != shell::kSubModeAutoArchive) {
        context::PendingGradation.curveType = r->voiTableFlag ? 2 : 1;
        orders::TakeAuflistOrder(a.accessionNumber, a.studyInstanceUid, a.patientId);
    }
    if (AcquisitionMode() && shell::OperatingSubMode == shell::kSubModeAutoArchive) {
        // Both files are found from the work root; the patient key only names a section and
        // the worklist entry, never a path.
        const int onlyPid = kv::IniReadInt("WLIST", "OnlyPID", 0, "list2dcm.ini");
        const std::string key = onlyPid ? std::string(a.patientId) : kv::FormatText("%s-%s", a.patientId, r->surname);
        kv::IniReadString(key.c_str(), "prax", "", PatientContext.practiceId, sizeof PatientContext.practiceId,
                          "praxkenn.ini");
        orders::RemoveWorklistFile(key.c_str());
    }
}

void Cassette(const DicomAttributes& a, char* width, char* height) {
    width[0] = height[0] = '\0';
    if (!a.cassetteSize[0]) return;
    auto digits = [](const char*& p, char* out) {
        while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
        int n = 0;
        while (*p && std::isdigit(static_cast<unsigned char>(*p))) {
            if (n < 64) out[n++] = *p;
            ++p;
        }
        out[n] = '\0';
    };
    const char* p = a.cassetteSize;
    digits(p, width);
    digits(p, height);
    Put(context::ExposureContext.cassetteFormat, kv::FormatText("%sX%s", width, height).c_str());
}

void Sex(const DicomAttributes& a, ImageRecord* r) {
    using context::PatientContext;
    switch (a.sex[0]) {
    case 'F': case 'f': case 'W': case 'w': case 'T': case 't':
        Put(r->sex, kv::Translate("female"));
        Put(PatientContext.sex, "W");
        break;
    case 'M': case 'm': case 'S': case 's':
        Put(r->sex, kv::Translate("male"));
        Put(PatientContext.sex, "M");
        break;
    case 'O': case 'o':
        Put(r->sex, kv::Translate("other?"));
        Put(PatientContext.sex, "O");
        break;
    default:
        Put(r->sex, kv::Translate("Unknown"));
        PatientContext.sex[0] = '\0';
        break;
    }
}

}  // namespace

void TakeOverPixelSize(const DicomAttributes& a, ImageRecord* r) {
    const char* spacing = a.pixelSpacing[0] ? a.pixelSpacing
                          : a.imagerPixelSpacing[0] ? a.imagerPixelSpacing
                          : a.spatialResolution[0]  ? a.spatialResolution
                                                    : nullptr;
    // The pixel size is a 16-bit count of µm: a spacing it cannot hold, or a negative one, is
    // no calibration rather than a wrong one.
    if (spacing)
        r->pixelSize = kv::IntegerFromOutside<std::uint16_t>(kv::IniParseDouble(spacing) * 1000, kv::OutOfRange::kAbsent)
                           .value_or(0);
    char abs[64] = {};
    if (r->suffixList && kv::SuffixGet(r->suffixList, "T-Abs", abs, sizeof abs) > 0 && abs[0] && r->pixelSize == 0)
        r->pixelSize = kv::IntegerFromOutside<std::uint16_t>(abs, kv::OutOfRange::kAbsent).value_or(0);
}

namespace {

// The user filed the images under their own patient: what the order said of its patient leaves the
// current patient, which becomes the image's as it stands, and the image's patient then takes the
// series as it would without an order.
void DropSeriesOrder(const DicomAttributes& a, const ImageRecord* r) {
    using context::PatientContext;
    context::PatientContextRecord& p = PatientContext;
    Put(p.surname, r->surname);
    Put(p.firstName, r->firstName);
    Put(p.birthDay, r->birthDay);
    Put(p.birthMonth, r->birthMonth);
    Put(p.birthYear, r->birthYear);
    Put(p.shortCode, a.patientId);
    // The saved copy too: Stop-Tomo makes it the current patient again, which the journal and the
    // archiving read.
    for (context::PatientFields* f : {static_cast<context::PatientFields*>(&p), &context::SavedPatientContext}) {
        for (char* field : {f->title, f->nameAddition, f->place, f->placeUtf8, f->kennelUtf8, f->memberNumber,
                            f->hospitalId, f->studyId, f->accessionNumber, f->referringPhysician})
            field[0] = '\0';
        for (auto& field : f->animal) field[0] = '\0';
        for (auto& field : f->owner) field[0] = '\0';
    }
    context::TomoSeriesPatient.placeholder = true;
}

// The series patient of the tomography mode.
void TomographySeries(DicomAttributes* a, ImageRecord* r) {
    using context::PatientContext;
    context::TomoSeriesPatientRecord& series = context::TomoSeriesPatient;
    // Images the user filed under the order's patient keep the series and the current patient the
    // order's.
    if (SeriesFiledUnderOrder()) {
        context::RestorePatientContext();
        return;
    }
    if (TakeOrderDropped()) DropSeriesOrder(*a, r);
    // A placeholder patient gives way to the first image that names its own.
    const bool namesPatient = r->surname[0] || a->patientId[0];
    if (series.shortCode[0] && series.surname[0] && shell::OperatingSubMode != shell::kSubModeFluoroscopy &&
        !(series.placeholder && namesPatient))
        return;
    // The placeholder's exam text goes with it, unless the image named its exam (its body part);
    // the image's own study description, where it has one, takes its place, else the series
    // descriptions the image joined to the placeholder's text.
    const char* placeholderExam = context::SavedPatientContext.order;
    const std::size_t length = std::strlen(placeholderExam);
    const char* joined = PatientContext.order + length;
    if (series.placeholder && !std::strncmp(PatientContext.order, placeholderExam, length) &&
        (!*joined || !std::strncmp(joined, ", ", 2))) {
        const bool own = std::strcmp(a->studyDescription, PatientContext.order) != 0;
        const std::string named = *joined ? joined + 2 : "";
        Put(PatientContext.order, own ? a->studyDescription : named.c_str());
        PatientContext.orderUtf8[0] = '\0';
        if (!own) Put(a->studyDescription, named.c_str());
    }
    Put(PatientContext.surname, r->surname);
    Put(PatientContext.firstName, r->firstName);
    Put(PatientContext.birthDay, r->birthDay);
    Put(PatientContext.birthMonth, r->birthMonth);
    Put(PatientContext.birthYear, r->birthYear);
    ImageRecord* s = shell::pVData;
    if (s) {
        Put(s->surname, PatientContext.surname);
        Put(s->firstName, PatientContext.firstName);
        Put(s->birthDay, PatientContext.birthDay);
        Put(s->birthMonth, PatientContext.birthMonth);
        Put(s->birthYear, PatientContext.birthYear);
        // The name as sent, where the code page cannot hold it, goes with the series.
        Key(s, context::kNameUtf8Key, "");
        context::PutNameUtf8Key(s);
        s->xray = 0;
        // The series keeps the capture time its start gave it: the exposure's belongs to no series.
        char stamp[sizeof s->imageTimeStamp] = {};
        kv::SuffixGet(s->suffixList, "T-BTime", stamp, sizeof stamp);
        const char* time = stamp[0] ? stamp : context::ExposureContext.timeStamp;
        if (shell::OperatingSubMode == shell::kSubModeFluoroscopy)
            document::WriteImageSuffixKeys(0.0, time, "ROENTGEN", kv::Translate("Fluoroscopic examination"), s);
        else
            document::WriteImageSuffixKeys(0.0, time, "STILLVIDEO", shell::Devices.tomoDevice, s);
        auto both = [&](const char* key, char* field, std::size_t size, const char* value) {
            Key(s, key, value);
            kv::CopyStringN(field, value, size - 1);
        };
        both("PKZL", s->patientShortCode, sizeof s->patientShortCode, PatientContext.shortCode);
        both("PRAXISKENNUNG", s->practiceIdentifier, sizeof s->practiceIdentifier, PatientContext.practiceId);
        both("ZUSNAME", s->nameAddition, sizeof s->nameAddition, PatientContext.nameAddition);
        both("TITEL", s->title, sizeof s->title, PatientContext.title);
        both("ORT", s->place, sizeof s->place, PatientContext.place);
        for (int i = 0; i < context::kAnimalFieldCount; ++i)
            both(context::kAnimalKeys[i], s->animalTexts[i], kRecordTextSize, PatientContext.animal[i]);
        both("Mitgliedsnummer", s->animalTexts[10], kRecordTextSize, PatientContext.memberNumber);
        both("KIS-ID", s->hospitalId, sizeof s->hospitalId, PatientContext.hospitalId);
        for (int i = 0; i < context::kOwnerFieldCount; ++i)
            both(context::kOwnerKeys[i], s->ownerTexts[i], kRecordTextSize, PatientContext.owner[i]);
        both("Study-ID", s->studyId, sizeof s->studyId, PatientContext.studyId);
        both("Accession-No", s->accessionNumber, sizeof s->accessionNumber, PatientContext.accessionNumber);
        both("ref-physician", s->referringPhysician, sizeof s->referringPhysician, PatientContext.referringPhysician);
        both("AUFN", s->exposureName, sizeof s->exposureName, PatientContext.order);
    }
    if (!a->studyDescription[0]) Put(a->studyDescription, PatientContext.order);
    Key(r, "Study-Desc", a->studyDescription);
    if (s) Key(s, "ZUORD", "automatisch");

    context::PatientFields& saved = context::SavedPatientContext;
    Put(saved.order, PatientContext.order);
    Put(saved.practiceId, PatientContext.practiceId);
    Put(saved.shortCode, PatientContext.shortCode);
    Put(saved.sex, PatientContext.sex);
    Put(saved.title, PatientContext.title);
    Put(saved.firstName, PatientContext.firstName);
    Put(saved.surname, PatientContext.surname);
    Put(saved.birthDay, PatientContext.birthDay);
    Put(saved.birthMonth, PatientContext.birthMonth);
    Put(saved.birthYear, PatientContext.birthYear);
    Put(saved.nameUtf8, PatientContext.nameUtf8);
    saved.pregnancy = context::ExposureContext.pregnancy;
    Put(series.shortCode, PatientContext.shortCode);
    Put(series.surname, PatientContext.surname);
    series.placeholder = false;

    if (shell::ControlledOperation) {
        document::SetMainWindowTitle(shell::ProgramDisplayName);
        return;
    }
    document::SetMainWindowTitleUtf8(view::CurrentPatientTitleUtf8(""));
}

// A CR image of an X-ray station is one of its own exposures coming back.
void TakeOverSourceAndDevice(const DicomAttributes& a, ImageRecord* r) {
    context::ExposureContextRecord& exposure = context::ExposureContext;
    if (XrayMode() && std::strncmp(a.modalityOem, "CR", 2) == 0) {
        Put(r->source, "ROENTGEN");
        Put(r->device, "CR");
        r->xray = 1;
        r->rawXray = 1;
        Put(r->acquiredName, exposure.imageName);
        Put(r->imageTimeStamp, exposure.timeStamp);
        ReturnedCrImage(a, r);
    } else {
        Put(r->source, a.kindText);
        Put(r->device, a.modalityOem);
    }
}

// The names and birth date the record has become the current patient's.
void RecordPatientToCurrent(const ImageRecord* r) {
    using context::PatientContext;
    if (r->firstName[0]) Put(PatientContext.firstName, r->firstName);
    if (r->surname[0]) Put(PatientContext.surname, r->surname);
    if (r->birthDay[0]) Put(PatientContext.birthDay, r->birthDay);
    if (r->birthMonth[0]) Put(PatientContext.birthMonth, r->birthMonth);
    if (r->birthYear[0]) Put(PatientContext.birthYear, r->birthYear);
    if (shell::VeterinaryVersion && r->place[0]) {
        Put(PatientContext.place, r->place);
        Put(PatientContext.owner[0], r->ownerTexts[0]);
        Put(PatientContext.owner[1], r->ownerTexts[1]);
    }
    if (r->surname[0] || r->firstName[0]) context::TakeRecordTextsUtf8(r);
}

// Whether the text's items (parted by ", ") hold the item.
bool NamesItem(const std::string& text, const std::string& item) {
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(", ", at);
        if (text.compare(at, end == std::string::npos ? std::string::npos : end - at, item) == 0) return true;
        if (end == std::string::npos) return false;
        at = end + 2;
    }
}

// Exposure name (body part and series, else the processing), study, remark and patient id.
void TakeOverStudyAndExposureName(DicomAttributes* a) {
    using context::PatientContext;
    context::ExposureContextRecord& exposure = context::ExposureContext;
    if (a->studyDescription[0]) Put(exposure.studyDescription, a->studyDescription);
    if (a->bodyPart[0]) Put(PatientContext.order, a->bodyPart);
    if (PatientContext.order[0]) {
        // Without a body part the order text stays from image to image of a series: each
        // description is named once.
        if (a->seriesDescription[0] && !NamesItem(PatientContext.order, a->seriesDescription)) {
            const std::string order = kv::FormatText("%s, %s", PatientContext.order, a->seriesDescription);
            Put(PatientContext.order, order.c_str());
        }
    } else {
        Put(PatientContext.order, a->processingDescription);
        if (!PatientContext.order[0] && exposure.exposureNameOverride[0])
            Put(PatientContext.order, exposure.exposureNameOverride);
    }
    if (!a->studyDescription[0]) Put(a->studyDescription, PatientContext.order);
    if (a->patientComments[0]) Put(exposure.remark, a->patientComments);
    else if (a->imageType[0]) Put(exposure.remark, a->imageType);

    if (!(shell::OperatingMode == shell::kModeImageAssignment && PatientContext.shortCode[0]) && a->patientId[0])
        Put(PatientContext.shortCode, a->patientId);
}

// kV, mAs and dose area product of an acquisition the running exposure has not set yet.
void TakeOverAcquisitionValues(const DicomAttributes& a) {
    context::ExposureContextRecord& exposure = context::ExposureContext;
    // kV and tenths of mAs the exposure record cannot hold are left unset.
    if (exposure.kv[0] == 0 && a.kvp[0])
        exposure.kv[0] = kv::IntegerFromOutside<std::uint8_t>(a.kvp, kv::OutOfRange::kAbsent).value_or(0);
    if (exposure.mas[0] == 0) {
        if (a.exposureMicroAs[0])
            exposure.mas[0] = kv::IntegerFromOutside<std::uint16_t>(kv::IniParseDouble(a.exposureMicroAs) / 100,
                                                                    kv::OutOfRange::kAbsent)
                                  .value_or(0);
        else if (a.exposure[0])
            exposure.mas[0] =
                kv::IntegerFromOutside<std::uint16_t>(kv::IniParseDouble(a.exposure) * 10, kv::OutOfRange::kAbsent)
                    .value_or(0);
    }
    Put(shell::DoseAreaUnitText, shell::DoseAreaUnitDefault);
    if (!exposure.dap[0][0] && Positive(a.doseAreaProduct)) {
        Put(exposure.dap[0], a.doseAreaProduct);
        Put(shell::DoseAreaUnitText, "dGycm\xB2");
    }
}

// The record's patient, study and exposure texts as suffix keys.
void PutPatientAndExposureKeys(const DicomAttributes& a, ImageRecord* r, const char* width, const char* height) {
    using context::PatientContext;
    context::ExposureContextRecord& exposure = context::ExposureContext;
    Put(r->patientShortCode, PatientContext.shortCode);
    Put(r->exposureName, PatientContext.order);
    Put(r->studyDescription, a.studyDescription);
    Key(r, "T-FName", r->surname);
    Key(r, "T-VName", r->firstName);
    Key(r, "T-GTag", r->birthDay);
    Key(r, "T-GMon", r->birthMonth);
    Key(r, "T-GJhr", r->birthYear);
    Key(r, "PKZL", PatientContext.shortCode);
    Key(r, "SEX", PatientContext.sex);
    Key(r, "T-BTime", r->imageTimeStamp);
    Key(r, "T-Quelle", r->source);
    Key(r, "T-Geraet", r->device);
    Key(r, "AUFN", PatientContext.order);
    Key(r, "Study-Desc", a.studyDescription);
    Key(r, "BEMK", exposure.remark);
    const std::optional<std::int32_t> mas =
        a.exposureMicroAs[0]
            ? kv::IntegerFromOutside<std::int32_t>(kv::IniParseDouble(a.exposureMicroAs) / 1000, kv::OutOfRange::kAbsent)
            : std::nullopt;
    if (mas)
        Key(r, "MAS1", kv::FormatText("%d", *mas).c_str());
    else
        Key(r, "MAS1", a.exposure);
    Key(r, "KV_1", a.kvp);
    Key(r, "FRMX", width);
    Key(r, "FRMY", height);
    Key(r, "GRAV", r->pregnancy);
    Key(r, "BODYPART", exposure.bodyPart);
    // A later write of the image stays in its study and series.
    Key(r, kStudyUidKey, a.studyInstanceUid);
    Key(r, kSeriesUidKey, a.seriesInstanceUid);
    Key(r, kSeriesDescriptionKey, a.seriesDescription);
}

// Manufacturer and exposure index (lgM, relative exposure or sensitivity), dose and thickness.
void TakeOverExposureIndex(const DicomAttributes& a, ImageRecord* r) {
    Put(r->manufacturer, a.manufacturer);
    if (a.lgmValue[0]) {
        Put(r->SWERT, a.lgmValue);
        Put(r->EUNIT, "lgM");
        Key(r, "EUNIT", "lgM");
    } else if (a.relativeExposure[0]) {
        Put(r->SWERT, a.relativeExposure);
    } else {
        Put(r->SWERT, a.sensitivity);
        Put(r->EUNIT, "S");
        Key(r, "EUNIT", "S");
    }
    Key(r, "MANU", r->manufacturer);
    Key(r, "SWERT", r->SWERT);

    if (Positive(a.doseAreaProduct)) {
        Key(r, "DAP1", a.doseAreaProduct);
        Key(r, "DAPUNIT", kv::AnsiToOemText("dGycm\xB2").c_str());
    }
    if (Positive(a.bodyPartThickness)) Key(r, "PCM1", a.bodyPartThickness);
}

// An X-ray station's own processing is the running exposure's; other images keep theirs.
void TakeOverProcessingHistory(const DicomAttributes& a, ImageRecord* r) {
    context::ExposureContextRecord& exposure = context::ExposureContext;
    if (!XrayMode()) {
        Key(r, "PRAE", a.prae);
        Key(r, "FILTER0", a.filter0);
    } else {
        Put(exposure.manufacturer, a.manufacturer);
        Put(exposure.exposureIndex, a.relativeExposure[0] ? a.relativeExposure : a.sensitivity);
        Key(r, "PRAE", kv::FormatText("%u", static_cast<unsigned>(exposure.organFilter)).c_str());
        Key(r, "FILTER0", processing::BuildOrganFilterString(exposure.organFilter));
    }
}

}  // namespace

void TakeOverDicomAttributes(DicomAttributes* a, ImageRecord* r) {
    context::ExposureContextRecord& exposure = context::ExposureContext;

    TakeOverImageTimeStamp(*a, r);
    TakeOverPatientNames(*a, r);
    TakeOverOwner(*a, r);
    TakeOverSourceAndDevice(*a, r);
    TakeOverBirthDate(*a, r);
    RecordPatientToCurrent(r);
    TakeOverStudyAndExposureName(a);
    if (AcquisitionMode()) TakeOverAcquisitionValues(*a);

    char width[65], height[65];
    Cassette(*a, width, height);
    Sex(*a, r);

    if (!AcquisitionMode()) {
        Put(r->pregnancy, kv::FormatText("%u", static_cast<unsigned>(a->pregnancy)).c_str());
        exposure.pregnancy = static_cast<std::uint8_t>(a->pregnancy);
    } else {
        Put(r->pregnancy, kv::FormatText("%u", static_cast<unsigned>(exposure.pregnancy)).c_str());
    }

    TakeOverPixelSize(*a, r);
    PutPatientAndExposureKeys(*a, r, width, height);
    TakeOverExposureIndex(*a, r);
    TakeOverProcessingHistory(*a, r);

    if (shell::OperatingMode == shell::kModeTomography) TomographySeries(a, r);

    exposure.checkText[255] = '\0';
    if (exposure.checkText[0]) Key(r, "CHECK", exposure.checkText);
}

}  // namespace dicom
