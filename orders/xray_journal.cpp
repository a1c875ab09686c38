/*
 * Fills, checks and stores the X-ray journal, whose entries become keys in the image's suffix list
 * and texts in its record. RunXrayJournal lets PrepareJournal store without a dialog where that is
 * set, and otherwise calls the bound dialog runner. The Fill methods carry the shared patient and
 * exposure contexts into the fields; the Ok methods check the fields, stop at the first failure
 * and then store. Keys are written only after the last check has passed, whereas PatientContext is
 * already filled while the checks run. Dose units pass through one shared text, which both the
 * display and the conversion use.
 */
#include "orders/xray_journal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace orders {
namespace {

using context::PatientContext;
using context::ExposureContext;

// The runner is created at the first call, so binding it does not depend on the order in which the
// program's static objects are set up.
JournalDialogRunner& JournalRunner() {
    static JournalDialogRunner runner;
    return runner;
}

// The size comes from the array type, so the destination must be a real array and not a pointer.
// Longer text is cut to N - 1 characters and stays terminated.
template <std::size_t N>
void JournalPut(char (&destination)[N], const std::string& text) {
    std::snprintf(destination, N, "%s", text.c_str());
}

// Without a record or a suffix list the key is dropped silently. That is what lets JournalCancel
// be called with a null record.
void JournalKey(ImageRecord* record, const char* key, const std::string& value) {
    if (!record || !record->suffixList) return;
    kv::SuffixSet(record->suffixList, key, value.c_str());
}

std::string JournalAnsi(const char* oem) { return kv::OemToAnsiText(oem); }
std::string JournalOem(const std::string& ansi) { return kv::AnsiToOemText(ansi); }
// A field's text in the OEM code page, cut to size - 1 characters.
std::string JournalTake(const JournalFields& f, int id, std::size_t size) {
    // Cut before the conversion. The size counts the terminator, as for a buffer: 51 lets 50
    // characters through.
    std::string t = f.Text(id).substr(0, size - 1);
    return JournalOem(t);
}

bool JournalModeIn(std::initializer_list<int> modes) { return shell::ModeIn(shell::OperatingMode, modes); }
// Tomography counts as an X-ray mode here, for the required values and the enabled fields. The
// shorter mode lists in PrepareJournal and the Fill methods leave it out.
bool JournalXrayMode() { return JournalModeIn({shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray, shell::kModeTomography}); }

// The number of a text as the dialog reads integers: leading blanks and a sign, then digits.
long JournalInt(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }
double JournalValue(const std::string& text) { return kv::ParseDecimal(text.c_str()); }

std::string JournalFormat(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}
std::string JournalNumber(long value) { return std::to_string(value); }

// The text is taken by value because the conversion works in place on its characters; the caller's
// string keeps its form.
std::string JournalNormalized(std::string text) {
    kv::NormalizeDecimalPoint(text.data());
    return text;
}

// A failed check: its message (none without a code), then clearing and focus.
bool JournalFail(JournalFields& f, const char* code, const char* text, int focus, bool clear) {
    // The result is false throughout, so a check can report and leave in one return statement.
    // Without a code no box appears, and with clear false the entry stays for the user to correct.
    if (code) kv::ShowCodedText(code, kv::Translate(text), "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    if (clear) f.SetText(focus, "");
    f.Focus(focus);
    return false;
}

// The capture text: the one a loaded image left, else the organ (alone, or after its group).
std::string JournalCaptureText() {
    // With the group "Thorax" and the order "p.a." the last case gives "Thorax, p.a.". The result
    // is in the OEM code page, ready to be stored under "AUFN"; the Fill methods convert it for
    // display.
    std::string text;
    if (ExposureContext.exposureNameOverride[0]) text = ExposureContext.exposureNameOverride;
    else if (shell::Overlay.organonly || JournalModeIn({shell::kModeDiagnosis, shell::kModeSetAside, shell::kModeXrayService})) text = PatientContext.order;
    else text = std::string(processing::OrganProgram.groupName) + ", " + PatientContext.order;
    return text.substr(0, 50);
}

// "MANU", "OKENN", the study keys and the exposure index.
void JournalStudyKeys(ImageRecord* r) {
    JournalKey(r, "MANU", ExposureContext.manufacturer);
    // The order's organ code when it gave one; else the image keeps the organ it was made with.
    if (PatientContext.organCode[0] || !r || !r->suffixList) JournalKey(r, "OKENN", PatientContext.organCode);
    JournalKey(r, "Study-ID", PatientContext.studyId);
    JournalKey(r, "Accession-No", PatientContext.accessionNumber);
    JournalKey(r, "ref-physician", PatientContext.referringPhysician);
    // The index of the current exposure wins. Without one the record's own value is written again,
    // so storing a journal for a loaded image does not lose it.
    JournalKey(r, "SWERT", ExposureContext.exposureIndex[0] ? ExposureContext.exposureIndex : r->SWERT);
    // The unit goes in only beside an index, from either source, so it does not stand alone.
    if ((ExposureContext.exposureIndex[0] || r->SWERT[0]) && r->EUNIT[0]) JournalKey(r, "EUNIT", r->EUNIT);
}

// Covers the names and birth date in the record, not their "T-" keys. Those come from
// JournalPatientKeys, or from XrayJournalOk itself.
void JournalRecordNames(ImageRecord* r) {
    JournalPut(r->surname, PatientContext.surname);
    JournalPut(r->firstName, PatientContext.firstName);
    JournalPut(r->birthDay, PatientContext.birthDay);
    JournalPut(r->birthMonth, PatientContext.birthMonth);
    JournalPut(r->birthYear, PatientContext.birthYear);
    context::PutNameUtf8Key(r);
}

// The record's other patient texts from PatientContext, and every patient key.
void JournalPatientKeys(ImageRecord* r) {
    // Empty texts are copied too and clear what the record held. JournalRecordIntoPatient, the
    // opposite direction, skips them. PatientContext must therefore be complete before this runs.
    JournalPut(r->nameAddition, PatientContext.nameAddition);
    JournalPut(r->title, PatientContext.title);
    JournalPut(r->place, PatientContext.place);
    for (int i = 0; i < context::kAnimalFieldCount; ++i) JournalPut(r->animalTexts[i], PatientContext.animal[i]);
    JournalKey(r, "T-FName", PatientContext.surname);
    JournalKey(r, "T-VName", PatientContext.firstName);
    JournalKey(r, "T-GTag", PatientContext.birthDay);
    JournalKey(r, "T-GMon", PatientContext.birthMonth);
    JournalKey(r, "T-GJhr", PatientContext.birthYear);
    JournalKey(r, "PKZL", PatientContext.shortCode);
    JournalKey(r, "ZUSNAME", PatientContext.nameAddition);
    JournalKey(r, "TITEL", PatientContext.title);
    JournalKey(r, "ORT", PatientContext.place);
    for (int i = 0; i < context::kAnimalFieldCount; ++i) JournalKey(r, context::kAnimalKeys[i], PatientContext.animal[i]);
}

// The record's patient texts replace those of PatientContext where they are not empty.
void JournalRecordIntoPatient(const ImageRecord* r) {
    // The destination is passed as a reference to the array, so JournalPut still sees its size;
    // passed as a pointer it would not compile.
    auto take = [](auto& destination, const char* source) {
        if (source[0]) JournalPut(destination, source);
    };
    take(PatientContext.surname, r->surname);
    take(PatientContext.firstName, r->firstName);
    take(PatientContext.birthDay, r->birthDay);
    take(PatientContext.birthMonth, r->birthMonth);
    take(PatientContext.birthYear, r->birthYear);
    take(PatientContext.nameAddition, r->nameAddition);
    take(PatientContext.title, r->title);
    take(PatientContext.place, r->place);
    for (int i = 0; i < context::kAnimalFieldCount; ++i) take(PatientContext.animal[i], r->animalTexts[i]);
    context::TakeRecordTextsUtf8(r);
}

std::string JournalUpdateIni() { return shell::RootPath("update.ini"); }

// The operator last entered, the patient's names, birth date and code: both journals show them
// in the same fields.
void JournalFillOperatorAndPatient(JournalFields& f) {
    // Both Fill methods call this late, after the exposure fields. The patient values are
    // converted from the OEM code page, while operator and names arrive in UTF-8.
    f.SetTextUtf8(kUserField, context::LastOperatorUtf8(JournalUpdateIni().c_str()));
    // The names as typed or sent, which 1252 may not hold.
    const context::NamesUtf8 names = context::CurrentNamesUtf8();
    f.SetTextUtf8(kSurnameField, names.surname);
    f.SetTextUtf8(kFirstNameField, names.firstName);
    f.SetText(kBirthDayField, JournalAnsi(PatientContext.birthDay));
    f.SetText(kBirthMonthField, JournalAnsi(PatientContext.birthMonth));
    f.SetText(kBirthYearField, JournalAnsi(PatientContext.birthYear));
    f.SetText(kPatientCodeField, JournalAnsi(PatientContext.shortCode));
}

// The clinic list: an empty entry, then every practice identifier; the entry equal to the
// patient's practice selected (exactly, so that "P1" never selects "P10").
void JournalFillClinics(JournalFields& f) {
    const std::vector<std::string> entries = shell::PracticeIdList();
    const std::string own = JournalAnsi(PatientContext.practiceId);
    // Stays -1 when the patient's practice is not in the list, and then no entry is selected.
    int selected = -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == own) {
            selected = static_cast<int>(i);
            break;
        }
    f.SetClinicList(entries, selected);
}

// The format from the pixel size and image size, else from the organ program's "W x H".
void JournalFillFormat(JournalFields& f, const ImageRecord* r) {
    // The pixel size divided by 10000 and multiplied by the pixel count gives the side, and 0.5
    // rounds it: a pixel size of 100 with 2400 by 3000 pixels gives 24 by 30. The raw image size
    // stands in for a missing width or height.
    if (r->pixelSize > 0) {
        const int w = r->width > 0 ? r->width : r->rawWidth;
        const int h = r->height > 0 ? r->height : r->rawHeight;
        // A pixel size from a file may be any number: a format no integer holds is none.
        const auto across = kv::IntegerFromOutside<long>(r->pixelSize / 10000.0 * w + 0.5, kv::OutOfRange::kAbsent);
        const auto down = kv::IntegerFromOutside<long>(r->pixelSize / 10000.0 * h + 0.5, kv::OutOfRange::kAbsent);
        // Both sides must be usable. If one is not, neither is shown and the organ program's
        // format is tried instead.
        if (across && down) {
            f.SetText(kFormatWidthField, JournalNumber(*across));
            f.SetText(kFormatHeightField, JournalNumber(*down));
            return;
        }
    }
    const char* named = processing::OrganProgram.FORMAT;
    if (!named[0]) return;
    const std::string text = std::string(named).substr(0, 12);
    // Collects the first two runs of digits and ignores what lies between: "24 x 30" gives "24"
    // and "30". A run is closed at its last digit. With only one number the height field becomes
    // empty, which JournalHeaderChecks then reports as missing.
    std::string runs[2];
    int run = 0;
    for (std::size_t i = 0; i < text.size() && run < 2; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            runs[run] += text[i];
            if (i + 1 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++run;
        }
    }
    f.SetText(kFormatWidthField, runs[0]);
    f.SetText(kFormatHeightField, runs[1]);
}

// Changes the shared unit text, which is both shown beside the dose fields and used by
// DoseAreaUnitFactor when the values are stored. Label and conversion therefore change together.
void JournalDapUnitFromMeter() {
    const std::string info = shell::RootPath("info.ini");
    if (!platform::FileExists(info)) return;
    char device[256] = {}, unit[64] = {};
    // Two steps: "INFO" names the active device, and the section with that name holds the unit as
    // a number. A missing, non-numeric or larger value leaves the unit text as it was; 0 and 3
    // stand for the same unit.
    kv::IniReadString("INFO", "AktivesDev", "", device, sizeof device, info.c_str());
    kv::IniReadString(device, "Messeinheit", "", unit, sizeof unit, info.c_str());
    static const char* const kUnits[] = {"cGycm\xB2", "Gycm\xB2", "\xB5Gym\xB2", "cGycm\xB2"};
    if (std::isdigit(static_cast<unsigned char>(unit[0]))) {
        const long code = std::strtol(unit, nullptr, 10);
        if (code >= 0 && code <= 3) JournalPut(shell::DoseAreaUnitText, kUnits[code]);
    }
}

// The two birth-date fields day and month: a number 1 to max written back, "%02d" kept.
bool JournalDatePart(JournalFields& f, int id, int max, bool emptyAllowed, char* out, std::size_t size,
                     const char* code, const char* text) {
    const std::string t = f.Text(id);
    char* end = nullptr;
    const unsigned long v = std::strtoul(t.c_str(), &end, 10);
    // The whole text must be a number, so "5a" fails. The minus sign is looked for separately
    // because strtoul accepts it and wraps the value into a large positive one.
    const bool number = !t.empty() && end && *end == 0 && t.find('-') == std::string::npos;
    const unsigned long value = number ? v : 0;
    // For the veterinary journal, whatever reads as 0 counts as no date, and the stored part is
    // emptied.
    if (emptyAllowed && value == 0) {
        out[0] = 0;
        return true;
    }
    if (value < 1 || value > static_cast<unsigned long>(max)) return JournalFail(f, code, text, id, true);
    // Field and stored text differ on purpose: "7" or "07" is shown as "7" and stored as "07".
    f.SetText(id, std::to_string(value));
    std::snprintf(out, size, "%02lu", value);
    return true;
}

// Row n of the human journal: the mAs and thickness checks.
bool JournalRowChecks(JournalFields& f, int n, const char* masCode, const char* masText, const char* pcmCode,
                      const char* pcmText) {
    const std::string dap = f.Text(DapField(n));
    const double dapValue = JournalValue(dap);
    const std::string mas = f.Text(MasField(n));
    // A dose-area product stands in for the mAs: an empty mAs with a product of 12.5 passes. With
    // both empty or 0, the row fails only in an X-ray mode on a station that records kV and mAs
    // and does not waive the mAs.
    const bool masMissing = (mas.empty() || JournalValue(mas) == 0) && (dap.empty() || dapValue == 0);
    if (masMissing && JournalXrayMode() && shell::Xray.kvMas && !shell::Xray.noMas)
        return JournalFail(f, masCode, masText, MasField(n), false);
    const std::string pcm = f.Text(ThicknessField(n));
    // The thickness is needed only beside a dose-area product above 0. This check does not depend
    // on the operating mode.
    if ((pcm.empty() || JournalValue(pcm) == 0) && dapValue > 0 && !shell::Xray.noPcm)
        return JournalFail(f, pcmCode, pcmText, ThicknessField(n), false);
    return true;
}

bool JournalPartialImages(JournalFields& f, const ImageRecord* r, int* count) {
    *count = 0;
    // The first two letters of the modality, in capitals. The second is read only when there is a
    // first, so an empty modality gives an empty text.
    char kind[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(r->modality[0]))),
                    static_cast<char>(r->modality[0] ? std::toupper(static_cast<unsigned char>(r->modality[1])) : 0), 0};
    // These modalities pass without any exposure value. The count stays 0, so XrayJournalOk writes
    // no row keys and stores "TEIL" as 0.
    for (const char* m : {"MR", "CT", "US", "DS"})
        if (std::strcmp(kind, m) == 0) return true;
    const bool xrayMode = JournalXrayMode();
    // In an X-ray mode the station's settings decide which values image 1 needs: the kV with
    // kvMas, the dose-area product with dapCm, and with both set, both.
    if (xrayMode) {
        const std::string kv1 = f.Text(KvField(1));
        if (shell::Xray.kvMas && (kv1.empty() || JournalInt(kv1) == 0))
            return JournalFail(f, "11267", "Image 1: kVp missing!", KvField(1), true);
        const std::string dap1 = f.Text(DapField(1));
        if (shell::Xray.dapCm && (dap1.empty() || JournalValue(dap1) == 0)) {
            char text[256];
            // The translated text serves as the format here, so a translation has to keep exactly
            // one %s for the unit.
            std::snprintf(text, sizeof text, kv::Translate("Image 1: %s missing!"), shell::DoseAreaUnitText);
            kv::ShowCodedText("11311", text, "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
            f.SetText(DapField(1), "");
            f.Focus(DapField(1));
            return false;
        }
    } else if (JournalInt(f.Text(KvField(1))) == 0 && JournalValue(f.Text(DapField(1))) == 0) {
        // Outside the X-ray modes one of the two is enough: the check fails only when kV and
        // dose-area product are both 0 or empty.
        return JournalFail(f, "12400", "Image 1: kVp missing!", KvField(1), false);
    }
    if (!JournalRowChecks(f, 1, "11268", "Image 1: mAs missing!", "11028", "Image 1: Patient thickness is missing!"))
        return false;
    *count = 1;
    static const char* const kMasTexts[] = {"Image 2: mAs missing!", "Image 3: mAs missing!", "Image 4: mAs missing!",
                                            "Image 5: mAs missing!", "Image 6: mAs missing!"};
    static const char* const kPcmTexts[] = {
        "Image 2: Patient thickness is missing!", "Image 3: Patient thickness is missing!",
        "Image 4: Patient thickness is missing!", "Image 5: Patient thickness is missing!",
        "Image 6: Patient thickness is missing!"};
    // Rows count without gaps: the first one with neither kV nor dose-area product ends the loop.
    // With rows 1, 2 and 4 filled the count is 2, and row 4 is neither checked nor stored.
    for (int n = 2; n <= 6; ++n) {
        if (JournalInt(f.Text(KvField(n))) == 0 && JournalValue(f.Text(DapField(n))) == 0) break;
        *count = n;
        // The codes run on with the row: row 2 has 12200 and 11633, row 6 has 12204 and 11637.
        const std::string masCode = std::to_string(12200 + n - 2), pcmCode = std::to_string(11633 + n - 2);
        if (!JournalRowChecks(f, n, masCode.c_str(), kMasTexts[n - 2], pcmCode.c_str(), kPcmTexts[n - 2])) return false;
    }
    return true;
}

