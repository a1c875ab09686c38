#pragma once
// A gradation preset waiting for the next loaded image: armed when an organ program is
// chosen, consumed and cleared by the image loaders. The order list may change its values
// without arming it. User-interface thread only.
#include <cstdint>

namespace context {

struct PendingGradationRecord {
    int pending = 0;
    std::uint8_t curveType = 0;  // 0 linear, 1 arctangent, 2 VOI table
    std::uint16_t slope = 10000;
    std::uint16_t shift = 1000;
};

extern PendingGradationRecord PendingGradation;

}  // namespace context
