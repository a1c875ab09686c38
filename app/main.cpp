/*
 * Binds the platform's services, the protocol's failure box and the process table before the
 * application object is built, so that its start-up steps find them, and returns its exit code.
 */
#include <QApplication>

#include "app/other_instance.h"
#include "app/ui/kolvan32_app.h"
#include "base/protocol_log.h"
#include "imaging/image_heap.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/gui_bindings.h"
#include "platform/ui/resources.h"

int main(int argc, char** argv) {
    imaging::KeepImageBuffersInHeap();
    // The argument list may be empty; null stands for a missing program name.
    platform::InitProgramFolder(argc > 0 ? argv[0] : nullptr);
    QApplication application(argc, argv);
    platform::ui::RegisterResources();
    platform::ui::BindGuiServices();
    platform::ui::QuitOnTerminationSignals();
    kv::BindProtocolFailureNotice(kv::ShowProtocolFailureBox);
    app::BindProcessTable({platform::ListUserProcesses, platform::ProcessProgramFile,
                           platform::TerminateProcessById});

    app::ui::CKolvan32App theApp;
    return theApp.Main();
}
