#include "context/pending_gradation.h"

namespace xray {

PendingGradationRecord PendingGradation;

}  // namespace xray
