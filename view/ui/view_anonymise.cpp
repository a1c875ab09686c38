// "Render image anonymous" (32817) of the image view: the document module asks and changes
// the record and its file; the view shows the result and activates itself afresh.
#include "opening/ui/archive_commands.h"
#include "shell/command_ids.h"
#include "view/display_render.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

platform::MessageMapEntry RenderAnonymousEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kRenderAnonymousCommand;
    e.command = [](platform::CCmdTarget& target, platform::UINT) {
        auto& view = static_cast<CKolvan32View&>(target);
        ImageRecord* r = view.Record();
        if (!opening::ui::AskAndRenderAnonymous(r)) return;
        ShowChangedPixels(r);
        view.Invalidate(false);
        view.UpdateWindow();
        view.OnActivateView(true, &view, nullptr);
    };
    e.update = [](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        opening::ui::OnUpdateRenderAnonymous(&ui, static_cast<CKolvan32View&>(target).Record());
    };
    return e;
}

}  // namespace view::ui
