#pragma once
// A heap image record initialised like a document's and released at the end, for the tests
// of every folder that works on records.
#include <memory>
#include <string>

#include "base/suffix_block.h"
#include "document/image_record.h"

namespace kvtest {

struct Record {
    std::unique_ptr<ImageRecord> r = std::make_unique<ImageRecord>();
    int suffixReady = document::InitImageRecord(r.get());
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record() { document::ReleaseImageRecord(r.get()); }
    ImageRecord* operator->() { return r.get(); }
    ImageRecord* get() { return r.get(); }
};

// A heap record the test fills itself, released and deleted at the end.
struct RecordDeleter {
    void operator()(ImageRecord* r) const {
        document::ReleaseImageRecord(r);
        delete r;
    }
};
using OwnedRecord = std::unique_ptr<ImageRecord, RecordDeleter>;

// The value of a key in the suffix block of an image file, "<none>" when the key is missing.
inline std::string FileSuffixKey(const std::string& path, const char* key) {
    kv::SuffixList list{};
    char v[512] = {};
    kv::ReadSuffixBlock(path.c_str(), &list, nullptr);
    const std::string value = kv::SuffixGet(&list, key, v, sizeof v) ? v : "<none>";
    kv::SuffixFree(&list);
    return value;
}

}  // namespace kvtest
