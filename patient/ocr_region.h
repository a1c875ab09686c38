#pragma once
// Character recognition of an image or a region of it by the outside program "ocrmain", which
// reads the work file "ocr.pbm" in the program folder and leaves the text on the clipboard.
#include "imaging/image.h"

namespace patient {

// Whether "ocrmain" lies in the program folder (the command is enabled only then).
bool OcrProgramAvailable();

// A region dragged from client (x0, y0) to (x1, y1) of a view showing the image at scale from
// the origin: the image rectangle to recognise. False when the drag or scale yields no pixels
// of the width x height image (the whole image is recognised then).
bool MapOcrRegion(int x0, int y0, int x1, int y1, double scale, int originX, int originY, int width, int height,
                  imaging::Rect* region);

// The wait for ocrmain, in ms.
inline constexpr int kOcrTimeoutMs = 120000;

enum OcrResult : int { kOcrTextCopied = 0, kOcrFileFailed, kOcrProgramFailed };
// Writes the image as "ocr.pbm", runs ocrmain on it (argument vector, program folder, bounded
// wait), deletes the work file on every path and reports the outcome to the user: 11245 when
// the file cannot be written, 11006 when ocrmain cannot be started, is ended after the bound or
// exits with a code other than 0 (the clipboard then holds no new text). kOcrTextCopied leaves
// the success box to the caller. The image stays the caller's.
int RecogniseImageText(imaging::ImageHandle image);

}  // namespace patient
