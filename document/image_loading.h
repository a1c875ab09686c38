#pragma once
// Whether a document is being opened now: the scanner commands wait until it is done.
namespace document {

bool ImageBeingLoaded();

// Marks the opening for its lifetime (openings may nest).
class ImageLoadingMark {
public:
    ImageLoadingMark();
    ~ImageLoadingMark();
    ImageLoadingMark(const ImageLoadingMark&) = delete;
    ImageLoadingMark& operator=(const ImageLoadingMark&) = delete;
};

}  // namespace document
