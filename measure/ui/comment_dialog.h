#pragma once
// The comment dialog: a short text (at most 239 characters) shown in one field, editable with
// the on-screen keyboard started, or read-only. Run modally by the text remark tool, the image
// view's comment and the X-ray marker.
#include "platform/ui/dialog.h"

namespace measure::ui {

class CBemerkung : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 214, IDC_TEXT = 1335 };
    static constexpr int kTextLength = 239;

    explicit CBemerkung(platform::ui::CWnd* parent = nullptr);

    // The text shown on opening; after OK what the field held, cut to kTextLength characters.
    char text[256] = {};
    bool editable = false;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

}  // namespace measure::ui
