#pragma once
// The settings dialogs of the spatial filters in "medfilter.ini" of the program folder: the four
// organ filters (with kolvanto.ini's "noautoload"), the two unsharp-mask presets and the local
// enhancement. "Set-CD" writes the same values into the viewer-CD copy "viewcd/medfilter.ini"
// and leaves the dialog open.
#include "platform/ui/dialog.h"

namespace processing::ui {

class CAdjOrgFilter : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 269, IDC_NOAUTOLOAD = 1694, IDC_SET_CD = 1888 };
    explicit CAdjOrgFilter(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void Write(const char* medfilterFile);
};

class CUMask : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 167, IDC_KERN_M1 = 1232, IDC_MULTI1 = 1233, IDC_MULTI2 = 1235, IDC_KERN_M2 = 1237,
                            IDC_SET_CD = 1888 };
    explicit CUMask(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void Write(const char* medfilterFile);
};

class CLocEnh : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 177, IDC_FRAC = 1243, IDC_KERN = 1244 };
    explicit CLocEnh(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

}  // namespace processing::ui
