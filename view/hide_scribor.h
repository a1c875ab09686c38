#pragma once
// "Hide scribor": the border band where a scanner burnt in its text is blanked.
#include <cstdint>

struct ImageRecord;

namespace view {

inline constexpr int kScriborBand = 24;

// Sets a frame of kScriborBand values at every edge of a width x height buffer of 16-bit values
// to 0, clipped to the buffer: on a small image the bands overlap and may cover it all.
void BlankScriborFrame(std::uint16_t* values, int width, int height);

// Empties the place text, blanks the frame at the start of the raw buffer and in the
// processed buffer and sets the scribor-hidden flag.
void HideScribor(ImageRecord* record);

}  // namespace view
