#pragma once
// Documents without a file (clipboard image, one page of a multi-page file, deviation image),
// the checks and follow-ups of closing a document, and "Save as" with the overlays burnt in.
#include <functional>
#include <string>

#include "document/image_record.h"

class CKolvan32Doc;

namespace opening {

// "Clipboard image %d" and "Deviation image %d" count from 1.
extern int ClipboardImageCounter;
extern int DeviationImageCounter;
// The page a "Load image series as single images" run asks for: the first entry of
// OpenFileList is the file, the second its display name.
extern int RequestedPage;
// The next close of an X-ray or tomography image skips its checks once.
extern int SkipCloseCheck;
// Set by the archiving command; the close of an acquisition image posts 10008 then.
extern int PendingArchiving;
// The folder of the raw input of the current acquisition.
extern char RawExposureFolder[kRecordPathSize];
// The raw-store value of the CR reader's database (kSubModeCrDatabase; above 0: the exposure was stored raw).
extern int RawStoreValue;

// The save filters in their order (1-based filter index of the dialog).
extern const char* const kSaveAsFilter;
// The save dialog the GUI binds: shown on initialFolder with kSaveAsFilter and "NONAME";
// true with the chosen path (program path) and the 1-based filter index.
using SaveDialogHook = std::function<bool(const char* initialFolder, std::string* path, int* filterIndex)>;
void BindSaveDialog(SaveDialogHook hook);
const SaveDialogHook& SaveDialog();

// The filter's format code and extension (".png"; empty for "From File Extension").
int SaveFormatCode(int filterIndex);
const char* SaveExtension(int filterIndex);

// Saves the record's shown image with contrast, brightness, gamma and the overlays burnt in,
// scaled up to 256 pixels on its smaller side. The image goes to a temporary file of the same
// extension first and replaces the chosen file only once it was written, so that a failure
// leaves an existing file as it was. The '.'-less name gets the filter's extension. 0 saved;
// -1 failed (the box 11189 is shown). *savedPath gets the final path.
int SaveRecordAs(ImageRecord* record, const std::string& chosenPath, int filterIndex, std::string* savedPath);

}  // namespace opening
