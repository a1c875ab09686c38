#pragma once
// The brief findings of an image (suffix key "KBefund") and the images waiting for diagnosis in
// the worklist folder. The stored form is one line: OEM code page, carriage return as byte 2 and
// line feed as byte 1.
#include <string>
#include <string_view>

class CKolvan32Doc;

namespace patient {

inline constexpr int kFindingsSize = 4096;
inline constexpr int kStoredFindingsLength = 4094;
// The findings as typed (UTF-8, in the stored form) beside "KBefund" where the OEM code page
// cannot hold them whole; absent otherwise.
inline constexpr const char* kFindingsUtf8Key = "DCM_KBEFUND";

// Bytes 2 and 1 back into carriage returns and line feeds, for the edit control.
std::string FindingsForEdit(std::string_view stored);
// The edit's text in its stored form: bytes 1 and 2 the user typed or pasted are dropped (they
// would come back as line breaks), then CR and LF become 2 and 1.
std::string FindingsForStore(std::string_view edited);

// What the findings window of a document shows, in the code page of the screen.
struct BriefFindingsText {
    std::string text;
    std::string textUtf8;  // the same as typed: the kept form where it still is the text
    bool editable = true;
};
// True when the document's image gets a findings window (source kind, operating mode or a
// measurement); reports a missing series suffix list.
bool BriefFindingsApply(const CKolvan32Doc* doc);
BriefFindingsText LoadBriefFindings(CKolvan32Doc* doc);
// Stores the edited text (stored form, screen code page) where the operating mode says, cut to
// 4094 bytes after the OEM conversion, and beside it the text as typed (stored form, UTF-8) where
// the code page lacks letters of it; nothing for a diagnosed image outside series work.
void StoreBriefFindings(CKolvan32Doc* doc, std::string_view storedForm, std::string_view storedFormUtf8 = {});

// Images waiting for diagnosis in the folder: ready files of the raw, suffixed, TIFF or
// collection kinds whose suffix block reads; counting stops at 255.
int CountImagesToDiagnose(const std::string& folder);

}  // namespace patient
