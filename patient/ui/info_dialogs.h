#pragma once
// The information dialogs of one image file: medical (153), veterinary (273) and technical
// (154) information, and the commands that open them: 32859 and 32858 for a chosen file,
// 32795 (F3) and 32794 (F2) for the current image's file.
#include <functional>
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"

struct ImageRecord;

namespace opening::ui {
class ImageViewBase;
}

namespace patient::ui {

class CMedInfo : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 153;
    CMedInfo() : CMedInfo(IDD, false) {}
    std::string path;  // the file to show, set before DoModal
    // The image on screen whose file this is (the view's command): what its record holds stands
    // for a file the reading refuses, a fresh exposure not stored yet.
    const ImageRecord* shownRecord = nullptr;
    std::string checkText;

protected:
    CMedInfo(platform::UINT templateId, bool veterinary) : CDialog(templateId), veterinary_(veterinary) {}
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    bool veterinary_;
};

class CVetMedInfo : public CMedInfo {
public:
    static constexpr platform::UINT IDD = 273;
    CVetMedInfo() : CMedInfo(IDD, true) {}
};

class CFileInfo : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 154;
    CFileInfo() : CDialog(IDD) {}
    std::string path;
    const ImageRecord* shownRecord = nullptr;  // as CMedInfo's

protected:
    bool OnInitDialog() override;
};

// The medical dialog for the file, veterinary when VeterinaryVersion is on.
void ShowMedicalInfo(const std::string& path, const ImageRecord* shownRecord = nullptr);
void ShowTechnicalInfo(const std::string& path, const ImageRecord* shownRecord = nullptr);
// The folder the file dialog of 32859 and 32858 starts in, by OperatingMode.
std::string InfoStartFolder();
// The box of 32794 for an image that has no file (clipboard or camera).
std::string UnsavedImageInfoText(const ImageRecord& record);

// The region selection of 33024 in the window's client coordinates: the first corner at a left
// press, then the rubber band (XOR, drawn into dc) until the left button goes up off the first
// corner's row and column (a release on either restarts from there). A right press ends
// without a region.
struct OcrDrag {
    bool region = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
OcrDrag DragOcrRegion(platform::ui::CWnd* window, platform::ui::CDC& dc);

// 33024 on the view: the whole image or a dragged region recognised into the clipboard.
void RunOcrCommand(opening::ui::ImageViewBase* view);
// Its update entry: enabled while "ocrmain" lies in the program folder.
platform::MessageMapEntry OcrUpdateEntry();

using ActiveImageView = std::function<opening::ui::ImageViewBase*()>;
// 32859, 32858, 32795, 32794 and the OCR command 33024.
void RegisterInfoCommandArms(platform::ui::CWnd* frame, ActiveImageView activeImageView);

}  // namespace patient::ui
