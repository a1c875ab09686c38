/*
 * Counts live marks in one atomic, so nested openings report loading until the last mark ends.
 */
#include "document/image_loading.h"

#include <atomic>

namespace document {

namespace {
std::atomic<int> imagesLoading{0};
}

bool ImageBeingLoaded() { return imagesLoading.load() > 0; }
ImageLoadingMark::ImageLoadingMark() { ++imagesLoading; }
ImageLoadingMark::~ImageLoadingMark() { --imagesLoading; }

}  // namespace document
