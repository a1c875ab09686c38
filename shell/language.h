#pragma once
// Language of the workstation and its message catalogue. Settled once at start-up, before any
// window or message exists: the language code, the German-version switch (which also decides
// whether texts exchanged with OEM-code-page programs are converted, base/text_utils.h), the
// locale values, the extra entries of the image view's context menu, and the gettext domain
// every shown text is translated through.
//
// gettext runs with LC_MESSAGES and LC_CTYPE at "C.UTF-8" and LANGUAGE at the two letters of
// the language code, so no generated locale is needed; translations reach the program in code
// page 1252. Catalogues: <RootFolder>/lang/<ll>/LC_MESSAGES/<domain>.mo.
#include <optional>
#include <string>

namespace shell {

inline constexpr int kLanguageCodeSize = 256;
inline constexpr int kContextMenuTextSize = 255;
inline constexpr int kContextMenuEntryCount = 64;

// The string-table id that carries the resource language ("_en" in the English resources; a
// German build carries a text that begins with "Sprachtest").
inline constexpr unsigned kResourceLanguageStringId = 10074;

// "DE", "EN", "PL" ...; empty means German.
extern char LanguageCode[kLanguageCodeSize];
// On in the German version: German texts, and OEM texts are converted. On at process start.
extern bool GermanVersion;
// The locale the language names: the process locale name of the table ("german", "polish",
// ...; empty while unchanged) and the thread locale id (2048 the system default).
extern std::string ProcessLocaleName;
extern int ThreadLocale;

struct ContextMenuEntry {
    int id = 0;                              // command id sent by the item
    char name[kContextMenuTextSize] = {};    // item text
};
// [CMenue] "CMName" of "context-<code>.ini" and its sections "0" to "63".
extern char ContextMenuTitle[kContextMenuTextSize];
extern ContextMenuEntry ContextMenuEntries[kContextMenuEntryCount];

// The thread locale id of a language code (first two letters, any case), recording the
// process locale name; 2048 for no code, a one-character code or an unknown language.
int LanguageToLocale(const char* code);

// The workstation's own choice of language below a root ("ini/aqs.ini" [Allgemein]
// "sprachversion", "DE" without the key); empty when the root has no such file.
std::optional<std::string> StationLanguage(const std::string& root);
// Whether a language code is German's ("DE…", any case).
bool GermanLanguage(const char* code);

// The start-up step: language code and German switch from the resources and "ini/aqs.ini",
// the context-menu file, the locale and the catalogue domain bound to "<RootFolder>/lang".
void SetUpLanguage();

// The catalogue domain of the current language: "zqaqs_all-" and the code in lower case.
std::string CatalogueDomain();
// The catalogue folder: "<RootFolder>/lang".
std::string CatalogueFolder();

// The translation of an English source text in the bound catalogue (code page 1252), or the
// text itself when the catalogue or the text is missing. Null stays null, "" stays "".
const char* CatalogueText(const char* text);

// Every value back to its state at process start; gettext falls back to the source texts
// (tests).
void ResetLanguage();

}  // namespace shell
