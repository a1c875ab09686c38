/*
 * Holds the series patient; clearing assigns a fresh record, restoring every default.
 */
#include "context/tomo_series_patient.h"

namespace context {

TomoSeriesPatientRecord TomoSeriesPatient;

void ClearTomoSeriesPatient() { TomoSeriesPatient = {}; }

}  // namespace context
