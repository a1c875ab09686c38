#pragma once
// Assignment of an image to its patient in the practice database (modes 14 and 15).
struct ImageRecord;

namespace patient {

// 1 when the image is assigned to a patient, 0 when it stays unassigned.
int AssignImageInDatabase(ImageRecord* record);

}  // namespace patient
