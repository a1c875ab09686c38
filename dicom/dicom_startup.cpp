/*
 * Registers and releases DCMTK's JPEG and RLE decoders for the whole process; the JPEG-LS decoder
 * is only released here, because the loaders register it themselves.
 */
#include "dicom/dicom_startup.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dicom/dicom_load.h"

namespace dicom {

bool DicomDictionaryLoaded() { return dcmDataDict.isDictionaryLoaded(); }

void RegisterDicomDecoders() {
    DJDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
}

void UnregisterDicomDecoders() {
    DJDecoderRegistration::cleanup();
    DcmRLEDecoderRegistration::cleanup();
    dicom::UnregisterJpegLsDecoder();
}

}  // namespace dicom
