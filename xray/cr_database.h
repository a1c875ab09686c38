#pragma once
// The link to the CR reader's database: the state held for the whole run and the search for an
// image the reader scanned for no patient. The fetch thread shares the state with the
// user-interface thread.
#include <atomic>

namespace xray {

inline constexpr int kCrGuidCount = 16;
inline constexpr int kCrTextSize = 256;

struct CrImageStateData {
    char guids[kCrGuidCount][kCrTextSize] = {};  // slot 0 also: a found unassigned image
    char imageFileName[kCrTextSize] = {};
    // 0 nothing pending, 1 an unassigned image was found, 3 assigned and handed over.
    std::atomic<int> linkState{0};
    int registered = 0;
    int retryCount = 0;
};
extern CrImageStateData CrImageState;

// Looks for the first image the reader scanned for no patient; the link state afterwards.
int SearchCrPatients();

}  // namespace xray
