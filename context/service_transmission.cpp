#include "context/service_transmission.h"

namespace orders {

std::atomic<int> ServiceTransmission{0};

}  // namespace orders
