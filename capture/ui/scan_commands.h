#pragma once
// The scanning commands on the command bus (32832 "Scanner connect", 32833 "Scan image", 11033
// the scan series of the scanner modes) and the video image selection (32836) with their
// enabling, and the dialogs they need: the scanner choice (1016) and the scanner's own settings
// before a scan (3994).
#include <functional>
#include <string>
#include <vector>

#include "platform/cmd_target.h"
#include "platform/scanner.h"
#include "platform/ui/dialog.h"

class CKolvan32Doc;

namespace capture::ui {

class CScanSource : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1016, IDC_SOURCES = 1015 };
    explicit CScanSource(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    std::string m_source;  // in: the current one; out: the chosen one

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::vector<std::string> sources_;
};

class CScanInterface : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 3994, IDC_NAME = 1014, IDC_BW = 1996, IDC_GREY = 1999, IDC_COLOUR = 1946, IDC_DPI = 1924, IDC_ADF = 1960 };
    CScanInterface(std::string source, platform::ScanSettings* settings, bool* feeder, platform::ui::CWnd* parent = nullptr)
        : CDialog(IDD, parent), source_(std::move(source)), settings_(settings), feeder_(feeder) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::string source_;
    platform::ScanSettings* settings_;
    bool* feeder_;
};

// Command 32832's choice: true when a scanner was chosen or kept; false when there is none.
bool RunScannerChoice(platform::ui::CWnd* parent);

// The scan's window band under controlled operation: top-most at the end (the main window and
// the left picture bar when it is shown); at the start out of the top-most band and on top.
void PlaceScanBand(platform::ui::CWnd* mainFrame, bool topMost);

void RegisterScanCommandArms(platform::ui::CWnd* mainFrame, std::function<CKolvan32Doc*()> activeDocument);
// The update entries of 32832, 32833 and 32836 for the main frame's map.
std::vector<platform::MessageMapEntry> ScanUpdateEntries(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace capture::ui
