#include "context/tomo_series_patient.h"

namespace dicom {

TomoSeriesPatientRecord TomoSeriesPatient;

void ClearTomoSeriesPatient() { TomoSeriesPatient = {}; }

}  // namespace dicom
