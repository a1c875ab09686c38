#pragma once
// Document command 32867 "Send DICOM store (standard connection)": the active image to the
// configured DICOM store peer ([nuroremote] "dicoms_*"), through the outside store client. An
// image from DICOM files goes as those files; any other is written as a DICOM file first. In
// the DICOM-only X-ray workflow the journal runs first, a failed send keeps the file in the
// outbox "picout", and the image's document closes without being stored.
#include "document/kolvan32_doc.h"

namespace dicom_services {

// The update rule: the store client below the work root, both AE titles and the host set, a
// port above 0, an image loaded or from a DICOM file; off in the viewer.
bool SendDicomStoreEnabled(const ImageRecord* record);

// The command on the document. 1 when every file was stored, else 0. The document may be
// closed (and gone) when it returns.
int RunSendDicomStore(CKolvan32Doc* document);

}  // namespace dicom_services
