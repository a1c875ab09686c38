/*
 * Holds one process-wide set of start-up callbacks; each binding replaces the whole set.
 */
#include "shell/later_services.h"

#include <utility>

namespace app {
namespace {

LaterServices later;

}  // namespace

void BindLaterServices(LaterServices services) { later = std::move(services); }
const LaterServices& BoundLaterServices() { return later; }

}  // namespace app
