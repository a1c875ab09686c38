#pragma once
// The choice of the organ program before an exposure or a reprocessing: the organ groups
// (template 137), the organs of one group (138) and the editor of a group's name, label and
// lock (141), all over "rntorgan.ini". The chosen program lands in processing::OrganProgram.
#include "platform/ui/dialog.h"

namespace xray::ui {

// The group buttons; a group opens its organs, an "L" button (installer mode only) its editor.
class COGrpDlg : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 137;
    static constexpr int IDC_GROUP0 = 1021;  // to 1036
    static constexpr int IDC_EDIT0 = 1051;   // to 1066
    static constexpr int IDC_LABEL0 = 2057;  // to 2072
    explicit COGrpDlg(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    // Without the system menu there is no close box, and the window manager cannot close it.
    void ApplyStyle() override;
    bool AcceptsSpontaneousClose() const override;

private:
    void ShowGroup(int group);
    void ChooseFromGroup(int group);
};

// The organ buttons of one group; a pick reads the organ program and closes.
class COrganDlg : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 138;
    static constexpr int IDC_ORGAN0 = 1021;  // to 1044
    static constexpr int IDC_EDIT0 = 1051;   // to 1074
    explicit COrganDlg(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int group = 0;      // set before the run
    int cancelled = 0;  // 1 after Cancel

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;

private:
    bool ShowOrgan(int organ);
};

// A group's name, optional label and lock; OK writes them.
class COGrpLn : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 141;
    static constexpr int IDC_NAME = 1085;
    static constexpr int IDC_LABEL = 1086;
    static constexpr int IDC_LOCK = 1926;
    explicit COGrpLn(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int group = 0;  // set before the run

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// Runs COGrpDlg modally and returns its DoModal result; callers read OrganProgram afterwards.
int RunOrganGroupDialog();

}  // namespace xray::ui
