#pragma once
// The multiscale values: written into the processing history by the organ filter text and
// read back from it by its replay. There is one current set for the whole process, held by
// the organ program.

#include <cstdint>

namespace processing {

struct MuripParams {
    std::uint16_t nsteps = 11;
    std::uint16_t nlat = 5;
    std::uint16_t nedge = 3;
    std::int16_t modus = 0;
    double xc = 1.00;
    double contrast = 0.80;
    double flat = 1.40;
    double fedge = 1.70;
    double hand[15] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

// The current set (user-interface thread): the organ program's.
MuripParams& CurrentMuripParams();

}  // namespace processing
