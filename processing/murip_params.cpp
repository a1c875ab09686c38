#include "processing/murip_params.h"

#include "processing/organ_program.h"

namespace processing {

MuripParams& CurrentMuripParams() { return xray::OrganProgram.MuripParams; }

}  // namespace processing
