#pragma once
// The laser imager dialogs: the imager chooser, the naming dialog, the connection and the
// film-format settings, and the film chooser of a print.
#include "platform/ui/dialog.h"
#include "print/laser_imager.h"

namespace print::ui {

class CLasSelect : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1040, IDC_FIRST_IMAGER = 2044 };  // imager n: 2044 + 2(n-1), "L" one after
    explicit CLasSelect(platform::ui::CWnd* parent = nullptr);
    bool settingsMode = false;  // set by the owner before it runs
    LaserImager chosen;         // number 0 while none is chosen

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void Choose(int number);
};

class CImagerName : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1041, IDC_NAME = 1001 };
    explicit CImagerName(platform::ui::CWnd* parent = nullptr);
    int imager = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CLaserAdjust : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 192, IDC_HOST = 1020, IDC_PORT = 1021, IDC_SERVER_TITLE = 1022, IDC_OWN_TITLE = 1023,
        IDC_DDX = 1024, IDC_DDY = 1025, IDC_DPX = 1026, IDC_DPY = 1027, IDC_WHITE_BORDER = 1028, IDC_DEFAULT = 1029,
    };
    explicit CLaserAdjust(platform::ui::CWnd* parent = nullptr);
    int imager = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void OnDefault();
};

class CAdjLasForm : public platform::ui::CDialog {
public:
    // Format i: check box kFilmFormats[i].button, its fields IDC_FIRST_FIELD + 4i + (0 dx, 1 dy, 2 dpi x, 3 dpi y).
    enum : platform::UINT { IDD = 292, IDC_FIRST_FIELD = 1820 };
    explicit CAdjLasForm(platform::ui::CWnd* parent = nullptr);
    int imager = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CLasForm : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 293 };
    explicit CLasForm(platform::ui::CWnd* parent = nullptr);
    int imager = 0;
    FilmChoice film;          // preset by the owner; replaced when a format is picked
    int lastOfferedButton = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

// 32824 and 32951: the chooser in settings mode, then the settings of the chosen imager.
void RunLaserImagerSettings(platform::ui::CWnd* frame);
void RunLaserFormatSettings(platform::ui::CWnd* frame);

}  // namespace print::ui
