/*
 * Loads a patient request from an INI file into the shared patient record, then passes the same
 * path to ReadDiskIdList. A null path or absent file returns 0 and leaves the record untouched;
 * otherwise the result is 1, whatever the keys held.
 */
#include "patient/archive_request.h"

#include <cstdio>

#include "base/file_utils.h"
#include "base/settings_file.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "patient/gdt_import.h"
#include "platform/clock.h"
#include "shell/settings_startup.h"

namespace patient {

namespace {

// Slept twice per request, so a successful read holds the caller for about 400 ms.
constexpr unsigned kArchiveExchangePauseMs = 200;
constexpr int kArchiveBirthDateSize = 260;

}  // namespace

int ReadArchiveRequest(const char* path) {
    if (!path || !kv::FileExists(path)) return 0;
    // The practice system may still be writing the file.
    std::fflush(nullptr);
    platform::Sleep(kArchiveExchangePauseMs);

    context::PatientContextRecord& p = context::PatientContext;
    const bool vet = shell::VeterinaryVersion != 0;
    char birth[kArchiveBirthDateSize];
    kv::IniReadString("PATDAT", "NACHNAME", vet ? "" : "Testpatient", p.importedSurname, sizeof p.importedSurname, path);
    kv::IniReadString("PATDAT", "VORNAME", vet ? "" : "Testname", p.importedFirstName, sizeof p.importedFirstName, path);
    kv::IniReadString("PATDAT", "GEBURTSDATUM", vet ? "" : "01.01.01", birth, sizeof birth, path);
    kv::IniReadString("PATDAT", "KURZ", vet ? "" : "TESTES0101", p.shortCode, sizeof p.shortCode, path);

    std::fflush(nullptr);
    platform::Sleep(kArchiveExchangePauseMs);
    context::ReadDiskIdList(path);

    // Emptied before TakeImportedPatientNames runs, so the previous patient's names and note are
    // gone by then; the imported fields keep the new values.
    p.surname[0] = p.firstName[0] = p.note[0] = '\0';
    context::SplitBirthDate(birth, false, p.birthDay, p.birthMonth, p.birthYear);
    patient::TakeImportedPatientNames();
    return 1;
}

}  // namespace patient
