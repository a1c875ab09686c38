#pragma once
// The order waiting dialogs (the X-ray wait and the wait for an image's order), the worklist
// info window in the screen's bottom-right corner and the further-images question after an
// exposure. Texts from order and image information files are shown as plain text.
#include <string>

#include "orders/order_waiting.h"
#include "platform/ui/dialog.h"

namespace orders::ui {

// The X-ray wait: results 0 orders, 1 Cancel or a waiting CR station image, 2 emergency
// transmission, 3 manual entry, 4 an unassigned CR reader image, 5 service transmission.
class CRntWart : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 157, IDC_WAITING = 2073, IDC_CANCEL_ENDS = 1698, IDC_MANUAL = 1162, IDC_EMERGENCY = 1163,
        IDC_SERVICE = 1893,
    };
    explicit CRntWart(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnDestroy() override;

private:
    void StopTimer();
    void End(int result);
};

// The wait for an order of the image another program handed over ("pselect.ini"): 0 an order of
// the image's patient exists, 1 "Image work list", -1 no image information or Cancel.
class CPicAufWart : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 285, IDC_TEXT = 1740 };
    explicit CPicAufWart(platform::ui::CWnd* parent = nullptr);
    // What "pselect.ini" held when the dialog opened.
    const PictureSelection& Selection() const { return selection_; }
    const PictureOrderCount& Count() const { return count_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnDestroy() override;

private:
    // true when the wait ended (a matching order).
    bool CheckOrders();
    void StopTimer();

    PictureSelection selection_;
    PictureOrderCount count_;
    bool timerRunning_ = false;
};

// The worklist info window: modeless, one line per waiting order, refreshed every 5 s; its
// close box asks the main frame (1580 hides it, 1581 the scanner status).
class CAuftinfo : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 259, IDC_ORDERS = 1582 };
    explicit CAuftinfo(platform::ui::CWnd* parent = nullptr);
    bool TimerRunning() const { return timerRunning_; }

protected:
    bool OnInitDialog() override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnClose() override;
    void OnCancel() override;
    void OnOK() override;
    void OnDestroy() override;
    bool AcceptsSpontaneousClose() const override { return false; }

private:
    void FillList();
    void PlaceInCorner();

    bool timerRunning_ = false;
};

// After an exposure: 6 another image of the same patient, 7 No or "Prev." (the order was put
// back at the end of the order file).
class CMorePatPic : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 261, IDC_QUESTION = 1595, IDC_IMAGES = 1596, IDC_IMAGES_HEADING = 2074, IDC_ORDER_HEADING = 2073,
        IDC_ORDER_TEXT = 1695, IDC_PRACTICE = 1702, IDC_PREVIOUS = 1879,
    };
    explicit CMorePatPic(platform::ui::CWnd* parent = nullptr);
    std::string question;  // 1252, filled by the caller before the run
    std::string questionUtf8;  // or UTF-8, where it names a patient as typed or sent

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void PutOrderBack();
};

// The X-ray wait, modal; its result.
int RunOrderWaitDialog(platform::ui::CWnd* parent);
// The wait for the image's order, modal; its result. With selection: what "pselect.ini" held.
int RunPictureOrderWaitDialog(platform::ui::CWnd* parent);
int RunPictureOrderWaitDialog(platform::ui::CWnd* parent, PictureSelection* selection);
// The further-images question, modal: 6 or 7.
int RunFurtherImagesDialogUtf8(platform::ui::CWnd* parent, const std::string& questionUtf8);

// The info window class of the tool windows.
inline constexpr char kWorklistInfoClass[] = "CAuftinfo";
// The process-wide info window (its window exists only while shown).
CAuftinfo& WorklistInfoWindow();
// Binds the tool window "CAuftinfo" to WorklistInfoWindow().
void BindWorklistInfoWindow();
// Command 1580: shows the info window, or hides it when shown.
void ToggleWorklistInfoWindow();

}  // namespace orders::ui
