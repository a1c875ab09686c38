#include "processing/murip_params.h"

#include "xray/organ_program.h"

namespace processing {

MuripParams& CurrentMuripParams() { return xray::OrganProgram.MuripParams; }

}  // namespace processing
