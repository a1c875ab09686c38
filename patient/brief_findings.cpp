#include "patient/brief_findings.h"

#include <algorithm>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/file_type.h"
#include "document/kolvan32_doc.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace patient {
namespace {

// Video, scanner and tomography count whatever the sub mode is; the X-ray modes need a matching
// one. Loading passes true and storing false, so X-ray work from the worklist reads the series
// text but writes to the image alone.
bool SeriesWork(bool subModeFour) {
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    if (mode == shell::kModeVideo || mode == shell::kModeScanner || mode == shell::kModeTomography) return true;
    return shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
           (shell::ModeIn(sub, {shell::kSubModeRegistrationTool, shell::kSubModeRisList}) ||
            (subModeFour && sub == shell::kSubModeWorklist));
}

// Only the first two characters of "BEFU" are compared, without regard to case, so "Ja, 3" counts
// as diagnosed and an empty value does not.
bool Diagnosed(const ImageRecord& r) {
    char befu[256] = {};
    kv::SuffixGet(r.suffixList, "BEFU", befu, sizeof befu);
    return platform::EqualNoCase1252(std::string_view(befu, std::min<std::size_t>(2, std::strlen(befu))), "ja");
}

std::string StoredKey(const kv::SuffixList* list) {
    char text[kStoredFindingsLength + 1] = {};
    kv::SuffixGet(list, "KBefund", text, sizeof text);
    return text;
}

// The stored text as typed: the kept form beside it where that still is the text, else the text
// converted.
std::string StoredKeyUtf8(const kv::SuffixList* list, const std::string& oem) {
    // A code point takes at most four bytes in UTF-8, so 4 * 4094 + 1 = 16377 bytes hold the
    // longest text and its terminator.
    std::string kept(4 * kStoredFindingsLength + 1, '\0');
    kv::SuffixGet(list, kFindingsUtf8Key, kept.data(), static_cast<int>(kept.size()));
    kept = context::TextUtf8Kept(kept.c_str(), oem.c_str());
    return kept.empty() ? context::OemToUtf8(oem.c_str()) : kept;
}

// An empty UTF-8 form is written too, so that the form of an earlier text does not stay beside the
// new one. A record without a suffix list gets the fixed field only.
void PutFindings(ImageRecord* r, const std::string& oem, const std::string& beside) {
    kv::CopyText(r->briefDiagnosis, oem.c_str());
    if (!r->suffixList) return;
    kv::SuffixSet(r->suffixList, "KBefund", oem.c_str());
    kv::SuffixSet(r->suffixList, kFindingsUtf8Key, beside.c_str());
}

// The first `letters` code points of a UTF-8 text.
std::string FirstLetters(std::string_view utf8, std::size_t letters) {
    std::size_t at = 0;
    // Each round passes one lead byte and its continuation bytes (10xxxxxx), so the cut never
    // splits a letter: two letters of 61 C3 A4 62 end after three bytes.
    for (; letters && at < utf8.size(); --letters)
        do ++at; while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80);
    return std::string(utf8.substr(0, at));
}

}  // namespace

std::string FindingsForEdit(std::string_view stored) {
    std::string text(stored);
    for (char& c : text) {
        if (c == '\x02') c = '\r';
        else if (c == '\x01') c = '\n';
    }
    return text;
}

std::string FindingsForStore(std::string_view edited) {
    std::string text;
    text.reserve(edited.size());
    for (char c : edited) {
        // Dropped before the mapping below, so each byte 1 or 2 in the result stands for a real
        // line break.
        if (c == '\x01' || c == '\x02') continue;
        text.push_back(c == '\r' ? '\x02' : c == '\n' ? '\x01' : c);
    }
    return text;
}

