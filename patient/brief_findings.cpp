#include "patient/brief_findings.h"

#include <algorithm>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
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

bool SeriesWork(bool subModeFour) {
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    if (mode == shell::kModeVideo || mode == shell::kModeScanner || mode == shell::kModeTomography) return true;
    return shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
           (shell::ModeIn(sub, {shell::kSubModeRegistrationTool, shell::kSubModeRisList}) ||
            (subModeFour && sub == shell::kSubModeWorklist));
}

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

void PutFindings(ImageRecord* r, const std::string& oem) {
    kv::CopyText(r->briefDiagnosis, oem.c_str());
    if (r->suffixList) kv::SuffixSet(r->suffixList, "KBefund", oem.c_str());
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
    if (!source && !modeOpens && !r.measurementState) return false;
    if (!shell::pVData || !shell::pVData->suffixList)
        kv::ShowCodedMessage("12275", "RAM / Disk error", "Suffix", platform::MB_OK | platform::MB_ICONWARNING);
    return true;
}

BriefFindingsText LoadBriefFindings(CKolvan32Doc* doc) {
    BriefFindingsText shown;
    if (SeriesWork(true)) {
        shown.text = kv::OemToAnsiText(StoredKey(shell::pVData ? shell::pVData->suffixList : nullptr));
        return shown;
    }
    ImageRecord& r = doc->record;
    shown.editable = !Diagnosed(r);
    kv::CopyText(r.briefDiagnosis, StoredKey(r.suffixList).c_str());
    kv::OemToAnsiText(r.briefDiagnosis, r.briefDiagnosis);
    shown.text = r.briefDiagnosis;
    return shown;
}

void StoreBriefFindings(CKolvan32Doc* doc, std::string_view storedForm) {
    ImageRecord& r = doc->record;
    const bool series = SeriesWork(false);
    if (!series && Diagnosed(r)) return;
    std::string oem = kv::AnsiToOemText(storedForm);
    if (oem.size() > static_cast<std::size_t>(kStoredFindingsLength)) oem.resize(kStoredFindingsLength);
    if (series && shell::pVData) PutFindings(shell::pVData, oem);
    PutFindings(&r, oem);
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
        const bool read = kv::ReadSuffixBlock(path.c_str(), &list, nullptr) == 1;
        kv::SuffixFree(&list);
        if (read && ++count >= 255) break;
    }
    return count;
}

}  // namespace patient
