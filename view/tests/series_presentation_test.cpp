// The pages of an image window: the vertical bar's page steps, library pages of another size
// or that cannot be read, single and collage presentation with their failures, the cine and
// the smooth-redraw timer, synchronised browsing's enabling and the previous and next image.
#include <QDir>
#include <fstream>
#include <iterator>

#include "document/display_services.h"
#include "imaging/image_file.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"
#include "processing/geometry.h"
#include "shell/command_ids.h"
#include "view/tests/image_view_fixture.h"
#include "view/ui/series_presentation.h"

namespace {

using view::ui::kCineTimer;
using view::ui::kSmoothRedrawTimer;

// The pages' sizes as one multi-page TIFF held in the record's file data; page k filled with
// 40 * (k + 1).
void FillLibraryPages(ImageRecord* r, const std::vector<std::pair<int, int>>& sizes, const std::string& folder) {
    const std::string path = folder + "/pages.tif";
    // Pages are appended to the file, so one left over from an earlier call would put its pages in
    // front and shift the numbering.
    std::remove(path.c_str());
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        imaging::ImageHandle page = 0;
        ASSERT_EQ(imaging::CreateImage(sizes[k].first, sizes[k].second, 8, &page), imaging::kOk);
        imaging::ImageBits bits;
        imaging::GetImageBits(page, &bits);
        // Each page is one flat grey, so a single pixel tells which page is shown: 40 for page 0,
        // 80 for page 1, 120 for page 2. At 8 bits a pixel is one byte, hence the width as byte
        // count.
        for (int y = 0; y < sizes[k].second; ++y)
            std::memset(bits.Row(y), static_cast<int>(40 * (k + 1)), static_cast<std::size_t>(sizes[k].first));
        // A failed ASSERT returns from this helper only, not from the calling test, and it
        // compiles only because the helper returns void.
        ASSERT_EQ(imaging::SaveImage(page, path, imaging::kSaveTiffAppend), imaging::kOk);
        imaging::DeleteImage(page);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record starts with the size of page 0 and the page count of the whole file; a page of
    // another size is met only when it is stepped to.
    FillGrey(r, sizes[0].first, sizes[0].second, static_cast<int>(sizes.size()));
    // The bytes are copied into a block from malloc that is handed to the record; nothing in this
    // helper frees it.
    r->fileData = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(r->fileData, bytes.data(), bytes.size());
    r->fileDataSize = static_cast<std::int64_t>(bytes.size());
    r->dataLength = static_cast<std::int32_t>(bytes.size());
}

// Reads the pixel at 3, 3 of the display image, which stands for the whole page as long as the
// page is one flat grey.
int ShownValue(const ImageRecord& r) {
    imaging::PixelValue p;
    imaging::ReadPixel(r.displayImage, 3, 3, &p);
    return static_cast<int>(p.value);
}

class SeriesPresentationTest : public ImageViewTest {};

// The page step grows with the series: 2 pages for 12, 1 page for 4. Both ends clamp, so page down
// from page 11 of 12 stays at 11 and line up from page 0 stays at 0.
TEST_F(SeriesPresentationTest, ScrollEndsAndPageStepsByPageCount) {
    struct Case {
        int pages;
        platform::UINT code;
        int from, expected;
    } cases[] = {
        {12, platform::SB_PAGEDOWN, 0, 2}, {12, platform::SB_PAGEUP, 11, 9}, {12, platform::SB_PAGEDOWN, 11, 11},
        {4, platform::SB_PAGEDOWN, 0, 1},  {4, platform::SB_LINEUP, 0, 0},   {4, platform::SB_LINEDOWN, 3, 3},
        {4, platform::SB_THUMBTRACK, 0, 2}, {4, platform::SB_ENDSCROLL, 1, 1}, {4, platform::SB_THUMBPOSITION, 1, 1},
    };
    for (const Case& c : cases) {
        CKolvan32Doc* doc = Open([&c](ImageRecord* r) { FillPages(r, 120, 100, c.pages); });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        // Page and bar are set by hand to the same start, so the step is judged from a state in
        // which the two agree.
        doc->record.currentPage = c.from;
        v->GetParentFrame()->SetScrollPos(platform::SB_VERT, c.from);
        // Position 2 goes in with every code, but only the thumb track may use it: it leads from
        // page 0 to page 2, while end of scroll and thumb position leave page 1 alone.
        v->OnVScroll(c.code, 2, nullptr);
        EXPECT_EQ(doc->record.currentPage, c.expected) << c.pages << " pages, code " << c.code << " from " << c.from;
        // The bar has to agree with the page also where the step was clamped or ignored.
        EXPECT_EQ(v->GetParentFrame()->GetScrollPos(platform::SB_VERT), c.expected);
        app_.CloseAllDocuments(false);
    }
}

// A page step builds the frame title and, in the tomography display mode, the main window
// title from the patient keys: the veterinary version names the place ("ORT", the owner) and
// the surname, never the animal texts.
std::string g_mainTitle;
TEST_F(SeriesPresentationTest, PageStepTitlesNameThePlaceInTheVeterinaryVersion) {
    // Only the second entry of the sink is bound. The lambda needs no capture because the string
    // it writes has namespace scope.
    document::BindDisplaySink({nullptr, [](const char* text) { g_mainTitle = text; }});
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    shell::TomographyLayout = 1;
    struct Case {
        int veterinary;
        const char* frame;  // the frame title after the step, without the zoom
        const char* main;
    } cases[] = {
        {1, "Hof Linde; Muster [05.03.2026] ", "KOLVANTO - Hof Linde, Muster, Birth.: 01.02.2020 "},
        {0, "Muster, Hans [05.03.2026] ", "KOLVANTO - Muster, Hans, Birth.: 01.02.2020 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.veterinary);
        shell::VeterinaryVersion = c.veterinary;
        // Emptied for each case, so a title left by the case before cannot pass for this one.
        g_mainTitle.clear();
        // Both cases use the same keys, so only the version flag makes the titles differ. The time
        // stamp counts seconds with 31-day months: 2 * 2678400 + 4 * 86400 = 5702400, written as
        // 05702400 and followed by the year 26, which the title shows as 05.03.2026.
        CKolvan32Doc* doc = Open([](ImageRecord* r) {
            FillPages(r, 120, 100, 3);
            r->keysRead = 1;
            std::strcpy(r->surname, "Muster");
            std::strcpy(r->firstName, "Hans");
            std::strcpy(r->place, "Hof Linde");
            // Filled in although neither expected title holds it, so a title that took it up would
            // fail the comparison.
            std::strcpy(r->animalTexts[0], "Bello");
            std::strcpy(r->birthDay, "01");
            std::strcpy(r->birthMonth, "02");
            std::strcpy(r->birthYear, "2020");
            // Two months and four days into 2026: 5 March.
            std::snprintf(r->imageTimeStamp, sizeof r->imageTimeStamp, "%08ld26", 2 * 2678400L + 4 * 86400L);
        });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        v->OnVScroll(platform::SB_LINEDOWN, 0, nullptr);
        ASSERT_EQ(doc->record.currentPage, 1);
        // The zoom text comes from its own formatter after the step, so the test fixes only what
        // stands before it and does not depend on the zoom the window got.
        const std::string zoom = view::ZoomTitle(&doc->record);
        EXPECT_EQ(FrameTitle(doc), c.frame + zoom);
        EXPECT_EQ(g_mainTitle, c.main + zoom);
        app_.CloseAllDocuments(false);
    }
    // The version flag and the sink are global and would outlive this test, so both are put back.
    shell::VeterinaryVersion = 0;
    document::BindDisplaySink({});
}

// In the tomography display mode the frames have no caption: the main window title is where the
// user reads the page, so every cine step shows its page there.
TEST_F(SeriesPresentationTest, CineShowsEveryPageInTheMainTitleOfTheTomographyMode) {
    document::BindDisplaySink({nullptr, [](const char* text) { g_mainTitle = text; }});
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    shell::TomographyLayout = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillPages(r, 120, 100, 3);
        r->keysRead = 1;
        std::strcpy(r->surname, "Muster");
        std::strcpy(r->firstName, "Hans");
    });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    // The document opens on page 1 of 3, so three ticks show pages 2 and 3 and then wrap round to
    // 1.
    for (const char* page : {"02/03", "03/03", "01/03"}) {
        // With the title emptied before each tick, a step that sets no title is caught by the
        // length check below.
        g_mainTitle.clear();
        // The timer handler is called directly; the film was never started, and the page steps all
        // the same.
        v->OnTimer(kCineTimer);
        // This must stop the test: for a title shorter than 5 characters the subtraction below
        // would wrap round and substr would throw.
        ASSERT_GE(g_mainTitle.size(), 5u);
        EXPECT_EQ(g_mainTitle.substr(g_mainTitle.size() - 5), page) << g_mainTitle;
    }
    document::BindDisplaySink({});
}

