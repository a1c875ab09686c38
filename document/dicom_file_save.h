#pragma once
// DICOM objects go to disk through the program's one file writer: DCMTK's own saveFile reports
// success on a full disk and writes under the final name.
#include <string_view>

#include <dcmtk/dcmdata/dcfilefo.h>

#include "platform/whole_file.h"

namespace document {

// As DcmFileFormat::saveFile, but whole or not at all: on failure the old file stays and the
// condition is bad (a write, flush, length or rename failure gives DicomWriteError()). The
// defaults are saveFile's; patient images want options.durable.
OFCondition SaveDicomFile(DcmFileFormat& file, std::string_view path, E_TransferSyntax syntax = EXS_Unknown,
                          E_EncodingType encoding = EET_UndefinedLength, E_GrpLenEncoding groupLength = EGL_recalcGL,
                          E_PaddingEncoding padding = EPD_noChange, platform::WholeFileOptions options = {},
                          E_FileWriteMode mode = EWM_createNewMeta);
OFCondition DicomWriteError();

}  // namespace document
