#pragma once
// UIDs as the program makes and checks them, shared by the DICOM writer and the worklist data
// sets it offers to modalities.
#include <string>

namespace document {

// The root written when the configured one gives no valid UID.
inline constexpr const char* kDefaultUidRoot = "1.2.392.200036";

// The UID root as used: every '0' after a '.' that is not followed by '.' or the end removed,
// repeatedly ("1.02.003" -> "1.2.3").
std::string NormalizeUidRoot(const char* root);
// Digits and dots only, components without leading zeros, at most 64 characters, rooted like an
// object identifier (first arc 0, 1 or 2; under 0 and 1 a second arc below 40).
bool IsValidUid(const char* text);
// ".<64 bits from the system's random source>": a repeat needs about 2^32 UIDs under one root
// and stem, on any number of workstations and runs.
std::string RandomUidComponent();
// A study UID for a study known so far only by a number (an order's time stamp): the number
// under the configured root (the default root when that gives no valid UID) and a random
// component. Empty when the number has no digits.
std::string StudyUidForNumber(const char* configuredRoot, const std::string& number);

}  // namespace document
