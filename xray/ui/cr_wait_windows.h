#pragma once
// The windows that tell the user to insert the cassette and wait while the reader works: the
// modeless waiting windows (one order, several orders, service, and two plain ones), each one
// process-wide tool window, and the modal wait for DICOM X-ray images in "tomoin".
#include <string>

#include "platform/ui/dialog.h"

namespace xray::ui {

inline constexpr char kSingleWaitClass[] = "CDCMSingle";
inline constexpr char kMultiWaitClass[] = "CDCMMulti";
inline constexpr char kServiceWaitClass[] = "CDCMService";
inline constexpr char kPlainWaitClass[] = "CDCMPlain";  // dialog 297 or 298

// One order at a time; "Back to Worklist" puts the order back (kSubModeCrDatabase) and asks the frame
// for the waiting stage. The window stays until that stage destroys it.
class CDCMSingle : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 294, IDC_TEXT = 1962 };
    explicit CDCMSingle(platform::UINT templateId = IDD) : CDialog(templateId) {}
    std::string text;  // filled by the creator (UTF-8)

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}
    void OnDestroy() override;  // the next creator fills the text anew
    bool AcceptsSpontaneousClose() const override { return false; }
    // The code of the box when the order cannot be put back.
    virtual const char* RequeueFailureCode() const { return "11619"; }
};

// Several orders one after another (MultiOrderMode); shows the window title text.
class CDCMMulti : public CDCMSingle {
public:
    enum : platform::UINT { IDD = 295 };
    CDCMMulti() : CDCMSingle(IDD) {}

protected:
    const char* RequeueFailureCode() const override { return "11008"; }
};

// Service transfer: Cancel asks for the waiting stage only.
class CDCMService : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 310 };
    CDCMService() : CDialog(IDD) {}

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}
    bool AcceptsSpontaneousClose() const override { return false; }
};

// Dialogs 297 and 298: a text, no buttons; only the cycle closes them.
class CPlainWait : public platform::ui::CDialog {
public:
    enum : platform::UINT { kNonAllottedIDD = 297, kOlderImageIDD = 298 };
    CPlainWait() : CDialog(kNonAllottedIDD) {}
    platform::UINT shownTemplate = kNonAllottedIDD;

protected:
    bool OnInitDialog() override;
    void OnCancel() override {}
    void OnOK() override {}
    bool AcceptsSpontaneousClose() const override { return false; }
};

// The wait for DICOM files in "tomoin": polls every 2 s; once one is there, 5 s later it ends
// with 0. Cancel ends it with -1.
class CRPicWart : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 235 };
    static constexpr platform::UINT_PTR kTimer = 104;
    static constexpr unsigned kPeriodMs = 2000;
    static constexpr unsigned kEndPauseMs = 5000;
    explicit CRPicWart(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    bool TimerArmed() const { return timerArmed_; }

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnDestroy() override;

private:
    void Scan();
    bool timerArmed_ = false;
};

// The DICOM files in "<program folder>/tomoin" that can be opened for reading and writing,
// counted up to 255.
int CountWaitingDicomFiles();

// Binds the four tool-window classes to their process-wide windows (parent: the frame).
void BindCrWaitWindows(platform::ui::CWnd* frame);
// Creates the window unless it is shown; the text goes into control 1962 (single: the order ring's
// text, 1252; multi: the order's title, UTF-8) and the template chooses 297 or 298 (plain). True
// when shown afterwards.
bool ShowSingleWait(const std::string& text);
bool ShowMultiWait(const std::string& text);
bool ShowServiceWait();
bool ShowPlainWait(platform::UINT templateId);
// Destroys every waiting window that is shown (plain, single, multi, service).
void DestroyCrWaitWindows();
// The window of the class (tests; null while it does not exist).
platform::ui::CDialog* CrWaitWindow(const char* windowClass);

}  // namespace xray::ui
