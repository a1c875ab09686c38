#pragma once
// The X-ray journal dialogs (template 152, the veterinary form 274) and the dose-area list
// (template 1021) over the journal's core (orders/xray_journal.h, orders/dose_area.h).
#include <string>
#include <vector>

#include "orders/dose_area.h"
#include "orders/xray_journal.h"
#include "platform/ui/dialog.h"

struct ImageRecord;

namespace orders::ui {

// The journal's fields over a dialog's controls (the journals and the patient entry dialogs).
class DialogJournalFields : public JournalFields {
public:
    explicit DialogJournalFields(platform::ui::CDialog* dialog) : d_(dialog) {}
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override;
    void SetTextUtf8(int id, const std::string& utf8) override;
    bool Checked(int id) const override;
    void SetChecked(int id, bool checked) override;
    void Enable(int id, bool enable) override;
    void Focus(int id) override;
    void SetClinicList(const std::vector<std::string>& entries, int selected) override;

private:
    platform::ui::CDialog* d_;
};

// The dose-area list: the measurements of "ini/data.ini", the last selected; Accept picks one
// (IDOK, then the picked texts hold its values; it leaves the file when the journal that took it
// is stored), Delete removes one.
class CDoseArea : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1021, IDC_LIST = 2004, IDC_DELETE = 1409 };
    explicit CDoseArea(platform::ui::CWnd* parent = nullptr);

    std::string pickedDap, pickedKv, pickedMas, pickedSection;
    // Set before DoModal: the measurements the open journal took already, not offered again.
    std::vector<std::string> takenSections;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnDestroy() override;

private:
    void FillList(bool listMalformed);
    void OnAccept();
    void OnDelete();

    DoseAreaFile file_;
    int selected_ = -1;
    bool listReady_ = false;
};

// The human X-ray journal.
class CRntJourn : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 152 };
    explicit CRntJourn(platform::ui::CWnd* parent = nullptr);
    ImageRecord* record = nullptr;  // set before DoModal; not owned
    const JournalState& State() const { return state_; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnDestroy() override;

private:
    JournalState state_;
};

// The veterinary X-ray journal.
class CVetRntJourn : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 274 };
    explicit CVetRntJourn(platform::ui::CWnd* parent = nullptr);
    ImageRecord* record = nullptr;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnDestroy() override;
};

// Binds the journal service to these dialogs and registers command 33042 on the command bus.
void RegisterJournalServices();

// Command 33042: the journal printout beside the picture bar (or the main window's corner).
void OnPrintXrayJournal();

}  // namespace orders::ui
