#pragma once
// The collection file of a dermatology series: every site file of the visit's master in one
// "ZQDERM" file in "picin", built before archiving.
struct ImageRecord;

namespace capture {

// Builds the collection of the collection record (its name, its "MASTER") from the ".DSV"
// files of "tomoin" whose "OWNER" is the master, first finishing the current site. The current
// patient, which the journal before it confirmed or corrected, becomes the series' patient and
// is written into every member. 1 built (also with nothing to collect), 0 failed (reported). The
// member files go only when every member was appended and the suffix block written; otherwise
// the incomplete collection goes and the members stay.
int BuildDermaCollection(ImageRecord* collectionRecord);

}  // namespace capture
