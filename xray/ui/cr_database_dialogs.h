#pragma once
// The dialogs of the CR reader's database: the cassette orientation of a registered plate and
// the emergency transmission of an image picked by hand.
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "xray/cr_manual_transfer.h"

namespace xray::ui {

// DoModal 0; text tells the choice ("PORTRAIT" unless Landscape was pressed).
class CCassOrient : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 1013;
    static constexpr int IDC_PORTRAIT = 1965;
    static constexpr int IDC_LANDSCAPE = 1966;
    explicit CCassOrient(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    char text[12] = "PORTRAIT";

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnCancel() override;
};

// DoModal 0 an image was transferred, -1 nothing transferred.
class CKNottransfer : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 102;
    static constexpr int IDC_LIST = 1001;
    static constexpr int kColumnCount = 7;
    explicit CKNottransfer(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    // Preset by the caller, else asked for with the name dialog.
    char surname[256] = {};
    char firstName[256] = {};

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnDestroy() override;

private:
    void SetUpColumns();
    std::vector<CrManualRow> rows_;
    bool preset_ = false;
};

// Binds the cassette orientation dialog and ClearEmptyCrEntries for the main frame.
void RegisterCrDatabaseArms(platform::ui::CWnd* frame);

}  // namespace xray::ui
