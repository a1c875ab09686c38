#pragma once
// The program's one main window: a multiple-document frame with the owner-drawn caption of its
// base, a text menu bar of ten titles that open the program's pop-up menus, a 24-bit tool bar, a
// status bar, the left button bar and below it the square picture bar of the active image's
// overview, and the MDI client that holds the image windows. Its window class is what a second
// start looks for ("KOLVANTO MAIN", "KOLVANTO RNTG" in the X-ray modes). It cannot be moved by
// the user (it snaps back to its rectangle) and ignores closes from outside (window manager,
// Alt+F4). Under ControlledOperation it has no caption, menu, tool or status bar and runs full
// screen as its partner program sizes it.
//
// The process-wide state the other subsystems share lives in app/shell_state.h; the frame resets
// it when it is built and allocates the two work records.
#include <QChar>
#include <QFont>
#include <memory>
#include <string>
#include <vector>

#include "app/command_rules.h"
#include "app/ui/bee_main_frame.h"
#include "controls/menu_resource.h"
#include "controls/ui/control_bars.h"
#include "controls/ui/image_text_button.h"
#include "controls/ui/my_tool_bar.h"
#include "controls/ui/status_bar.h"
#include "controls/ui/tool_bar_24.h"
#include "shell/shell_state.h"
#include "view/ui/overview_navigator.h"

class QToolBar;
class QTimer;

namespace platform {
class CDocument;
}
namespace transfer {
struct ArchiveHost;
}

namespace app::ui {

// Window ids of the bars.
enum : platform::UINT {
    AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_STATUS_BAR = 0xE801, kLeftPicBarId = 0xE80A, kLeftDialogBarId = 0xE80B,
    kMenuBarId = 351,
};

// The MDI client window of the main frame: it paints the background pattern (or the system's
// shadow colour) and, with the fixed arrangement on, the grid of its cells; Alt+F4 does nothing
// on it. One instance, reachable through MdiClientWindow.
class CMDIClientWnd : public platform::ui::CWnd {
public:
    CMDIClientWnd();
    ~CMDIClientWnd() override;
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    // The button image size that picks the background picture.
    void SetImageSize(int size) { imageSize_ = size; }

protected:
    bool OnEraseBkgnd(platform::ui::CDC* dc) override;
    void OnPaint(platform::ui::CDC* dc) override;

private:
    int imageSize_ = 16;
};

// Set while the MDI client window object exists; other parts repaint the client through it.
extern CMDIClientWnd* MdiClientWindow;

class CMainFrame : public CBeeMainFrame {
public:
    // Resets the shared state, registers the partner messages and allocates the two work
    // records; on an allocation failure it shows the message and ends the process.
    CMainFrame();
    ~CMainFrame() override;

    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map();

    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    void RecalcLayout(bool notify = true) override;
    // The frame's own arms run before the routing; 33038 (a second instance is starting)
    // ends the process.
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    bool IsOnCommandId(platform::UINT id) const override;

    // ---- the bars ----
    controls::ui::CMyToolBar& MenuBar() { return m_wndMenuBar; }
    controls::ui::CToolBar24& ToolBar() { return m_wndToolBar; }
    controls::ui::CMyStatusbar& StatusBar() { return m_wndStatusBar; }
    controls::ui::CMyDialogBar& LeftDialogBar() { return m_wndLeftDialogbar; }
    controls::ui::CMyPicBar& LeftPicBar() { return m_wndLeftPicBar; }
    controls::ui::CImageTextButton& Button(int member) { return m_buttons[member]; }
    // Whether a bar (0xE800, 0xE801, 0xE80A, 0xE80B, or 351 for the menu bar) exists and is
    // shown.
    bool BarVisible(platform::UINT barId) const;

    int ImageSize() const { return imageSize_; }
    int MenuFontHeight() const { return menuFontHeight_; }
    int PopupTitleHeight() const { return popupTitleHeight_; }
    // The text height of the left bar's text buttons (that of the pop-up titles).
    int ButtonTextHeight() const { return popupTitleHeight_; }
    const QFont& MenuFont() const { return menuFont_; }
    // The width of the left bars (the square overview's side).
    int LeftBarWidth() const { return leftBarWidth_; }
    void SetLeftBarWidth(int width) { leftBarWidth_ = width; }
    bool ReducedXrayBar() const { return reducedXrayBar_; }

    // The items of a menu-bar title's pop-up as it would open now (the window list included).
    std::vector<controls::MenuItemData> PopupItems(platform::UINT command) const;

    // The image-and-text buttons of the left bar: dressed for the current look and, the first
    // time, bound to the bar's controls.
    void SetUpButtonBars();
    void ReskinButtonBars();

