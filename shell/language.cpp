#include "shell/language.h"

#include <libintl.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"

namespace shell {

char LanguageCode[kLanguageCodeSize];
bool GermanVersion = true;
std::string ProcessLocaleName;
int ThreadLocale = 2048;
char ContextMenuTitle[kContextMenuTextSize];
ContextMenuEntry ContextMenuEntries[kContextMenuEntryCount];

namespace {

constexpr int kSystemDefaultLocale = 2048;
constexpr const char* kDomainPrefix = "zqaqs_all-";

struct LocaleRow {
    const char* code;
    const char* name;
    int id;
};

constexpr LocaleRow kLocales[] = {
    {"DE", "german", 1031},  {"EN", "english", 1033}, {"PL", "polish", 1045},
    {"IT", "italian", 1040}, {"FR", "french", 1036},  {"ES", "spanish", 1034},
    {"PT", "portuguese", 2070}, {"RU", "russian", 1049}, {"CS", "czech", 1029},
    {"NL", "dutch", 1043},
};

// Worker threads translate too; the binding is settled before they start.
std::atomic<bool> catalogueBound{false};

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (platform::Cp1252ToLower(static_cast<unsigned char>(*text)) !=
            platform::Cp1252ToLower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

void CopyText(char* destination, std::size_t size, const char* source) {
    std::snprintf(destination, size, "%s", source ? source : "");
}

std::string Lower(std::string_view text) {
    std::string out;
    for (char c : text) out.push_back(static_cast<char>(platform::Cp1252ToLower(static_cast<unsigned char>(c))));
    return out;
}

// The language code becomes part of file names (the context-menu file, the catalogue domain);
// one that could lead out of its folder is not used for them.
bool UsableInFileName(const char* code) {
    if (std::strstr(code, "..")) return false;
    for (const char* p = code; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// LANGUAGE for gettext: the two letters of the code ("_en" gives "en"), German without one.
std::string CatalogueLanguage() {
    const char* p = LanguageCode;
    if (*p == '_') ++p;
    if (!*p) return "de";
    std::string letters;
    for (; *p && letters.size() < 2; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) break;
        letters.push_back(static_cast<char>(platform::Cp1252ToLower(c)));
    }
    return letters;
}

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// LC_MESSAGES and LC_CTYPE at C.UTF-8: gettext then honours LANGUAGE without a generated
// locale ("C" itself would make it ignore LANGUAGE). Numbers keep the C notation whatever the
// desktop's locale (which the GUI library takes over at its start).
bool SetMessageLocale() {
    std::setlocale(LC_NUMERIC, "C");
    bool ok = true;
#ifdef LC_MESSAGES
    ok = std::setlocale(LC_MESSAGES, "C.UTF-8") || std::setlocale(LC_MESSAGES, "C.utf8");
#endif
    ok = (std::setlocale(LC_CTYPE, "C.UTF-8") || std::setlocale(LC_CTYPE, "C.utf8")) && ok;
    return ok;
}

void ReadContextMenu() {
    ContextMenuTitle[0] = '\0';
    for (ContextMenuEntry& e : ContextMenuEntries) e = ContextMenuEntry{};
    if (!UsableInFileName(LanguageCode)) return;
    const std::string name = std::string("context-") + LanguageCode + ".ini";
    const int h = kv::IniOpen(name.c_str());
    if (h < 0) return;
    kv::IniGetString(h, "CMenue", "CMName", ContextMenuTitle, kContextMenuTextSize, "", 0);
    for (int n = 0; n < kContextMenuEntryCount; ++n) {
        const std::string section = std::to_string(n);
        ContextMenuEntries[n].id = kv::IniGetInt(h, section.c_str(), "ID", 0, 0);
        kv::IniGetString(h, section.c_str(), "Name", ContextMenuEntries[n].name, kContextMenuTextSize, "", 0);
    }
    kv::IniClose(h);
}

void BindCatalogue() {
    catalogueBound = false;
    if (!UsableInFileName(LanguageCode)) {
        const std::string line = std::string("Language code '") + LanguageCode + "' not usable: no message catalogue";
        kv::WriteProtocol(line.c_str());
        return;
    }
    if (!SetMessageLocale()) kv::WriteProtocol("Locale C.UTF-8 not available: texts stay untranslated");
    SetEnvironment("LANGUAGE", CatalogueLanguage().c_str());
    const std::string domain = CatalogueDomain();
    const std::string folder = platform::NativePath(CatalogueFolder());
    bindtextdomain(domain.c_str(), folder.c_str());
    bind_textdomain_codeset(domain.c_str(), "CP1252");
    textdomain(domain.c_str());
    catalogueBound = true;
}

}  // namespace

int LanguageToLocale(const char* code) {
    if (!code || std::strlen(code) < 2) return kSystemDefaultLocale;
    for (const LocaleRow& row : kLocales) {
        if (StartsWithNoCase(code, row.code)) {
            ProcessLocaleName = row.name;
            return row.id;
        }
    }
    return kSystemDefaultLocale;
}

std::string CatalogueDomain() { return Lower(std::string(kDomainPrefix) + LanguageCode); }

std::string CatalogueFolder() { return platform::JoinPath(RootFolder(), "lang"); }

std::optional<std::string> StationLanguage(const std::string& root) {
    const std::string aqs = platform::JoinPath(root, "ini/aqs.ini");
    if (!platform::FileExists(aqs)) return std::nullopt;
    char value[kLanguageCodeSize];
    kv::IniReadString("Allgemein", "sprachversion", "DE", value, sizeof value, aqs.c_str());
    return std::string(value);
}

bool GermanLanguage(const char* code) { return StartsWithNoCase(code, "DE"); }

void SetUpLanguage() {
    // 1. The resource language: German unless the resources say otherwise.
    LanguageCode[0] = '\0';
    GermanVersion = true;
    const char* resource = kv::LoadResString(kResourceLanguageStringId);
    if (!resource) resource = "";
    if (std::strncmp(resource, "Sprachtest", 10) != 0) {
        GermanVersion = false;
        CopyText(LanguageCode, sizeof LanguageCode, resource);
    }

    // 2. The workstation's own choice.
    if (const std::optional<std::string> chosen = StationLanguage(RootFolder())) {
        GermanVersion = GermanLanguage(chosen->c_str());
        CopyText(LanguageCode, sizeof LanguageCode, chosen->c_str());
    }

    // 3. The image view's extra context-menu entries.
    ReadContextMenu();

    // 5. The locale.
    if (!LanguageCode[0] || GermanLanguage(LanguageCode)) {
        ProcessLocaleName = "german";
        ThreadLocale = 1031;
    } else {
        ThreadLocale = LanguageToLocale(LanguageCode);
    }

    // 4 and 6. The catalogue.
    BindCatalogue();
}

const char* CatalogueText(const char* text) {
    if (!text || !*text || !catalogueBound) return text;
    const bool plainAscii = std::all_of(text, text + std::strlen(text), [](char c) { return (c & 0x80) == 0; });
    if (plainAscii) return gettext(text);
    // The catalogue's keys are UTF-8 and the program's texts code page 1252: a key with a
    // character beyond ASCII is looked up in UTF-8 (the translation comes back in 1252).
    thread_local std::string key;
    key = platform::Cp1252ToUtf8(text);
    const char* translated = gettext(key.c_str());
    return translated == key.c_str() ? text : translated;
}

void ResetLanguage() {
    catalogueBound = false;
    LanguageCode[0] = '\0';
    GermanVersion = true;
    ProcessLocaleName.clear();
    ThreadLocale = kSystemDefaultLocale;
    ContextMenuTitle[0] = '\0';
    for (ContextMenuEntry& e : ContextMenuEntries) e = ContextMenuEntry{};
}

}  // namespace shell
