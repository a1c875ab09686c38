// The one patient line in each of its forms: the window title's, the viewer CD's comment and the
// titles with the translated birth date, all parts kept or what the record lacks left out.
#include <gtest/gtest.h>

#include <string>

#include "view/window_title.h"

namespace {

// One row of the table: the form under test, the six raw parts as they go into the formatter, and
// the line expected back. The first field is only a label that names the row when it fails.
struct PatientLineCase {
    const char* where;
    view::PatientLineForm form;
    const char* title;
    const char* surname;
    const char* firstName;
    const char* day;
    const char* month;
    const char* year;
    std::string expected;
};

}  // namespace

TEST(PatientLine, EachFormOfTheOneFormatter) {
    // The default form drops an empty part together with its comma and counts 00.00.0000 as no
    // date, so a record with neither name nor date gives an empty string.
    const view::PatientLineForm title;
    // The first flag keeps the place of every part: without a first name the line reads "Dvořák, ,
    // *05.03.1948", and a zero date is printed as it stands.
    const view::PatientLineForm disc{"*%s.%s.%s", true};
    const view::PatientLineForm birth{"Birth.: %s.%s.%s", true};
    // The second flag drops empty parts, a wholly empty date with its label among them, yet still
    // prints a date of zeros. That is the difference from the default form.
    const view::PatientLineForm known{"Birth.: %s.%s.%s", false, true};
    // With the third flag the date is printed even when empty, as "..", while the empty first name
    // leaves no gap. The surname field already holds both names here.
    const view::PatientLineForm paper{"%s.%s.%s", false, false, true};
    const PatientLineCase cases[] = {
        {"title", title, "Dr.", "Dvo\u0159\u00e1k", "\u0141ukasz", "05", "03", "1948",
         "Dr. Dvo\u0159\u00e1k, \u0141ukasz, 05.03.1948"},
        {"title, no first name", title, "", "Dvo\u0159\u00e1k", "", "05", "03", "1948", "Dvo\u0159\u00e1k, 05.03.1948"},
        {"title, zero birth date", title, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "00", "00", "0000",
         "Dvo\u0159\u00e1k, \u0141ukasz"},
        {"title, nobody", title, "", "", "", "00", "00", "0000", ""},
        {"disc", disc, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "05", "03", "1948", "Dvo\u0159\u00e1k, \u0141ukasz, *05.03.1948"},
        {"disc, no first name", disc, "", "Dvo\u0159\u00e1k", "", "05", "03", "1948", "Dvo\u0159\u00e1k, , *05.03.1948"},
        {"disc, zero birth date", disc, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "00", "00", "0000",
         "Dvo\u0159\u00e1k, \u0141ukasz, *00.00.0000"},
        {"disc, nothing", disc, "", "", "", "", "", "", ", , *.."},
        {"birth", birth, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "05", "03", "1948",
         "Dvo\u0159\u00e1k, \u0141ukasz, Birth.: 05.03.1948"},
        {"birth, no first name", birth, "", "Dvo\u0159\u00e1k", "", "05", "03", "1948", "Dvo\u0159\u00e1k, , Birth.: 05.03.1948"},
        {"birth, zero birth date", birth, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "00", "00", "0000",
         "Dvo\u0159\u00e1k, \u0141ukasz, Birth.: 00.00.0000"},
        {"birth, nothing", birth, "", "", "", "", "", "", ", , Birth.: .."},
        {"known", known, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "05", "03", "1948",
         "Dvo\u0159\u00e1k, \u0141ukasz, Birth.: 05.03.1948"},
        {"known, no first name", known, "", "Dvo\u0159\u00e1k", "", "05", "03", "1948", "Dvo\u0159\u00e1k, Birth.: 05.03.1948"},
        {"known, zero birth date", known, "", "Dvo\u0159\u00e1k", "\u0141ukasz", "00", "00", "0000",
         "Dvo\u0159\u00e1k, \u0141ukasz, Birth.: 00.00.0000"},
        {"known, no birth date", known, "", "", "\u0141ukasz", "", "", "", "\u0141ukasz"},
        {"paper", paper, "", "Dvo\u0159\u00e1k,\u0141ukasz", "", "05", "03", "1948", "Dvo\u0159\u00e1k,\u0141ukasz, 05.03.1948"},
        {"paper, zero birth date", paper, "", "Dvo\u0159\u00e1k,\u0141ukasz", "", "00", "00", "0000",
         "Dvo\u0159\u00e1k,\u0141ukasz, 00.00.0000"},
        {"paper, no birth date", paper, "", "Dvo\u0159\u00e1k,\u0141ukasz", "", "", "", "", "Dvo\u0159\u00e1k,\u0141ukasz, .."},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const PatientLineCase& c : cases)
        EXPECT_EQ(view::FormatPatientLine(c.form, c.title, c.surname, c.firstName, c.day, c.month, c.year), c.expected)
            << c.where;
}
