/*
 * Defines the flag, atomic so threads share it without a lock.
 */
#include "context/service_transmission.h"

namespace context {

std::atomic<int> ServiceTransmission{0};

}  // namespace context
