// Command 10029 in the file-series modes: the active image appended to the series file, listed
// and marked; medical and non-medical images kept apart in mode 15; the full series refused.
#include "capture/file_series.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/live_video.h"
#include "capture/tests/capture_fixture.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// Empty bytes give 0 without a call to CountPages. The cases that expect nothing written compare
// against this 0 and need no separate check that the file exists.
int FileSeriesPages(const std::string& path) {
    const std::string bytes = kvtest::ReadFileBytes(path);
    return bytes.empty() ? 0 : imaging::CountPages(bytes.data(), bytes.size());
}

// Bits per pixel of page n (from 0) of the series file, 0 when it cannot be read.
int FileSeriesPageBits(const std::string& path, int page) {
    // LoadPage takes its own page numbers from 1, so page 0 here is asked for as page 1. A failed
    // load returns before there is a handle to delete; after a good one the depth is copied into
    // bits and the image is deleted before returning.
    const std::string bytes = kvtest::ReadFileBytes(path);
    imaging::ImageHandle h = 0;
    if (imaging::LoadPage(bytes.data(), bytes.size(), page + 1, &h) != imaging::kOk) return 0;
    int w = 0, ht = 0, bits = 0;
    imaging::GetImageSize(h, &w, &ht, &bits);
    imaging::DeleteImage(h);
    return bits;
}

// Runs command 10029 without a window. SetUp binds callbacks that hand out active_, collect the
// activated documents and count beeps, and the tests then compare the globals in shell and
// capture::FileSeries with the pages in the file on disk. Those globals outlive a test, so SetUp
// and TearDown both reset them.
class FileSeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDevices_ = shell::Devices;
        // With the beep setting off, the beeps a test still counts are ones that do not depend on
        // this setting; EveryPageOfAMultiPageImage turns it on to count the ordinary one.
        shell::Devices.videoBeep = 0;
        shell::OperatingMode = shell::kModeFileSeries;
        shell::SeriesImageCount = 0;
        capture::ResetFileSeriesState();
        capture::LiveVideoShell shell;
        // The callback captures this and reads active_ when it is called, so an image opened after
        // the binding is the one the command sees.
        shell.activeDocument = [this] { return active_; };
        shell.activateDocument = [this](CKolvan32Doc* doc) { activated_.push_back(doc); };
        shell.beep = [this] { ++beeps_; };
        capture::BindLiveVideoShell(shell);
        // Just the path is formed here; no series file exists until a test adds an image to it.
        series_ = root_ / "video/00000001.01b";
    }
    void TearDown() override {
        // docs_ owns the documents while the table was given raw pointers, so both are emptied. A
        // table left filled would offer the next test pointers to destroyed documents.
        docs_.clear();
        shell::OpenDocumentTable.Clear();
        capture::ResetFileSeriesState();
        shell::Devices = savedDevices_;
        shell::OperatingMode = shell::kModeNormal;
        shell::SeriesImageCount = 0;
    }

    // An open one-page image: 8-bit grey, or with a coloured palette; medical marks it as a
    // still video.
    CKolvan32Doc* OpenImage(const char* name, bool colour = false, bool medical = false) {
        auto doc = std::make_unique<CKolvan32Doc>();
        ImageRecord& r = doc->record;
        // EXPECT is used since the ASSERT macros return without a value and so do not compile in a
        // function that returns a pointer.
        EXPECT_EQ(imaging::CreateImage(16, 12, 8, &r.displayImage), imaging::kOk);
        // One palette entry with unequal red, green and blue is enough to make the picture
        // coloured while it still has 8 bits per pixel. The colour case then expects its page in
        // the series file at 24 bits.
        if (colour) imaging::SetPaletteEntry(r.displayImage, 7, {200, 10, 30});
        r.width = 16, r.height = 12, r.bitsPerPixel = 8;
        r.stillVideo = medical ? 1 : 0;
        std::snprintf(r.filePath, sizeof r.filePath, "%s", (root_ / name).c_str());
        std::snprintf(r.titleLine, sizeof r.titleLine, "%s", "Muster, Max");
        // The table gets the raw pointer before the move. Moving the unique_ptr does not move the
        // document, so the pointer stays valid, but doc itself is empty afterwards and active_ has
        // to be taken from docs_.back().
        shell::OpenDocumentTable.Append(doc.get(), 0);
        docs_.push_back(std::move(doc));
        active_ = docs_.back().get();
        return active_;
    }

    // An open multi-page image whose pages come from its file data.
    CKolvan32Doc* OpenPages(const char* name, int pages) {
        const std::string file = root_ / "pages.tif";
        // Pages are appended below, so a file left by an earlier call in the same test would add
        // its pages to the new ones.
        platform::DeleteFile(file);
        for (int i = 0; i < pages; ++i) {
            imaging::ImageHandle page = 0;
            // The width grows by one per page, so three pages are 8, 9 and 10 pixels wide and can
            // be told apart.
            EXPECT_EQ(imaging::CreateImage(8 + i, 8, 8, &page), imaging::kOk);
            EXPECT_EQ(imaging::SaveImage(page, file, imaging::kSaveTiffAppend), imaging::kOk);
            imaging::DeleteImage(page);
        }
        const std::string bytes = kvtest::ReadFileBytes(file);
        CKolvan32Doc* doc = OpenImage(name);
        ImageRecord& r = doc->record;
        // The record gets its own block, because the string with the bytes ends with this function
        // while the document lives on.
        r.fileData = static_cast<unsigned char*>(std::malloc(bytes.size()));
        std::memcpy(r.fileData, bytes.data(), bytes.size());
        r.fileDataSize = static_cast<std::int64_t>(bytes.size());
        r.dataLength = static_cast<std::int32_t>(bytes.size());
        r.pageCount = pages;
        return doc;
    }

    // The first five characters of a box text are its message code. The codes keep the order in
    // which the boxes appeared, so back() is the latest one.
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const auto& box : boxes_.Boxes()) codes.push_back(box.text.substr(0, 5));
        return codes;
    }

    capturetest::CaptureRoot root_;
    platform::MessageBoxRecorder boxes_;
    shell::DeviceSettings savedDevices_;
    std::vector<std::unique_ptr<CKolvan32Doc>> docs_;
    // Null until OpenImage runs; the refusal test uses this state as "no active image".
    CKolvan32Doc* active_ = nullptr;
    std::vector<CKolvan32Doc*> activated_;
    std::string series_;
    int beeps_ = 0;
};

