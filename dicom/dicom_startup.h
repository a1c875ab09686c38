#pragma once
// What the main frame needs of the DICOM library when it is built and destroyed: whether the
// data dictionary is loaded, and the decoders of compressed DICOM images (JPEG and RLE) with
// their default settings.
namespace dicom {

bool DicomDictionaryLoaded();
// Registering twice, or unregistering what is not registered, does nothing.
void RegisterDicomDecoders();
void UnregisterDicomDecoders();

}  // namespace dicom
