/*
 * Formats the line that names a patient and the window title around it. The title and line
 * functions all rest on the FormatPatientLine that takes a form; FormatWindowTitle adds prefix,
 * order text and image count. The formatters convert nothing, so the functions for the current
 * patient turn the OEM birth fields into UTF-8 before calling them. These read the shared patient
 * context and series count afresh on each call and store nothing.
 */
#include "view/window_title.h"

#include <string>

#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "platform/codepage.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace view {

namespace {

// Null, empty, "00" and blanks are unknown; a single other character, as in "01", makes the text
// known.
bool Unknown(const char* text) {
    if (!text) return true;
    for (; *text; ++text)
        if (*text != '0' && *text != ' ') return false;
    return true;
}

}  // namespace

std::string FormatPatientLine(const char* title, const char* surname, const char* firstName, const char* day,
                              const char* month, const char* year) {
    return FormatPatientLine(PatientLineForm{}, title, surname, firstName, day, month, year);
}

std::string FormatPatientLine(const PatientLineForm& form, const char* title, const char* surname,
                              const char* firstName, const char* day, const char* month, const char* year) {
    // Only what is known: a patient not yet chosen (a series waiting for its first image) has no
    // names, and its birth date stands as zeros.
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    std::string name = text(surname);
    // The title joins the surname in one part, so no comma comes between them; without a surname
    // it stands alone.
    if (title && *title) name = name.empty() ? text(title) : text(title) + " " + name;
    const auto given = [](const char* t) { return t && *t; };
    // By default one known part shows the whole date: "00", "00", "1970" gives "00.00.1970". With
    // zeroDateShown a field counts as soon as it is not empty, whatever it holds.
    const bool birthKnown = form.keepUnknown || form.dateAlwaysShown ||
                            (form.zeroDateShown ? given(day) || given(month) || given(year)
                                                : !(Unknown(day) && Unknown(month) && Unknown(year)));
    const std::string birth =
        birthKnown ? kv::FormatText(form.birthFormat, text(day).c_str(), text(month).c_str(), text(year).c_str()) : "";
    std::string patient;
    // A flag rather than a test for an empty patient, because with keepUnknown an empty first part
    // must still be followed by its separator: no surname, "Hans" and no birth date give ", Hans,
    // ..", but "Hans" without keepUnknown.
    bool first = true;
    for (const std::string& part : {name, text(firstName), birth}) {
        if (part.empty() && !form.keepUnknown) continue;
        patient += (first ? "" : ", ") + part;
        first = false;
    }
    return patient;
}

std::string FormatWindowTitle(const char* prefix, const char* title, const char* surname, const char* firstName,
                              const char* day, const char* month, const char* year, const char* order,
                              int seriesImageCount) {
    const std::string patient = FormatPatientLine(title, surname, firstName, day, month, year);
    // The series part is there even without a patient: order "Thorax" and 3 images give "Thorax
    // :3".
    const std::string series = std::string(order ? order : "") + " :" + std::to_string(seriesImageCount);
    return std::string(prefix ? prefix : "") + (patient.empty() ? series : patient + "  -  " + series);
}

std::string CurrentPatientLineUtf8(bool withTitle) {
    const context::PatientContextRecord& p = context::PatientContext;
    const context::PatientTextsUtf8 sent = context::CurrentPatientTexts();
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    return FormatPatientLine(withTitle ? sent.title.c_str() : "", sent.surname.c_str(), sent.firstName.c_str(),
                             utf8(p.birthDay).c_str(), utf8(p.birthMonth).c_str(), utf8(p.birthYear).c_str());
}

std::string CurrentPatientTitleUtf8(const char* prefix) {
    return CurrentPatientTitleUtf8(prefix, shell::SeriesImageCount.load());
}

std::string CurrentPatientTitleUtf8(const char* prefix, int seriesImageCount) {
    const context::PatientContextRecord& p = context::PatientContext;
    const context::PatientTextsUtf8 sent = context::CurrentPatientTexts();
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    return FormatWindowTitle(prefix, sent.title.c_str(), sent.surname.c_str(), sent.firstName.c_str(),
                             utf8(p.birthDay).c_str(), utf8(p.birthMonth).c_str(), utf8(p.birthYear).c_str(),
                             sent.order.c_str(), seriesImageCount);
}

std::string BuildWindowTitleUtf8() {
    // Returns before any patient data is read, so under ControlledOperation the title names
    // nobody.
    if (shell::ControlledOperation) return platform::Cp1252ToUtf8(shell::ProgramDisplayName);
    return CurrentPatientTitleUtf8(context::OemToUtf8(shell::TitlePrefix).c_str());
}

void RebuildWindowTitle() { document::SetMainWindowTitleUtf8(BuildWindowTitleUtf8()); }

}  // namespace view
