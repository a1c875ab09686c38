#pragma once
// The settings launchers of the main frame's menus: one row per command, naming the run
// function of the module that owns the dialog (it builds the dialog, runs it modally and reads
// and writes its settings itself). The frame registers every row on the command bus.
#include <span>
#include <type_traits>

#include "platform/ui/wnd.h"

namespace app::ui {

using SettingsRun = void (*)(platform::ui::CWnd* frame);

struct SettingsLauncher {
    unsigned id;
    SettingsRun run;
};

// A module's run function as a row's run, whatever it returns.
template <auto Run>
void Launch(platform::ui::CWnd* frame) {
    if constexpr (std::is_invocable_v<decltype(Run)>) {
        (void)frame;
        Run();
    } else {
        Run(frame);
    }
}

std::span<const SettingsLauncher> SettingsLaunchers();

// Registers an arm per row; each hands the frame to the run function.
void RegisterSettingsLaunchers(platform::ui::CWnd* frame);

}  // namespace app::ui
