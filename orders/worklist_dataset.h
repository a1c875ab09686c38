#pragma once
// Worklist data-set files and the RIS list file, both built from the site's RIS list template
// "rislist.txt" of the work root, and the examination list "examlist.txt" that enriches them.
// User-interface thread only.
#include <string>

namespace orders {

// The patient and exposure values handed over; texts of the patient and the examination text
// in the OEM code page, the rest as given.
struct RisHandOver {
    const char* firstName = "";
    const char* surname = "";
    const char* patientCode = "";
    const char* birthYear = "";
    const char* birthMonth = "";
    const char* birthDay = "";
    const char* sex = "";
    const char* examText = "";
    const char* practice = "";
    const char* accession = "";
    const char* study = "";
    int examNumber = -1;  // negative: none
    const char* date = "";
    const char* time = "";
};

// The current patient's values (the fields as the order file holds them: the writers take the
// names and order text as sent or typed kept beside them); the caller sets the rest.
RisHandOver CurrentPatientHandOver();

// The worklist data set "<accession>.wl" in the worklist service's folder below "wlist". A tag
// text of the template may also be a path into sequences, "0040,0100[0].0008,0060" (items
// counted from 0), made as it stands. 2 with the accession element, 1 without, -1 on failure
// (also for an accession or service title that would leave the folder).
int WriteWorklistDataset(const char* firstName, const char* surname, const char* patientCode, const char* birthYear,
                         const char* birthMonth, const char* birthDay, const char* sex, const char* examText,
                         const char* practice, const char* accession, const char* study, int examNumber,
                         const char* date, const char* time);
int WriteWorklistDataset(const RisHandOver& values);

// What the station's worklist service (DCMTK's wlmscpfs, unless it is told to take incomplete
// files) requires of the data set "<accession>.wl" and finds missing or empty, as attribute names
// joined by ", "; empty when it offers the entry. A file that cannot be read is named in brackets.
std::string WorklistEntryGaps(const char* accession);

// The RIS list file ([nuroremote] "ris_name" in the work root), copied into "ris_pfad". 2 when an
// "acc" line was written, 1 otherwise, -1 on failure.
int WriteRisListFile(const char* firstName, const char* surname, const char* patientCode, const char* birthYear,
                     const char* birthMonth, const char* birthDay, const char* sex, const char* examText,
                     const char* practice, const char* accession, const char* study, int examNumber);
int WriteRisListFile(const RisHandOver& values);

// The two texts of the examination list entry of the number into buffers of 256 (both empty
// when none). 1, or 0 when the list cannot be opened.
int LookupExamList(int examNumber, char* firstText, char* secondText);

}  // namespace orders
