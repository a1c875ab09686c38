#pragma once
// The outside service programs the DICOM commands start and keep for the run: the image
// receiving server ("tcpsrv"), the worklist service ("wlmscpfs") and the store service
// ("storescp"). The closing ends what is kept here by its handle; a service whose handle went
// it ends by window title, which finds only processes this program started.
#include <memory>

#include "platform/process.h"

namespace app {

enum class ServiceSlot : int { ImageServer = 0, Worklist = 1, Store = 2 };
inline constexpr int kServiceSlotCount = 3;

// The process kept in the slot; empty when the service was not started by this program.
std::unique_ptr<platform::Process>& ServiceProcess(ServiceSlot slot);
// The window title (and program name) of the slot's service.
const char* ServiceTitle(ServiceSlot slot);

// Ends the kept process when it still runs (terminate, then killed after a bound) and empties
// the slot; false when the slot was empty.
bool EndKeptService(ServiceSlot slot);

}  // namespace app
