#pragma once
// "Image selection" (206): eight pages of a series as thumbnail buttons; a click drops a page or
// takes it back, "Select Save" writes the kept pages (capture/image_selection.h).
#include <QPixmap>

#include "capture/image_selection.h"
#include "platform/ui/dialog.h"

struct ImageRecord;

namespace capture::ui {

class CBildSelect : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 206, IDC_FIRST_SLOT = 1260, IDC_FIRST_NUMBER = 1303, IDC_BACK = 1300, IDC_ON = 1301, IDC_TOTAL = 1311,
        IDC_SELECTED = 1312
    };
    explicit CBildSelect(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    ImageRecord* m_record = nullptr;
    // The selection behind the dialog (tests).
    const ImageSelection& Selection() const { return selection_; }
    // Whether a slot's button shows its thumbnail now (tests).
    bool SlotShowsPicture(int slot) const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void ShowPages();
    void ShowSlotPicture(int slot);
    void ShowCounts();

    ImageSelection selection_;
    QPixmap thumbnails_[kSelectionSlots];
};

}  // namespace capture::ui