TEST_F(SeriesPresentationTest, MirroredSeriesStaysMirroredThroughEveryCode) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillPages(r, 200, 160, 4); });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    ASSERT_EQ(processing::FlipImageHorizontal(&r, 1), 1);
    ASSERT_EQ(r.horizontalMirror, 1);
    CKolvan32View* v = ViewOf(doc);
    for (platform::UINT code : {platform::SB_LINEDOWN, platform::SB_THUMBTRACK, platform::SB_ENDSCROLL,
                                platform::SB_THUMBPOSITION, platform::SB_PAGEDOWN, platform::SB_LINEDOWN,
                                platform::SB_LINEUP}) {
        // Position 1 matters to the thumb track alone, which here asks for the page already shown.
        v->OnVScroll(code, 1, nullptr);
        EXPECT_EQ(r.horizontalMirror, 1) << code;
    }
    // Traced from page 0: line down gives 1, the three thumb and end codes stay at 1, page down
    // gives 2, line down 3 and line up 2.
    EXPECT_EQ(r.currentPage, 2);
}

TEST_F(SeriesPresentationTest, LibraryPagesLoadRefitOnAnotherSizeAndKeepThePageOnFailure) {
    kvtest::TempFolder tmp;
    const std::string folder = tmp.Path();
    // Pages 0 and 1 share a size and page 2 differs, so the first step must leave the frame alone
    // and the second must fit it again.
    CKolvan32Doc* doc = Open([&folder](ImageRecord* r) { FillLibraryPages(r, {{200, 150}, {200, 150}, {260, 120}}, folder); });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    CKolvan32View* v = ViewOf(doc);
    v->OnVScroll(platform::SB_LINEDOWN, 0, nullptr);
    EXPECT_EQ(r.currentPage, 1);
    // 80 is the grey of page 1, so the pixels really came from the file data and not only the page
    // number moved.
    EXPECT_EQ(ShownValue(r), 80);
    EXPECT_EQ(r.resetFlag, 0);
    v->OnVScroll(platform::SB_LINEDOWN, 0, nullptr);
    EXPECT_EQ(r.currentPage, 2);
    EXPECT_EQ(r.width, 260);
    EXPECT_EQ(r.height, 120);
    EXPECT_EQ(r.resetFlag, 1);  // the frame was fitted to the new size

    // File data that hold no page 1 any more: the page shown stays, and its place on the bar.
    std::memset(r.fileData, 0, static_cast<std::size_t>(r.fileDataSize));
    // The handle is remembered because a failed load must leave the very same image in place, not
    // a replacement that looks like it.
    const imaging::ImageHandle shown = r.displayImage;
    v->OnVScroll(platform::SB_LINEUP, 0, nullptr);
    EXPECT_EQ(r.currentPage, 2);
    // The bar goes back to 2 as well; otherwise it would name a page that is not shown.
    EXPECT_EQ(v->GetParentFrame()->GetScrollPos(platform::SB_VERT), 2);
    EXPECT_EQ(r.displayImage, shown);
    EXPECT_TRUE(imaging::IsValidImage(r.displayImage));
    // 120 is the grey of page 2, the last page that could be read.
    EXPECT_EQ(ShownValue(r), 120);
}

