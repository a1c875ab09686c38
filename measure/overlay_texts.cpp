/*
 * Composes the text lines of the data overlay for one image, each filed under a key such as "name"
 * or "wincw". BuildOverlayTexts gathers the values into an OtValues, first from the DICOM header
 * and then from the suffix keys, which mostly take precedence, and OtTopLeft, OtTopRight and the
 * function itself turn them into lines. An empty value mostly drops its line. Gathering also
 * writes to the record, because OtField and others fill its empty texts. Text is 1252 until a
 * closing loop converts it, save for the keys that loop skips, which must be UTF-8 already.
 */
#include "measure/overlay_texts.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/dicom_strings.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "document/dicom_text_read.h"
#include "document/kept_dicom_headers.h"
#include "platform/codepage.h"
#include "shell/settings_startup.h"

namespace measure {

namespace {

// Cuts a composed line to its buffer.
std::string OtCut(std::string s, std::size_t size = kOverlayLineSize) {
    // size counts the terminating zero of a buffer, so at most size - 1 bytes stay. The cut goes
    // by bytes, which suits 1252 with its one byte a letter; UTF-8 needs OtCutUtf8.
    if (s.size() > size - 1) s.resize(size - 1);
    return s;
}

// Reads the number a text begins with: "1.5dGycm" gives 1.5 and a text without a number 0. The
// tests for > 0 below therefore also sort out values that are not numbers.
double OtNumber(const std::string& s) { return s.empty() ? 0.0 : std::atof(s.c_str()); }

const char* OtTr(const char* text) { return kv::Translate(text); }

// Every attribute the texts take, ascending.
const DcmTagKey kOtTags[] = {
    {0x0008, 0x0020}, {0x0008, 0x0021}, {0x0008, 0x0022}, {0x0008, 0x0023}, {0x0008, 0x0030}, {0x0008, 0x0031},
    {0x0008, 0x0032}, {0x0008, 0x0033}, {0x0008, 0x0060}, {0x0008, 0x0070}, {0x0008, 0x0080}, {0x0008, 0x0081},
    {0x0008, 0x0090}, {0x0008, 0x1010}, {0x0008, 0x1030}, {0x0008, 0x103E}, {0x0008, 0x1070}, {0x0008, 0x4000},
    {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0010, 0x1000}, {0x0010, 0x1001},
    {0x0010, 0x1010}, {0x0010, 0x1040}, {0x0010, 0x2154}, {0x0010, 0x2203}, {0x0010, 0x2295}, {0x0010, 0x2297},
    {0x0010, 0x4000}, {0x0018, 0x0015}, {0x0018, 0x0050}, {0x0018, 0x0060}, {0x0018, 0x1004}, {0x0018, 0x1030},
    {0x0018, 0x1041}, {0x0018, 0x1100}, {0x0018, 0x1120}, {0x0018, 0x1150}, {0x0018, 0x1151}, {0x0018, 0x1152},
    {0x0018, 0x1153}, {0x0018, 0x115E}, {0x0018, 0x11A0}, {0x0018, 0x1210}, {0x0018, 0x1405}, {0x0018, 0x5101},
    {0x0018, 0x6000}, {0x0019, 0x1015}, {0x0020, 0x0011}, {0x0020, 0x0013}, {0x0020, 0x0020}, {0x0020, 0x1041},
    {0x0020, 0x4000}, {0x0032, 0x4000}, {0x0038, 0x0400},
};

using OtHeader = document::HeaderElements;

// Cuts a UTF-8 line to its buffer, before a letter that would not fit whole.
std::string OtCutUtf8(std::string s, std::size_t size = kOverlayLineSize) {
    if (s.size() <= size - 1) return s;
    // end is the first byte to be lost. While it is a continuation byte its letter would be split,
    // so the cut moves back to the letter's start: with size 4, "ab" and a two-byte letter end as
    // "ab".
    std::size_t end = size - 1;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
}

// A text of the header in UTF-8, read in the set the header declares.
std::string OtTextUtf8(const OtHeader& h, const DcmElement* e, const OFString& value) {
    // The kind of value decides how it is decoded: a person name is flagged as such, and so are
    // ST, LT and UT, where a backslash is plain text and no separator.
    const DcmEVR vr = e->getTag().getEVR();
    return document::DecodeDicomText(std::string_view(value.c_str(), value.length()), h.CharacterSet(), vr == EVR_PN,
                                     vr == EVR_ST || vr == EVR_LT || vr == EVR_UT)
        .utf8;
}

// The same in 1252.
std::string OtText(const OtHeader& h, const DcmElement* e, const OFString& value) {
    return platform::Utf8ToCp1252(OtTextUtf8(h, e, value));
}

// The first value of a DICOM attribute, through CopyDicomString; "" when missing. utf8: the
// text in UTF-8 (cut whole letters), else in 1252.
std::string OtDicom(const OtHeader& h, unsigned short group, unsigned short element, int size = 256,
                    bool utf8 = false) {
    OFString value;
    if (!h.FirstText(DcmTagKey(group, element), &value)) return {};
    const DcmElement* e = h.At(DcmTagKey(group, element));
    if (utf8) {
        std::string text = OtCutUtf8(OtTextUtf8(h, e, value), static_cast<std::size_t>(size));
        // Line breaks and other control characters become spaces, since the value is shown as one
        // line. The bytes of longer UTF-8 letters are 128 or more and stay as they are.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        return text;
    }
    const std::string text = OtText(h, e, value);
    char buffer[kOverlayNameSize];
    const int n = kv::CopyDicomString(text.c_str(), buffer, std::min(size, static_cast<int>(sizeof buffer)));
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Every value of an attribute, '\\'-separated, as DCMTK holds it.
std::string OtDicomAll(const OtHeader& h, unsigned short group, unsigned short element) {
    OFString value;
    DcmElement* e = h.At(DcmTagKey(group, element));
    if (!e) return {};
    // A private element read without its dictionary entry stays unknown (UN): its bytes are
    // the text (DCMTK's text of it would be the bytes in hexadecimal).
    if (e->ident() != EVR_UN) return e->getOFStringArray(value, OFTrue).good() ? OtText(h, e, value) : std::string();
    // The pointer leads into the element's own storage: it is not freed here, and the bytes are
    // copied with their stored length because no zero has to end them.
    Uint8* bytes = nullptr;
    if (e->getUint8Array(bytes).bad() || !bytes) return {};
    std::string text(reinterpret_cast<const char*>(bytes), e->getLength());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Reads a suffix key without touching the record. The buffer starts as zeros, so a key that writes
// nothing gives "", and the text ends at the first zero.
std::string OtKey(const ImageRecord* r, const char* key, int size = 256) {
    if (!r->suffixList) return {};
    std::string buffer(static_cast<std::size_t>(size), '\0');
    kv::SuffixGet(r->suffixList, key, buffer.data(), size);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// A record text, filled from its suffix key when empty (the record keeps the value).
template <std::size_t N>
std::string OtField(ImageRecord* r, char (&field)[N], const char* key) {
    // Looks the key up only while the field is empty, so a text the record holds wins and the next
    // call finds the field filled. The text is returned as stored; callers pass it through OtAnsi
    // or OemToUtf8 where the code page matters.
    if (!field[0] && r->suffixList) kv::SuffixGet(r->suffixList, key, field, static_cast<int>(N));
    return field;
}

std::string OtAnsi(const std::string& oem) { return kv::OemToAnsiText(oem); }

std::string RecordCaptureStamp(const ImageRecord* r) {
    const char* end = std::find(r->captureStamp, r->captureStamp + sizeof r->captureStamp, '\0');
    return std::string(r->captureStamp, end);
}

// The gathered values of one image, in 1252 but for the patient's and the responsible person's
// names and the operator (UTF-8).
struct OtValues {
    std::string name, otherNames, patientComments, birthDate, patientId, otherIds, sex, age;
    std::string captureDate, captureTime, modality, manufacturer, institution, institutionAddress;
    std::string referringPhysician, station, studyDescription, seriesDescription, operatorName, seriesComment;
    std::string address, phone, neutered, studBook, responsible, bodyPart, viewPosition, sliceThickness;
    std::string kv, plateId, protocol, contrastVolume, reconstructionDiameter, tilt, exposureTime, tubeCurrent;
    std::string mas, uas, dap, thickness, kernel, relativeExposure, exposureIndexUnit, privateExposure;
    std::string sensitivity, seriesNumber, instanceNumber, sliceLocation, imageComment, studyComment, comments;
    std::string patientOrientation;
    // The study or the series description is the order text, whose form as sent is orderUtf8.
    bool studyIsOrder = false, seriesIsOrder = false;
    // Kept beside the 1252 descriptions, because the order text may hold letters that 1252 lacks;
    // OtTopLeft shows it where one of the flags is set.
    std::string orderUtf8;
};

// Goes by the first letter, upper or lower case: "w" gives "F" and "S" gives "M". An unlisted
// letter gives "", and take in OtReadSuffix then keeps the earlier value.
std::string OtSexOfLetter(const std::string& sex) {
    if (sex.empty()) return {};
    switch (std::toupper(static_cast<unsigned char>(sex[0]))) {
        case 'F': case 'T': case 'W': return "F";
        case 'M': case 'S': return "M";
        case 'O': return "O";
        default: return {};
    }
}

void OtReadDicom(DcmDataset* dataset, OtValues* v) {
    const OtHeader d(dataset, kOtTags);
    v->name = OtDicom(d, 0x0010, 0x0010, static_cast<int>(kOverlayNameSize), true);
    v->otherNames = OtDicom(d, 0x0010, 0x1001);
    v->patientComments = OtDicom(d, 0x0010, 0x4000);
    v->birthDate = OtDicom(d, 0x0010, 0x0030);
    v->patientId = OtDicom(d, 0x0010, 0x0020);
    v->otherIds = OtDicom(d, 0x0010, 0x1000);
    v->sex = OtDicom(d, 0x0010, 0x0040);
    v->age = OtDicom(d, 0x0010, 0x1010);
    // The first filled attribute wins, tried from the image's content date over acquisition and
    // series to the study date. The time is searched on its own in the same order.
    for (unsigned short e : {0x0023, 0x0022, 0x0021, 0x0020})
        if (v->captureDate.empty()) v->captureDate = OtDicom(d, 0x0008, e);
    for (unsigned short e : {0x0033, 0x0032, 0x0031, 0x0030})
        if (v->captureTime.empty()) v->captureTime = OtDicom(d, 0x0008, e);
    v->modality = OtDicom(d, 0x0008, 0x0060);
    v->manufacturer = OtDicom(d, 0x0008, 0x0070);
    v->institution = OtDicom(d, 0x0008, 0x0080);
    v->institutionAddress = OtDicom(d, 0x0008, 0x0081);
    v->referringPhysician = OtDicom(d, 0x0008, 0x0090);
    v->station = OtDicom(d, 0x0008, 0x1010);
    v->studyDescription = OtDicom(d, 0x0008, 0x1030);
    v->seriesDescription = OtDicom(d, 0x0008, 0x103E);
    v->operatorName = OtDicom(d, 0x0008, 0x1070, 256, true);
    v->seriesComment = OtDicom(d, 0x0008, 0x4000);
    v->address = OtDicom(d, 0x0010, 0x1040);
    v->phone = OtDicom(d, 0x0010, 0x2154);
    v->neutered = OtDicom(d, 0x0010, 0x2203);
    v->studBook = OtDicom(d, 0x0010, 0x2295);
    v->responsible = OtDicom(d, 0x0010, 0x2297, 256, true);
    v->bodyPart = OtDicom(d, 0x0018, 0x0015);
    v->viewPosition = OtDicom(d, 0x0018, 0x5101);
    v->sliceThickness = OtDicom(d, 0x0018, 0x0050);
    v->kv = OtDicom(d, 0x0018, 0x0060);
    v->plateId = OtDicom(d, 0x0018, 0x1004);
    v->protocol = OtDicom(d, 0x0018, 0x1030);
    v->contrastVolume = OtDicom(d, 0x0018, 0x1041);
    v->reconstructionDiameter = OtDicom(d, 0x0018, 0x1100);
    v->tilt = OtDicom(d, 0x0018, 0x1120);
    v->exposureTime = OtDicom(d, 0x0018, 0x1150);
    v->tubeCurrent = OtDicom(d, 0x0018, 0x1151);
    v->mas = OtDicom(d, 0x0018, 0x1152);
    v->uas = OtDicom(d, 0x0018, 0x1153);
    v->dap = OtDicom(d, 0x0018, 0x115E);
    // The unit is added only to a positive number; \xB2 is the raised two of 1252. OtNumber still
    // reads the value afterwards, as it stops at the unit.
    if (OtNumber(v->dap) > 0.0) v->dap = OtCut(v->dap + "dGycm\xB2");
    v->thickness = OtDicom(d, 0x0018, 0x11A0);
    v->kernel = OtDicom(d, 0x0018, 0x1210);
    v->relativeExposure = OtDicom(d, 0x0018, 0x1405);
    v->privateExposure = PrivateExposureText(OtDicomAll(d, 0x0019, 0x1015));
    const std::string sensitivity = OtDicom(d, 0x0018, 0x6000);
    if (!sensitivity.empty()) {
        const double s = OtNumber(sensitivity);
        // A whole number is shown without decimals, others with three: 200 gives "200" and 200.5
        // gives "200.500". A value too large for int has no whole form here and takes the second
        // format.
        const std::optional<int> whole = kv::IntegerFromOutside<int>(s, kv::OutOfRange::kAbsent);
        v->sensitivity = whole && *whole == s ? kv::FormatText("%d", *whole) : kv::FormatText("%0.3f", s);
    }
    v->seriesNumber = OtDicom(d, 0x0020, 0x0011);
    v->instanceNumber = OtDicom(d, 0x0020, 0x0013);
    v->sliceLocation = OtDicom(d, 0x0020, 0x1041);
    v->imageComment = OtDicom(d, 0x0020, 0x4000, 256, true);
    v->studyComment = OtDicom(d, 0x0032, 0x4000);
    v->comments = OtDicom(d, 0x0038, 0x0400);
    v->patientOrientation = OtCut(OtDicomAll(d, 0x0020, 0x0020));
}

// The suffix values; on the DICOM route each replaces its DICOM value only when not empty.
void OtReadSuffix(ImageRecord* r, OtValues* v, bool dicomRoute) {
    auto take = [](std::string* value, const std::string& suffix) {
        if (!suffix.empty()) *value = suffix;
    };
    const std::string year = OtField(r, r->birthYear, "T-GJhr"), month = OtField(r, r->birthMonth, "T-GMon"),
                      day = OtField(r, r->birthDay, "T-GTag");
    // Joined in the order year, month, day, since ShownOverlayDate cuts the text at 4, 2 and 2
    // letters. OtField writes the three parts into the record as well.
    take(&v->birthDate, OtCut(year + month + day));
    take(&v->patientId, OtKey(r, "PKZL"));
    take(&v->sex, OtSexOfLetter(OtKey(r, "SEX")));
    std::string date, time;
    // Date and time are replaced together and only by a stamp that decodes, so they belong to the
    // same moment.
    if (DecodeOverlayTimeStamp(OtKey(r, "T-BTime").c_str(), &date, &time)) {
        v->captureDate = date;
        v->captureTime = time;
    }
    // Here the header comes first: its manufacturer stays, and MANU fills a gap only.
    if (!dicomRoute || v->manufacturer.empty()) take(&v->manufacturer, OtKey(r, "MANU"));
    std::string institution = OtKey(r, "InstitutionName");
    if (institution.empty()) institution = OtKey(r, "T-PraxName");
    take(&v->institution, institution);
    take(&v->institutionAddress, OtKey(r, "InstitutionAddress"));
    take(&v->studyDescription, OtKey(r, "Study-Desc"));
    // The order text takes the place of the series description in 1252 and is kept in UTF-8 beside
    // it, with the flag telling OtTopLeft which one to show.
    const std::string order = context::SuffixPatientTexts(r->suffixList).order;
    if (!order.empty()) {
        v->seriesDescription = platform::Utf8ToCp1252(order);
        v->seriesIsOrder = true;
        v->orderUtf8 = order;
    }
    take(&v->operatorName, context::SuffixOperatorUtf8(r->suffixList));
    take(&v->kv, OtKey(r, "KV_1"));
    take(&v->mas, OtKey(r, "MAS1"));
    const std::string dap = OtKey(r, "DAP1");
    if (!dap.empty()) {
        const std::string unit = OtKey(r, "DAPUNIT");
        v->dap = OtCut(dap + (unit.empty() ? std::string("dGycm\xB2") : unit));
    }
    const std::string thickness = OtKey(r, "PCM1");
    if (!thickness.empty()) v->thickness = OtCut(thickness + "cm");
    take(&v->relativeExposure, OtKey(r, "SWERT"));
    take(&v->exposureIndexUnit, OtKey(r, "EUNIT", 8));
    // The note as typed where the image keeps that beside its key.
    take(&v->imageComment, OtCutUtf8(context::SuffixNoteUtf8(r->suffixList)));
}

// The patient's name line (UTF-8): the names as sent or typed.
std::string OtSuffixName(const ImageRecord* r) {
    // Builds the name with carets like a DICOM person name, surname^first name^addition^title,
    // leaving out an empty addition or title. OtPatientName turns the carets into spaces.
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(r);
    std::string name = sent.surname + "^" + sent.firstName;
    if (r->nameAddition[0]) name += "^" + context::OemToUtf8(r->nameAddition);
    if (r->title[0]) name += "^" + sent.title;
    return OtCutUtf8(name, kOverlayNameSize);
}

// The same in the veterinary version: the owner (the place) before the animal's names.
std::string OtVeterinaryName(const ImageRecord* r) {
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(r);
    const std::string names = sent.surname + "-" + sent.firstName + " ";
    if (!sent.place.empty()) return OtCutUtf8(sent.place + "; " + names, kOverlayNameSize);
    return OtCutUtf8(names + context::OemToUtf8(r->nameAddition), kOverlayNameSize);
}

// UTF-8.
std::string OtPatientName(ImageRecord* r, const OtValues& v, bool dicomRoute) {
    std::string name;
    if (dicomRoute) name = v.name;
    else if (!shell::VeterinaryVersion) name = OtSuffixName(r);
    else name = OtVeterinaryName(r);
    if (r->keysRead && r->suffixList) {
        // Only a key the image carries replaces the record's text: a DICOM series holds its
        // patient in the record alone, and an absent key must not blank it.
        auto take = [r](const char* key, char* field, std::size_t size) {
            if (kv::SuffixFindKey(r->suffixList, key) >= 0) kv::SuffixGet(r->suffixList, key, field, static_cast<int>(size));
        };
        // These texts go into the record and are seen by the later lines that read it, such as the
        // one for the title.
        take("PKZL", r->patientShortCode, sizeof r->patientShortCode);
        take("T-FName", r->surname, sizeof r->surname);
        take("T-VName", r->firstName, sizeof r->firstName);
        take("ZUSNAME", r->nameAddition, sizeof r->nameAddition);
        take("TITEL", r->title, sizeof r->title);
        // The name is built anew from the record just updated, on the DICOM route too. With both
        // names empty the one chosen above stays, so the line is not blanked.
        if (r->surname[0] || r->firstName[0]) name = OtSuffixName(r);
    }
    for (char& c : name)
        if (c == '^') c = ' ';
    return name;
}

// UTF-8.
std::string OtOwnerLine(ImageRecord* r, const OtValues& v) {
    char(&owner)[kOwnerTextCount][kRecordTextSize] = r->ownerTexts;  // H-FName, H-VName, H-Titel, ...
    // The responsible person fills the owner's empty names; shown as the header holds them.
    std::string shownFamily, shownGiven;
    if (!v.responsible.empty()) {
        const std::size_t caret = v.responsible.find('^');
        // "A^B^C" splits into "A" and "B^C", and "A^^B" into "A" and "B", since all carets in a
        // row are skipped. Without a caret the whole text is the family name.
        const std::string family = v.responsible.substr(0, caret);
        std::string given;
        if (caret != std::string::npos) {
            const std::size_t rest = v.responsible.find_first_not_of('^', caret);
            if (rest != std::string::npos) given = v.responsible.substr(rest);
        }
        // Only an empty field is filled. The record keeps it in the OEM code page, which can lose
        // letters, so the UTF-8 form is kept aside for this line.
        if (!owner[0][0]) {
            kv::CopyText(owner[0], kv::AnsiToOemText(platform::Utf8ToCp1252(family)));
            shownFamily = family;
        }
        if (!owner[1][0]) {
            kv::CopyText(owner[1], kv::AnsiToOemText(platform::Utf8ToCp1252(given)));
            shownGiven = given;
        }
    }
    const auto shown = [](const std::string& oem, const std::string& utf8) {
        return utf8.empty() ? context::OemToUtf8(oem.c_str()) : utf8;
    };
    // Comes after the fill above, so the responsible person goes before the H- keys, which only
    // supply what is still empty.
    const std::string first = shown(OtField(r, owner[1], "H-VName"), shownGiven),
                      surname = shown(OtField(r, owner[0], "H-FName"), shownFamily),
                      title = shown(OtField(r, owner[2], "H-Titel"), "");
    std::string line;
    if (first.empty() && surname.empty() && title.empty()) {
        // OtField has to run first, as RecordPatientTexts is then handed the record it may just
        // have filled. With no name and no place there is no owner line at all.
        if (OtField(r, r->place, "ORT").empty()) return {};
        line = platform::Cp1252ToUtf8(OtTr("Owner: ")) + context::RecordPatientTexts(r).place;
    } else {
        line = platform::Cp1252ToUtf8(OtTr("Owner:"));
        if (!title.empty()) {
            line += title;
            if (!surname.empty()) line += " " + surname;
        } else {
            line += surname;
        }
        if (!surname.empty() && !first.empty()) line += ", " + first;
    }
    return OtCutUtf8(line);
}

bool OtCtMr(const std::string& modality) {
    return strncasecmp(modality.c_str(), "MR", 2) == 0 || strncasecmp(modality.c_str(), "CT", 2) == 0;
}

}  // namespace

// The stamp is ten digits: eight for the seconds since the start of the year, counted as if every
// month had 31 days, and two for the year. "0575322924" holds 5753229 seconds and year 24: two
// full months, 4 days, 14 hours, 7 minutes and 9 seconds, which gives "20240305" and "140709".
// Both texts are empty when it returns false.
bool DecodeOverlayTimeStamp(const char* stamp, std::string* date, std::string* time) {
    date->clear();
    time->clear();
    if (!stamp || std::strlen(stamp) != 10) return false;
    for (int i = 0; i < 10; ++i)
        if (!std::isdigit(static_cast<unsigned char>(stamp[i]))) return false;
    const long seconds = std::strtol(std::string(stamp, 8).c_str(), nullptr, 10);
    // Below 93 the year gets 20 in front, from 93 on 19: 24 becomes 2024 and 93 becomes 1993.
    const int yearDigits = std::atoi(stamp + 8);
    // 2678400 seconds are 31 days of 86400. Eight digits reach beyond twelve such months, so
    // larger values are refused; the day always comes out between 1 and 31.
    const long month = seconds / 2678400 + 1;
    if (month > 12) return false;
    const long rest = seconds % 2678400;
    const long day = rest / 86400 + 1, hour = rest % 86400 / 3600, minute = rest % 3600 / 60, second = rest % 60;
    *date = kv::FormatText("%s%02ld%02ld", kv::FormatText(yearDigits < 93 ? "20%02d" : "19%02d", yearDigits).c_str(),
                           month, day);
    *time = kv::FormatText("%02ld%02ld%02ld", hour, minute, second);
    return true;
}

// "20240305" becomes "2024.03.05" in the English form and "05.03.2024" otherwise. A shorter text
// is returned as it is, and anything after the eighth letter is dropped.
std::string ShownOverlayDate(const std::string& date, bool english) {
    if (date.size() < 8) return date;
    const std::string y = date.substr(0, 4), m = date.substr(4, 2), d = date.substr(6, 2);
    return english ? y + "." + m + "." + d : d + "." + m + "." + y;
}

const char* ExposureIndexPrefix(const char* manufacturer) {
    static const struct {
        const char* name;
        const char* prefix;
    } table[] = {{"fuji", "S"},  {"siemens", "S"}, {"konica", "S"},    {"konicaminolta", "S"}, {"zevo", "S"},
                 {"kodak_zevo", "S"}, {"philips", "S"}, {"agfa", "lgM"}, {"kodak", "EI"}, {"xcan", "X"},
                 {"zevo_kodak", "Q"}};
    // The whole name has to match, case aside. A name not in the table, a longer form of a listed
    // one and null get "S".
    for (const auto& e : table)
        if (manufacturer && strcasecmp(manufacturer, e.name) == 0) return e.prefix;
    return "S";
}

const char* MammographyViewLabel(const char* orientation) {
    static const struct {
        const char* orientation;
        const char* label;
    } table[] = {{"P\\L", "R-CC"},  {"A\\R", "L-CC"},  {"P\\FL", "R-MLO"}, {"P\\R", "R-FB"},  {"A\\L", "L-FB"},
                 {"A\\FR", "L-MLO"}, {"P\\F", "R-ML"}, {"P\\FR", "L-LMO"}, {"A\\FL", "R-LMO"}, {"A\\F", "L-ML"}};
    // Compares the whole orientation text, row and column part together: "P\L" gives "R-CC". No
    // match gives "", and the caller then adds no line.
    for (const auto& e : table)
        if (orientation && strcasecmp(orientation, e.orientation) == 0) return e.label;
    return "";
}

// Reads a list of hexadecimal bytes as characters: "31\2E\39" gives "1.9". The text ends at the
// first part that is no such byte or lies below 33, so a closing 0 or blank is not shown.
std::string PrivateExposureText(const std::string& values) {
    std::string text;
    std::size_t start = 0;
    while (start <= values.size() && !values.empty()) {
        const std::size_t end = values.find('\\', start);
        std::string part = values.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        // A part that is not one hexadecimal byte ends the text, as a byte below 33 does.
        if (part.empty() || part.size() > 2) break;
        unsigned value = 0;
        for (char c : part) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return text;
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        if (value < 33) break;
        text += static_cast<char>(value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return OtCut(text);
}

// The stamp is YYYYMMDDhhmmss and six characters of scale, in ten-thousandths of a millimetre per
// pixel. "20240305140709000500" with 640 x 480 pixels has scale 500 and gives 32.00 x 24.00 mm,
// dated 05.03.2024 14:07.09. A shorter stamp gives "".
std::string VideoCaptureLine(const char* stamp, int width, int height) {
    if (!stamp || std::strlen(stamp) < 20) return {};
    const std::string s(stamp);
    const double scale = std::atof(s.substr(14, 6).c_str());
    const double mmWidth = scale * width / 10000.0, mmHeight = scale * height / 10000.0;
    const std::string section = mmWidth == 0.0 || mmHeight == 0.0
                                    ? std::string(OtTr("Image without scales"))
                                    : kv::FormatText(OtTr("Section %0.2f x %0.2f mm"), mmWidth, mmHeight);
    return OtCut(kv::FormatText(OtTr("Image from %s.%s.%s %s:%s.%s, %s"), s.substr(6, 2).c_str(),
                                s.substr(4, 2).c_str(), s.substr(0, 4).c_str(), s.substr(8, 2).c_str(),
                                s.substr(10, 2).c_str(), s.substr(12, 2).c_str(), section.c_str()));
}

namespace {

// The top left corner: the patient, the animal, the examination.
void OtTopLeft(ImageRecord* r, const OtValues& v, bool dicomRoute, OverlayTexts& t) {
    const bool ctmr = OtCtMr(v.modality), english = shell::Overlay.datengl != 0;
    auto line = [&](const char* key, const std::string& text) {
        if (!text.empty()) t[key].push_back(OtCut(text));
    };
    // The translation serves as the format, so it has to keep the %s.
    auto labelled = [&](const char* key, const char* format, const std::string& value) {
        if (!value.empty()) line(key, kv::FormatText(OtTr(format), value.c_str()));
    };
    t["name"].push_back(OtCut(OtPatientName(r, v, dicomRoute), kOverlayNameSize));
    line("oname", v.otherNames);
    line("pcomment", v.patientComments);
    line("dob", ShownOverlayDate(v.birthDate, english));
    line("patid", v.patientId);
    line("opatid", v.otherIds);
    line("sex_age", !v.sex.empty() && !v.age.empty() ? v.sex + " / " + v.age : v.sex + v.age);
    line("titel_farbe", OtAnsi(OtField(r, r->title, "TITEL")));
    char(&animal)[kAnimalTextCount][kRecordTextSize] = r->animalTexts;
    labelled("zuchtbuch", "ZB-Nr.: %s",
             !v.studBook.empty() ? v.studBook : OtAnsi(OtField(r, animal[4], "Tier.Zuchtbuchnummer")));
    labelled("zuchttier", "Breeding Animal: %s", OtAnsi(OtField(r, animal[7], "Tier.ZuchtTier")));
    labelled("kisid", "Live-ID: %s", OtAnsi(OtField(r, r->hospitalId, "KIS-ID")));
    labelled("tiernr", "Animal-No.: %s", OtAnsi(OtField(r, animal[8], "Tier.Nummer")));
    labelled("lebensnr", "LB/MG-Nr.: %s", OtAnsi(OtField(r, animal[10], "Mitgliedsnummer")));
    labelled("transponder", "Transponder-No.: %s", OtAnsi(OtField(r, animal[5], "Tier.Transponder")));
    labelled("ring", "Ring-No.: %s", OtAnsi(OtField(r, animal[6], "Tier.Ring")));
    labelled("kastriert", "cap.: %s",
             !v.neutered.empty() ? v.neutered : OtAnsi(OtField(r, animal[1], "Tier.Kastriert")));
    // Called for its side effect: it fills animal[0], so it has to come before RecordPatientTexts
    // is given the record.
    OtField(r, animal[0], "Tier.Zwingername");
    line("stall", context::RecordPatientTexts(r).kennel);
    const std::string left = OtAnsi(OtField(r, animal[2], "Tier.TaetoLinks")),
                      right = OtAnsi(OtField(r, animal[3], "Tier.TaetoRechts"));
    if (!right.empty())
        line("tatoo", kv::FormatText(OtTr("R:%s"), right.c_str()) + (left.empty() ? "" : OtTr(" / L:") + left));
    else if (!left.empty())
        line("tatoo", kv::FormatText(OtTr("L:%s"), left.c_str()));
    if (strncasecmp(v.modality.c_str(), "MG", 2) == 0 && shell::Overlay.orient)
        line("orient", MammographyViewLabel(v.patientOrientation.c_str()));
    if (!v.bodyPart.empty()) line("bodypart", v.bodyPart + (v.viewPosition.empty() ? "" : ", " + v.viewPosition));
    if (!v.studyDescription.empty()) {
        // "studydesc" is left out of the closing conversion, so both parts are brought to UTF-8
        // here. The series description is shown only behind a study description.
        const auto shown = [&v](const std::string& text, bool isOrder) {
            return isOrder ? v.orderUtf8 : platform::Cp1252ToUtf8(text);
        };
        t["studydesc"].push_back(OtCutUtf8(shown(v.studyDescription, v.studyIsOrder) +
                                           (v.seriesDescription.empty() ? "" : ", " + shown(v.seriesDescription, v.seriesIsOrder))));
    }
    line("protoname", v.protocol);
    if (ctmr) {
        if (!v.sliceLocation.empty()) line("slice", v.sliceLocation + "mm");
        // Series 3, instance 12 and tilt 5 give "S#3I#12  5deg"; without a tilt the text ends
        // after the instance number. The line is added even when both numbers are missing.
        t["no_tilt"].push_back(OtCut(v.tilt.empty() ? "S#" + v.seriesNumber + "I#" + v.instanceNumber
                                                    : "S#" + v.seriesNumber + "I#" + v.instanceNumber + "  " +
                                                          v.tilt + "deg"));
    } else if (r->stillVideo && !dicomRoute) {
        line("slice", VideoCaptureLine(RecordCaptureStamp(r).c_str(), r->width, r->height));
    }
}

// The top right corner, from the top down: the capture, the owner, the exposure values.
void OtTopRight(ImageRecord* r, const OtValues& v, OverlayTexts& t) {
    const bool ctmr = OtCtMr(v.modality), english = shell::Overlay.datengl != 0;
    auto line = [&](const char* key, const std::string& text) {
        if (!text.empty()) t[key].push_back(OtCut(text));
    };
    auto labelled = [&](const char* key, const char* format, const std::string& value) {
        if (!value.empty()) line(key, kv::FormatText(OtTr(format), value.c_str()));
    };
    if (!v.captureDate.empty()) {
        std::string stamp = ShownOverlayDate(v.captureDate, english);
        if (!v.captureTime.empty()) {
            std::string time;
            // Takes up to three pairs of digits and drops fractions: "140709.123" gives "14:07:09"
            // and "1407" gives "14:07".
            for (std::size_t i = 0; i < 6 && i < v.captureTime.size(); i += 2)
                time += (time.empty() ? "" : ":") + v.captureTime.substr(i, 2);
            stamp += "  " + time;
        }
        line("atime", stamp);
    }
    // The owner line is UTF-8 already cut to the line size, so the cut by bytes in line leaves it
    // whole.
    line("halter", OtOwnerLine(r, v));
    bool addressShown = false;
    const std::string addressLine = std::string(OtTr("Adr.:")) + " " + v.address;
    if (!v.address.empty()) {
        line("hstrasse", addressLine);
        addressShown = shell::Overlay.hstrasse != 0;
    } else {
        labelled("hstrasse", "Str.: %s", OtAnsi(OtField(r, r->ownerTexts[5], "H-Strasse")));
    }
    // With the address visible under "hstrasse", or with none, "hort" carries postcode and city.
    // With an address but that key switched off, the address moves to "hort" so that it is not
    // lost.
    if (v.address.empty() || addressShown) {
        const std::string postcode = OtAnsi(OtField(r, r->ownerTexts[3], "H-PLZ")),
                          city = OtAnsi(OtField(r, r->ownerTexts[4], "H-Ort"));
        if (!postcode.empty() || !city.empty())
            line("hort", OtTr("City:") + postcode + (!postcode.empty() && !city.empty() ? " " : "") + city);
    } else {
        line("hort", addressLine);
    }
    labelled("htelefon", "Phone: %s", !v.phone.empty() ? v.phone : OtAnsi(OtField(r, r->ownerTexts[6], "H-Tel")));
    const bool kvOn = OtNumber(v.kv) > 0.0, maOn = OtNumber(v.tubeCurrent) > 0.0;
    if (kvOn || maOn)
        line("kv_ma", !kvOn ? v.tubeCurrent + "mA" : !maOn ? v.kv + "kV" : v.kv + "kV " + v.tubeCurrent + "mA");
    if (ctmr) {
        // The time is in milliseconds: 1500 with a slice of 5 gives "1.5s 5mm". Text that is no
        // number or too large counts as 0, and the thickness then stands alone.
        const long exposure =
            kv::IntegerFromOutside<long>(OtNumber(v.exposureTime), kv::OutOfRange::kAbsent).value_or(0);
        if (exposure != 0)
            line("time_slice", kv::FormatText("%.1fs", exposure / 1000.0) +
                                   (v.sliceThickness.empty() ? "" : " " + v.sliceThickness + "mm"));
        else if (!v.sliceThickness.empty())
            line("time_slice", v.sliceThickness + "mm");
    }
    // Microampere seconds come first and are converted: 12500 gives "12.50mAs". The plain value is
    // used only when they are missing.
    if (!v.uas.empty()) {
        if (OtNumber(v.uas) > 0.0) line("mas", kv::FormatText("%0.2fmAs", OtNumber(v.uas) / 1000.0));
    } else if (OtNumber(v.mas) > 0.0) {
        line("mas", v.mas + "mAs");
    }
    const bool dapOn = OtNumber(v.dap) > 0.0;
    if (dapOn || !v.thickness.empty())
        line("dap", dapOn ? v.dap + "/" + (v.thickness.empty() ? "-" : v.thickness) : "-/" + v.thickness);
    if (ctmr && !v.contrastVolume.empty()) {
        t["contrast"].push_back(OtCut(v.contrastVolume + "ml"));
        t["contrast"].push_back("+C");
    }
}

}  // namespace

// Null stands for an image without a header. The header is read before the suffix, as the suffix
// values replace earlier ones. Lines are appended and the closing loop converts what it finds, so
// texts has to arrive empty: older lines would be doubled and converted twice.
void BuildOverlayTexts(ImageRecord* r, DcmDataset* dataset, OverlayTexts* texts) {
    OtValues v;
    const bool dicomRoute = dataset != nullptr;
    if (dicomRoute) OtReadDicom(dataset, &v);
    if (r->keysRead) OtReadSuffix(r, &v, dicomRoute);
    if (!dicomRoute) {
        if (v.institution.empty()) v.institution = shell::Site.practiceName;
        // With neither header nor suffix keys the record's order text stands in for the study
        // description. The flag makes OtTopLeft show the UTF-8 form.
        if (!r->keysRead) {
            v.orderUtf8 = context::RecordPatientTexts(r).order;
            v.studyDescription = platform::Utf8ToCp1252(v.orderUtf8);
            v.studyIsOrder = true;
            v.seriesDescription.clear();
            v.seriesIsOrder = false;
        }
    }
    // Has to stand before the lines are built, because they choose their layout by the modality.
    if (v.modality.empty() && (r->xray || r->rawXray || r->rraw)) v.modality = "CR";
    const bool ctmr = OtCtMr(v.modality);
    OverlayTexts& t = *texts;
    auto line = [&](const char* key, const std::string& text) {
        if (!text.empty()) t[key].push_back(OtCut(text));
    };

    OtTopLeft(r, v, dicomRoute, t);

    // Bottom left, from the bottom up.
    t["zoom"].push_back(kv::FormatText("Z: %d%%", static_cast<int>(r->zoom * 100)));
    line("instadress", v.institutionAddress);
    line("institut", v.institution);
    line("station", v.station);
    line("refphys", v.referringPhysician);
    // Goes round line, whose cut by bytes could split a UTF-8 letter.
    if (!v.operatorName.empty()) t["operator"].push_back(OtCutUtf8(v.operatorName));
    line("commend", v.comments);
    if (ctmr) {
        if (!v.reconstructionDiameter.empty()) line("recodiam", "A=" + v.reconstructionDiameter + "mm");
        line("kernel", v.kernel);
    }

    OtTopRight(r, v, t);

    // Bottom right, from the bottom up.
    if (r->windowWidth > 0) {
        // Two lines under one key, centre first, so that the width lies above it when they are
        // stacked from the bottom.
        t["wincw"].push_back(kv::FormatText("L: %ld", static_cast<long>(r->windowCentre)));
        t["wincw"].push_back(kv::FormatText("W: %ld", static_cast<long>(r->windowWidth)));
    }
    // The private text wins and carries the fixed prefix "lgM". Otherwise the relative exposure is
    // shown with the unit stored with the image or, without one, the prefix for the manufacturer.
    if (!v.privateExposure.empty())
        line("lgm", "lgM" + v.privateExposure);
    else if (!v.relativeExposure.empty())
        line("lgm", (v.exposureIndexUnit.empty() ? std::string(ExposureIndexPrefix(v.manufacturer.c_str()))
                                                 : v.exposureIndexUnit) +
                        v.relativeExposure);
    if (!v.sensitivity.empty()) line("sens", "S" + v.sensitivity);
    line("bkomm", v.imageComment);
    line("sekomm", v.seriesComment);
    line("stkomm", v.studyComment);
    if (!v.plateId.empty()) line("apatid", "ID: " + v.plateId);
    // The lines are composed in 1252 but for the patient's and the owner's names, the kennel, the
    // order text, the operator and the image's note, which are UTF-8 already.
    for (auto& [key, lines] : t)
        if (key != "name" && key != "halter" && key != "stall" && key != "studydesc" && key != "operator" &&
            key != "bkomm")
            for (std::string& text : lines) text = platform::Cp1252ToUtf8(text);
}

}  // namespace measure