// Runs one image through the command per case and checks its traces together: the return value,
// the count, the pages in the file, the medical and non-medical flags, the list of added paths,
// the mark in the record and the window title.
TEST_F(FileSeriesTest, ActiveImageJoinsTheSeriesInEachFileSeriesMode) {
    struct Case {
        const char* name;
        int mode;
        bool colour, medical;
        // Pages and count can differ: a medical image in mode 15 raises the count to 1 but leaves
        // 0 pages in the file, so its bits are 0 too and are not read.
        int pages, bits;  // in the series file afterwards
    } cases[] = {
        {"grey in 12", 12, false, false, 1, 8},
        {"colour palette in 14", 14, true, false, 1, 24},
        {"grey in 15", 15, false, false, 1, 8},
        {"medical in 12 is written", 12, false, true, 1, 8},
        {"medical in 15 only counts", 15, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File, state and count are cleared together. The cases share the path image.tif, and
        // without the reset the second one would meet a series that already has an image in it.
        platform::DeleteFile(series_);
        capture::ResetFileSeriesState();
        shell::SeriesImageCount = 0;
        shell::OperatingMode = c.mode;
        CKolvan32Doc* doc = OpenImage("image.tif", c.colour, c.medical);
        EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), 0);
        EXPECT_EQ(shell::SeriesImageCount.load(), 1);
        EXPECT_EQ(FileSeriesPages(series_), c.pages);
        if (c.pages) {
            EXPECT_EQ(FileSeriesPageBits(series_, 0), c.bits);
        }
        // Mode 15 alone keeps medical images apart. The medical image in mode 12 therefore counts
        // as non-medical: medicalInSeries stays 0 and nonMedicalInSeries becomes 1.
        const bool medicalSeries = c.mode == shell::kModeFileAssignment && c.medical;
        EXPECT_EQ(capture::FileSeries.medicalInSeries, medicalSeries ? 1 : 0);
        EXPECT_EQ(capture::FileSeries.nonMedicalInSeries, medicalSeries ? 0 : 1);
        // Asserted, since the next check reads added[0], which is meaningful just when an entry
        // was made.
        ASSERT_EQ(capture::FileSeries.addedCount, 1);
        EXPECT_EQ(std::string(capture::FileSeries.added[0]), root_ / "image.tif");
        // The record keeps the mark in a single-byte code page, where the umlaut is the byte C4;
        // the title carries the same letter as a Unicode character. The escape ends before H
        // because H is no hexadecimal digit. The blank at the end of the mark separates it from
        // the title line.
        EXPECT_STREQ(doc->record.selectionMark, "GEW\xC4HLT ");
        EXPECT_EQ(doc->GetTitle(), "GEW\u00c4HLT Muster, Max");
        EXPECT_EQ(capture::FileSeries.lastSelected, doc);
        // The shown image itself keeps its depth.
        int w = 0, h = 0, bits = 0;
        // For the colour case this separates the two pictures: the page in the file has 24 bits,
        // the displayed one must still have 8.
        imaging::GetImageSize(doc->record.displayImage, &w, &h, &bits);
        EXPECT_EQ(bits, 8);
        EXPECT_TRUE(boxes_.Boxes().empty());
    }
}