TEST_F(SeriesPresentationTest, CollageOfHeldPagesAndBackToSingle) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillPages(r, 100, 80, 4);
        r->collageColumns = r->collageRows = 2;
        // The collage of held pages needs the largest page size; with these fields unset it fails
        // with 11209, as the failure test shows.
        r->largestPageWidth = 100;
        r->largestPageHeight = 80;
    });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    CKolvan32View* v = ViewOf(doc);
    platform::CCmdUI ui(shell::kSingleImageCommand);
    v->OnUpdateSingleImagePresentation(&ui);
    EXPECT_FALSE(ui.IsEnabled());
    v->OnCollagePresentation();
    // While the collage is up it counts as one page of four tiles: 2 * 100 by 2 * 80 gives 200 by
    // 160.
    EXPECT_EQ(r.tileCount, 4);
    EXPECT_EQ(r.pageCount, 1);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 160);
    EXPECT_TRUE(boxes_.Boxes().empty());
    imaging::PixelValue p;
    // With tiles of 100 by 80, the point 150, 120 is the middle of the tile in the second column
    // and second row.
    imaging::ReadPixel(r.displayImage, 150, 120, &p);  // the fourth tile
    EXPECT_EQ(p.value, 40 ^ 0xFF);
    v->OnUpdateSingleImagePresentation(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    v->OnSingleImagePresentation();
    EXPECT_EQ(r.tileCount, 1);
    // Going back has to restore the count of 4 that the collage had replaced by 1, and the bar
    // starts again at the first page.
    EXPECT_EQ(r.pageCount, 4);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(v->GetParentFrame()->GetScrollPos(platform::SB_VERT), 0);
}

