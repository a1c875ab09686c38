#include "shell/startup_services.h"

#include <utility>

namespace app {
namespace {

StartupServices bound;

}  // namespace

void BindStartupServices(StartupServices services) { bound = std::move(services); }
const StartupServices& BoundStartupServices() { return bound; }

}  // namespace app
