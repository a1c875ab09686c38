#include "patient/gdt_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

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

// The character sets a GDT record declares in field 9206.
constexpr int kGdtSevenBit = 1;  // DIN 66003, the German reference version of ISO 646
constexpr int kGdtIbm437 = 2;    // the default
constexpr int kGdtIso8859 = 3;

// A GDT text as 1252: the German 7-bit set puts the umlauts, sharp s and section sign on
// ASCII brackets and the like.
std::string GdtTextToAnsi(const char* text, int charset) {
    if (charset == kGdtIso8859) return text;
    if (charset != kGdtSevenBit) return platform::Cp437ToCp1252(text);
    std::string out(text);
    for (char& c : out) {
        switch (c) {
            case '@': c = '\xA7'; break;
            case '[': c = '\xC4'; break;
            case '\\': c = '\xD6'; break;
            case ']': c = '\xDC'; break;
            case '{': c = '\xE4'; break;
            case '|': c = '\xF6'; break;
            case '}': c = '\xFC'; break;
            case '~': c = '\xDF'; break;
            default: break;
        }
    }
    return out;
}

// Where refused requests are kept, beside "gdtin".
constexpr char kFailedRequestFolder[] = "gdtin-failed";
constexpr char kCtrlZ = '\x1A';

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// A request the practice system had not finished writing ends inside its last line; bytes of
// another kind hold no line that begins with a length and a field id. A whole line whose
// length field reaches beyond it stays readable as ReadGdtLine takes it. An end-of-file mark
// (Ctrl-Z) behind the last line end, as DOS programs write it, ends the file. Leaves the
// stream at its start.
bool GdtRequestWhole(std::FILE* f) {
    bool gdtLine = false;
    std::size_t column = 0;  // characters of the current line so far
    bool digits = true;      // its first seven are digits
    int first = 0;           // its first character
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (column >= 7 && digits) gdtLine = true;
            column = 0;
            digits = true;
            continue;
        }
        if (column == 0) first = c;
        if (column < 7 && !IsDigit(c)) digits = false;
        ++column;
    }
    const bool cut = column > 0 && !(column == 1 && first == kCtrlZ);
    std::rewind(f);
    return gdtLine && !cut;
}

// The request is kept for the practice's staff under a name no earlier refused request holds,
// and the user is told which one it was and where it is.
void SetRequestAside(const char* path) {
    const std::string folder = shell::RootPath(kFailedRequestFolder);
    const std::string name = platform::FileNamePart(path);
    std::string kept = path;
    if (platform::CreateFolders(folder)) {
        const std::string target = platform::FreeNameInFolder(folder, name);
        if (platform::MoveFile(path, target)) kept = target;
    }
    kv::WriteProtocol(
        kv::FormatText("GDT file %s is incomplete or holds no GDT record and was not taken; kept as %s", path,
                       kept.c_str())
            .c_str());
    platform::MessageBox(kv::FormatText(kv::Translate("The patient file from the practice system is incomplete or "
                                                      "no GDT file and was not taken:\n%s\nIt is kept as %s"),
                                        name.c_str(), kept.c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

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
    context::PatientContextRecord& p = context::PatientContext;
    p.shortCode[0] = p.sex[0] = p.importedSurname[0] = p.importedFirstName[0] = '\0';
    context::ClearArchiveRequestList();
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return 0;
    if (!GdtRequestWhole(f)) {
        std::fclose(f);
        SetRequestAside(path);
        return 0;
    }
    char content[kGdtContentSize];
    char birth[kGdtContentSize + 8] = {};
    int fieldId = 0;
    int charset = kGdtIbm437;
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
            case 9206: charset = std::atoi(content); break;
            case 6325: {
                char disk[6] = {};
                kv::CopyStringN(disk, content, 5);
                context::AppendArchiveRequest(disk, std::strlen(content) > 5 ? content + 5 : "");
                ++references;
                break;
            }
            default: break;
        }
        if (references >= context::kArchiveRequestCount) break;
    }
    std::fclose(f);
    platform::DeleteFile(path);
    // The fields hold the program's own texts (OEM in the German version, 1252 otherwise), so
    // the names are read in their declared set whatever the language.
    const std::pair<char*, std::size_t> texts[] = {{p.shortCode, sizeof p.shortCode},
                                                   {p.importedSurname, sizeof p.importedSurname},
                                                   {p.importedFirstName, sizeof p.importedFirstName}};
    for (const auto& [text, size] : texts)
        CopyGdtText(text, size, kv::AnsiToOemText(GdtTextToAnsi(text, charset)).c_str());
    p.firstName[0] = p.surname[0] = p.note[0] = '\0';
    context::SplitBirthDate(birth, false, p.birthDay, p.birthMonth, p.birthYear);
    TakeImportedPatientNames();
    return 1;
}

void TakeImportedPatientNames() {
    context::PatientContextRecord& p = context::PatientContext;
    std::memcpy(p.surname, p.importedSurname, sizeof p.surname);
    std::memcpy(p.firstName, p.importedFirstName, sizeof p.firstName);
    if (shell::ControlledOperation) {
        document::SetMainWindowTitle(shell::ProgramDisplayName);
        return;
    }
    const context::PatientTextsUtf8 sent = context::CurrentPatientTexts();
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    // Every part in its place, as the image modes' title shows a patient whose data are complete.
    const std::string birth = platform::Cp1252ToUtf8(kv::Translate("Birth.: %s.%s.%s"));
    document::SetMainWindowTitleUtf8(platform::Cp1252ToUtf8(kv::Translate("PATIENT IMAGE")) + " - " +
                                     view::FormatPatientLine({birth.c_str(), true}, "", sent.surname.c_str(),
                                                             sent.firstName.c_str(), utf8(p.birthDay).c_str(),
                                                             utf8(p.birthMonth).c_str(), utf8(p.birthYear).c_str()));
}

}  // namespace patient
