#pragma once
// The brief findings window (dialog 288, resizable, placed from [kbefund] of "kolvanto.ini")
// and command 32947 of the image view.
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"

class CKolvan32Doc;

namespace patient::ui {

class CKBefund : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 288;
    static constexpr int IDC_FINDINGS = 1748;
    CKBefund() : CDialog(IDD) {}

    // Filled by the caller in stored form (bytes 2 and 1 for line breaks); after OK the edited
    // text in the same form.
    std::string findings;
    // The same as typed (UTF-8, stored form): shown instead where the caller fills it; after OK.
    std::string findingsUtf8;
    int editable = 1;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;

private:
    platform::ui::CFont font_;
};

// Command 32947 (and the image view's Shift double click) for the document: the window, then
// the text stored where the operating mode says. Nothing without a document.
void RunBriefFindings(CKolvan32Doc* doc);

}  // namespace patient::ui
