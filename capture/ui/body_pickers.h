#pragma once
// The body region pickers that "New" of the body-site map runs: the body picture (CKoerper,
// CKoerper1 on large-font screens), the orientation dialog (CSpezi) and the section dialogs
// for hand, foot and head that CSpezi opens first. Each carries a region index (1 to 70) and
// an orientation mask in and out; the caller reads them after OK.
#include "platform/ui/dialog.h"

namespace capture::ui {

class CKoerper : public platform::ui::CDialog {
public:
    enum { IDD = 227 };
    explicit CKoerper(platform::ui::CWnd* parent = nullptr, platform::UINT templateId = IDD);
    int region = 0;
    int mask = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnPaint(platform::ui::CDC* dc) override;
};

class CKoerper1 : public CKoerper {
public:
    enum { IDD = 233 };
    explicit CKoerper1(platform::ui::CWnd* parent = nullptr) : CKoerper(parent, IDD) {}
};

// The section dialogs: region and mask as given until a button replaces them.
class CDermaSection : public platform::ui::CDialog {
public:
    int region = 0;
    int mask = 0;

protected:
    CDermaSection(platform::UINT templateId, platform::ui::CWnd* parent) : CDialog(templateId, parent) {}
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    // The region and mask of a button; false for an id that is not a section button.
    virtual bool Answer(int id, int* regionOut, int* maskOut) const = 0;
    void PlaceRows(int generalId, int generalWidth, int width, int height);
};

class CFinger : public CDermaSection {
public:
    enum { IDD = 230 };
    explicit CFinger(platform::ui::CWnd* parent = nullptr) : CDermaSection(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    bool Answer(int id, int* regionOut, int* maskOut) const override;
};

class CZehen : public CDermaSection {
public:
    enum { IDD = 231 };
    explicit CZehen(platform::ui::CWnd* parent = nullptr) : CDermaSection(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    bool Answer(int id, int* regionOut, int* maskOut) const override;
};

class CKopf : public CDermaSection {
public:
    enum { IDD = 232 };
    explicit CKopf(platform::ui::CWnd* parent = nullptr) : CDermaSection(IDD, parent) {}

protected:
    bool OnInitDialog() override;
    bool Answer(int id, int* regionOut, int* maskOut) const override;
};

class CSpezi : public platform::ui::CDialog {
public:
    enum { IDD = 228 };
    explicit CSpezi(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int region = 0;
    int mask = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    // Runs the section dialog of a hand, foot or head; false on its Cancel.
    bool RunSection();
    int value_[3] = {};
    bool done_[3] = {true, true, true};
};

}  // namespace capture::ui
