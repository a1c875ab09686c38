#pragma once
// The start-up sequence bound to the windows: the progress window (template 1046), the splash,
// the computer name, and the main frame, which the application object creates through the
// hooks it hands in.
#include <functional>

#include "platform/window_lookup.h"

namespace platform::ui {
class CDialog;
}

namespace app::ui {

class CKolvan32App;

inline constexpr unsigned kProgressTemplateId = 1046;
inline constexpr int kProgressStatusControl = 2053;

struct MainFrameHooks {
    // Constructs and loads the main frame and makes it the application's main window; false
    // when it could not be loaded.
    std::function<bool()> create;
    // The recent-file list and the document template, made before the frame.
    std::function<void()> createDocumentTemplate;
    std::function<void()> setIcon;
    // The frame's own window handle (its registered "KOLVANTO MAIN"/"KOLVANTO RNTG" window).
    std::function<platform::WindowHandle()> handle;
    // Removes the framework menu bar, activates, shows maximised (hidden under
    // ControlledOperation) and updates the frame.
    std::function<void()> show;
    // Sends a command to the frame (the mode's first command).
    std::function<void(unsigned command)> sendCommand;
    std::function<void()> minimize;
};

// The start-up progress window (template 1046): made centred and drawn at once, its status line
// 2053 set (and drawn) step by step, destroyed when the main frame is shown.
void CreateProgressWindow();
void SetProgressStatus(const char* text);
void DestroyProgressWindow();
platform::ui::CDialog* ProgressWindow();  // null while there is none

// Qt's own texts (print and file dialogs, standard buttons) in the workstation's language: Qt's
// catalogue of the language's two letters (German when no code is set) from Qt's translations
// folder. False when there is none (English needs none).
bool InstallQtTranslations();

// Runs the whole start-up with the process's arguments. Returns what InitInstance returns:
// false for a refused or failed start (exit code 1); true to run the message loop, which ends
// at once with exit code 0 when the start-up ended normally ("CLOSEA", a started update).
bool RunStartupSequence(CKolvan32App& theApp, const MainFrameHooks& frame);

}  // namespace app::ui