// Steps shared by both journals' checks: birth date, code, capture, format, workstation, user.
struct JournalCodes {
    // Both Ok methods fill this by position, so a member added or moved here must be moved in
    // their lists as well. The two journals use different message numbers for the same checks.
    const char *day, *month, *year, *code, *capture, *captureLong, *width, *height, *workstation, *user;
    const char* captureLongText;
};

// Runs after the patient checks and before the exposure rows, so the user is led through the
// dialog in a fixed order. The first empty field ends it.
bool JournalHeaderChecks(JournalFields& f, const JournalCodes& c) {
    const std::string capture = f.Text(kCaptureField);
    if (capture.empty()) return JournalFail(f, c.capture, "Type of image capture is missing!", kCaptureField, false);
    // The field is shortened to 50 characters, yet the check still fails. The user sees what is
    // left and confirms it with the next OK.
    if (capture.size() > 50) {
        f.SetText(kCaptureField, capture.substr(0, 50));
        return JournalFail(f, c.captureLong, c.captureLongText, kCaptureField, false);
    }
    const std::string w = f.Text(kFormatWidthField), h = f.Text(kFormatHeightField);
    // A text that does not start with a number reads as 0 and counts as missing, like an empty
    // one.
    if (w.empty() || JournalInt(w) == 0) return JournalFail(f, c.width, "Format width is missing!", kFormatWidthField, false);
    if (h.empty() || JournalInt(h) == 0) return JournalFail(f, c.height, "Format height is missing!", kFormatHeightField, false);
    if (f.Text(kWorkstationField).empty())
        return JournalFail(f, c.workstation, "Workstation ID is missing!", kWorkstationField, false);
    if (f.Text(kUserField).empty()) return JournalFail(f, c.user, "Operator ID is missing!", kUserField, false);
    return true;
}

