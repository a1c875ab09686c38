#include "capture/derma_collection.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/derma_series.h"
#include "context/patient_context.h"
#include "document/collection_file.h"
#include "document/image_record.h"
#include "document/work_folders.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {
namespace {

constexpr int kMaxMembers = 1024;
constexpr char kFatal[] = "Fatal internal error";

std::string KeyOf(const ImageRecord* r, const char* key) {
    char value[512] = {};
    if (r && r->suffixList) kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

// What the journal gave the visit, which its photos carry as every image of a series does: the
// order's identifiers and referring physician (with their forms as the RIS sent them), the
// workstation, the operator and the note (with theirs as typed).
constexpr const char* kVisitKeys[] = {"Accession-No", "Study-ID", "ref-physician", "ARPL", "BEAR",
                                      context::kOperatorUtf8Key, "BEMK", context::kNoteUtf8Key};

// Whether a site file is of this visit (chosen or photographed now), not one taken over unseen
// from the archived collection, whose photos keep the order and operator of their own visit.
bool OfThisVisit(const std::string& siteName) {
    const int found = FindDermaMember(siteName.c_str());
    return found < 0 || DermaMemberTable.entries[found].state != 2;
}

void TakeVisitKeys(const ImageRecord* collection, ImageRecord* site) {
    if (!collection || !site->suffixList) return;
    for (const char* key : kVisitKeys) kv::SuffixSet(site->suffixList, key, KeyOf(collection, key).c_str());
    for (const char* key : context::kSentOrderTextKeys)
        kv::SuffixSet(site->suffixList, key, KeyOf(collection, key).c_str());
}

// The site files of the master, each with the series' patient written into it, and those of this
// visit with the visit's journal; the series record's suffix list holds the last one's keys. False
// when a member could not take them (reported): no collection may hold a photo of the patient as
// it was before.
bool CollectMembers(const ImageRecord* collection, const std::string& master, std::vector<std::string>* members) {
    const std::string tomoin = shell::RootPath("tomoin");
    ImageRecord* site = shell::pVData;
    for (const platform::FileEntry& e : platform::ListFolder(tomoin, "*.DSV")) {
        if (e.folder || static_cast<int>(members->size()) >= kMaxMembers) continue;
        const std::string path = tomoin + "/" + e.name;
        if (!site || !kv::ReadSuffixBlock(path.c_str(), site->suffixList, nullptr)) continue;
        if (!platform::EqualNoCase1252(KeyOf(site, "OWNER"), master)) continue;
        SetDermaPatientKeys(site);
        if (OfThisVisit(e.name)) TakeVisitKeys(collection, site);
        if (!kv::WriteSuffixBlock(path.c_str(), site->suffixList)) {
            kv::ShowCodedMessage("11110", "Error when writing image suffix for the first time (derma image)!", "COPYING ERROR");
            return false;
        }
        members->push_back(path);
    }
    return true;
}

// The collection file goes after a failure; "11119" when it cannot.
void DropCollection(const std::string& path, bool reportDelete) {
    kv::file_detail::MakeWritable(path);
    if (!platform::DeleteFile(path) && reportDelete && platform::FileExists(path))
        kv::ShowCodedMessage("11119", "Error when deleting file [Derma cache.picin(Coll)]!", kFatal);
}

int Fail(const char* code, const char* text, const char* caption, const std::string& path) {
    kv::ShowCodedMessage(code, text, caption);
    DropCollection(path, false);
    return 0;
}

std::string InternalText(const char* where) {
    return std::string("Internal error when writing file(") + where +
           ")!\nCheck the network and computer first and inform the service personnel if necessary!";
}

}  // namespace

int BuildDermaCollection(ImageRecord* collection) {
    if (!collection) return 0;
    // The journal has just confirmed or corrected the patient: it is the series' patient now,
    // which the site being finished takes back from the saved copy, and so does every member.
    context::SavePatientContext();
    if (shell::OperatingMode == shell::kModeDermatology && shell::SeriesImageCount.load() > 0 && !ImportDermaCameraImage()) return 0;
    if (!platform::IsPlainName(collection->fileName)) return 0;
    const std::string path = shell::RootPath("picin") + "/" + collection->fileName;
    kv::CopyText(collection->filePath, path);
    const std::string master = KeyOf(collection, "MASTER");
    // The order's texts as the RIS sent them beside the journal's code-page ones.
    context::PutSentOrderTextKeys(collection);
    std::vector<std::string> members;
    if (!CollectMembers(collection, master, &members)) return 0;
    if (members.empty()) return 1;
    const long count = static_cast<long>(members.size());
    if (collection->suffixList) kv::SuffixSet(collection->suffixList, "TEIL", std::to_string(count).c_str());
    if (std::FILE* f = platform::OpenFile(path, "wb")) std::fclose(f);
    else return 0;
    if (!document::WriteCollectionHeader(path.c_str(), document::kDermaCollectionMagic, count))
        return Fail("11112", InternalText("Coll-Head0").c_str(), kFatal, path);
    for (const std::string& member : members)
        if (!document::AppendToCollectionFile(member.c_str(), path.c_str()))
            return Fail("11114",
                        "An error has occurred when copying the derma(Coll) image!\nCheck the computer network and "
                        "computer first and inform the service if necessary!",
                        "COPYING ERROR", path);
    if (!document::WriteCollectionEnd(path.c_str(), count))
        return Fail("11116", InternalText("Coll-Tail0").c_str(), kFatal, path);
    if (!kv::WriteSuffixBlock(path.c_str(), collection->suffixList)) {
        kv::ShowCodedMessage("11118", "Error when writing image suffix(Coll) for the first time (derma image)!", kFatal);
        DropCollection(path, true);
        return 0;
    }
    // The members go now that the collection holds them, by the inbox's one rule.
    for (const std::string& member : members) document::NoteInboxFileHeld(member);
    document::RemoveHeldInboxFiles(shell::RootPath("tomoin"));
    for (const std::string& member : members) {
        if (!platform::FileExists(member)) continue;
        kv::ShowCodedMessage("11120", "Error when deleting file [Derma cache.tomoin(Coll)]!", kFatal);
        return 0;
    }
    return 1;
}

}  // namespace capture
