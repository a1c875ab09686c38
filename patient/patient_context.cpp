/*
 * Holds the one current patient shared by the program and a second copy of its PatientFields part.
 * Saving and restoring move that part between the two, so a restore brings back whatever the last
 * save or clear left there.
 */
#include "patient/patient_context.h"

#include <cstring>

namespace patient {

const char* const kAnimalKeys[kAnimalFieldCount] = {
    "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts", "Tier.Zuchtbuchnummer",
    "Tier.Transponder", "Tier.Ring",      "Tier.ZuchtTier",  "Tier.Nummer",      "Tier.Zusatz1"};
const char* const kOwnerKeys[kOwnerFieldCount] = {"H-FName", "H-VName",   "H-Titel", "H-PLZ",
                                                  "H-Ort",   "H-Strasse", "H-Tel"};

PatientContextRecord PatientContext;
PatientFields SavedPatientContext;

void SavePatientContext() {
    // The cast copies the PatientFields base alone; members that PatientContextRecord adds are not
    // saved.
    SavedPatientContext = static_cast<const PatientFields&>(PatientContext);
}

void RestorePatientContext() {
    PatientContext.organCode[0] = '\0';
    static_cast<PatientFields&>(PatientContext) = SavedPatientContext;
}

int ClearSavedPatientContext() {
    // TODO(orders/order_file): the list of examinations taken for the current patient, the
    // order's display line and its examination text are emptied here once they exist.
    std::memset(&SavedPatientContext, 0, sizeof SavedPatientContext);
    return 0;
}

void ClearPatientForNewImage() {
    PatientContextRecord& p = PatientContext;
    for (char* field : {p.shortCode, p.surname, p.firstName, p.birthDay, p.birthMonth, p.birthYear, p.sex, p.title,
                        p.nameAddition, p.order, p.note})
        field[0] = '\0';
    p.pregnancy = 0;
}

void ResetPatientContext() {
    // Zeroing the bytes is valid only while both types stay plain data; a std::string member would
    // be corrupted.
    std::memset(&PatientContext, 0, sizeof PatientContext);
    std::memset(&SavedPatientContext, 0, sizeof SavedPatientContext);
}

}  // namespace patient
