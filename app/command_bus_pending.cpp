// Entry points the command bus calls whose modules are being built.
#include "app/window_arrangement.h"
#include "base/protocol_log.h"

namespace app {

// TODO(app/window_arrangement): the window arrangement module closes every image window.
void CloseAllImages() { kv::WriteProtocol("CloseAllImages: window arrangement not built, images left open"); }

// TODO(app/window_arrangement): the window arrangement module reloads the open images.
void ReloadAllImages() { kv::WriteProtocol("ReloadAllImages: window arrangement not built, images not reloaded"); }

}  // namespace app
