#include "patient/patient_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PatientContext, SaveRestoreAndClear) {
    using patient::PatientContext;
    patient::ResetPatientContext();
    std::strcpy(PatientContext.surname, "Doe");
    std::strcpy(PatientContext.owner[6], "0123");
    std::strcpy(PatientContext.organCode, "OK1");
    std::strcpy(PatientContext.note, "note");
    PatientContext.pregnancy = 3;
    patient::SavePatientContext();

    std::strcpy(PatientContext.surname, "Other");
    PatientContext.pregnancy = 1;
    patient::RestorePatientContext();
    EXPECT_STREQ(PatientContext.surname, "Doe");
    EXPECT_STREQ(PatientContext.owner[6], "0123");
    EXPECT_EQ(PatientContext.pregnancy, 3);
    EXPECT_STREQ(PatientContext.organCode, "");  // always emptied by the restore
    EXPECT_STREQ(PatientContext.note, "note");   // not part of the saved copy

    EXPECT_EQ(patient::ClearSavedPatientContext(), 0);
    EXPECT_STREQ(patient::SavedPatientContext.surname, "");
    patient::RestorePatientContext();
    EXPECT_STREQ(PatientContext.surname, "");
    EXPECT_STREQ(PatientContext.note, "note");
    patient::ResetPatientContext();
}

}  // namespace
