#pragma once
// CDialog: a dialog built from a template (dialog_template.h) and laid out automatically:
// groups become framed boxes, an edit gets its label beside it, OK and Cancel sit in a row at
// the bottom. Controls are reached by id only. A click on a button or a radio, or a change of an
// edit's text, arrives as WM_COMMAND (id, BN_CLICKED or EN_CHANGE; lParam the control's handle)
// in OnCommand, which runs the handler table and then IDOK as OnOK and IDCANCEL as OnCancel.
// Radios check themselves and clear the other radios of their set. An edit that gets the focus
// sends EN_SETFOCUS, a list's double clicks LN_DBLCLK and LN_RDBLCLK (dialog_template.h).
//
// DoModal asks the unattended-run script first (platform::ScriptedDoModal with the template id
// as text, e.g. "317"): a scripted answer builds the dialog unseen, runs OnInitDialog and then
// presses the answered button (IDOK runs OnOK, and so on); the result is what the dialog ended
// with, IDCANCEL when it did not end.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QImage;
class QWidget;

namespace platform::ui {

struct DialogTemplate;

// Where the pictures of dialog templates come from: the program's bitmap resources by id (a
// null image when there is none). Set once by the layer that holds the bitmaps; without it a
// picture stays empty.
using DialogPictureSource = QImage (*)(int id);
void SetDialogPictureSource(DialogPictureSource source);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // IDOK, IDCANCEL or what EndDialog was given; -1 when the template does not exist.
    virtual INT_PTR DoModal();
    // A modeless dialog (templateId 0: the constructor's); shown unless the template is hidden.
    // From another thread it is made on the GUI thread while the caller waits.
    bool Create(UINT templateId = 0, CWnd* parent = nullptr);
    // Ends a modal dialog with the result; hides a modeless one.
    void EndDialog(int result);
    UINT GetTemplateId() const { return templateId_; }

    // Gives the dialog and its controls the size the template's layout asks for now, as
    // showing it would (OnInitDialog measures and scales from there).
    void SizeToTemplate();

    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // Copies at most size - 1 characters and a NUL; returns the number copied.
    int GetDlgItemText(int id, char* buffer, int size) const;
    void SetDlgItemInt(int id, UINT value, bool isSigned = true);
    // Leading blanks and, when signed, a minus sign are allowed; anything else that is not a
    // digit, or a value out of range, gives 0 and *translated false.
    UINT GetDlgItemInt(int id, bool* translated = nullptr, bool isSigned = true) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;

protected:
    // After the controls exist; true lets the first control take the focus.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;  // as Cancel
    void PostNcDestroy() override;  // the controls go with the window

private:
    bool Build(const DialogTemplate& t, bool modal);
    void AttachControls(const DialogTemplate& t, const std::vector<std::pair<int, QWidget*>>& made);
    void RadioClicked(int id);
    void SetParentWnd(CWnd* parent);
    // The parent given, null once its window is gone.
    CWnd* ParentWnd();

    UINT templateId_;
    // A dialog can outlive the window it was made for (a window kept for the whole run is made
    // again over a later main frame): the parent is held by its window once it has one, so that
    // a destroyed parent is never reached through the pointer.
    CWnd* parentWnd_ = nullptr;
    WindowHandle parentHandle_ = 0;
    bool modal_ = false;
    bool ended_ = false;
    int result_ = 2;
    std::map<int, std::unique_ptr<CWnd>> controls_;
    std::vector<std::vector<int>> radioSets_;
    std::vector<int> order_;  // control ids in template order
};

}  // namespace platform::ui
