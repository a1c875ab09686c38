#pragma once
// Images on the clipboard, as a core interface the GUI binds (QClipboard).
#include <functional>

#include "imaging/image.h"

namespace imaging {

struct ImageClipboardBinding {
    std::function<bool()> hasImage;
    std::function<int(ImageHandle* out)> paste;  // a new image, or a negative code
    std::function<int(ImageHandle image)> put;
};

// Unbound, an in-process clipboard serves (tests, unattended runs).
void BindImageClipboard(ImageClipboardBinding binding);
void UnbindImageClipboard();

bool ClipboardHasImage();
// kErrorNoClipboardImage when there is none.
int PasteClipboardImage(ImageHandle* out);
int PutImageOnClipboard(ImageHandle image);

}  // namespace imaging
