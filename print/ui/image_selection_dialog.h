#pragma once
// The image selection: every page of every open image as a thumbnail button, twenty at a time,
// and a preview of the page being composed with the collage cells. A click places the image in
// the next cell; "Print" finishes the page and leaves the pages in the PrintPageTable.
#include <QImage>

#include "platform/ui/dialog.h"
#include "print/print_selection.h"

class QLabel;

namespace print::ui {

class CPSelect : public platform::ui::CDialog, public print::PrintSelection {
public:
    enum : platform::UINT {
        IDD = 191,
        IDC_FIRST_THUMBNAIL = 1260, IDC_FIRST_LABEL = 1352, IDC_BACK = 1300, IDC_FORWARD = 1342, IDC_RANGE = 1343,
        IDC_MAXIMUM = 1964, IDC_SELECTED = 1881, IDC_SELECT_ROI = 1926, IDC_ALL_FIT = 1969, IDC_ALL_100 = 1970,
        IDC_SEPARATE = 1880, IDC_DELETE = 10072,
    };
    static constexpr int kThumbnailButtons = 20;

    explicit CPSelect(platform::ui::CWnd* parent = nullptr);
    // Runs the dialog, then frees the entries whatever the result.
    platform::INT_PTR DoModal() override;

    // The preview as last drawn (tests, screenshots).
    const QImage& Preview() const { return preview_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void ShowThumbnailPage();
    void ShowRange();
    void DrawPreview();
    void EnableControl(int id, bool on);

    double horizontalFactor_ = 1.0, verticalFactor_ = 1.0;
    QLabel* previewLabel_ = nullptr;
    QImage preview_;
};

}  // namespace print::ui
