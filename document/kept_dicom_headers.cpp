#include "document/kept_dicom_headers.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "document/dicom_file_load.h"
#include "document/dicom_text_read.h"
#include "platform/paths.h"

namespace document {

namespace {

struct Kept {
    std::string path;
    platform::FileIdentity identity;
    std::shared_ptr<DcmFileFormat> header;
    std::uint64_t bytes = 0;
};

// The pages of a long series fit; the oldest header goes first once either bound is reached.
constexpr std::size_t kKeptHeaders = 4096;
constexpr std::uint64_t kKeptBytes = std::uint64_t{64} << 20;

std::mutex keptMutex;
std::list<Kept> kept;  // oldest first
std::unordered_map<std::string, std::list<Kept>::iterator> byPath;
std::uint64_t keptBytes = 0;

// One file, however its path is spelt: the record's paths use backslashes, the loaders' the
// system's separators.
std::string KeyOf(const std::string& path) { return platform::NativePath(path); }

void Drop(std::list<Kept>::iterator it) {
    keptBytes -= it->bytes;
    byPath.erase(it->path);
    kept.erase(it);
}

}  // namespace

std::shared_ptr<DcmFileFormat> KeptDicomHeader(const std::string& path) {
    const std::string key = KeyOf(path);
    const std::lock_guard<std::mutex> lock(keptMutex);
    const auto found = byPath.find(key);
    if (found == byPath.end()) return nullptr;
    const std::optional<platform::FileIdentity> now = platform::IdentifyFile(key);
    if (now && *now == found->second->identity) return found->second->header;
    Drop(found->second);
    return nullptr;
}

void KeepDicomHeader(const std::string& path, const platform::FileIdentity& identity,
                     std::shared_ptr<DcmFileFormat> header) {
    if (!header || !platform::IdentitySettled(identity)) return;
    // What the header would take written out; values left on disk count too.
    const std::uint64_t bytes = header->getDataset()->getLength(EXS_LittleEndianExplicit) + 1024;
    if (bytes > kKeptBytes) return;
    const std::string key = KeyOf(path);
    const std::lock_guard<std::mutex> lock(keptMutex);
    if (const auto found = byPath.find(key); found != byPath.end()) Drop(found->second);
    while (!kept.empty() && (kept.size() >= kKeptHeaders || keptBytes + bytes > kKeptBytes)) Drop(kept.begin());
    kept.push_back({key, identity, std::move(header), bytes});
    byPath[key] = std::prev(kept.end());
    keptBytes += bytes;
}

std::shared_ptr<DcmFileFormat> ReadAndKeepDicomHeader(const std::string& path) {
    // The identity before the read: a file changed meanwhile is not kept as the one read.
    const std::optional<platform::FileIdentity> identity = platform::IdentifyFile(path);
    auto header = std::make_shared<DcmFileFormat>();
    if (!LoadDicomFileFormat(header.get(), platform::NativePath(path))) return nullptr;
    // A gzip-packed file comes whole into memory; no reader of a kept header wants its pixels.
    delete header->getDataset()->remove(DCM_PixelData);
    if (identity) KeepDicomHeader(path, *identity, header);
    return header;
}

std::unique_ptr<DcmFileFormat> HeaderWithoutPixels(DcmFileFormat& file) {
    // Lent out of the data set for the copy, so that it is not copied with it.
    DcmDataset* ds = file.getDataset();
    DcmElement* pixels = ds->remove(DCM_PixelData);
    auto copy = std::make_unique<DcmFileFormat>(file);
    if (pixels && ds->insert(pixels).bad()) delete pixels;
    return copy;
}

HeaderElements::HeaderElements(DcmItem* header, std::span<const DcmTagKey> tags)
    : tags_(tags), found_(tags.size(), nullptr) {
    assert(std::is_sorted(tags.begin(), tags.end()));
    if (!header) return;
    characterSet_ = DeclaredCharacterSet(header);
    // An item holds its elements in ascending order of their tags, each tag once: one walk side
    // by side with the set, which ends once the set's last tag is passed.
    std::size_t k = 0;
    for (DcmObject* o = header->nextInContainer(nullptr); o && k < tags.size(); o = header->nextInContainer(o)) {
        const DcmTagKey& tag = o->getTag();
        while (k < tags.size() && tags[k] < tag) ++k;
        if (k < tags.size() && tags[k] == tag) found_[k++] = static_cast<DcmElement*>(o);
    }
}

DcmElement* HeaderElements::At(const DcmTagKey& tag) const {
    const auto it = std::lower_bound(tags_.begin(), tags_.end(), tag);
    assert(it != tags_.end() && *it == tag);
    return it != tags_.end() && *it == tag ? found_[static_cast<std::size_t>(it - tags_.begin())] : nullptr;
}

bool HeaderElements::FirstText(const DcmTagKey& tag, OFString* value) const {
    if (DcmElement* e = At(tag); e && e->getOFString(*value, 0, OFTrue).good()) return true;
    value->clear();
    return false;
}

void ForgetDicomHeaders() {
    const std::lock_guard<std::mutex> lock(keptMutex);
    kept.clear();
    byPath.clear();
    keptBytes = 0;
}

void KeepDicomHeadersOnlyOf(const std::vector<std::string>& shownFiles) {
    std::unordered_set<std::string> shown;
    for (const std::string& file : shownFiles) shown.insert(KeyOf(file));
    const std::lock_guard<std::mutex> lock(keptMutex);
    for (auto it = kept.begin(); it != kept.end();) {
        const auto next = std::next(it);
        if (!shown.count(it->path)) Drop(it);
        it = next;
    }
}

std::size_t KeptDicomHeaderCount() {
    const std::lock_guard<std::mutex> lock(keptMutex);
    return kept.size();
}

}  // namespace document
