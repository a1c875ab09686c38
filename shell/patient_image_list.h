#pragma once
// The images already taken of the current patient, in the order they were taken; emptied with
// the saved patient context. User-interface thread only.
#include <string>
#include <vector>

namespace shell {

inline constexpr int kPatientImageNameSize = 256;

struct PatientImageListData {
    std::vector<std::string> names;  // each at most kPatientImageNameSize - 1 characters
};
extern PatientImageListData PatientImageList;

// Appends a name, cut to the width.
void AddPatientImage(const std::string& name);
void ClearPatientImageList();

}  // namespace shell