TEST_F(SeriesPresentationTest, CollageFailuresFallBackToSinglePages) {
    // A file's pages without a pixel plane, whose file cannot be read again: neither the
    // collage nor the single page can be loaded, and the window keeps an image.
    CKolvan32Doc* file = Open([](ImageRecord* r) {
        FillGrey(r, 100, 80, 4);
        r->collageColumns = r->collageRows = 2;
        std::snprintf(r->filePath, sizeof r->filePath, "%s", "/nonexistent-folder/pages.tif");
    });
    ASSERT_NE(file, nullptr);
    ViewOf(file)->OnCollagePresentation();
    // The boxes are read by index below, so a wrong count must end the test here. Their order is
    // checked too: 11664, then the collage message, then 11662.
    ASSERT_EQ(boxes_.Boxes().size(), 3u);
    EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, 6), "11664\n");
    EXPECT_NE(boxes_.Boxes()[1].text.find("12325"), std::string::npos);
    EXPECT_NE(boxes_.Boxes()[1].text.find("Collage image cannot be created!"), std::string::npos);
    EXPECT_EQ(boxes_.Boxes()[2].text.substr(0, 6), "11662\n");
    // After both failures the record is back at one tile and four pages, and its display image is
    // still valid.
    EXPECT_EQ(file->record.tileCount, 1);
    EXPECT_EQ(file->record.pageCount, 4);
    EXPECT_TRUE(imaging::IsValidImage(file->record.displayImage));

    // Held pages whose largest page size is unknown cannot be resized: 11209.
    CKolvan32Doc* held = Open([](ImageRecord* r) {
        // Same pages and layout as in the collage test that succeeds, but the largest page size is
        // left unset.
        FillPages(r, 100, 80, 4);
        r->collageColumns = r->collageRows = 2;
    });
    ASSERT_NE(held, nullptr);
    boxes_.Clear();
    ViewOf(held)->OnCollagePresentation();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_NE(boxes_.Boxes()[0].text.find("11209"), std::string::npos);
    // The failure comes with one message, and the pages and their width stay as they were.
    EXPECT_EQ(held->record.pageCount, 4);
    EXPECT_EQ(held->record.width, 100);
}

TEST_F(SeriesPresentationTest, CineOverThreePagesAndItsCommand) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillPages(r, 120, 100, 3); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    platform::CCmdUI ui(shell::kCineCommand);
    v->OnUpdateCineMode(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    EXPECT_EQ(ui.Checked(), 0);
    v->OnCineMode();
    ASSERT_EQ(v->cineRunning, 1);
    v->OnUpdateCineMode(&ui);
    EXPECT_EQ(ui.Checked(), 1);
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
        // Ticks are given by hand, so the order of pages does not hang on the clock: from page 1
        // of 3 they show 2, 3, 1 and 2.
        v->OnTimer(kCineTimer);
        shown.push_back(r.currentPage + 1);
    }
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 1, 2}));
    EXPECT_EQ(FrameTitle(doc), "image.tif [scal] 02/03");
    // The window shows the page of every step in its title.
    QWidget* window = v->GetParentFrame()->GetWidget();
    // Checks the title of the real window, not only the frame's own text. The film stands at page
    // 2 after four ticks, so it goes on with 3.
    for (const char* expected : {"image.tif [scal] 03/03", "image.tif [scal] 01/03", "image.tif [scal] 02/03"}) {
        v->OnTimer(kCineTimer);
        EXPECT_EQ(window->windowTitle().toStdString(), expected);
    }
    // The scroll bar does nothing while the film runs; the timer itself does step.
    v->OnVScroll(platform::SB_LINEDOWN, 0, nullptr);
    // Page index 1 is the page titled 02/03, where the last tick left the film.
    EXPECT_EQ(r.currentPage, 1);
    // No handler is called here: the page can change only if the running timer fires by itself
    // while the wait lasts.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return r.currentPage != 1; }));
    v->OnCineMode();
    EXPECT_EQ(v->cineRunning, 0);
    // Esc stops it too.
    v->OnCineMode();
    ASSERT_EQ(v->cineRunning, 1);
    // Sent to the main window as a command, so the test covers the way from there to the view
    // whose film is running.
    main_->SendMessage(platform::WM_COMMAND, shell::kEscapeCommand, 0);
    EXPECT_EQ(v->cineRunning, 0);

    // A single page offers no cine.
    CKolvan32Doc* single = Open([](ImageRecord* r) { FillGrey(r, 150, 140); });
    // The command is called directly, past its disabled state, and must itself refuse to start.
    ViewOf(single)->OnCineMode();
    EXPECT_EQ(ViewOf(single)->cineRunning, 0);
}

