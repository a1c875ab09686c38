#pragma once
// The video settings dialogs: "Video settings" (201, with the menu of the driver's options),
// the driver kind (309), the device (223) and the driver's format and source choices.
#include <string>
#include <vector>

#include "capture/capture_driver.h"
#include "platform/ui/dialog.h"

class QMenu;
class QMenuBar;
class QListWidget;

namespace capture::ui {

class CVidTyp : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 309, IDC_VFW = 1889, IDC_WDM = 1890, IDC_GRABBER = 1891 };
    explicit CVidTyp(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int m_kind = 0;  // in: the current kind; out: the chosen one

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CVCapSel : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 223, IDC_LIST = 1410 };
    explicit CVCapSel(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    std::string m_name;  // the selected device name
    int m_index = 0;     // the selected index
    // The list (tests).
    QListWidget* List() const { return list_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QListWidget* list_ = nullptr;
};

// The driver's format (330) and source (331) dialogs: one choice from the device's list.
class CVideoChoice : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD_FORMAT = 330, IDD_SOURCE = 331, IDC_CHOICE = 1411 };
    // The items in code page 1252; current is selected at the start.
    CVideoChoice(platform::UINT templateId, std::vector<std::string> items, int current,
                 platform::ui::CWnd* parent = nullptr);
    int m_chosen = -1;  // after OK: the chosen item, -1 when none is

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::vector<std::string> items_;
    int current_ = 0;
};

class CVideinstell : public platform::ui::CDialog, public capture::VideoOptionsMenuOwner {
public:
    enum : platform::UINT {
        IDD = 201, IDC_FUSS1 = 1283, IDC_FUSS2 = 1284, IDC_BEEP = 1313, IDC_GRAY = 1377, IDC_ZOOM1 = 1472,
        IDC_ZOOM2 = 1473, IDC_WHITE0 = 1475, IDC_WHITE1 = 1478, IDC_KIND = 1892,
    };
    explicit CVideinstell(platform::ui::CWnd* parent = nullptr);
    ~CVideinstell() override;
    bool DestroyWindow() override;

    // The options menu as shown (tests).
    QMenu* OptionsMenu() const { return optionsMenu_; }

    // VideoOptionsMenuOwner
    bool IsWindow() override;
    bool HasSubMenu(int position) override;
    void SetSubMenu(int position, const std::vector<capture::VideoOptionsEntry>& entries) override;
    void RunFormatDialog(platform::CaptureDevice& device) override;
    void RunSourceDialog(platform::CaptureDevice& device) override;
    void RunDisplayDialog(platform::CaptureDevice& device) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    bool openedDuringVideo_ = false;
    bool liveWasVisible_ = false;
    std::string deviceName_;
    int deviceIndex_ = 0;
    int kind_ = 0;
    QMenuBar* menuBar_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
};

// Command 32835: the dialog, modal, then the main window repainted.
void RunVideoSettingsDialog(platform::ui::CWnd* mainFrame);
// The main frame's video-opened flag (set while the dialog holds a driver of its own).
extern int VideoOpenedBySettings;

}  // namespace capture::ui
