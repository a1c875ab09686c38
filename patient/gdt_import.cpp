#include "patient/gdt_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "patient/patient_context.h"
#include "platform/file_names.h"
#include "transfer/archive_requests.h"
#include "view/display_services.h"

namespace patient {

namespace {

// Lines beyond this are still read to their end; their content is cut to its field.
constexpr std::size_t kGdtLineLimit = 253;
constexpr int kGdtContentSize = 254;

int GdtDecimal(const std::string& line, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count && i < line.size(); ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

void CopyGdtText(char* field, std::size_t size, const char* text) { kv::CopyStringN(field, text, size - 1); }

}  // namespace

int ReadGdtLine(std::FILE* stream, int* fieldId, char* content, int contentSize) {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kGdtLineLimit) line.resize(kGdtLineLimit);
    const int length = GdtDecimal(line, 0, 3);
    *fieldId = GdtDecimal(line, 3, 4);
    std::size_t end = line.size();
    // The length counts CR LF: the content is length - 9 characters from the eighth.
    if (length >= 9 && static_cast<std::size_t>(length) - 2 <= line.size()) end = static_cast<std::size_t>(length) - 2;
    std::string text = line.size() > 7 && end > 7 ? line.substr(7, end - 7) : std::string();
    if (contentSize > 0) kv::CopyStringN(content, text.c_str(), static_cast<std::size_t>(contentSize - 1));
    return 1;
}

int ImportGdtFile(const char* path) {
    PatientContextRecord& p = PatientContext;
    p.shortCode[0] = p.sex[0] = p.importedSurname[0] = p.importedFirstName[0] = '\0';
    transfer::ClearArchiveRequestList();
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return 0;
    char content[kGdtContentSize];
    char birth[kGdtContentSize + 8] = {};
    int fieldId = 0;
    bool ansiText = false;
    int references = 0;
    while (ReadGdtLine(f, &fieldId, content, sizeof content)) {
        switch (fieldId) {
            case 8000:
                if (std::strcmp(content, "6311") != 0) {
                    std::fclose(f);
                    platform::DeleteFile(path);
                    return 0;
                }
                break;
            case 3000: CopyGdtText(p.shortCode, sizeof p.shortCode, content); break;
            case 3101: CopyGdtText(p.importedSurname, sizeof p.importedSurname, content); break;
            case 3102: CopyGdtText(p.importedFirstName, sizeof p.importedFirstName, content); break;
            case 3103:
                std::snprintf(birth, sizeof birth, "%2.2s.%2.2s.%s", content, std::strlen(content) > 2 ? content + 2 : "",
                              std::strlen(content) > 4 ? content + 4 : "");
                break;
            case 3110:
                std::strcpy(p.sex, content[0] == '1' ? "M" : content[0] == '2' ? "W" : "");
                break;
            case 9206: ansiText = std::strcmp(content, "3") == 0; break;
            case 6325: {
                char disk[6] = {};
                kv::CopyStringN(disk, content, 5);
                transfer::AppendArchiveRequest(disk, std::strlen(content) > 5 ? content + 5 : "");
                ++references;
                break;
            }
            default: break;
        }
        if (references >= transfer::kArchiveRequestCount) break;
    }
    std::fclose(f);
    platform::DeleteFile(path);
    // Character set 3 delivers 1252 (ISO 8859-1) text; the fields hold OEM text.
    if (ansiText)
        for (char* text : {p.shortCode, p.importedSurname, p.importedFirstName}) kv::AnsiToOemText(text, text);
    p.firstName[0] = p.surname[0] = p.note[0] = '\0';
    SplitBirthDate(birth, false, p.birthDay, p.birthMonth, p.birthYear);
    TakeImportedPatientNames();
    return 1;
}

void TakeImportedPatientNames() {
    PatientContextRecord& p = PatientContext;
    std::memcpy(p.surname, p.importedSurname, sizeof p.surname);
    std::memcpy(p.firstName, p.importedFirstName, sizeof p.firstName);
    std::string title;
    if (app::ControlledOperation) {
        title = app::ProgramDisplayName;
    } else {
        title = kv::OemToAnsiText(kv::FormatText(kv::Translate("PATIENT IMAGE - %s, %s, Birth.: %s.%s.%s"), p.surname,
                                                 p.firstName, p.birthDay, p.birthMonth, p.birthYear));
    }
    view::SetMainWindowTitle(title.c_str());
}

}  // namespace patient
