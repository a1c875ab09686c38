/*
 * Keeps one process-wide set of start-up callbacks; a later bind replaces the whole set.
 */
#include "shell/startup_services.h"

#include <utility>

namespace shell {
namespace {

StartupServices bound;

}  // namespace

void BindStartupServices(StartupServices services) { bound = std::move(services); }
const StartupServices& BoundStartupServices() { return bound; }

}  // namespace shell
