#pragma once
// A heap image record initialised like a document's and released at the end, for the tests
// of every folder that works on records.
#include <memory>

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

}  // namespace kvtest