// Three pages raise the image count by three, yet they are one entry in the added list and cause
// one beep, since the command ran once for one document.
TEST_F(FileSeriesTest, EveryPageOfAMultiPageImage) {
    shell::Devices.videoBeep = 1;
    OpenPages("pages.tif", 3);
    EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), 0);
    EXPECT_EQ(FileSeriesPages(series_), 3);
    EXPECT_EQ(shell::SeriesImageCount.load(), 3);
    EXPECT_EQ(capture::FileSeries.addedCount, 1);
    EXPECT_EQ(beeps_, 1);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(FileSeriesTest, PagesOfAnImageThatRendersItsOwnPages) {
    CKolvan32Doc* doc = OpenImage("planes.dcm");
    ImageRecord& r = doc->record;
    // One page takes 16 * 12 = 192 bytes at 8 bits per pixel, so the plane holds 3 * 192 = 576
    // bytes, page after page.
    constexpr int kPages = 3, kSize = 16 * 12;
    r.has8BitPlane = 1;
    r.inversionWord = 1;  // the plane as it is
    r.pixelPlane = static_cast<std::uint8_t*>(std::malloc(kPages * kSize));
    // Page 0 is filled with 40, page 1 with 80 and page 2 with 120. As a page is uniform, one
    // pixel is enough to recognise it later.
    for (int page = 0; page < kPages; ++page) std::memset(r.pixelPlane + page * kSize, 40 * (page + 1), kSize);
    r.pageCount = kPages;
    // Counted from 0, so the window stands on the second page. A middle page is chosen so that a
    // command which stopped on the first or last page after writing would be noticed.
    r.currentPage = 1;
    ASSERT_EQ(capture::AddActiveImageToSeries(series_.c_str()), 0);
    ASSERT_EQ(FileSeriesPages(series_), kPages);
    const std::string bytes = kvtest::ReadFileBytes(series_);
    for (int page = 0; page < kPages; ++page) {
        imaging::ImageHandle h = 0;
        // Asserted because the pixel read below needs a loaded page; page + 1 turns the index into
        // the page number LoadPage expects.
        ASSERT_EQ(imaging::LoadPage(bytes.data(), bytes.size(), page + 1, &h), imaging::kOk);
        imaging::PixelValue v;
        imaging::ReadPixel(h, 5, 5, &v);
        EXPECT_EQ(v.red, 40 * (page + 1));
        imaging::DeleteImage(h);
    }
    // The window shows the page it showed.
    EXPECT_EQ(r.currentPage, 1);
    // The test never fills the display image itself, so the value 80 = 40 * (1 + 1) can come just
    // from page 1 having been rendered into it by the command.
    imaging::PixelValue shown;
    imaging::ReadPixel(r.displayImage, 5, 5, &shown);
    EXPECT_EQ(shown.value, 80);
}

// Each refusal returns -1, and the count, the list and the file must stay at the one image that
// was accepted. The steps build on each other, so the message codes are checked in the order in
// which they arise.
TEST_F(FileSeriesTest, RefusalsLeaveTheSeriesAsItWas) {
    // No active image.
    EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), -1);
    // Already selected.
    OpenImage("a.tif");
    // This first call has to succeed for the second to meet a selected image. It shows no box, so
    // the two codes that follow belong to the call without an image and to the repeated one.
    ASSERT_EQ(capture::AddActiveImageToSeries(series_.c_str()), 0);
    EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), -1);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"11762", "11340"}));
    EXPECT_EQ(FileSeriesPages(series_), 1);
    EXPECT_EQ(shell::SeriesImageCount.load(), 1);
    EXPECT_EQ(capture::FileSeries.addedCount, 1);
    // A series file that cannot be written: not counted, not marked.
    OpenImage("b.tif");
    // The folder in this path is not there. b.tif is not yet selected, so the refusal comes from
    // writing, and its mark must still be empty.
    EXPECT_EQ(capture::AddActiveImageToSeries((root_ / "missing/x.b").c_str()), -1);
    EXPECT_EQ(Codes().back(), "11898");
    EXPECT_EQ(shell::SeriesImageCount.load(), 1);
    EXPECT_EQ(active_->record.selectionMark[0], 0);
    // Outside the file-series modes nothing happens.
    for (int mode : {shell::kModeNormal, shell::kModeVideo, shell::kModeDermatology}) {
        shell::OperatingMode = mode;
        EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), -1);
    }
    // Still the three boxes from above: the calls in the other modes return -1 without a message.
    EXPECT_EQ(boxes_.Boxes().size(), 3u);
    EXPECT_EQ(FileSeriesPages(series_), 1);
}

