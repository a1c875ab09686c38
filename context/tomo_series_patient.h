#pragma once
// The patient of the running tomography series: cleared at the series start and when an
// order file is read, set by the series start and by the DICOM loader.

namespace context {

struct TomoSeriesPatientRecord {
    char shortCode[256] = {};
    char surname[64] = {};
    // No order named the patient: the texts are the placeholders of an exam without patient
    // data, which the first image that names its patient replaces.
    bool placeholder = false;
};

extern TomoSeriesPatientRecord TomoSeriesPatient;

void ClearTomoSeriesPatient();

}  // namespace context