TEST(CinePeriod, IntervalsThatAreNoPositiveNumberPlayAtTheDefault) {
    EXPECT_EQ(view::ui::CinePeriodMs(200.0), 200u);
    // Fractions are cut off, not rounded.
    EXPECT_EQ(view::ui::CinePeriodMs(40.9), 40u);
    // Cut off, 0.5 would become 0, so a positive interval is held at 1 at least.
    EXPECT_EQ(view::ui::CinePeriodMs(0.5), 1u);
    EXPECT_EQ(view::ui::CinePeriodMs(0.0), 200u);
    EXPECT_EQ(view::ui::CinePeriodMs(-3.0), 200u);
    // NaN compares false with any number, so a test for zero or less alone would let it through.
    EXPECT_EQ(view::ui::CinePeriodMs(std::nan("")), 200u);
    // Infinity is positive but has no integer value, so it too falls back to 200.
    EXPECT_EQ(view::ui::CinePeriodMs(HUGE_VAL), 200u);
}

TEST_F(SeriesPresentationTest, SmoothRedrawAfterTheFifthTickAndOtherTimers) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 150, 140); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    v->smoothRedrawCountdown = 5;
    v->smoothRedrawTimer = 1;
    // The mark is set anew before each of the first four ticks, which shows that none of them
    // clears it; the fifth finds it still set, clears it and disarms the timer.
    for (int tick = 1; tick <= 4; ++tick) {
        doc->record.displayChanged = 1;
        v->OnTimer(kSmoothRedrawTimer);
        EXPECT_EQ(doc->record.displayChanged, 1) << tick;
        EXPECT_EQ(v->smoothRedrawTimer, 1) << tick;
    }
    v->OnTimer(kSmoothRedrawTimer);
    EXPECT_EQ(doc->record.displayChanged, 0);
    EXPECT_EQ(v->smoothRedrawTimer, 0);
    v->OnTimer(4711);  // the framework's default: nothing changes
    EXPECT_EQ(doc->record.displayChanged, 0);
}

TEST_F(SeriesPresentationTest, SmoothRedrawWaitsWhileImagesAreOpenedInBulk) {
    shell::Screen.smartzoom = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 300, 200); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    v->OnZoomCommand(shell::kZoom200Command);
    // The zoom may have armed a redraw already, so timer and flag are cleared and what follows
    // starts unarmed.
    v->KillTimer(kSmoothRedrawTimer);
    v->smoothRedrawTimer = 0;

    shell::SkipSmoothRedraw = 1;
    doc->record.displayChanged = 1;
    // The image is marked as changed, yet painting it during bulk work must not arm the redraw.
    Painted(v);
    EXPECT_EQ(v->smoothRedrawTimer, 0);
    // A redraw armed before the bulk work began is dropped; the image stays marked as changing.
    v->smoothRedrawCountdown = 5;
    v->smoothRedrawTimer = 1;
    // The countdown runs out as usual, but the fifth tick only disarms the timer. Clearing the
    // mark here would lose the smooth redraw that is still owed.
    for (int tick = 1; tick <= 5; ++tick) v->OnTimer(kSmoothRedrawTimer);
    EXPECT_EQ(v->smoothRedrawTimer, 0);
    EXPECT_EQ(doc->record.displayChanged, 1);

    shell::SkipSmoothRedraw = 0;
    // Nothing is marked again after the bulk work: the mark kept from before is still there when
    // this paint arms the timer.
    Painted(v);
    EXPECT_EQ(v->smoothRedrawTimer, 1);
    // The test sets no countdown this time, so the paint itself must have set one that five ticks
    // use up.
    for (int tick = 1; tick <= 5; ++tick) v->OnTimer(kSmoothRedrawTimer);
    EXPECT_EQ(v->smoothRedrawTimer, 0);
    EXPECT_EQ(doc->record.displayChanged, 0);
}

