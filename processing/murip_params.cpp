#include "processing/murip_params.h"

namespace processing {

// TODO(xray/organ_program): the current set moves into the organ program.
MuripParams& CurrentMuripParams() {
    static MuripParams current;
    return current;
}

}  // namespace processing
