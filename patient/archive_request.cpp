#include "patient/archive_request.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/file_utils.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "patient/gdt_import.h"
#include "platform/clock.h"
#include "shell/settings_startup.h"

namespace patient {

namespace {

constexpr unsigned kArchiveExchangePauseMs = 200;
constexpr int kArchiveBirthDateSize = 260;

// The birth date "D.M.Y": day up to the first '.', month up to the next, year up to a further
// '.' or the end, at most 5 characters; each part cut to its field. A two-digit year gets "19"
// in front.
void ArchiveSplitBirthDate(const std::string& text, context::PatientContextRecord* p) {
    std::size_t at = 0;
    auto part = [&](std::size_t limit, char* field, std::size_t size) {
        const std::size_t end = std::min(text.find('.', at), text.size());
        std::string value = text.substr(at, std::min(end - at, limit));
        at = end < text.size() ? end + 1 : end;
        if (field == p->birthYear && value.size() == 2) value = "19" + value;
        kv::CopyStringN(field, value.c_str(), size - 1);
    };
    part(sizeof p->birthDay - 1, p->birthDay, sizeof p->birthDay);
    part(sizeof p->birthMonth - 1, p->birthMonth, sizeof p->birthMonth);
    part(5, p->birthYear, sizeof p->birthYear);
}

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

    p.surname[0] = p.firstName[0] = p.note[0] = '\0';
    ArchiveSplitBirthDate(birth, &p);
    patient::TakeImportedPatientNames();
    return 1;
}

}  // namespace patient
