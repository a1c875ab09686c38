/*
 * Sets up and tears down the image record and answers two questions about what it holds and where
 * it came from. InitImageRecord releases before it rebuilds, so it must be given a constructed
 * record: the release reads the owned pointers and handles. The freeing helpers reset what they
 * free, which makes a second release harmless.
 */
#include "document/image_record.h"

#include <cstdlib>
#include <memory>

#include "base/ptr_list.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/dicom_file_load.h"
#include "document/file_type.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"

namespace document {
namespace {

template <typename T>
void FreeBlock(T*& block) {
    std::free(block);
    block = nullptr;
}

void DeleteHandle(imaging::ImageHandle& handle) {
    if (imaging::IsValidImage(handle)) imaging::DeleteImage(handle);
    handle = 0;
}

template <typename T>
T* ZeroedBlock(std::size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

}  // namespace

int InitImageRecord(ImageRecord* record) {
    if (!record) return 0;
    ReleaseImageRecord(record);
    // Rebuilding in place restores the default member values, which are not all zero (zoom 1.0,
    // windowMaximum 65535). It must follow the release, because it overwrites the owned pointers
    // without freeing them.
    std::destroy_at(record);
    std::construct_at(record);

    // Set after the rebuild, which would put them back to 0.
    record->fixedRows = shell::FixedArrangement.rows;
    record->fixedColumns = shell::FixedArrangement.columns;

    int suffixReady = 0;
    record->suffixList = ZeroedBlock<kv::SuffixList>(1);
    if (record->suffixList)
        suffixReady = kv::ListInit(record->suffixList, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));

    // A failure here does not change the result, which speaks for the suffix list alone; callers
    // test these pointers themselves.
    record->documentedMeasurements = ZeroedBlock<char[kMeasurementTextSize]>(kMeasurementCount);
    record->imageNames = ZeroedBlock<char[kRecordPathSize]>(kImageNameCount);
    record->sliceGeometry = ZeroedBlock<double[kSliceGeometryValues]>(kSliceCount);
    record->shutterPolygon = ZeroedBlock<char>(kShutterPolygonSize);
    return suffixReady;
}

void ReleaseImageRecord(ImageRecord* record) {
    if (!record) return;
    DeleteHandle(record->displayImage);
    DeleteHandle(record->scaledCopy);
    DeleteHandle(record->openingCopy);

    FreeBlock(record->shutterMask);
    record->shutterMaskWidth = record->shutterMaskHeight = 0;
    FreeBlock(record->shutterRuns);
    FreeBlock(record->shutterPolygon);
    FreeBlock(record->displayTable);
    FreeBlock(record->voiTable);
    FreeBlock(record->pixelPlane);
    FreeBlock(record->rawBuffer);
    FreeBlock(record->workingBuffer);
    FreeBlock(record->processedBuffer);
    FreeBlock(record->histogram);

    // SuffixFree works on the list, so it must run before the list's own block is freed.
    if (record->suffixList) kv::SuffixFree(record->suffixList);
    FreeBlock(record->suffixList);

    FreeBlock(record->documentedMeasurements);
    FreeBlock(record->imageNames);
    FreeBlock(record->sliceGeometry);
    FreeBlock(record->fileData);
    record->fileDataSize = 0;
}

bool HoldsRawAcquisition(const ImageRecord* record) {
    return record && record->keysRead && (record->xray || record->rawXray || record->rraw) &&
           record->rawBuffer != nullptr;
}

bool IsDicomSourceFile(const ImageRecord& r, const char* file) {
    if (!(r.has8BitPlane || r.has16BitPlane || r.has24BitPlane)) return false;
    const std::string path = file ? file : "";
    if (!platform::FileReadable(path)) return true;
    const std::string native = platform::NativePath(path);
    // Detection tries TIFF before DICOM, so a DICOM file that also opens as a TIFF through its
    // preamble is refused here.
    if (DetectImageFileType(native.c_str()) != kFileTypeDicom) return false;
    // A data set without its SOP class and instance can be neither stored nor named in a DICOMDIR:
    // it is written as DICOM like any other image.
    DcmFileFormat dicom;
    OFString sopClass, instance;
    // The data set is searched only once the file has loaded. A UID element can be present but
    // empty, so finding it is not enough.
    return LoadDicomFileFormat(&dicom, native) &&
           dicom.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).good() && !sopClass.empty() &&
           dicom.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance).good() && !instance.empty();
}

}  // namespace document
