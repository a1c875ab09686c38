#pragma once
// The fast-print window: "print all" prints every open image; while it is open, each image
// clicked in its window is printed. One window for the whole run.
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "print/fast_print.h"

class CKolvan32Doc;

namespace platform::ui {
class Printer;
}

namespace print::ui {

class CFastPrint : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1038, IDC_PROMPT = 2024, IDC_PRINT_ALL = 2025, IDC_LIST = 2026 };
    CFastPrint();
    ~CFastPrint() override;

    // The page geometry in use and the last spool file written (tests).
    const PrintServerSettings& Geometry() const { return geometry_; }
    const std::string& LastSpoolName() const { return lastSpool_; }
    // False when the set-up ended the window (no printer chosen, no geometry) or it printed
    // everything at once for the partner.
    bool Opened() const { return opened_; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnDestroy() override;
    void OnOK() override;
    void OnCancel() override;

private:
    bool ChoosePrinter();
    void PrepareList();
    void OnPrintAll();
    void OnPrintSelected();
    void OnReady();
    void PrintDocument(CKolvan32Doc* doc, const FastPrintCodes& codes, bool toPrinter);
    void PrintOnPrinter(imaging::ImageHandle page, const FastPrintPlacement& placement);
    void SetState(int row, const std::string& text);
    void EndAtSetUp();

    std::unique_ptr<platform::ui::Printer> printer_;
    bool printerDocument_ = false;
    bool pagePrinted_ = false;
    bool opened_ = false;
    PrintServerSettings geometry_;
    int gamma_ = 100;
    std::string lastSpool_;
    int row_ = 0;
};

// The one window of the run.
CFastPrint& FastPrintWindow();
// An image window's left click while FastPrintActive is set: the document goes into the
// window's one slot and, when the window exists, 33031 is sent to it.
void SelectForFastPrint(CKolvan32Doc* doc);

}  // namespace print::ui
