#pragma once
// Steps of the start-up and the closing whose work belongs to a module the start-up does not
// run by itself (a dialog of a ui/ part, a subsystem's database or peer): the owning module
// binds its entry when the main frame is built, so that the start-up runs without them in a
// program or test that builds no frame.
#include <functional>

namespace shell {

// An unbound entry is skipped with a protocol line "<name>: not bound".
struct StartupServices {
    // RunWorklistQuery, bound by the orders when the main frame is built.
    std::function<int()> runWorklistQuery;
    // ClearEmptyCrEntries, bound by the CR reader database module when the main frame is built.
    std::function<int()> clearEmptyCrEntries;
    // CRemoteDlg, bound by the transfer dialogs when the main frame is built.
    std::function<int()> remoteSettingsDialog;
};
void BindStartupServices(StartupServices services);
const StartupServices& BoundStartupServices();

}  // namespace shell