// Storing steps both journals share: capture, clinic, format, automatic, workstation, user, note.
void JournalStoreHeader(JournalFields& f, ImageRecord* r) {
    // 51 leaves room for the terminator, so the 50 characters JournalHeaderChecks admits are
    // stored whole.
    const std::string capture = JournalTake(f, kCaptureField, 51);
    JournalKey(r, "AUFN", capture);
    // The text as shown or typed where the code page cannot hold it: the order text as sent.
    const std::string captureUtf8 = context::TextUtf8Beside(f.TextUtf8(kCaptureField));
    JournalKey(r, context::kOrderUtf8Key, context::OrderTextUtf8Kept(captureUtf8.c_str(), capture.c_str()));
    const std::string clinic = f.Text(kClinicList).substr(0, 255);
    const shell::PracticeEntry* row = shell::FindPractice(clinic);
    // The practice name has three sources, in this order: the practice with the chosen identifier,
    // the name the record already carries, the name of the site. Record and key agree in each
    // case.
    if (row) {
        JournalKey(r, "T-PraxName", row->displayName);
        JournalPut(r->practiceName, row->displayName);
    } else if (r->practiceName[0]) {
        JournalKey(r, "T-PraxName", r->practiceName);
    } else {
        JournalKey(r, "T-PraxName", shell::Site.practiceName);
        JournalPut(r->practiceName, shell::Site.practiceName);
    }
    // The identifier is stored as chosen, also when it is empty or FindPractice knows no such
    // practice.
    JournalKey(r, "PRAXISKENNUNG", clinic);
    JournalPut(r->practiceIdentifier, clinic);
    JournalKey(r, "FRMX", f.Text(kFormatWidthField));
    JournalKey(r, "FRMY", f.Text(kFormatHeightField));
    JournalKey(r, "AUTO", f.Checked(kAutomaticCheck) ? "ja" : "nein");
}

