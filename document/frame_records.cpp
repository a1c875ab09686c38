#include "document/frame_records.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "document/image_record.h"
#include "shell/shell_state.h"

namespace document {
namespace {

// The codes and names of one record's steps, in the order they are checked.
struct Step {
    int code;
    const char* name;
};

void Release(ImageRecord*& record) {
    if (!record) return;
    document::ReleaseImageRecord(record);
    std::destroy_at(record);
    std::free(record);
    record = nullptr;
}

// The record with its blocks; 0, or the failing step's code (the record is released then).
int Allocate(ImageRecord*& record, const Step (&steps)[6], const char** what) {
    auto fail = [&](const Step& s) {
        Release(record);
        if (what) *what = s.name;
        return s.code;
    };
    record = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
    if (!record) return fail(steps[0]);
    // The record has default member values; a zeroed block is not yet one.
    new (record) ImageRecord();
    const int suffixReady = document::InitImageRecord(record);
    if (!record->suffixList) return fail(steps[1]);
    if (!suffixReady) return fail(steps[2]);
    if (!record->documentedMeasurements) return fail(steps[3]);
    if (!record->imageNames) return fail(steps[4]);
    if (!record->sliceGeometry) return fail(steps[5]);
    return 0;
}

}  // namespace

int AllocateFrameRecords(const char** what) {
    static constexpr Step v[6] = {{11695, "pVData"},       {11696, "pVData->SF"},  {11697, "pVData->SF.suffix"},
                                  {11698, "pVData->SD"},   {11699, "pVData->DArr"}, {11700, "pVData->RD.TomoKoord"}};
    static constexpr Step d[6] = {{11701, "pDData"},       {11702, "pDData->SF"},  {11703, "pDData->SF.suffix"},
                                  {11704, "pDData->SD"},   {11705, "pDData->DArr"}, {11706, "pDData->RD.TomoKoord"}};
    ReleaseFrameRecords();
    if (const int code = Allocate(shell::pVData, v, what)) return code;
    if (const int code = Allocate(shell::pDData, d, what)) return code;
    return 0;
}

void ReleaseFrameRecords() {
    Release(shell::pVData);
    Release(shell::pDData);
}

}  // namespace document
