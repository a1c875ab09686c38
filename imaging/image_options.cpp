/*
 * Keeps one process-wide set of options behind a single mutex, created on first use. Setters and
 * getters check their arguments before they lock, so a refused call changes nothing. Each number
 * has an integer and a floating-point slot that are independent: setting number 95 to 1.0 leaves
 * its integer at 0.
 */
#include "imaging/image_options.h"

#include <array>
#include <mutex>

#include "imaging/image.h"

namespace imaging {
namespace {

constexpr int kOptionCount = 256;

struct Options {
    std::mutex mutex;
    std::array<long, kOptionCount> integers{};
    std::array<double, kOptionCount> numbers{};
    std::string textFace;
};

Options& State() {
    static Options options;
    return options;
}

bool ValidOption(int option) { return option >= 0 && option < kOptionCount; }

}  // namespace

int SetIntegerOption(int option, long value) {
    if (!ValidOption(option)) return kErrorArgument;
    std::lock_guard lock(State().mutex);
    State().integers[option] = value;
    return kOk;
}

int GetIntegerOption(int option, long* value) {
    if (!ValidOption(option) || !value) return kErrorArgument;
    std::lock_guard lock(State().mutex);
    *value = State().integers[option];
    return kOk;
}

int SetNumericOption(int option, double value) {
    if (!ValidOption(option)) return kErrorArgument;
    std::lock_guard lock(State().mutex);
    State().numbers[option] = value;
    return kOk;
}

int GetNumericOption(int option, double* value) {
    if (!ValidOption(option) || !value) return kErrorArgument;
    std::lock_guard lock(State().mutex);
    *value = State().numbers[option];
    return kOk;
}

// Zeroes both slots of the number, which then reads as if never set.
int ClearOption(int option) {
    if (!ValidOption(option)) return kErrorArgument;
    std::lock_guard lock(State().mutex);
    State().integers[option] = 0;
    State().numbers[option] = 0.0;
    return kOk;
}

int SetTextFace(std::string_view face) {
    if (face.empty() || face.size() > kMaxTextFaceLength) return kErrorArgument;
    std::lock_guard lock(State().mutex);
    State().textFace.assign(face);
    return kOk;
}

// Returns a copy made under the lock, so a later SetTextFace cannot change what the caller holds.
std::string GetTextFace() {
    std::lock_guard lock(State().mutex);
    return State().textFace;
}

// Each call locks for itself, and std::mutex is not recursive, so this must not hold the lock
// around them. Another thread may therefore see some defaults set before others.
void SetImagingDefaults() {
    SetIntegerOption(kOptionDefaultA, 1);
    SetIntegerOption(kOptionDefaultB, 1);
    SetTextFace(kDefaultTextFace);
    SetNumericOption(kOptionDefaultNumeric, 1.0);
    ClearOption(kOptionDefaultCleared);
}

}  // namespace imaging
