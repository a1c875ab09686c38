/*
 * Lets the user keep some pages of a multi-page series file and writes them as a new file into the
 * "video" folder. Start reads the file into data_ and marks every offered page as kept; Previous
 * and Next move a window of eight pages, Toggle flips the page of a slot, and Save writes the kept
 * ones. Pages count from 0, and first_ and last_ are both inclusive. Start has to succeed before
 * the other steps, as it sets the record, the path and the selection they work on.
 */
#include "capture/image_selection.h"

#include <cstdio>
#include <cstring>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/video_folder.h"
#include "document/image_record.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {
namespace {

constexpr const char* kLoadFailure = "Error when loading image!\nFile cannot be opened!";
constexpr const char* kInboxRefusal = "Images out of this inbox cannot be processed.\t\nSelect an image from another inbox! ";

void SelectionMessage(const char* code, const char* text) {
    kv::ShowCodedMessage(code, text, kv::ShownCaption{shell::ProgramDisplayName});
}

std::string InFolder(const char* folder, const char* name) {
    return platform::JoinPath(platform::JoinPath(shell::RootFolder(), folder), name);
}

// The series' file name: the first of the record's names, which an opened document leaves
// empty, else the name of its file.
const char* SeriesName(const ImageRecord* record) {
    return record->imageNames && record->imageNames[0][0] ? record->imageNames[0] : record->fileName;
}

bool SamePath(const std::string& a, const std::string& b) {
    // The comparison works on zero-ended copies, so the callers' strings stay untouched whatever
    // it does with its buffers.
    std::vector<char> x(a.begin(), a.end()), y(b.begin(), b.end());
    x.push_back(0), y.push_back(0);
    return kv::ComparePathsNoCase(x.data(), y.data()) == 0;
}

}  // namespace

bool ImageSelectionEnabled(const ImageRecord& record) {
    // Tested before the mode, so a dataLength of -1 rules the image out even in kModeVideo.
    if (record.dataLength == -1) return false;
    const int mode = shell::OperatingMode;
    if (mode == shell::kModeVideo) return true;
    return (mode == shell::kModeNormal || mode == shell::kModeDiagnosis) &&
           (record.stillVideo || record.opticalScanner || record.tomography);
}

// Fills the button along the longer side of the page and changes to the other side when the result
// sticks out. A page of 2000 x 1000 on 100 x 80 gives 100 x 50; one of 1000 x 900 first gives 100
// x 90, which is too high, and so becomes 88 x 80. The products are taken in 64 bits so that large
// pages do not overflow an int.
void FitThumbnail(int w, int h, int W, int H, int* tw, int* th) {
    *tw = *th = 0;
    // Sizes of zero or less give 0 x 0 and never reach the divisions.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    if (h > w) {
        *th = H, *tw = static_cast<int>(static_cast<long long>(H) * w / h);
        if (*tw > W) *tw = W, *th = static_cast<int>(static_cast<long long>(W) * h / w);
    } else {
        *tw = W, *th = static_cast<int>(static_cast<long long>(W) * h / w);
        if (*th > H) *th = H, *tw = static_cast<int>(static_cast<long long>(H) * w / h);
    }
}

