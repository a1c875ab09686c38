#include "shell/ui/child_area.h"

#include "platform/ui/wnd.h"
#include "shell/window_arrangement.h"

namespace shell::ui {

void GetChildAreaOfWindow(platform::ui::CWnd* window, int* width, int* height) {
    platform::CRect client;
    if (window) window->GetClientRect(&client);
    ChildAreaOfClient(client.Width(), client.Height(), width, height);
}

void GetChildAreaOfParent(platform::ui::CWnd* window, int* width, int* height) {
    GetChildAreaOfWindow(window ? window->GetParent() : nullptr, width, height);
}

}  // namespace shell::ui
