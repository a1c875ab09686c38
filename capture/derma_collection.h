#pragma once
// The collection file of a dermatology series: every image of the series in one "ZQDERM" file.
struct ImageRecord;

namespace capture {

// Builds the collection file of the series record. 1 built, 0 failed.
int BuildDermaCollection(ImageRecord* seriesRecord);

}  // namespace capture
