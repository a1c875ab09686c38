#pragma once
// Dialog templates as text tables (resources/dialogs/*.txt): the format is described at the top
// of those files. Templates are registered by RegisterResources (resources.h).
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

// Combo: a drop-down list that also takes typed text, with its label beside it like an edit.
// List: a report-view list (columns, full rows selected, one at a time; list_control.h).
// ScrollBar: a scroll-bar control; it sends WM_HSCROLL or WM_VSCROLL to the dialog with its own
// handle in lParam, and its position is set through SB_CTL (a classic bar stays where it is
// until the program moves it).
// Picture: a bitmap resource of the program (its id is the control's text), at its own size,
// drawn by the picture source (dialog.h).
enum class ControlKind { Label, Edit, Number, Check, Radio, Button, Combo, List, ScrollBar, Picture };

// Messages to a combo control (SendMessage to GetDlgItem(id)); the numbers are the classic ones.
// CB_ADDSTRING: lParam a 1252 text, result the new item's index; CB_GETCOUNT: the item count.
// CB_SETCURSEL: wParam the index (-1 none), whose text goes into the field; CB_GETCURSEL.
enum : UINT {
    CB_ADDSTRING = 0x0143, CB_RESETCONTENT = 0x014B, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
    CB_SETCURSEL = 0x014E
};
// Messages to an edit control: wParam non-zero makes it read-only, 0 editable again.
enum : UINT { EM_SETREADONLY = 0x00CF };
// Notifications in WM_COMMAND's high word: an edit got the focus; a list was double-clicked
// with the left or the right button.
enum : UINT { EN_SETFOCUS = 0x0100, LN_DBLCLK = 0x0F01, LN_RDBLCLK = 0x0F02 };

struct DialogControl {
    int id = -1;  // -1: a static text without an id
    ControlKind kind = ControlKind::Label;
    std::string text;   // 1252; for edits the label beside the field
    std::string group;  // 1252; empty: not in a framed box
    int column = 0;     // dialog column of a loose control (0 = left)
    bool sameRow = false;
    bool newSet = false;  // a radio that starts a new set of exclusive radios
    int chars = 0;        // width of an edit field (or a list) in characters (0: by kind)
    int rows = 0;         // height of a list (or a vertical scroll bar) in rows (0: 8)
    bool vertical = false;  // a vertical scroll bar
    bool upperCase = false;  // an edit that turns what is typed into capitals
    bool multiLine = false;  // an edit of several lines (Return starts a new one) that grows with the dialog
    bool defaultButton = false;
    bool bottom = false;  // in the bottom button row (IDOK and IDCANCEL always are)
};

struct DialogGroup {
    std::string name;  // 1252
    int column = 0;
};

struct DialogTemplate {
    UINT id = 0;
    std::string caption;  // 1252
    bool hidden = false;     // a modeless dialog stays hidden when created
    bool noCaption = false;  // no title bar
    std::vector<DialogGroup> groups;
    std::vector<DialogControl> controls;
};

// Parses a template file (UTF-8 text); false with a message naming the line on a mistake.
bool ParseDialogTemplates(std::string_view text, std::vector<DialogTemplate>* templates, std::string* error);

// Replaces a template of the same id.
void RegisterDialogTemplate(DialogTemplate dialogTemplate);
const DialogTemplate* FindDialogTemplate(UINT id);

}  // namespace platform::ui