void JournalStoreUser(JournalFields& f, ImageRecord* r) {
    JournalKey(r, "ARPL", JournalTake(f, kWorkstationField, 64));
    context::KeepLastOperator(f.Text(kUserField), f.TextUtf8(kUserField), JournalUpdateIni().c_str());
    JournalKey(r, "BEAR", JournalTake(f, kUserField, 256));
    // An operator typed with letters the code page lacks is kept as typed beside.
    JournalKey(r, context::kOperatorUtf8Key, context::TextUtf8Beside(f.TextUtf8(kUserField)));
    const std::string note = JournalTake(f, kNoteField, 256);
    // An empty note is stored as the translated word for "without". Its UTF-8 companion is then
    // set to an empty text, so the two do not contradict each other.
    JournalKey(r, "BEMK", note.empty() ? std::string(kv::Translate("without")) : note);
    JournalKey(r, context::kNoteUtf8Key, note.empty() ? std::string() : context::TextUtf8Beside(f.TextUtf8(kNoteField)));
}

}  // namespace

// ---- fields in memory -----------------------------------------------------------------------

std::string JournalFields::TextUtf8(int id) const { return platform::Cp1252ToUtf8(Text(id)); }
// The base versions pass through 1252 and lose letters it lacks. A field set that can hold them
// overrides both methods, as MemoryJournalFields does.
void JournalFields::SetTextUtf8(int id, const std::string& utf8) { SetText(id, platform::Utf8ToCp1252(utf8)); }

// A field set only as 1252 text has no UTF-8 entry, and its text is then converted by the base
// method.
std::string MemoryJournalFields::TextUtf8(int id) const {
    const auto it = textsUtf8.find(id);
    return it == textsUtf8.end() ? JournalFields::TextUtf8(id) : it->second;
}
void MemoryJournalFields::SetTextUtf8(int id, const std::string& utf8) {
    // Both forms are written together, so Text and TextUtf8 answer for the same entry.
    texts[id] = platform::Utf8ToCp1252(utf8);
    textsUtf8[id] = utf8;
}

// An id that was not set reads as an empty text and is not added to the map.
std::string MemoryJournalFields::Text(int id) const {
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
}

void MemoryJournalFields::SetChecked(int id, bool on) {
    if (on) checked.insert(id);
    else checked.erase(id);
}

void MemoryJournalFields::Enable(int id, bool enable) {
    if (enable) disabled.erase(id);
    else disabled.insert(id);
}

void MemoryJournalFields::SetClinicList(const std::vector<std::string>& entries, int selected) {
    clinics = entries;
    // An index outside the list, such as the -1 JournalFillClinics passes when no practice
    // matches, gives an empty choice.
    texts[kClinicList] = selected >= 0 && selected < static_cast<int>(entries.size()) ? entries[selected] : "";
}

// ---- the service ----------------------------------------------------------------------------

void BindXrayJournalDialogs(JournalDialogRunner runner) { JournalRunner() = std::move(runner); }

// The veterinary switch is read once and passed on, so preparation and dialog work with the same
// version.
int RunXrayJournal(ImageRecord* record) {
    const bool veterinary = shell::VeterinaryVersion != 0;
    if (PrepareJournal(record, veterinary)) return kJournalStored;
    // Without a bound runner the image is reported as closed, not as stored, and the protocol says
    // why.
    if (!JournalRunner()) {
        kv::WriteProtocol("X-ray journal: no dialog to show, the image was not journalled");
        return kJournalClosed;
    }
    return JournalRunner()(record, veterinary);
}

bool PrepareJournal(ImageRecord* record, bool veterinary) {
    if (!record) return false;
    // In the other modes the patient texts the image carries replace those of the context. This
    // comes before the check for a journal without dialog, so both ways see the same patient.
    if (!JournalModeIn({shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray})) JournalRecordIntoPatient(record);
    if (!shell::Xray.noXJournal) return false;
    StoreJournalWithoutDialog(record, veterinary);
    return true;
}

// The factor turns a value into dGycm²: 250 cGycm² times 0.1 is 25. Prefixes are compared from the
// start of the text and end at "c" or "m", so "Gyc" does not match "cGycm²" and the way the square
// is written does not matter. A unit not in the table gives 1 and is taken as dGycm².
double DoseAreaUnitFactor(const char* unitText) {
    struct Prefix {
        const char* text;
        double factor;
    };
    static const Prefix kPrefixes[] = {{"\xB5Gyc", 0.00001}, {"mGyc", 0.01}, {"cGyc", 0.1}, {"dGyc", 1},
                                       {"Gyc", 10},          {"\xB5Gym", 0.1}, {"mGym", 100}, {"cGym", 1000},
                                       {"dGym", 10000},      {"Gym", 100000}};
    double factor = 1.0;
    for (const Prefix& p : kPrefixes)
        if (strncasecmp(unitText, p.text, std::strlen(p.text)) == 0) factor = p.factor;
    return factor;
}

// Takes everything from the contexts and checks nothing. Of the exposure values only those of the
// first image are stored. The veterinary version gets the names, study and patient keys, but no
// capture text and no exposure values.
void StoreJournalWithoutDialog(ImageRecord* r, bool veterinary) {
    JournalRecordNames(r);
    if (!veterinary) JournalKey(r, "AUFN", JournalCaptureText());
    JournalStudyKeys(r);
    if (!veterinary) {
        if (ExposureContext.kv[0] > 0) JournalKey(r, "KV_1", JournalNumber(ExposureContext.kv[0]));
        // The mAs are held in tenths: 125 is stored as "12.5".
        if (ExposureContext.mas[0] > 0) JournalKey(r, "MAS1", JournalFormat("%.1f", ExposureContext.mas[0] / 10.0));
        if (ExposureContext.pregnancy > 0) JournalKey(r, "GRAV", JournalNumber(ExposureContext.pregnancy));
        if (ExposureContext.dap[0][0]) {
            // Stored in dGy·cm² like every journal entry: the value is taken from its unit.
            const double dap = kv::IniParseDouble(JournalNormalized(ExposureContext.dap[0]).c_str()) *
                               DoseAreaUnitFactor(shell::DoseAreaUnitText);
            JournalKey(r, "DAPUNIT", "dGycm\xB2");
            JournalKey(r, "DAP1", JournalFormat("%0.3f", dap));
        }
    }
    JournalPatientKeys(r);
}

