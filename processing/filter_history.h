#pragma once
// The processing history ("FILTER%d" of an image's suffix): the text of the preprocessing
// filter an organ program chooses.

namespace processing {

inline constexpr int kFilterHistorySize = 4096;

// The history text of an organ filter number: 0 nothing; 1 to 4 the organ filter of section
// "organflt0" to "organflt3" of "medfilter.ini" in the program folder; 5 and 50 the multiscale
// step of the current values alone; 51 to 54 the multiscale step followed by organ filter 1
// to 4. Other numbers name no filter and give the empty text. The text lives in one static
// buffer that the next call overwrites (user-interface thread only).
const char* BuildOrganFilterString(int number);

}  // namespace processing
