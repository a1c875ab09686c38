#pragma once
// Start-up steps whose work belongs to subsystems built later, or to a subsystem's dialog that
// the start-up opens: the start-up calls them here, the owning module binds them.
#include <functional>

namespace app {

// Operations of subsystems built later. Unbound entries are stand-ins that write a protocol
// line and report failure.
struct LaterServices {
    // RunWorklistQuery, bound by the orders when the main frame is built.
    std::function<int()> runWorklistQuery;
    // ClearEmptyCrEntries, bound by the CR reader database module when the main frame is built.
    std::function<int()> clearEmptyCrEntries;
    // CRemoteDlg, bound by the transfer dialogs when the main frame is built.
    std::function<int()> remoteSettingsDialog;
};
void BindLaterServices(LaterServices services);
const LaterServices& BoundLaterServices();

}  // namespace app
