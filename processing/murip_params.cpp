/*
 * Gives access by reference to the organ program's multiscale values, so assignments change them.
 */
#include "processing/murip_params.h"

#include "processing/organ_program.h"

namespace processing {

MuripParams& CurrentMuripParams() { return processing::OrganProgram.MuripParams; }

}  // namespace processing
