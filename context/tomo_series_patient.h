#pragma once
// The patient of the running tomography series: cleared at the series start and when an
// order file is read, set by the series start and by the DICOM loader.

namespace context {

struct TomoSeriesPatientRecord {
    char shortCode[256] = {};
    char surname[64] = {};
};

extern TomoSeriesPatientRecord TomoSeriesPatient;

void ClearTomoSeriesPatient();

}  // namespace context
