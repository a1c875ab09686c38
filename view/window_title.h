#pragma once
// The main window's title: the title prefix, the current patient and the number of images in
// the current series; under a partner program the program's display name.
#include <string>

namespace view {

// "%s%s %s, %s, %s.%s.%s  -  %s :%d" (prefix, academic title, surname, first name, day, month
// and year of birth, order text, series image count), or without the academic title when it
// is empty; a name that is empty and a birth date of zeros (unknown) are left out with their
// separators, and without any of them the title is the prefix, order text and count alone. The
// texts as given (no code-page conversion).
std::string FormatWindowTitle(const char* prefix, const char* title, const char* surname, const char* firstName,
                              const char* day, const char* month, const char* year, const char* order,
                              int seriesImageCount);
// How a patient line shows: the birth date's form (the day, month and year into its three "%s"),
// whether what is unknown keeps its place and separator, as in a file another program reads by
// position, or is left out, and whether a birth date of zeros is shown as given (the caller
// leaving out a date it does not know by giving it empty), or the birth date shown whatever it
// holds, empty too, with only an empty first name left out (the printed page's "name, d.m.y").
struct PatientLineForm {
    const char* birthFormat = "%s.%s.%s";
    bool keepUnknown = false;
    bool zeroDateShown = false;
    bool dateAlwaysShown = false;
};
// The patient in such a title: "title surname, first name, day.month.year", what is unknown left out
// with its separators unless the form keeps it. Every line that names a patient so is formatted here.
std::string FormatPatientLine(const char* title, const char* surname, const char* firstName, const char* day,
                              const char* month, const char* year);
std::string FormatPatientLine(const PatientLineForm& form, const char* title, const char* surname,
                              const char* firstName, const char* day, const char* month, const char* year);
// The current patient's (UTF-8), the texts as sent or typed; with its academic title where asked.
std::string CurrentPatientLineUtf8(bool withTitle);
// The title above (UTF-8) of the current patient's texts as sent or typed and the series' image
// count (the current series' unless given), behind the prefix (UTF-8).
std::string CurrentPatientTitleUtf8(const char* prefix);
std::string CurrentPatientTitleUtf8(const char* prefix, int seriesImageCount);
// The main window's title in UTF-8 from the current patient's texts as sent or typed;
// ProgramDisplayName under ControlledOperation.
std::string BuildWindowTitleUtf8();
// Builds the title (UTF-8) and sets it as the main window's text.
void RebuildWindowTitle();

}  // namespace view
