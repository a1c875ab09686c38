#pragma once
// The multiscale contrast processing of 16-bit grey images: a Laplacian pyramid with the
// 5-tap binomial kernel, a non-linear gain curve per detail level with a noise threshold,
// separate gains for the coarsest and the finest levels, the rebuild, and a linear map back
// onto the input's value range.

#include <cstddef>
#include <cstdint>

#include "processing/murip_params.h"

namespace processing {

// source and destination are width x height pixels, row by row; destination may be source.
// modus -1, 0, 1 or 2 chooses the gain curve, any other value passes the details unchanged;
// hand holds the 15 weights of the finest levels. The destination is left unwritten when the
// rebuilt image is constant or not finite, or when the working storage cannot be allocated:
// false then. The levels are single precision and kept for the next call (see
// ReleaseMultiscaleWorkspace); calls may come from several threads at once.
bool MuripProcess(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t width,
                  std::uint16_t height, std::uint16_t nsteps, double contrast, std::uint16_t nlat, double flat,
                  std::uint16_t nedge, double fedge, std::int16_t modus, double xc, const double* hand);

inline bool MuripProcess(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t width,
                         std::uint16_t height, const MuripParams& p) {
    return MuripProcess(source, destination, width, height, p.nsteps, p.contrast, p.nlat, p.flat, p.nedge, p.fedge,
                 p.modus, p.xc, p.hand);
}

// One pyramid level down: width x height values into ceil(width / 2) x ceil(height / 2), the
// columns of the five rows around each second row, then each line. Width and height are at
// least 3; the buffers do not overlap.
void MuripReduce(const float* source, int width, int height, float* destination);

// One pyramid level up from width x height to toWidth x toHeight (2n - 1 or 2n each way): the
// columns, then each line. Width and height are at least 2; the buffers do not overlap.
void MuripExpand(const float* source, int width, int height, int toWidth, int toHeight, float* destination);

// Takes the levels and a result block for an image of up to width x height now, with their
// pages: the first processing of that size then finds them as a later one does (fresh memory
// cost it more than the processing itself where the system zeroes pages slowly).
void PrepareMultiscaleWorkspace(int width, int height);

// A result of `count` values, released with std::free: the block taken with the levels where it
// is still there and fits (no smaller, not twice as large; it passes to the caller), else a new
// one; null where the heap has no room.
std::uint16_t* AllocateMultiscaleResult(std::size_t count);

// The same on a thread of its own, started once, which starts the processing threads first; the
// levels go when it is done. An X-ray station's start takes them so for its largest exposures.
void PrepareMultiscaleWorkspaceAside(int width, int height);
inline constexpr int kStationExposureSide = 3072;  // a 43 cm detector at 140 um

// Frees the levels that MuripProcess keeps from one run to the next and a result block not
// taken (they are also freed at the end of the process).
void ReleaseMultiscaleWorkspace();

}  // namespace processing
