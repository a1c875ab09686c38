#pragma once
// Records and open documents for the print tests.
#include <cstring>
#include <memory>
#include <vector>

#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "print/collage_layout.h"
#include "print/ui/image_selection_dialog.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace printtest {

// A shown image of w x h: 24-bit of one colour, or 8-bit grey of one value.
inline imaging::ImageHandle FilledImage(int w, int h, int bits, unsigned char value) {
    imaging::ImageHandle image = 0;
    imaging::CreateImage(w, h, bits, &image);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * (bits / 8), value);
    imaging::WritePixelRect(image, imaging::Rect{0, 0, w - 1, h - 1}, pixels.data());
    return image;
}

// A film of 14 x 17 in at 150 dpi for the selection, in the layout of the button; false when
// the layout cannot be chosen.
inline bool FilmLayout(print::ui::CPSelect& select, int layoutButton, print::CollageLayout* layout) {
    layout->pageW = select.pageWidth = 14 * 150;
    layout->pageH = select.pageHeight = 17 * 150;
    layout->resX = layout->resY = select.resX = select.resY = 150;
    return layout->ChooseLayout(layoutButton);
}

inline void GiveImage(ImageRecord* r, imaging::ImageHandle image) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(image, &w, &h, &bits);
    if (imaging::IsValidImage(r->displayImage)) imaging::DeleteImage(r->displayImage);
    r->displayImage = image;
    r->width = w, r->height = h, r->bitsPerPixel = bits;
}

// Switches and folders the print code reads, restored afterwards.
class PrintEnvironment {
public:
    PrintEnvironment() {
        savedProgram_ = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        overlay_ = shell::Overlay;
        shell::Overlay = shell::OverlaySettings();
        devices_ = shell::Devices;
        site_ = shell::Site;
        shell::Site = shell::SiteSettings();
        folders_ = shell::Folders;
        veterinary_ = shell::VeterinaryVersion;
        dataOverlay_ = shell::DataOverlayActive;
        shell::DataOverlayActive = 0;
        mode_ = shell::OperatingMode;
        shell::OperatingMode = shell::kModeNormal;
        output_ = shell::Output;
    }
    ~PrintEnvironment() {
        CloseDocuments();
        platform::SetProgramFolder(savedProgram_);
        shell::Overlay = overlay_;
        shell::Devices = devices_;
        shell::Site = site_;
        shell::Folders = folders_;
        shell::VeterinaryVersion = veterinary_;
        shell::DataOverlayActive = dataOverlay_;
        shell::OperatingMode = mode_;
        shell::Output = output_;
    }
    // A document in the table of open documents.
    CKolvan32Doc* OpenDocument(imaging::ImageHandle image) {
        auto* doc = new CKolvan32Doc;
        GiveImage(&doc->record, image);
        shell::OpenDocumentTable.Append(doc, 0);
        docs_.push_back(doc);
        return doc;
    }
    void CloseDocuments() {
        for (CKolvan32Doc* doc : docs_) delete doc;
        docs_.clear();
        shell::OpenDocumentTable.Clear();
    }
    kvtest::TempFolder folder;

private:
    std::string savedProgram_;
    shell::OverlaySettings overlay_;
    shell::DeviceSettings devices_;
    shell::SiteSettings site_;
    shell::FolderSettings folders_;
    shell::OutputSwitches output_;
    int veterinary_ = 0, dataOverlay_ = 0, mode_ = 0;
    std::vector<CKolvan32Doc*> docs_;
};

// Pixels darker than 128 in the rows [top, bottom) of a 24-bit or 8-bit image.
inline int DarkPixels(imaging::ImageHandle image, int top, int bottom) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(image, &w, &h, &bits);
    int dark = 0;
    for (int y = top; y < bottom && y < h; ++y)
        for (int x = 0; x < w; ++x) {
            imaging::PixelValue p;
            imaging::ReadPixel(image, x, y, &p);
            if (p.red < 128 && p.green < 128 && p.blue < 128) ++dark;
        }
    return dark;
}

}  // namespace printtest
