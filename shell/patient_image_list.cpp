/*
 * Keeps the patient's image names in one process-wide list, cutting long names on entry.
 */
#include "shell/patient_image_list.h"

namespace shell {

PatientImageListData PatientImageList;

void AddPatientImage(const std::string& name) {
    PatientImageList.names.push_back(name.substr(0, kPatientImageNameSize - 1));
}

void ClearPatientImageList() { PatientImageList.names.clear(); }

}  // namespace shell