// Leaving the dialog stores only the surname from PatientContext; the other keys stay as they are.
void JournalCancel(ImageRecord* record) { JournalKey(record, "T-FName", PatientContext.surname); }

// Marks the image as a copy by its "OPIC001" and "BEMK" texts, with patient and study keys but
// without kV, mAs or dose.
void SaveCopiedFile(ImageRecord* r) {
    JournalRecordNames(r);
    JournalKey(r, "AUFN", JournalCaptureText());
    JournalKey(r, "OPIC001", "IMAGE COPY");
    JournalKey(r, "BEMK", "SECONDARY IMAGE");
    JournalStudyKeys(r);
    JournalPatientKeys(r);
}

bool JournalMinimisesMainWindow() { return shell::Xray.autoMini && shell::OperatingSubMode == shell::kSubModeAutoArchive; }

// ---- the human journal ----------------------------------------------------------------------

int FillXrayJournal(JournalFields& f, ImageRecord* r, JournalState* state) {
    // Cleared first, because a patient whose sex is not recognised sets none of them further down.
    for (int id : {kPregnantRadio, kNotPregnantRadio, kPossiblyPregnantRadio, kPregnancyUnknownRadio})
        f.SetChecked(id, false);
    *state = JournalState{};
    state->xrayMode = JournalXrayMode();
    // In an X-ray mode the dose comes from the meter and so does its unit. Otherwise the unit
    // stored with the image applies, because its dose values were written in it.
    if (state->xrayMode) {
        JournalDapUnitFromMeter();
    } else {
        char unit[256] = {};
        if (r->suffixList && kv::SuffixGet(r->suffixList, "DAPUNIT", unit, sizeof unit))
            JournalPut(shell::DoseAreaUnitText, JournalAnsi(unit));
    }
    const std::string capture = JournalCaptureText();
    // Brings the order down to the 50 characters JournalHeaderChecks allows.
    PatientContext.order[50] = 0;
    if (JournalModeIn({shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) && shell::Modes.singlePlace && !ExposureContext.remark[0])
        JournalPut(ExposureContext.remark, PatientContext.animal[9]);
    // The order text as the RIS sent it, which 1252 may not hold.
    f.SetTextUtf8(kCaptureField, shell::OperatingSubMode == shell::kSubModeStoeFiles
                                     ? context::OrderTextAsSent(JournalAnsi(capture.c_str()))
                                     : context::CurrentOrderTextUtf8());
    f.SetText(kDapUnitLabel, shell::DoseAreaUnitText);
    JournalFillClinics(f);
    f.SetText(kNoteField, JournalAnsi(ExposureContext.remark));
    JournalFillFormat(f, r);
    // Every row is emptied first, since the loop below writes only values above 0 and would leave
    // older text standing.
    for (int n = 1; n <= 6; ++n)
        for (int id : {KvField(n), MasField(n), DapField(n), ThicknessField(n)}) f.SetText(id, "");
    if (shell::ReaderXROENT && ExposureContext.stationDose[0]) {
        // The unit text has to change with the value: XrayJournalOk multiplies by the factor of
        // this text, which is 1 for dGycm².
        JournalPut(shell::DoseAreaUnitText, "dGycm\xB2");
        f.SetText(DapField(1), JournalAnsi(ExposureContext.stationDose));
        f.SetText(kDapUnitLabel, shell::DoseAreaUnitText);
    }
    for (int n = 1; n <= 6; ++n) {
        const int i = n - 1;
        if (ExposureContext.kv[i] > 0) f.SetText(KvField(n), JournalNumber(ExposureContext.kv[i]));
        if (ExposureContext.mas[i] > 0) f.SetText(MasField(n), JournalFormat("%.1f", ExposureContext.mas[i] / 10.0));
        if (kv::ParseDecimal(ExposureContext.dap[i]) > 0) f.SetText(DapField(n), JournalAnsi(ExposureContext.dap[i]));
        if (kv::ParseDecimal(ExposureContext.thickness[i]) > 0)
            f.SetText(ThicknessField(n), JournalAnsi(ExposureContext.thickness[i]));
    }
    if (state->xrayMode) {
        // The station's settings open or close the fields in all six rows alike. Thickness needs
        // dapCm and must not be switched off by noPcm. Outside the X-ray modes the fields are left
        // as they are.
        for (int n = 1; n <= 6; ++n) {
            f.Enable(KvField(n), shell::Xray.kvMas != 0);
            f.Enable(MasField(n), shell::Xray.kvMas != 0);
            f.Enable(DapField(n), shell::Xray.dapCm != 0);
            f.Enable(ThicknessField(n), shell::Xray.dapCm != 0 && !shell::Xray.noPcm);
        }
    }
    // The journal of an acquisition run (start option Y) cannot be skipped by a copy.
    if (shell::JournalOnAcquisition) f.Enable(kSaveCopiedFileButton, false);
    // The dash keeps the workstation check from failing when the exposure names none.
    f.SetText(kWorkstationField, ExposureContext.workstation[0] ? JournalAnsi(ExposureContext.workstation) : "-");
    f.SetText(kLebmField, JournalAnsi(ExposureContext.lebm));
    f.SetText(kLgoaField, JournalAnsi(ExposureContext.lgoa));
    f.SetChecked(kAutomaticCheck, ExposureContext.automaticExposure == 1);
    // Upper and lower case count alike. A letter not listed selects neither sex, and XrayJournalOk
    // then asks for one.
    const char sex = static_cast<char>(std::tolower(static_cast<unsigned char>(PatientContext.sex[0])));
    if (sex == 'm' || sex == 's') {
        f.SetChecked(kMaleRadio, true);
        f.SetChecked(kNotPregnantRadio, true);
    } else if (sex == 'w' || sex == 'f' || sex == 't') {
        f.SetChecked(kFemaleRadio, true);
        // Indexed by the stored pregnancy code: 3 selects kPregnantRadio. Place 0 is not reached,
        // as the code is kept to 1 to 4. The order must match the list in XrayJournalOk, which
        // turns the buttons back into codes.
        static const int kByCode[] = {0, kNotPregnantRadio, kPossiblyPregnantRadio, kPregnantRadio, kPregnancyUnknownRadio};
        // Nobody stated it yet: that is "Unknown" until the radiographer chooses, never "not pregnant".
        const int code = ExposureContext.pregnancy >= 1 && ExposureContext.pregnancy <= 4 ? ExposureContext.pregnancy : 4;
        f.SetChecked(kByCode[code], true);
    }
    JournalFillOperatorAndPatient(f);
    f.SetTextUtf8(kTitleField, context::CurrentPatientTexts().title);

    // The focus goes to the first thing still missing: the capture text, then the mAs, then the
    // dose of image 1 where the station records it. With nothing missing it goes to the operator.
    int focus = kUserField;
    if (!PatientContext.order[0]) focus = kCaptureField;
    else if (!state->xrayMode) focus = ExposureContext.mas[0] == 0 ? MasField(1) : kUserField;
    else if (ExposureContext.mas[0] == 0 && shell::Xray.kvMas) focus = MasField(1);
    else if (JournalValue(f.Text(DapField(1))) <= 0 && shell::Xray.dapCm) focus = DapField(1);
    f.Focus(focus);
    return focus;
}

// Checks from top to bottom and returns false at the first failure, with the focus on the field or
// a box shown. Values accepted by then are already in PatientContext, even when a later check
// fails; the image's keys are untouched until all have passed. After storing, the exposure values,
// the organ group and the order are cleared for the next image.
bool XrayJournalOk(JournalFields& f, ImageRecord* r, const JournalState& state) {
    (void)state;
    auto& p = PatientContext;
    JournalPut(p.surname, JournalTake(f, kSurnameField, 64));
    if (!p.surname[0]) return JournalFail(f, "11929", "Surname has not been stated!", kSurnameField, false);
    // A name of one or two characters gets three blanks: "Li" becomes five characters long. The
    // field keeps the unpadded name.
    if (std::strlen(p.surname) < 3) std::strcat(p.surname, "   ");
    JournalPut(p.firstName, JournalTake(f, kFirstNameField, 64));
    if (std::strlen(p.firstName) < 3) std::strcat(p.firstName, "   ");
    JournalPut(p.title, JournalTake(f, kTitleField, 256));
    if (!JournalDatePart(f, kBirthDayField, 31, false, p.birthDay, sizeof p.birthDay, "11931",
                         "Birth day has been stated either incorrectly or not at all!"))
        return false;
    if (!JournalDatePart(f, kBirthMonthField, 12, false, p.birthMonth, sizeof p.birthMonth, "11936",
                         "Birth month has been stated either incorrectly or not at all!"))
        return false;
    std::string year = f.Text(kBirthYearField).substr(0, 4);
    if (year.size() < 2 || year.size() == 3)
        return JournalFail(f, "11942", "Birth year has been stated either incorrectly or not at all!", kBirthYearField, true);
    // Two digits are placed in the 1900s: "58" becomes 1958. One or three digits have been refused
    // before this.
    if (year.size() == 2) year = "19" + year;
    const long yearValue = JournalInt(year);
    f.SetText(kBirthYearField, std::to_string(yearValue));
    // Text without digits reads as 0 and ends here too. No box is shown; the field is emptied and
    // gets the focus.
    if (yearValue < 1800 || yearValue > 2500) return JournalFail(f, nullptr, "", kBirthYearField, true);
    JournalPut(p.birthYear, std::to_string(yearValue));
    JournalPut(p.shortCode, JournalTake(f, kPatientCodeField, 256).substr(0, 10));
    if (!p.shortCode[0]) {
        JournalFail(f, "12179", "Patient ID is missing !\n\n CHECK !!!", kPatientCodeField, false);
        // After the message a code made from the names, birth month and birth year is proposed in
        // the field. Month and year must have been checked before, as they go into it. The check
        // still fails, so the user has to accept the proposal with another OK.
        char code[16] = {};
        if (context::MakeShortCodeOfNames(code, {f.TextUtf8(kSurnameField), f.TextUtf8(kFirstNameField)}, p.birthMonth,
                                          p.birthYear))
            f.SetText(kPatientCodeField, JournalAnsi(code));
        return false;
    }
    const JournalCodes codes{"11931", "11936", "11942", "12179", "12184", "11304", "11262", "11263", "11264", "11265",
                             "The image description is too long, max. 50 characters! "};
    if (!JournalHeaderChecks(f, codes)) return false;
    const bool male = f.Checked(kMaleRadio), female = f.Checked(kFemaleRadio);
    if (!male && !female) {
        kv::ShowCodedMessage("11948", "Gender has not been stated!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    // The place in this list plus 1 is the stored code: not pregnant is 1, unknown is 4. With no
    // button checked it stays 0, which is refused for a female patient only.
    static const int kPregnancy[] = {kNotPregnantRadio, kPossiblyPregnantRadio, kPregnantRadio, kPregnancyUnknownRadio};
    int pregnancy = 0;
    for (int i = 0; i < 4; ++i)
        if (f.Checked(kPregnancy[i])) pregnancy = i + 1;
    if (female && pregnancy == 0) {
        kv::ShowCodedMessage("11266", "Pregnancy status missing!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    int count = 0;
    if (!JournalPartialImages(f, r, &count)) return false;

    // Storing: nothing below can fail.
    JournalStoreHeader(f, r);
    // A male patient gets the code for "not pregnant", whatever the buttons say.
    if (male) {
        JournalKey(r, "SEX", "M");
        JournalKey(r, "GRAV", "1");
    } else {
        JournalKey(r, "SEX", "F");
        if (pregnancy) {
            JournalKey(r, "GRAV", JournalNumber(pregnancy));
            ExposureContext.pregnancy = static_cast<std::uint8_t>(pregnancy);
        }
    }
    JournalStoreUser(f, r);
    JournalKey(r, "LEBM", JournalTake(f, kLebmField, 20));
    JournalKey(r, "LGOA", JournalTake(f, kLgoaField, 20));
    JournalKey(r, "DAPUNIT", "dGycm\xB2");
    // The fields are in the displayed unit and the keys in dGycm²: with cGycm² shown, 125.5 is
    // stored as "12.550".
    const double factor = DoseAreaUnitFactor(shell::DoseAreaUnitText);
    // Runs over the rows JournalPartialImages counted, and so over none when it returned 0.
    for (int n = 1; n <= count; ++n) {
        const std::string key = std::to_string(n);
        JournalKey(r, ("KV_" + key).c_str(), JournalNormalized(JournalTake(f, KvField(n), 64)));
        JournalKey(r, ("MAS" + key).c_str(), JournalNormalized(JournalTake(f, MasField(n), 64)));
        const double dap = kv::IniParseDouble(JournalNormalized(JournalTake(f, DapField(n), 64)).c_str()) * factor;
        JournalKey(r, ("DAP" + key).c_str(), JournalFormat("%0.3f", dap));
        JournalKey(r, ("PCM" + key).c_str(),
                   shell::Xray.noPcm ? std::string() : JournalNormalized(JournalTake(f, ThicknessField(n), 64)));
    }
    JournalKey(r, "TEIL", JournalNumber(count));
    JournalKey(r, "BEFU", "nein");
    // The names as typed are kept before JournalRecordNames writes the record's names and its
    // UTF-8 name key.
    context::KeepTypedNames(f.TextUtf8(kSurnameField), f.TextUtf8(kFirstNameField), "X-ray journal");
    JournalRecordNames(r);
    JournalPut(r->title, p.title);
    JournalKey(r, "T-FName", p.surname);
    JournalKey(r, "T-VName", p.firstName);
    JournalKey(r, "TITEL", p.title);
    JournalKey(r, "T-GTag", p.birthDay);
    JournalKey(r, "T-GMon", p.birthMonth);
    JournalKey(r, "T-GJhr", p.birthYear);
    JournalKey(r, "PKZL", p.shortCode);
    // Must come before the clearing, because these keys read manufacturer and exposure index from
    // ExposureContext.
    JournalStudyKeys(r);
    context::ClearExposureAfterJournal();
    // With group and order emptied, the next journal does not propose this image's capture text,
    // and its focus starts at the capture field.
    processing::OrganProgram.groupName[0] = 0;
    p.order[0] = 0;
    return true;
}

// Offers the dose picker when a dose, kV or mAs field gets the focus, and the keyboard for the
// others. The 18 flags hold 0 to 5 for the dose fields, 6 to 11 for kV and 12 to 17 for mAs: the
// mAs field of row 3 has flag 14. A set flag means the picker was already offered there and not
// accepted, so it does not open again when the focus returns.
void JournalFieldFocus(JournalFields& f, JournalState* state, int id, const DosePicker& picker,
                       const JournalKeyboard& keyboard) {
    auto show = [&] {
        if (keyboard.show) keyboard.show();
    };
    int flag = -1, row = 0;
    bool always = false;
    if (id >= DapField(1) && id <= DapField(6)) flag = id - DapField(1), row = flag + 1, always = true;
    else if (id >= KvField(1) && id <= KvField(6)) flag = 6 + id - KvField(1), row = id - KvField(1) + 1;
    else if (id >= MasField(1) && id <= MasField(6)) flag = 12 + id - MasField(1), row = id - MasField(1) + 1;
    if (flag < 0) {
        const bool header = id == kCaptureField || id == kFormatWidthField || id == kFormatHeightField ||
                            id == kWorkstationField || id == kUserField || id == kNoteField || id == kLebmField ||
                            id == kLgoaField;
        // A header field resets only the dose flags; a field outside that list resets all 18.
        for (int i = 0; i < (header ? 6 : 18); ++i) state->pickerFlags[i] = false;
        show();
        return;
    }
    const bool own = state->pickerFlags[flag];
    // Moving to another exposure field resets the rest, so the picker is offered again when the
    // user comes back to one of them.
    for (int i = 0; i < 18; ++i)
        if (i != flag) state->pickerFlags[i] = false;
    // With noAutoKvMas the kV and mAs fields do not open the picker; the dose fields still do.
    if (!always && shell::Xray.noAutoKvMas) return;
    if (own) return;
    // Set before the picker runs, because its closing can give the focus back to this field and
    // would otherwise open it again.
    state->pickerFlags[flag] = true;
    // Without a bound picker the pick counts as not accepted, and the keyboard is shown.
    const DosePick pick = picker ? picker() : DosePick{};
    if (!pick.accepted) {
        show();
        return;
    }
    state->takenDoseSections.push_back(pick.section);
    // One pick can fill all three fields of the row, whichever of them had the focus. Values of 0
    // or less leave their field alone.
    if (kv::IniParseDouble(pick.dap.c_str()) > 0) f.SetText(DapField(row), pick.dap);
    if (kv::IniParseDouble(pick.kv.c_str()) > 0) f.SetText(KvField(row), pick.kv);
    if (kv::IniParseDouble(pick.mas.c_str()) > 0) f.SetText(MasField(row), pick.mas);
    // An accepted pick resets the flag, so the field offers the picker again at its next focus,
    // while the focus now moves on to OK.
    state->pickerFlags[flag] = false;
    f.Focus(kJournalOk);
}

// ---- the veterinary journal -----------------------------------------------------------------

int FillVetJournal(JournalFields& f, ImageRecord* r) {
    const std::string capture = JournalCaptureText();
    PatientContext.order[50] = 0;
    if (JournalModeIn({shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) && shell::Modes.singlePlace && !ExposureContext.remark[0])
        JournalPut(ExposureContext.remark, PatientContext.animal[9]);
    f.SetTextUtf8(kCaptureField, context::OrderTextAsSent(JournalAnsi(capture.c_str())));
    JournalFillClinics(f);
    f.SetText(kNoteField, JournalAnsi(ExposureContext.remark));
    JournalFillFormat(f, r);
    // Image 1 shows its kV even when it is 0, which VetJournalOk counts as missing on a station
    // that records kV and mAs. The other rows are written only with a value above 0.
    f.SetText(KvField(1), JournalNumber(ExposureContext.kv[0]));
    for (int n = 1; n <= 6; ++n) {
        if (n > 1 && ExposureContext.kv[n - 1] > 0) f.SetText(KvField(n), JournalNumber(ExposureContext.kv[n - 1]));
        if (ExposureContext.mas[n - 1] > 0) f.SetText(MasField(n), JournalFormat("%.1f", ExposureContext.mas[n - 1] / 10.0));
    }
    for (int n = 1; n <= 6; ++n) {
        // The settings apply here in every operating mode, unlike in FillXrayJournal.
        f.Enable(KvField(n), shell::Xray.kvMas != 0);
        f.Enable(MasField(n), shell::Xray.kvMas != 0);
    }
    if (ExposureContext.workstation[0]) {
        f.SetText(kWorkstationField, JournalAnsi(ExposureContext.workstation));
    } else {
        // Without one of the exposure's, the workstation the patient journals propose.
        char workstation[context::kExposureValueSize] = {};
        kv::IniReadString("LAST", "APLATZ", "", workstation, sizeof workstation, JournalUpdateIni().c_str());
        f.SetText(kWorkstationField, workstation);
    }
    f.SetChecked(kAutomaticCheck, ExposureContext.automaticExposure == 1);
    const char sex = static_cast<char>(std::tolower(static_cast<unsigned char>(PatientContext.sex[0])));
    if (sex == 'm' || sex == 's') f.SetChecked(kVetMaleRadio, true);
    else if (sex == 'w' || sex == 'f' || sex == 't') f.SetChecked(kVetFemaleRadio, true);
    JournalFillOperatorAndPatient(f);
    f.SetText(kVetNameAdditionField, JournalAnsi(PatientContext.nameAddition));
    f.SetText(kVetTitleField, JournalAnsi(PatientContext.title));
    f.SetTextUtf8(kVetPlaceField, context::CurrentPlaceUtf8());
    // The eight field ids must follow one another from kVetAnimalField1 on.
    for (int i = 0; i < 8; ++i) f.SetText(kVetAnimalField1 + i, JournalAnsi(PatientContext.animal[i]));
    // Has to come after the loop, which would otherwise overwrite this UTF-8 text with the
    // converted one.
    f.SetTextUtf8(kVetAnimalField1, context::CurrentKennelUtf8());
    int focus = kUserField;
    if (!PatientContext.order[0]) focus = kCaptureField;
    else if (ExposureContext.mas[0] == 0) focus = MasField(1);
    f.Focus(focus);
    return focus;
}

// Works like XrayJournalOk, but names, birth date and sex may be missing, and neither dose-area
// product nor thickness is checked or stored. What it requires are the patient code, the header
// fields and, depending on the station's settings, kV and mAs.
bool VetJournalOk(JournalFields& f, ImageRecord* r) {
    auto& p = PatientContext;
    JournalPut(p.surname, JournalTake(f, kSurnameField, 64));
    JournalPut(p.firstName, JournalTake(f, kFirstNameField, 64));
    if (!JournalDatePart(f, kBirthDayField, 31, true, p.birthDay, sizeof p.birthDay, "11933",
                         "Birth day has been stated either incorrectly or not at all!"))
        return false;
    if (!JournalDatePart(f, kBirthMonthField, 12, true, p.birthMonth, sizeof p.birthMonth, "11938",
                         "Birth month has been stated either incorrectly or not at all!"))
        return false;
    std::string year = f.Text(kBirthYearField).substr(0, 4);
    // One or three digits are refused unless they read as 0, so "0" passes here and means no year.
    if ((year.size() == 1 || year.size() == 3) && JournalInt(year) != 0)
        return JournalFail(f, "11945", "Birth year has been stated either incorrectly or not at all!", kBirthYearField, true);
    if (year.size() == 2) year = "19" + year;
    const long yearValue = JournalInt(year);
    // An empty or zero year empties the stored one and skips the range check.
    if (yearValue <= 0) {
        p.birthYear[0] = 0;
    } else {
        f.SetText(kBirthYearField, std::to_string(yearValue));
        if (yearValue < 1800 || yearValue > 2500) return JournalFail(f, nullptr, "", kBirthYearField, true);
        JournalPut(p.birthYear, std::to_string(yearValue));
    }
    JournalPut(p.shortCode, JournalTake(f, kPatientCodeField, 256).substr(0, 10));
    if (!p.shortCode[0]) return JournalFail(f, "12181", "Patient ID is missing !\n\n CHECK !!!", kPatientCodeField, false);
    const JournalCodes codes{"11933", "11938", "11945", "12181", "12186", "12227", "12189", "12190", "12191", "12194",
                             "The image description is too long, max. 50 characters!"};
    if (!JournalHeaderChecks(f, codes)) return false;
    const std::string kv1 = f.Text(KvField(1));
    if (shell::Xray.kvMas && (kv1.empty() || JournalInt(kv1) == 0))
        return JournalFail(f, "12199", "Image 1: kVp  missing!", KvField(1), false);
    // Here a dose-area product does not stand in for the mAs, as it does in JournalRowChecks.
    auto masMissing = [&](int n) {
        const std::string mas = f.Text(MasField(n));
        return shell::Xray.kvMas && !shell::Xray.noMas && (mas.empty() || JournalValue(mas) == 0);
    };
    if (masMissing(1)) return JournalFail(f, "12205", "Image 1: mAs missing!", MasField(1), false);
    int count = 1;
    static const char* const kMasTexts[] = {"Image 2: mAs missing!", "Image 3: mAs missing!", "Image 4: mAs missing!",
                                            "Image 5: mAs missing!", "Image 6: mAs missing!"};
    // Row 1 counts in any case; the further rows count until the first without kV. The message
    // codes run from 12206 for row 2 to 12210 for row 6.
    for (int n = 2; n <= 6; ++n) {
        const std::string kvText = f.Text(KvField(n));
        if (kvText.empty() || JournalInt(kvText) == 0) break;
        count = n;
        if (masMissing(n))
            return JournalFail(f, std::to_string(12206 + n - 2).c_str(), kMasTexts[n - 2], MasField(n), false);
    }

    JournalStoreHeader(f, r);
    JournalStoreUser(f, r);
    // With neither button checked the "SEX" key is left as it was; the veterinary journal does not
    // insist on one.
    if (f.Checked(kVetMaleRadio)) JournalKey(r, "SEX", "M");
    else if (f.Checked(kVetFemaleRadio)) JournalKey(r, "SEX", "F");
    for (int n = 1; n <= count; ++n) {
        const std::string key = std::to_string(n);
        JournalKey(r, ("KV_" + key).c_str(), JournalNormalized(JournalTake(f, KvField(n), 64)));
        JournalKey(r, ("MAS" + key).c_str(), JournalNormalized(JournalTake(f, MasField(n), 64)));
    }
    JournalKey(r, "TEIL", JournalNumber(count));
    JournalKey(r, "BEFU", "nein");
    context::KeepTypedNames(f.TextUtf8(kSurnameField), f.TextUtf8(kFirstNameField), "X-ray journal");
    JournalRecordNames(r);
    JournalStudyKeys(r);
    // These texts have to reach PatientContext before JournalPatientKeys, which copies them from
    // there into record and keys.
    JournalPut(p.nameAddition, JournalTake(f, kVetNameAdditionField, 256));
    JournalPut(p.title, JournalTake(f, kVetTitleField, 256));
    JournalPut(p.place, JournalTake(f, kVetPlaceField, 256));
    context::KeepTypedPlace(f.TextUtf8(kVetPlaceField), "X-ray journal");
    // The dialog has fields for the first eight animal texts. Any further ones keep their value in
    // the context and are stored with it.
    for (int i = 0; i < 8; ++i) JournalPut(p.animal[i], JournalTake(f, kVetAnimalField1 + i, 256));
    context::KeepTypedKennel(f.TextUtf8(kVetAnimalField1), "X-ray journal");
    context::PutNameUtf8Key(r);
    JournalPatientKeys(r);
    // Member number, hospital number and owner have no field in this dialog and are stored as the
    // context holds them.
    JournalKey(r, "Mitgliedsnummer", p.memberNumber);
    JournalKey(r, "KIS-ID", p.hospitalId);
    for (int i = 0; i < context::kOwnerFieldCount; ++i) JournalKey(r, context::kOwnerKeys[i], p.owner[i]);
    JournalKey(r, "Study-ID", p.studyId);
    JournalKey(r, "Accession-No", p.accessionNumber);
    JournalKey(r, "ref-physician", p.referringPhysician);
    return true;
}

// ---- "Print x-ray journal" ------------------------------------------------------------------

bool PrintXrayJournalEnabled(int viewerMode) {
    // The command is offered only outside the viewer mode and when the print program is found in
    // the program folder.
    return !viewerMode && !platform::FindProgram(platform::ProgramFolder(), "gdtzq2").empty();
}

std::vector<std::string> JournalPrintArguments(int x, int y) {
    std::vector<std::string> argv{platform::JoinPath(platform::ProgramFolder(), "gdtzq2"), std::to_string(x),
                                  std::to_string(y), "650", "550", "-j"};
    // The option and the folder are two separate arguments, so a path with blanks stays whole.
    if (shell::ClientSwitch) {
        argv.emplace_back("-D");
        argv.push_back(shell::RootFolder());
    }
    return argv;
}

bool StartJournalPrint(int x, int y) {
    const std::string program = platform::FindProgram(platform::ProgramFolder(), "gdtzq2");
    if (program.empty()) return false;
    platform::ProcessOptions options;
    options.argv = JournalPrintArguments(x, y);
    // The path FindProgram returned replaces the plain name, so the file that was just found is
    // the one started.
    options.argv[0] = program;
    options.workingFolder = platform::ProgramFolder();
    options.hidden = true;
    platform::Process process;  // not waited for: reaped in the background
    // True says that the program was started, not that the journal was printed.
    return process.Start(options);
}

}  // namespace orders
