/*
 * Holds the single shared record, which starts with nothing pending.
 */
#include "context/pending_gradation.h"

namespace context {

PendingGradationRecord PendingGradation;

}  // namespace context
