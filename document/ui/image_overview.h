#pragma once
// The image overview dialog (CFileView) as its callers use it: the images of a patient in a
// folder, of which the user chooses some to load.
#include <string>
#include <vector>

namespace document::ui {

struct ImageOverviewRequest {
    std::string patientId;  // empty: the images of every patient
    std::string title;      // translated
    std::string folder;
    std::vector<std::string> chosen;  // the names to load, in list order, after result 1
};

// Shows the overview modally; 1 when the user chose images to load.
int ShowImageOverview(ImageOverviewRequest& request);

}  // namespace document::ui
