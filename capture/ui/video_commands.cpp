/*
 * Ties the live video commands to the main frame and the live window. It fills a LiveVideoShell
 * with callbacks for the window, documents and sound, and binds it, so the capture module can work
 * without knowing the user interface classes. After that it registers the command handlers, which
 * build a frame host where one is needed and pass control to the capture functions.
 */
#include "capture/ui/video_commands.h"

#include <QApplication>

#include "capture/live_video.h"
#include "capture/ui/frame_host.h"
#include "capture/ui/live_window.h"
#include "capture/ui/video_settings_dialog.h"
#include "document/kolvan32_doc.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "platform/ui/wnd.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_timers.h"
#include "view/window_title.h"

namespace capture::ui {

void RegisterVideoCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    LiveVideoShell shell;
    // Creates the window or reuses the existing one, then places and shows it. Null goes back when
    // it could not be created.
    shell.createLiveWindow = [frame](int x, int y, int w, int h) -> VideoPreviewHost* {
        CLiveVideoWindow* live = EnsureLiveWindow(frame);
        if (live) live->PlaceOverOwner(x, y, w, h);
        return live;
    };
    // Looked up at each call instead of being captured, because the window can be destroyed and
    // made again in between.
    shell.liveWindow = []() -> VideoPreviewHost* { return LiveWindow(); };
    shell.showLiveWindow = [](bool show) {
        if (CLiveVideoWindow* live = LiveWindow()) {
            // ShowHost also raises the window above its siblings, which hiding has no need of.
            if (show) live->ShowHost();
            else live->ShowWindow(platform::SW_HIDE);
        }
    };
    shell.liveWindowVisible = [] { return LiveWindow() && LiveWindow()->IsWindowVisible(); };
    shell.destroyLiveWindow = [] { DestroyLiveWindow(); };
    shell.frameClientWidth = [frame] {
        platform::CRect r;
        frame->GetClientRect(&r);
        return r.Width();
    };
    shell.openDocument = [](const char* path) {
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp()) app->OpenDocumentFile(path);
    };
    shell.beep = [] { QApplication::beep(); };
    shell.activeDocument = std::move(activeDocument);
    shell.activateDocument = [](CKolvan32Doc* doc) {
        // A document is activated through the child frame of its first view, so one without views
        // is left alone.
        if (!doc || doc->Views().empty()) return;
        auto* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
        if (platform::ui::CMDIChildWnd* child = view ? view->GetParentFrame() : nullptr) child->MDIActivate();
    };
    // Bound ahead of the registrations below, so the shell is in place before the first command
    // can arrive.
    BindLiveVideoShell(std::move(shell));

    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kStartVideoCommand, [frame](const CommandCall&) {
        // The host lives on the stack and is gone when the handler returns; each command gets a
        // fresh one.
        VideoFrameHost host(frame);
        StartVideoMode(host);
    });
    shell::RegisterCommandArm(shell::kRecordVideoImageCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        RecordVideoImage(host);
    });
    // Each handler captures its id by value, since the loop variable is gone by the time the
    // command runs.
    for (unsigned id : {shell::kVideoRotateLeftCommand, shell::kVideoRotateRightCommand, shell::kVideoRotate180Command, shell::kVideoRotateNoneCommand})
        shell::RegisterCommandArm(id, [id](const CommandCall&) { ChooseVideoRotation(id); });
    shell::RegisterCommandArm(shell::kShowRecordedSeriesCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        ShowRecordedSeries(host);
    });
    shell::RegisterCommandArm(shell::kResumeLiveVideoCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        ResumeLiveVideo(host);
    });
}

}  // namespace capture::ui
