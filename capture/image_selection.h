#pragma once
// The pages of a video or camera series to keep: the series file is read, eight pages are shown
// at a time, pages are dropped and taken back, and the kept pages are written in their order as
// a new multi-page file of the same name in the "video" folder, with the documented-measurement
// texts following their pages. The dialog over it is capture/ui/image_selection.h.
#include <string>
#include <vector>

#include "imaging/image.h"

struct ImageRecord;

namespace capture {

inline constexpr int kSelectionSlots = 8;
inline constexpr int kSelectionMaxPages = 990;

// Whether the video image selection is offered for an image: a series of the video station, or
// in modes 0 and 1 a still-video, optical-scanner or tomography image; never a gzip-compressed
// file.
bool ImageSelectionEnabled(const ImageRecord& record);

// The thumbnail size of a w x h page on a button of W x H inside (after the 8-pixel margin).
void FitThumbnail(int w, int h, int W, int H, int* tw, int* th);

class ImageSelection {
public:
    // Steps of the start: the copy into "tomoin" in kModeVideo, the check that the series does not
    // lie in "video" already, reading the file and the texts. True when there is something to
    // choose (2 pages or more); false ends the dialog (a message was shown where one is due).
    bool Start(ImageRecord* record);

    int PageCount() const { return pageCount_; }
    int FirstShown() const { return first_; }
    int LastShown() const { return last_; }
    bool Selected(int page) const { return page >= 0 && page < pageCount_ && selected_[page]; }
    int SelectedCount() const;
    // The page of a slot (-1 when the slot shows none).
    int SlotPage(int slot) const;
    // A click on a slot: drops a kept page or keeps a dropped one; the page's new state.
    bool Toggle(int slot);
    // "<<" and ">>": true when the shown pages changed (then the file is read again: false in
    // *failed when it can no longer be, after the message with the code given).
    bool Previous(bool* failed);
    bool Next(bool* failed);
    bool CanGoBack() const { return first_ > 0; }
    bool CanGoOn() const { return last_ < pageCount_ - 1; }

    // A page of the file (from 0); false when it cannot be loaded.
    bool LoadPage(int page, imaging::ImageHandle* out) const;
    // "Select Save": true when the whole selection was written.
    bool Save();

private:
    bool ReadFile(const char* code);

    ImageRecord* record_ = nullptr;
    std::string path_;
    std::vector<unsigned char> data_;
    int pageCount_ = 0;
    int first_ = 0, last_ = -1;
    std::vector<char> selected_;
};

}  // namespace capture
