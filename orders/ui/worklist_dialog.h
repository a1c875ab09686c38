#pragma once
// The X-ray work list (template 145): the waiting orders of the order file, refreshed every
// 10 s, from which the next exposure's order is taken. Run modally; in image mode for an image
// handed over by another program, listing only the orders of its patient unless show-all.
#include <memory>
#include <string>

#include "orders/worklist_table.h"
#include "platform/ui/dialog.h"

namespace platform::ui {
class CFont;
}

namespace orders::ui {

class CRntAuftr : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 145,
        IDC_DELETE = 3, IDC_LIST = 1115, IDC_EMERGENCY = 1844, IDC_SERVICE = 1893, IDC_NEW_ENTRY = 2052,
    };
    // Results besides -1 (unreadable or empty): an order taken or a new entry, Cancel,
    // "Emergency transmission", "Service".
    enum Result : int { kTaken = 0, kNoOrders = -1, kCancelled = -2, kEmergency = 2, kService = 3 };

    explicit CRntAuftr(platform::ui::CWnd* parent = nullptr);
    ~CRntAuftr() override;

    // Set by the caller before the run.
    bool imageMode = false;
    WorklistFilter filter;  // showAll is switched on outside image mode
    // What the dialog ended with (also a modeless one's); 1 while it runs.
    int endResult = 1;
    // Timer 102 runs (from the end of the opening until an order is taken or the list ends).
    bool TimerRunning() const { return timerRunning_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnDestroy() override;

private:
    void PlaceControls();
    void InsertColumns();
    // Fills the list from the open file; the number of rows listed.
    int ListOrders(std::FILE* file);
    void SelectFirstRow();
    // After a take failed or a row was deleted: the file listed again, the first row selected
    // and the refresh restarted; -1 when no row is left.
    void ListAgain();
    int IndexOfRow(int row);
    void Take(const char* failureCode);
    void Delete();
    void Refresh();
    void NewEntry();
    void Finish(int result);

    std::unique_ptr<platform::ui::CFont> listFont_;
    int widths_[kWorklistColumnCount] = {};
    int averageCharWidth_ = 0;
    int listWidth_ = 0;
    bool veterinary_ = false;
    bool opening_ = false;
    bool refreshing_ = false;
    bool timerRunning_ = false;
    bool columnsReady_ = false;
};

}  // namespace orders::ui
