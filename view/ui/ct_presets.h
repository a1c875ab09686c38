#pragma once
// The CT preset dialogs: the editor of the eight presets (with the copy into the viewer CD's
// settings) and the choice that windows the active image with one of them.
#include "document/kolvan32_doc.h"
#include "platform/ui/dialog.h"
#include "view/ct_presets.h"

namespace view::ui {

class CAdjCTVor : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 301, IDC_NAME = 1855, IDC_CENTRE = 1863, IDC_WIDTH = 1871, IDC_SET_CD = 1884 };
    explicit CAdjCTVor(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    // The edits into presets, checked and written; false (box shown) at the first bad value.
    bool Store(const char* file, const char* centreCode, const char* widthCode);
};

class CCTVor : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 302, IDC_FIRST = 1847 };
    explicit CCTVor(CKolvan32Doc* doc, platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    CKolvan32Doc* doc_;
    CtPreset presets_[kCtPresetCount];
};

}  // namespace view::ui