// In mode 15 a medical image has to be alone in its series. The second image is refused in each
// pairing with a medical one, with a code of its own, and the document selected first is activated
// instead.
TEST_F(FileSeriesTest, MedicalAndOtherImagesStayApartInMode15) {
    struct Case {
        const char* name;
        bool firstMedical, secondMedical;
        const char* code;
    } cases[] = {
        {"medical after medical", true, true, "11046"},
        {"medical after other", false, true, "11045"},
        {"other after medical", true, false, "11672"},
    };
    shell::OperatingMode = shell::kModeFileAssignment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State and count start anew per case while boxes_ keeps growing, which is why the number
        // of boxes is remembered and compared with before + 1.
        capture::ResetFileSeriesState();
        shell::SeriesImageCount = 0;
        activated_.clear();
        const std::size_t before = boxes_.Boxes().size();
        CKolvan32Doc* first = OpenImage("first.tif", false, c.firstMedical);
        ASSERT_EQ(capture::AddActiveImageToSeries(series_.c_str()), 0);
        CKolvan32Doc* second = OpenImage("second.tif", false, c.secondMedical);
        EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), -1);
        ASSERT_EQ(boxes_.Boxes().size(), before + 1);
        EXPECT_EQ(Codes().back(), c.code);
        // Exactly one activation, of the first document. The refused second one stays unmarked and
        // does not enter the count or the list.
        EXPECT_EQ(activated_, std::vector<CKolvan32Doc*>{first});
        EXPECT_EQ(second->record.selectionMark[0], 0);
        EXPECT_EQ(shell::SeriesImageCount.load(), 1);
        EXPECT_EQ(capture::FileSeries.addedCount, 1);
    }
    // The image selected last is only brought back while it is open.
    capture::ResetFileSeriesState();
    activated_.clear();
    OpenImage("medical.tif", false, true);
    ASSERT_EQ(capture::AddActiveImageToSeries(series_.c_str()), 0);
    // Clearing the table stands for closing the image. The document object itself is still alive
    // in docs_, so an empty activated_ shows that being listed in the table decides.
    shell::OpenDocumentTable.Clear();
    OpenImage("other.tif");
    EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), -1);
    EXPECT_TRUE(activated_.empty());
}

// The limit is 990 images. Starting just below it shows that reaching the limit is reported even
// when the call succeeds.
TEST_F(FileSeriesTest, TheFullSeriesIsRefusedWithBeeps) {
    struct Case {
        const char* name;
        int mode, countBefore, pages;
        bool medical;
        int result, countAfter, pagesWritten;
        const char* code;
    } cases[] = {
        {"full before", 12, 990, 1, false, -1, 990, 0, "11891"},
        {"medical reaches the limit", 15, 989, 1, true, 0, 990, 0, "11892"},
        {"pages stop at the limit", 12, 988, 3, false, 0, 990, 2, "11893"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteFile(series_);
        capture::ResetFileSeriesState();
        shell::OperatingMode = c.mode;
        shell::SeriesImageCount = c.countBefore;
        beeps_ = 0;
        const std::size_t before = boxes_.Boxes().size();
        // The multi-page helper takes no medical flag; the case with several pages is a
        // non-medical one.
        if (c.pages > 1) OpenPages("pages.tif", c.pages);
        else OpenImage("image.tif", false, c.medical);
        EXPECT_EQ(capture::AddActiveImageToSeries(series_.c_str()), c.result);
        EXPECT_EQ(shell::SeriesImageCount.load(), c.countAfter);
        EXPECT_EQ(FileSeriesPages(series_), c.pagesWritten);
        // Three beeps come with the limit although SetUp turned the beep setting off.
        EXPECT_EQ(beeps_, 3);
        ASSERT_EQ(boxes_.Boxes().size(), before + 1);
        EXPECT_EQ(boxes_.Boxes().back().text,
                  std::string(c.code) + "\nMaximum amount of images in the image series reached!");
        EXPECT_EQ(capture::FileSeries.addedCount, c.result == 0 ? 1 : 0);
    }
}

}  // namespace
