/*
 * Routes clipboard image calls to the callbacks the GUI has bound or, where a callback is empty,
 * to one image held in this process. Calls work on a copy of the binding taken under the mutex and
 * run the callback after the lock is released, so a callback may itself bind or unbind without
 * deadlock.
 */
#include "imaging/image_clipboard.h"

#include <mutex>

namespace imaging {
namespace {

std::mutex imageClipboardMutex;
ImageClipboardBinding binding;
// Serves while nothing is bound: a private copy of the last image put.
ImageHandle localImage = 0;

ImageClipboardBinding Current() {
    std::lock_guard lock(imageClipboardMutex);
    return binding;
}

}  // namespace

void BindImageClipboard(ImageClipboardBinding b) {
    std::lock_guard lock(imageClipboardMutex);
    binding = std::move(b);
}

void UnbindImageClipboard() { BindImageClipboard({}); }

bool ClipboardHasImage() {
    if (auto b = Current(); b.hasImage) return b.hasImage();
    std::lock_guard lock(imageClipboardMutex);
    return IsValidImage(localImage);
}

int PasteClipboardImage(ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    if (auto b = Current(); b.paste) return b.paste(out);
    std::lock_guard lock(imageClipboardMutex);
    if (!IsValidImage(localImage)) return kErrorNoClipboardImage;
    return DuplicateImage(localImage, out);
}

int PutImageOnClipboard(ImageHandle image) {
    if (auto b = Current(); b.put) return b.put(image);
    ImageHandle copy = 0;
    // Duplicating before the old image is deleted means a failed copy leaves the previous
    // clipboard image in place.
    if (int rc = DuplicateImage(image, &copy); rc != kOk) return rc;
    std::lock_guard lock(imageClipboardMutex);
    if (localImage) DeleteImage(localImage);
    localImage = copy;
    return kOk;
}

}  // namespace imaging
