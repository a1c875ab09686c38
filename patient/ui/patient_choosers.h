#pragma once
// The patient choosers (dialogs 163 and 296), "List of saved images" (command 32932) and
// "Open Report" (command 32846).
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class CKolvan32Doc;
namespace platform {
class CCmdUI;
}

namespace patient::ui {

// Asks for the short code of the PatientContext: the code entered after OK, empty after Cancel.
class CPatKzl : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 163;
    static constexpr int IDC_CODE = 1173;
    CPatKzl() : CDialog(IDD) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};

// Asks for a surname and a first name; DoModal 0 after OK, -1 after Cancel.
class CPatName : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 296;
    static constexpr int IDC_SURNAME = 1168;
    static constexpr int IDC_FIRST_NAME = 1169;
    CPatName() : CDialog(IDD) {}

    char surname[256] = {};
    char firstName[256] = {};

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};

// Command 32932; openDocument opens a file through the framework.
void RunListSavedImages(const std::function<bool(const char*)>& openDocument, const std::function<void()>& repaint);
void OnUpdateListSavedImages(platform::CCmdUI* ui);

// The report of an image: "<root>/patdoc/<file name>.txt", or "" when the image's file name is
// empty or no plain name.
std::string ReportPathOf(const char* imagePath);
// Command 32846 for the active document (nothing without one, without a readable report).
void RunOpenReport(const CKolvan32Doc* doc);

}  // namespace patient::ui