bool BriefFindingsApply(const CKolvan32Doc* doc) {
    const int mode = shell::OperatingMode;
    if (!doc || mode == shell::kModeDermatology) return false;
    const ImageRecord& r = doc->record;
    const bool source = r.xray || r.tomography || r.stillVideo || r.opticalScanner || r.dermatology;
    const bool modeOpens = shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray,
                                                shell::kModeVideo, shell::kModeScanner, shell::kModeTomography});
    if (!source && !modeOpens && !r.measurementState) {
        // Shift+B and the menu reach every image window: a foreign image (a DICOM series loaded
        // from a folder, say) is told why nothing opens.
        platform::MessageBox(kv::Translate("A brief diagnosis is written on images this station acquired (X-ray, "
                                           "tomography, video, scanner) or on images with a measurement; this "
                                           "image is neither."),
                             kv::Translate("Brief diagnosis"), platform::MB_OK | platform::MB_ICONINFORMATION);
        return false;
    }
    // The warning does not keep the window shut; the result is still true.
    if (!shell::pVData || !shell::pVData->suffixList)
        kv::ShowCodedMessage("12275", "RAM / Disk error", "Suffix", platform::MB_OK | platform::MB_ICONWARNING);
    return true;
}

BriefFindingsText LoadBriefFindings(CKolvan32Doc* doc) {
    BriefFindingsText shown;
    if (SeriesWork(true)) {
        const kv::SuffixList* list = shell::pVData ? shell::pVData->suffixList : nullptr;
        const std::string oem = StoredKey(list);
        shown.text = kv::OemToAnsiText(oem);
        shown.textUtf8 = StoredKeyUtf8(list, oem);
        return shown;
    }
    ImageRecord& r = doc->record;
    shown.editable = !Diagnosed(r);
    kv::CopyText(r.briefDiagnosis, StoredKey(r.suffixList).c_str());
    // Must run while briefDiagnosis still holds OEM text, because the kept form is checked against
    // that; the next line converts the field in place to the screen's code page.
    shown.textUtf8 = StoredKeyUtf8(r.suffixList, r.briefDiagnosis);
    kv::OemToAnsiText(r.briefDiagnosis, r.briefDiagnosis);
    shown.text = r.briefDiagnosis;
    return shown;
}

void StoreBriefFindings(CKolvan32Doc* doc, std::string_view storedForm, std::string_view storedFormUtf8) {
    ImageRecord& r = doc->record;
    const bool series = SeriesWork(false);
    // A diagnosed image is locked only outside series work.
    if (!series && Diagnosed(r)) return;
    std::string oem = kv::AnsiToOemText(storedForm);
    // The limit counts OEM bytes, so the cut follows the conversion. The remaining byte count then
    // serves as the number of letters to keep of the UTF-8 text, one OEM byte standing for one
    // letter.
    if (oem.size() > static_cast<std::size_t>(kStoredFindingsLength)) oem.resize(kStoredFindingsLength);
    // The key drops trailing blanks, so the form beside it does too.
    std::string typed = FirstLetters(storedFormUtf8, oem.size());
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    std::string beside = context::TextUtf8Beside(typed);
    if (!context::TextUtf8Holds(beside.c_str(), oem.c_str())) beside.clear();
    // In series work both the series record and the open image receive the text.
    if (series && shell::pVData) PutFindings(shell::pVData, oem, beside);
    PutFindings(&r, oem, beside);
}

int CountImagesToDiagnose(const std::string& folder) {
    int count = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder)) {
        if (e.folder) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        if (!kv::IsFileReady(path.c_str())) continue;
        const int kind = document::DetectImageFileType(path.c_str());
        if (kind != document::kFileTypeRraw && kind != document::kFileTypeWithSuffix && kind != document::kFileTypeTiff &&
            kind != document::kFileTypeDermaCollection && kind != document::kFileTypeDicomCollection)
            continue;
        kv::SuffixList list{};
        // The block is read only to learn whether it can be; its keys are freed unused, after a
        // failed read as well.
        const bool read = kv::ReadSuffixBlock(path.c_str(), &list, nullptr) == 1;
        kv::SuffixFree(&list);
        if (read && ++count >= 255) break;
    }
    return count;
}

}  // namespace patient