bool ImageSelection::ReadFile(const char* code) {
    // The old bytes go first, so when the file cannot be opened data_ is empty and LoadPage
    // answers false.
    data_.clear();
    std::FILE* f = platform::OpenFile(path_, "rb");
    if (!f) {
        SelectionMessage(code, kLoadFailure);
        return false;
    }
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data_.insert(data_.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

bool ImageSelection::Start(ImageRecord* record) {
    record_ = record;
    pageCount_ = 0;
    if (!record) return false;
    const char* name = SeriesName(record);
    if (shell::OperatingMode == shell::kModeVideo) {
        // The record is pointed at the copy before path_ is taken from it, so all later reads, the
        // one in Save included, use the copy.
        const std::string copy = InFolder("tomoin", name);
        if (!kv::CopyFileRobust(record->filePath, copy.c_str(), 1)) {
            SelectionMessage("11059", kInboxRefusal);
            return false;
        }
        kv::CopyText(record->filePath, copy.c_str());
    }
    path_ = record->filePath;
    // Save writes into "video" under this same name, so a series lying there would be its own
    // target.
    if (SamePath(path_, InFolder("video", name))) {
        SelectionMessage("11689", kInboxRefusal);
        return false;
    }
    if (!ReadFile("11645")) return false;
    // Pages past the limit are not offered: a file of 1000 pages is handled as one of 990.
    pageCount_ = std::min(imaging::CountPages(data_.data(), data_.size()), kSelectionMaxPages);
    if (pageCount_ < 2) return false;
    selected_.assign(pageCount_, 1);
    if (record->documentedMeasurements && record->suffixList)
        for (int i = 0; i < kSelectionMaxPages; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "BM%03d", i);
            char* text = record->documentedMeasurements[i];
            // Emptied first, so no text of an earlier image remains if the lookup writes nothing.
            text[0] = 0;
            kv::SuffixGet(record->suffixList, key, text, kMeasurementTextSize);
        }
    first_ = 0;
    // With 3 pages the window is 0 to 2, with 20 pages 0 to 7.
    last_ = std::min(kSelectionSlots, pageCount_) - 1;
    return true;
}

int ImageSelection::SelectedCount() const {
    int n = 0;
    // The sum is the count because the entries are only ever 0 or 1.
    for (char s : selected_) n += s;
    return n;
}

int ImageSelection::SlotPage(int slot) const {
    const int page = first_ + slot;
    // An empty slot gives -1, such as slot 5 while only pages 0 to 2 are shown.
    return slot >= 0 && slot < kSelectionSlots && page <= last_ ? page : -1;
}

bool ImageSelection::Toggle(int slot) {
    const int page = SlotPage(slot);
    // The false for an empty slot looks the same as that for a page just dropped.
    if (page < 0) return false;
    selected_[page] = !selected_[page];
    return selected_[page];
}

bool ImageSelection::Previous(bool* failed) {
    *failed = false;
    const int before = first_;
    // With 20 pages and 12 to 19 shown, this goes to 4 to 11 and then to 0 to 7.
    first_ = std::max(0, first_ - kSelectionSlots);
    last_ = std::min(first_ + kSelectionSlots - 1, pageCount_ - 1);
    if (first_ == before) return false;
    *failed = !ReadFile("11035");
    return true;
}

bool ImageSelection::Next(bool* failed) {
    *failed = false;
    const int before = last_;
    // The end moves first and stops at the last page, then the start follows it, so the window
    // stays full and may overlap the one before: 20 pages show as 0 to 7, 8 to 15 and 12 to 19.
    last_ = std::min(last_ + kSelectionSlots, pageCount_ - 1);
    first_ = std::max(0, last_ - (kSelectionSlots - 1));
    if (last_ == before) return false;
    *failed = !ReadFile("11642");
    return true;
}

bool ImageSelection::LoadPage(int page, imaging::ImageHandle* out) const {
    return !data_.empty() && imaging::LoadPage(data_.data(), data_.size(), page + 1, out) == 0;
}

bool ImageSelection::Save() {
    // The file is read again, while pageCount_ and selected_ remain those of Start.
    if (!ReadFile("11643")) return false;
    const char* name = SeriesName(record_);
    const std::string target = InFolder("video", name);
    // The selection is written beside the target and takes its name only when complete, so a
    // failure keeps the earlier file.
    const std::string temporary = target + ".sel";
    // SaveImage appends, so pages left in an old temporary file would otherwise come before the
    // new ones.
    platform::DeleteFile(temporary);
    int kept = 0;
    for (int page = 0; page < pageCount_; ++page) {
        if (!selected_[page]) continue;
        imaging::ImageHandle image{};
        if (!LoadPage(page, &image)) {
            SelectionMessage("11644", kLoadFailure);
            platform::DeleteFile(temporary);
            return false;
        }
        const bool saved = imaging::SaveImage(image, temporary, imaging::kSaveTiffAppend) == 0;
        imaging::DeleteImage(image);
        if (!saved) {
            kv::ShowCodedMessage("11058", "Error when saving the image!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
            platform::DeleteFile(temporary);
            return false;
        }
        // kept is never above page, so a text moves only towards the front and none is overwritten
        // before its turn. With pages 1 and 3 kept, text 1 goes to place 0 and text 3 to place 1.
        if (record_->documentedMeasurements && kept != page)
            std::memcpy(record_->documentedMeasurements[kept], record_->documentedMeasurements[page], kMeasurementTextSize);
        ++kept;
    }
    // Empties the places behind the last kept page, where texts of moved or dropped pages would
    // otherwise remain.
    if (record_->documentedMeasurements)
        for (int i = kept; i < kSelectionMaxPages; ++i) record_->documentedMeasurements[i][0] = 0;
    kv::file_detail::MakeWritable(target);
    platform::DeleteFile(target);
    // With no page kept nothing was written and the target is already deleted, so the call leaves
    // no file and still answers true.
    if (kept > 0 && !platform::MoveFile(temporary, target)) {
        kv::ShowCodedMessage("11058", "Error when saving the image!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        platform::DeleteFile(temporary);
        return false;
    }
    shell::ShowProgress(100);
    // Outside the video station nothing takes the selection from "video", which the closing
    // empties: the user learns where it went while there is time to take it.
    if (shell::OperatingMode != shell::kModeVideo && kept > 0) {
        std::string text = kv::FormatText(kv::Translate("The selected images were saved as %s."), target.c_str());
        if (!shell::ControlledOperation && SamePath(VideoFolder(), platform::FolderPart(target)))
            text.append("\n").append(kv::Translate("That folder is emptied when the program ends: copy the file elsewhere to keep it."));
        platform::MessageBox(text, shell::ProgramDisplayName, platform::MB_OK | platform::MB_ICONINFORMATION);
    }
    return true;
}

}  // namespace capture