TEST_F(SeriesPresentationTest, SynchronisedBrowsingNeedsTwoDocumentsAndPreviousImageWraps) {
    CKolvan32Doc* first = Open([](ImageRecord* r) { FillPages(r, 120, 100, 3); });
    ASSERT_NE(first, nullptr);
    CKolvan32View* v = ViewOf(first);
    platform::CCmdUI ui(shell::kSynchronisedBrowsingCommand);
    // Switched on beforehand, so the update has to switch it off as well as disable the command
    // while there is only one document.
    shell::SynchronisedBrowsing = 1;
    v->OnUpdateSynchronisedBrowsing(&ui);
    EXPECT_FALSE(ui.IsEnabled());
    EXPECT_EQ(shell::SynchronisedBrowsing, 0);
    CKolvan32Doc* plain = Open([](ImageRecord* r) { FillGrey(r, 150, 140); });
    v->OnUpdateSynchronisedBrowsing(&ui);
    EXPECT_FALSE(ui.IsEnabled());  // an image without pages, series or raw data does not count
    CKolvan32Doc* second = Open([](ImageRecord* r) { FillPages(r, 120, 100, 2); });
    ASSERT_TRUE(plain && second);
    v->OnUpdateSynchronisedBrowsing(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    // The updates above left the mode off, so this call turns it on, and the next update shows it
    // checked.
    v->OnSynchronisedBrowsing();
    v->OnUpdateSynchronisedBrowsing(&ui);
    EXPECT_EQ(shell::SynchronisedBrowsing, 1);
    EXPECT_EQ(ui.Checked(), 1);

    // Three documents are open, so previous from index 0 wraps to 2, and next from 2 wraps back to
    // 0.
    shell::OpenDocumentTable.current = 0;
    v->OnPreviousImage();
    EXPECT_EQ(shell::OpenDocumentTable.current, 2);
    v->OnNextImage();
    EXPECT_EQ(shell::OpenDocumentTable.current, 0);
    EXPECT_EQ(first->record.resetFlag, 1);
}

// A 2 x 2 collage of held pages, its failure for a file without a plane, and a running cine,
// written when KV_VIEW_SCREENSHOTS names a folder.
TEST_F(SeriesPresentationTest, ScreenshotsOfCollageAndCine) {
    const char* folder = std::getenv("KV_VIEW_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "KV_VIEW_SCREENSHOTS not set";
    auto fill = [](ImageRecord* r) {
        FillPages(r, 256, 256, 4);
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    // Draws rings whose width and greys depend on the page, so the tiles can be
                    // told apart. At 20 pixels from the centre 400 / 300 is ring 1 on page 0, grey
                    // 60, while 400 / 900 is still ring 0 on page 3, grey 230 - 60 = 170.
                    const int dx = x - 128, dy = y - 128;
                    const int ring = (dx * dx + dy * dy) / (300 + 200 * k);
                    // Pages lie one after the other in the plane, 256 * 256 = 65536 bytes each.
                    r->pixelPlane[static_cast<std::size_t>(k) * 65536 + y * 256 + x] =
                        static_cast<std::uint8_t>(ring % 2 ? 60 + 40 * k : 230 - 20 * k);
                }
        r->collageColumns = r->collageRows = 2;
        r->largestPageWidth = r->largestPageHeight = 256;
        std::strcpy(r->fileName, "frames4.dcm");
    };
    CKolvan32Doc* doc = Open(fill);
    ASSERT_NE(doc, nullptr);
    ViewOf(doc)->OnCollagePresentation();
    Painted(ViewOf(doc));
    main_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k18-collage-2x2.png");
    // Closed first, so the second picture does not show the collage window too.
    app_.CloseAllDocuments(false);

    CKolvan32Doc* cine = Open(fill);
    CKolvan32View* v = ViewOf(cine);
    v->OnCineMode();
    // Two ticks bring the film from page 1 to page 3 before the picture is taken.
    v->OnTimer(kCineTimer);
    v->OnTimer(kCineTimer);
    Painted(v);
    main_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k18-cine.png");
}

}  // namespace
