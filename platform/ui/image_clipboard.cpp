/*
 * Hands the imaging layer three callbacks that query, read and fill the system clipboard,
 * converting through FromQImage and ToQImage.
 */
#include "platform/ui/image_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "imaging/image_clipboard.h"
#include "platform/ui/image_painting.h"

namespace platform::ui {

void BindImageClipboard() {
    imaging::ImageClipboardBinding b;
    b.hasImage = [] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasImage();
    };
    b.paste = [](imaging::ImageHandle* out) {
        const QImage picture = QGuiApplication::clipboard()->image();
        // Here *out stays untouched, while FromQImage zeroes it before converting.
        if (picture.isNull()) return imaging::kErrorNoClipboardImage;
        return FromQImage(picture, out);
    };
    b.put = [](imaging::ImageHandle image) {
        const QImage picture = ToQImage(image);
        // A null picture alone does not tell a bad handle from a failed conversion.
        if (picture.isNull()) return imaging::IsValidImage(image) ? imaging::kErrorNoMemory : imaging::kErrorInvalidHandle;
        // ToQImage copied the pixels, so later changes to the image don't reach the clipboard.
        QGuiApplication::clipboard()->setImage(picture);
        return imaging::kOk;
    };
    imaging::BindImageClipboard(std::move(b));
}

}  // namespace platform::ui
