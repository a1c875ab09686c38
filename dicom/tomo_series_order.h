#pragma once
// The patient an order gave the running tomography or fluoroscopy series (the order file, the work
// list, typed or kept for further images), and what the user decided when the images received are
// another's (SamePatient tells them apart). Nothing is filed under the other patient unasked. The watcher thread asks, the loader and Stop-Tomo read
// the answer on the user-interface thread.
#include <string>

namespace dicom {

struct SeriesOrderPatient {
    std::string id;                  // UTF-8; empty when the order carries none
    std::string familyName, givenName;  // UTF-8, as sent or typed
};

// Set by each series start (an empty patient: the series has no order); forgets the last answer.
void SetSeriesOrderPatient(const SeriesOrderPatient& patient);

// Whether an image's patient (its ID as stored, its name as sent in UTF-8, "family^given...") is
// another than the order's by SamePatient. False without an order.
bool OtherThanOrderPatient(const std::string& id, const std::string& nameUtf8);

// The user's answer about the images of another patient than the order's.
enum class OrderPatientAnswer { kOwnPatient, kOrderPatient, kAside };
// Asks it in a box, naming the images' patient ("family, given [ID]", UTF-8) and the order's,
// and keeps the answer for the series. Every answer but Yes (one person) keeps them apart; a box
// closed without one keeps them aside.
OrderPatientAnswer AskWhoseImages(const std::string& imagesWhose);

// The series' first image is of the order's patient: the order was carried out.
void NoteOrderPatientExamined();
// Whether the user filed the series' images under the order's patient.
bool SeriesFiledUnderOrder();
// True once after the images were filed under their own patient: the loader then drops the
// order's texts from the series and names the images' patient.
bool TakeOrderDropped();
// Whether the order's patient was examined in this series: an image was taken under him (his own,
// one the user said is his, or one that names nobody). Until then the order is not done, also when
// no image came.
bool OrderPatientExamined();

}  // namespace dicom
