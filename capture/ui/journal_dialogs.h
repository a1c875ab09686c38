#pragma once
// The video patient journals: CVidJourn (template 202, human operation) and CVetVidJourn
// (template 275, veterinary operation). The caller sets the image record and runs the dialog;
// 0 after OK (everything saved), 3 after Cancel.
#include <string>
#include <vector>

#include "capture/video_journal.h"
#include "orders/xray_journal.h"
#include "platform/ui/dialog.h"

struct ImageRecord;

namespace capture::ui {

class CJournalBase : public platform::ui::CDialog, public capture::JournalControls {
public:
    CJournalBase(platform::UINT templateId, platform::ui::CWnd* parent);
    ImageRecord* m_record = nullptr;
    // What the edit fields' focus shows: the on-screen keyboard (tests bind a recorder).
    orders::JournalKeyboard keyboard;
    bool DestroyWindow() override;

    // JournalControls
    std::string Text(int id) override;
    void SetText(int id, const std::string& text) override;
    void SetTextUtf8(int id, const std::string& utf8) override;
    std::string TextUtf8(int id) override;
    bool Checked(int id) override;
    void SetChecked(int id, bool checked) override;
    void Enable(int id, bool enable) override;
    void Focus(int id) override;
    void SetPracticeList(const std::vector<std::string>& entries) override;

protected:
    void StartJournal(bool veterinary);
    void OnCancel() override;
    // The edit fields' focus notices; everything else goes to the dialog.
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    bool veterinary_ = false;
};

class CVidJourn : public CJournalBase {
public:
    enum : platform::UINT { IDD = 202 };
    explicit CVidJourn(platform::ui::CWnd* parent = nullptr) : CJournalBase(IDD, parent) {}
    bool m_genderNotApplicable = false;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CVetVidJourn : public CJournalBase {
public:
    enum : platform::UINT { IDD = 275 };
    explicit CVetVidJourn(platform::ui::CWnd* parent = nullptr) : CJournalBase(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// The journal of the operation (veterinary or human) for the record; its result.
int RunVideoJournal(platform::ui::CWnd* parent, ImageRecord* record);

}  // namespace capture::ui
