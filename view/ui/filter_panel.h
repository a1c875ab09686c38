#pragma once
// The filter warning panel (CShowFilter, dialog 249): a floating panel that warns that the
// active image is shown through image filters, one mark per kind of filter. One object for
// the run; the main frame's 11038 creates (or repaints) it and 11039 destroys it.
#include <functional>

#include "platform/ui/dialog.h"

class CKolvan32Doc;
struct ImageRecord;

namespace view::ui {

// The panel stays only while the unsharp mask or any other filter mark is set.
bool FilterPanelWanted(const ImageRecord* record);

class CShowFilter : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 249;
    static constexpr int kFirstMark = 1573;  // 1573 to 1579, in the order of the record's marks

    CShowFilter() : CDialog(IDD) {}

    bool OnInitDialog() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnDestroy() override;

protected:
    void OnCancel() override;
};

CShowFilter& FilterPanel();
void RegisterFilterPanel(std::function<CKolvan32Doc*()> activeDocument);

}  // namespace view::ui