    // Runs the update handlers of the bars' buttons (the frame does it while idle).
    void UpdateBars();

    // The command bus's arms (shell/command_bus.h): each module's, through its
    // Register...CommandArms with what it needs of the frame, and the frame's own.
    void RegisterFrameArms();
    // What the enabling rules look at now.
    app::CommandState CurrentCommandState() const;
    // The enabling rule of the id, and disabled while nothing on the route handles it.
    void OnUpdateByRule(platform::CCmdUI* ui);
    // Closes the active image (quiet: no "ZQCloseImage" to the partner); false without one.
    bool CloseActiveImage(bool quiet);
    // Commands of the message map: F1 help, the service command prompt, "Undo Selection",
    // full screen and half width.
    void OnHelpFinder();
    void OnServiceCmd();
    void OnUndoSelection();
    void OnFullScreen();
    void OnSemiScreen();

protected:
    bool PreCreateWindow(platform::ui::CREATESTRUCT& cs) override;
    int OnCreate(platform::ui::CREATESTRUCT* cs) override;
    void OnDestroy() override;
    void OnPaint(platform::ui::CDC* dc) override;
    void OnMove(int x, int y) override;
    void OnSize(platform::UINT type, int cx, int cy) override;
    // Timers 100, 112, 113 and 114 (app/frame_timers.h); other ids go to the framework.
    void OnTimer(platform::UINT_PTR id) override;
    // The closing sequence (app/frame_closing.h), then the documents and the window go.
    void OnClose() override;
    // Under a partner program the partner is raised first, then this window.
    int OnMouseActivate(platform::ui::CWnd* desktop, platform::UINT hitTest, platform::UINT message) override;

    // Commands 32973 to 32982: the pop-up menu of a menu-bar title below its button.
    void OnMenuTitle(platform::UINT id);
    void OnUpdateMenuTitle(platform::CCmdUI* ui);
    // The bar commands: show or hide the bar; its menu item is checked while it is shown.
    void OnBarCheck(platform::UINT id);
    void OnUpdateBarCheck(platform::CCmdUI* ui);
    // The window list: activates the image window of an entry of the open documents.
    void OnWindowListItem(platform::UINT id);
    void OnUpdateWindowListItem(platform::CCmdUI* ui);

private:
    void RegisterOwnCommandArms();
    transfer::ArchiveHost ArchiveHostOfFrame();
    bool CreateBars();
    void DressButtons(bool first);
    void InstallAccelerators();
    void InstallMenuKeys();
    // The title after `after` (from the first when 0, wrapping round) whose underlined
    // letter is `letter` and whose Alt key the accelerator table leaves to the menu; 0 when
    // there is none but `after`.
    platform::UINT NextTitleWithLetter(QChar letter, platform::UINT after);
    // Enter or Space on a focused control of the left bar: its command, as a click runs it.
    bool PressLeftBarControl(QWidget* control);
    void ShowPrompt(platform::UINT id);
    QToolBar* HostOf(platform::UINT barId) const;
    void PlaceLeftBars();
    void OpenDroppedFiles(const std::vector<std::string>& paths);
    struct EventWatcher;

    // Members in the order of their roles.
    view::ui::COverviewBar m_wndLeftPicBar;
    controls::ui::CMyDialogBar m_wndLeftDialogbar;
    controls::ui::CMyStatusbar m_wndStatusBar;
    controls::ui::CMyToolBar m_wndMenuBar;
    controls::ui::CToolBar24 m_wndToolBar;
    QFont menuFont_;
    controls::ui::CImageTextButton m_buttons[32];
    CMDIClientWnd m_wndMDIClient;

    int imageSize_ = 16;
    int menuFontHeight_ = 16;
    int popupTitleHeight_ = 14;
    int leftBarWidth_ = 0;
    bool reducedXrayBar_ = false;
    bool firstPaintDone_ = false;
    bool buttonsBound_ = false;
    QToolBar* menuBarHost_ = nullptr;
    QToolBar* toolBarHost_ = nullptr;
    QToolBar* statusBarHost_ = nullptr;
    QToolBar* leftHost_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    // The lower-case underlined letter of each title whose Alt key opens it (null: none).
    std::vector<QChar> titleLetters_;
    std::unique_ptr<EventWatcher> watcher_;
    // Under ControlledOperation the overview navigator stands in for the picture bar.
};

// Constructs and loads the main frame and makes it the application's main window; false (the
// frame gone again) when its window could not be created.
bool CreateMainFrame();

}  // namespace app::ui
