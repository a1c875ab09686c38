// The image view: titles, frame geometry, zoom commands and their check marks, the series keys,
// the rotation and mirroring commands, the mammography order with zoom propagation, what the
// drawing leaves on the back buffer, and the deviation offsets.
#include "context/patient_context.h"
#include "platform/codepage.h"
#include "shell/command_ids.h"
#include "shell/window_arrangement.h"
#include "view/tests/image_view_fixture.h"

#include <QScrollBar>
#include <utility>


// The cases share one record, and each sets every field the title depends on, so no case relies on
// the one before. The fit flag decides first: fitted gives [scal], otherwise the zoom factor is
// shown as a percentage, 1.5 as [150%]. The record counts pages from 0 and the title from 1 with
// two digits, so page 1 of 3 reads 02/03. With four tiles the collage text stands in place of the
// page number.
TEST(ViewTitles, ZoomTitleByPagesCollageAndZoom) {
    ImageRecord r;
    document::InitImageRecord(&r);
    struct Case {
        int fit;
        double zoom;
        int pages, page, tiles;
        const char* title;
    };
    for (const Case& c : {Case{1, 1.0, 1, 0, 1, "[scal]"}, Case{0, 1.5, 1, 0, 1, "[150%]"},
                          Case{0, 2.0, 3, 1, 1, "[200%] 02/03"}, Case{1, 1.0, 3, 2, 1, "[scal] 03/03"},
                          Case{1, 1.0, 4, 0, 4, "[scal] Collage: 4 [2x2]"}, Case{0, 0.25, 4, 0, 4, "[25%] Collage: 4 [2x2]"}}) {
        r.fitFlag = c.fit;
        r.zoom = c.zoom;
        r.pageCount = c.pages;
        r.currentPage = c.page;
        r.tileCount = c.tiles;
        // The grid is set in every round, but the four cases with a tile count of 1 must not
        // mention it.
        r.collageColumns = r.collageRows = 2;
        EXPECT_EQ(view::ZoomTitle(&r), c.title);
    }
    document::ReleaseImageRecord(&r);
}

// TitleLine takes the stamp first, then the DICOM date, and the file name when no patient keys
// were read. The veterinary form puts the place and the surname in front, divided by a semicolon,
// and leaves out the first name.
TEST(ViewTitles, PatientLineDateAndVeterinaryForm) {
    ImageRecord r;
    document::InitImageRecord(&r);
    r.keysRead = 1;
    std::strcpy(r.surname, "Muster");
    std::strcpy(r.firstName, "Hans");
    // This text is in the record but in none of the expected lines, so a title that picked it up
    // would fail the comparison.
    std::strcpy(r.animalTexts[0], "Bello");
    std::strcpy(r.place, "Hof Linde");
    // Two months and four days into the year: 5 March.
    const long seconds = 2 * 2678400L + 4 * 86400L;
    struct Case {
        const char* year;
        int veterinary;
        const char* title;
        const char* line;
    };
    // The two-digit year turns over between 92 and 93: 92 is read as 2092, 93 as 1993 and 05 as
    // 2005.
    for (const Case& c : {Case{"92", 0, "", "Muster, Hans [05.03.2092] [scal]"},
                          Case{"93", 0, "", "Muster, Hans [05.03.1993] [scal]"},
                          Case{"05", 0, "Dr.", "Dr. Muster, Hans [05.03.2005] [scal]"},
                          Case{"05", 1, "", "Hof Linde; Muster [05.03.2005] [scal]"}}) {
        // The stamp is eight digits of seconds followed by the two-digit year. A month counts as
        // 31 days in it (31 * 86400 = 2678400), whatever its real length: 2 * 2678400 + 4 * 86400
        // = 5702400 gives "05702400" and must read as the 5th of the 3rd month. Counting real
        // calendar days would give another date.
        std::snprintf(r.imageTimeStamp, sizeof r.imageTimeStamp, "%08ld%s", seconds, c.year);
        std::strcpy(r.title, c.title);
        shell::VeterinaryVersion = c.veterinary;
        EXPECT_EQ(view::TitleLine(&r, "[scal]"), c.line);
    }
    // Without a stamp the DICOM date serves; without patient keys the file name.
    r.imageTimeStamp[0] = '\0';
    // The DICOM date is eight digits, year first, and the title turns it round: 20240917 becomes
    // 17.09.2024.
    std::strcpy(r.dicomDate, "20240917");
    r.title[0] = '\0';
    shell::VeterinaryVersion = 0;
    EXPECT_EQ(view::TitleLine(&r, "[100%]"), "Muster, Hans [17.09.2024] [100%]");
    // The names and the DICOM date are still in the record here. With keysRead at 0 neither may
    // show, so the line is just the file name and the zoom title.
    r.keysRead = 0;
    std::strcpy(r.fileName, "chest.tif");
    EXPECT_EQ(view::TitleLine(&r, "[100%]"), "chest.tif [100%]");
    document::ReleaseImageRecord(&r);
}

// The main window title begins with the program's name; a person's title goes in front of it,
// an animal's colour (kept in the same text) never does.
TEST(ViewTitles, MainTitleTakesAPersonsTitleButNotAnAnimalsColour) {
    // One record serves both forms, because the same title field holds a colour for an animal and
    // a form of address for a person; VeterinaryVersion alone tells which it is.
    ImageRecord r;
    document::InitImageRecord(&r);
    std::strcpy(r.surname, "Rex");
    std::strcpy(r.firstName, "Labrador");
    std::strcpy(r.place, "Meier");
    std::strcpy(r.birthDay, "05");
    std::strcpy(r.birthMonth, "03");
    std::strcpy(r.birthYear, "2015");
    std::strcpy(r.title, "braun");
    // The program name is a global buffer that other tests see too, so it is copied here and
    // written back at the end. The checks in between are EXPECT ones, which carry on after a
    // failure, so the restoring line is reached.
    const std::string savedName = shell::ProgramDisplayName;
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    shell::VeterinaryVersion = 1;
    // The animal's title starts with the place as the owner's part, then the surname field; the
    // first name "Labrador" and the colour "braun" stay out.
    EXPECT_EQ(view::TomographyMainTitle(&r, "[scal]"), "KOLVANTO - Meier, Rex, Birth.: 05.03.2015 [scal]");
    EXPECT_EQ(view::WithPatientTitle(&r, "KOLVANTO"), "KOLVANTO");
    shell::VeterinaryVersion = 0;
    std::strcpy(r.title, "Dr.");
    // For a person the form of address goes before the program's name, not before the surname, and
    // the first name is back in the list.
    EXPECT_EQ(view::TomographyMainTitle(&r, "[scal]"), "Dr. KOLVANTO - Rex, Labrador, Birth.: 05.03.2015 [scal]");
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", savedName.c_str());
    document::ReleaseImageRecord(&r);
}

// The image window's title line and the tomography main title are built from the patient's texts
// as sent or typed, not from what the code page kept of them: a lost order text that looks like
// part of a lost name changes nothing either.
TEST(ViewTitles, TitlesShowTheTextsAsSent) {
    // Each case gives the texts as UTF-8. The record gets them twice: reduced to the code page in
    // its fixed fields and whole in the suffix list. The expected titles can only be built from
    // the second copy, since code page 1252 has no Cyrillic letters, no r with caron and no L with
    // stroke.
    struct Case {
        int veterinary;
        const char* surname;
        const char* firstName;
        const char* place;
        const char* order;
        const char* title;
        const char* line;
        const char* mainTitle;
    };
    const Case cases[] = {
        {0, "Dvo\u0159\u00e1k", "\u0160imon", "", "", "", "Dvo\u0159\u00e1k, \u0160imon [scal]",
         "KOLVANTO - Dvo\u0159\u00e1k, \u0160imon, Birth.: 05.03.2015 [scal]"},
        {0, "\u0418\u0432\u0430\u043d\u043e\u0432", "\u041f\u0451\u0442\u0440", "", "\u0422\u0430\u0437", "Dr.",
         "Dr. \u0418\u0432\u0430\u043d\u043e\u0432, \u041f\u0451\u0442\u0440 [scal]",
         "Dr. KOLVANTO - \u0418\u0432\u0430\u043d\u043e\u0432, \u041f\u0451\u0442\u0440, Birth.: 05.03.2015 [scal]"},
        {1, "Bello", "", "\u0141ukasiewicz", "", "braun", "\u0141ukasiewicz; Bello [scal]",
         "KOLVANTO - \u0141ukasiewicz, Bello, Birth.: 05.03.2015 [scal]"},
    };
    const std::string savedName = shell::ProgramDisplayName;
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ImageRecord r;
        document::InitImageRecord(&r);
        r.keysRead = 1;
        // This follows the way the fixed fields hold text: UTF-8 to code page 1252, then to the
        // OEM code page. Letters that 1252 lacks are lost in the first step, which is the loss the
        // titles must not show.
        const auto held = [](const char* utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); };
        std::snprintf(r.surname, sizeof r.surname, "%s", held(c.surname).c_str());
        std::snprintf(r.firstName, sizeof r.firstName, "%s", held(c.firstName).c_str());
        std::snprintf(r.place, sizeof r.place, "%s", held(c.place).c_str());
        std::snprintf(r.exposureName, sizeof r.exposureName, "%s", held(c.order).c_str());
        std::snprintf(r.title, sizeof r.title, "%s", c.title);
        std::strcpy(r.birthDay, "05");
        std::strcpy(r.birthMonth, "03");
        std::strcpy(r.birthYear, "2015");
        // Surname and first name share one key, joined by a caret. For the animal, which has no
        // first name, the value is "Bello^", and the title must not show an empty second part.
        kv::SuffixSet(r.suffixList, context::kNameUtf8Key, (std::string(c.surname) + "^" + c.firstName).c_str());
        // A place or order is stored only when it has text, so the record of a case without one
        // has no such key, rather than an empty entry.
        if (*c.place) kv::SuffixSet(r.suffixList, context::kPlaceUtf8Key, c.place);
        if (*c.order) kv::SuffixSet(r.suffixList, context::kOrderUtf8Key, c.order);
        shell::VeterinaryVersion = c.veterinary;
        EXPECT_EQ(view::TitleLine(&r, "[scal]"), c.line);
        EXPECT_EQ(view::TomographyMainTitle(&r, "[scal]"), c.mainTitle);
        document::ReleaseImageRecord(&r);
    }
    // These are plain tests without a fixture, so the globals they change have to be put back by
    // hand.
    shell::VeterinaryVersion = 0;
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", savedName.c_str());
}

// A title made from a file name shows the name's 1252 letters.
TEST(ViewTitles, AFileTitleShowsTheFileNamesLetters) {
    ImageRecord r;
    document::InitImageRecord(&r);
    // The file name is held in code page 1252, where the byte F6 is the o with umlaut, while the
    // title comes back as UTF-8. The patient fields above went through the OEM code page; a file
    // name must not be treated that way. The letter after the escape is no hexadecimal digit, so
    // the escape ends where it should.
    std::strcpy(r.fileName, "R\xF6ntgen.tif");
    EXPECT_EQ(view::TitleLine(&r, "[100%]"), "R\u00f6ntgen.tif [100%]");
    document::ReleaseImageRecord(&r);
}

// ComputeFitFrame works on numbers alone, so no window is needed. The area is the space for the
// image itself; the frame adds a border on both sides and, in height, the caption. The border and
// caption sizes come from the system metrics, so the expected values hold on any desktop style.
TEST(ViewGeometry, FitFrameByAspectAndZoom) {
    const int frame = platform::GetSystemMetrics(platform::SM_CXFRAME);
    const int frameY = platform::GetSystemMetrics(platform::SM_CYFRAME);
    const int caption = platform::GetSystemMetrics(platform::SM_CYCAPTION);
    view::FitInput in;
    in.availableWidth = 800;
    in.availableHeight = 600 + frameY;  // the fit takes one frame height off
    in.fitted = true;
    view::FitResult out;
    // Wider than the area: the width fills it.
    in.width = 1600;
    // 1600 x 400 has aspect 4, wider than the 800 x 600 area, so the width sets the scale: 800 /
    // 1600 = 0.5 and the height becomes 400 * 0.5 = 200.
    in.height = 400;
    ASSERT_TRUE(view::ComputeFitFrame(in, &out));
    EXPECT_EQ(out.areaWidth, 800);
    EXPECT_EQ(out.areaHeight, 200);
    // The rectangle names the last column and row, not the ones after them: 1600 columns are 0 to
    // 1599.
    EXPECT_EQ(out.imageRect, (imaging::Rect{0, 0, 1599, 399}));
    EXPECT_EQ(out.frameWidth, 800 + 2 * frame);
    EXPECT_EQ(out.frameHeight, 200 + 2 * frameY + caption);
    // Higher than the area: the height fills it.
    in.width = 300;
    // 300 x 1200 is limited by the height: 600 / 1200 = 0.5, which leaves 300 * 0.5 = 150 for the
    // width.
    in.height = 1200;
    ASSERT_TRUE(view::ComputeFitFrame(in, &out));
    EXPECT_EQ(out.areaWidth, 150);
    EXPECT_EQ(out.areaHeight, 600);
    // Zoomed, with the shown part past the right edge: moved left to end at the last column.
    in.fitted = false;
    // At zoom 2 the 800 x 600 area shows 400 columns and 300 rows. Starting at column 900 would
    // run to 1299, so the part moves left to 1000 - 400 = 600 and ends at 999. Row 10 has room
    // enough and stays: 10 to 309.
    in.zoom = 2.0;
    in.width = 1000;
    in.height = 1000;
    in.left = 900;
    in.top = 10;
    ASSERT_TRUE(view::ComputeFitFrame(in, &out));
    EXPECT_EQ(out.imageRect, (imaging::Rect{600, 10, 999, 309}));
    // A height of 0 counts as aspect 1; an empty parent changes nothing.
    in.availableWidth = 0;
    EXPECT_FALSE(view::ComputeFitFrame(in, &out));
    in.availableWidth = 800;
    // The width of the area was put back just before, so here the image height of 0 alone makes
    // the call return false.
    in.height = 0;
    EXPECT_FALSE(view::ComputeFitFrame(in, &out));
}

// The zoom state lives in the document's record; the check marks and the frame title are both
// derived from it. The test sends the same kind of command in two ways, straight to the view and
// through the main frame, and expects the same fields to change.
TEST_F(ImageViewTest, SmallImageOpensFittedAndZoomCommandsSetStateAndChecks) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 100, 100); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    EXPECT_EQ(doc->record.fitFlag, 1);
    EXPECT_EQ(FrameTitle(doc), "image.tif [scal]");

    // Each call asks with a new CCmdUI, so a mark left over from an earlier question can't be
    // taken for the current one.
    auto checked = [v](platform::UINT id) {
        platform::CCmdUI ui(id);
        v->OnUpdateZoomCommand(&ui);
        return ui.Checked();
    };
    EXPECT_EQ(checked(shell::kZoomScaledCommand), 1);
    // Choosing the same zoom twice must leave it set; a command that worked as a switch would be
    // back at fitted after the second round.
    for (int twice = 0; twice < 2; ++twice) v->OnZoomCommand(shell::kZoom25Command);
    EXPECT_EQ(doc->record.zoom, 0.25);
    // The same zoom is kept a second time in thousandths, 0.25 * 1000 = 250, and both fields have
    // to change together. These values are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(doc->record.zoomPerMille, 250.0);
    EXPECT_EQ(doc->record.fitFlag, 0);
    EXPECT_EQ(checked(shell::kZoom25Command), 1);
    EXPECT_EQ(checked(shell::kZoomScaledCommand), 0);
    EXPECT_EQ(FrameTitle(doc), "image.tif [25%]");
    // Routed through the frame as a menu would ask.
    platform::CCmdUI routed(shell::kZoom200Command);
    main_->UpdateCommandUI(routed);
    EXPECT_TRUE(routed.IsEnabled());
    EXPECT_EQ(routed.Checked(), 0);
    // The command goes to the main frame and has to find its way to the active image view, whose
    // document then holds the new zoom.
    main_->SendMessage(platform::WM_COMMAND, shell::kZoom200Command, 0);
    EXPECT_EQ(doc->record.zoom, 2.0);
    EXPECT_EQ(checked(shell::kZoom200Command), 1);
    EXPECT_EQ(doc->record.savedZoom, 2.0);
    // The 25 % mark shows only while not fitted.
    v->OnZoomCommand(shell::kZoomScaledCommand);
    // The factor is written straight into the record, giving a state of 0.25 while still fitted.
    // The mark therefore has to look at the fit flag as well as at the factor.
    doc->record.zoom = 0.25;
    EXPECT_EQ(checked(shell::kZoom25Command), 0);
}

TEST_F(ImageViewTest, SuspendedArrangementParksTheFrame) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 400, 300); });
    ASSERT_NE(doc, nullptr);
    // The flag is set after the document has opened, so the parked rectangle comes from the
    // FitFrameToImage call that follows. TearDown clears the flag for the next test.
    shell::SuspendArrangement = 1;
    ViewOf(doc)->FitFrameToImage(0);
    const QRect g = ViewOf(doc)->GetParentFrame()->GetWidget()->geometry();
    EXPECT_EQ(g, QRect(0, 0, 300, 50));
}

// At 100 % an image of 2000 x 1500 can't fit into a main window of 1100 x 900, so the image
// rectangle must shrink to the part shown, starting at the left edge, while the record keeps the
// full size.
TEST_F(ImageViewTest, ZoomedFrameShowsThePartAndTitle) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 2000, 1500); });
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->record.fitFlag, 1);  // larger than the area
    ViewOf(doc)->OnZoomCommand(shell::kZoom100Command);
    imaging::Rect rect;
    imaging::GetImageRect(doc->record.displayImage, &rect);
    CRect client;
    ViewOf(doc)->GetClientRect(&client);
    EXPECT_EQ(rect.left, 0);
    EXPECT_LT(rect.Width(), 2000);
    EXPECT_GT(client.Width(), 300);
    EXPECT_EQ(FrameTitle(doc), "image.tif [100%]");
}

// The pages come from the plane that FillPages puts in memory, each filled with its own grey, so
// one pixel is enough to tell which page is on display.
TEST_F(ImageViewTest, SeriesKeysStepPagesWithinTheRange) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillPages(r, 200, 160, 3); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    v->OnPreviousPage();  // the first page: nothing
    EXPECT_EQ(r.currentPage, 0);
    v->OnNextPage();
    EXPECT_EQ(r.currentPage, 1);
    // The vertical scroll bar of the frame stands for the page, not for a position within the
    // image, and has to follow when a key changes the page.
    EXPECT_EQ(v->GetParentFrame()->GetScrollPos(platform::SB_VERT), 1);
    EXPECT_EQ(FrameTitle(doc), "image.tif [100%] 02/03");
    imaging::PixelValue p;
    imaging::ReadPixel(r.displayImage, 5, 5, &p);
    // The second page is filled with 10 * 2 = 20. The display shows the plane inverted, so the
    // pixel reads 255 - 20 = 235.
    EXPECT_EQ(p.value, 20 ^ 0xFF);  // the second page's plane, shown as the plane is shown
    v->OnNextPage();
    v->OnNextPage();  // the last page: nothing more
    EXPECT_EQ(r.currentPage, 2);
    v->OnPreviousPage();
    EXPECT_EQ(r.currentPage, 1);
    // The cine running holds the keys.
    v->cineRunning = 1;
    v->OnNextPage();
    // Page 2 exists, so it is the running cine and not the end of the series that stops this step.
    EXPECT_EQ(r.currentPage, 1);
}

// A page step fetches a new page of 200 x 160 and has to show it with the turn already in force,
// or the record's size and angle would no longer match the picture.
TEST_F(ImageViewTest, SeriesKeysKeepRotationAndIgnoreSinglePages) {
    CKolvan32Doc* single = Open([](ImageRecord* r) { FillGrey(r, 150, 140); });
    ASSERT_NE(single, nullptr);
    ViewOf(single)->OnNextPage();
    EXPECT_EQ(single->record.currentPage, 0);

    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillPages(r, 200, 160, 3); });
    ASSERT_NE(doc, nullptr);
    // The quarter turn swaps the sides, 200 x 160 to 160 x 200. After the step the same size must
    // stand again, together with the angle of 90.
    ASSERT_EQ(processing::RotateImageTo90(&doc->record, 1), 1);
    EXPECT_EQ(doc->record.width, 160);
    ViewOf(doc)->OnNextPage();
    EXPECT_EQ(doc->record.currentPage, 1);
    EXPECT_EQ(doc->record.rotation, 90);
    EXPECT_EQ(doc->record.width, 160);
    EXPECT_EQ(doc->record.height, 200);
}

// The record claims three pages but has neither a plane in memory nor file data, so there is
// nothing to take page 2 from. The step must then leave both the page number and the picture as
// they are.
TEST_F(ImageViewTest, LibraryPagesWithoutFileDataDoNotMove) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 200, 160, 3); });
    ASSERT_NE(doc, nullptr);
    // This states the condition of the test: with file data the step could succeed and the checks
    // below would mean nothing.
    ASSERT_EQ(doc->record.fileData, nullptr);
    ViewOf(doc)->OnNextPage();
    EXPECT_EQ(doc->record.currentPage, 0);
    EXPECT_TRUE(imaging::IsValidImage(doc->record.displayImage));
}

// Three documents are opened, and only the first is stepped. The second has the same number of
// pages and goes along; the third has a single page and must stay on it instead of being sent to a
// page it lacks.
TEST_F(ImageViewTest, SynchronisedSeriesFollowThePage) {
    CKolvan32Doc* series = Open(
        [](ImageRecord* r) {
            FillPages(r, 120, 130, 3);
            // Only the leading document is marked as a series; the second one follows without the
            // mark.
            r->seriesDocument = 1;
        },
        2);
    CKolvan32Doc* other = Open([](ImageRecord* r) { FillPages(r, 120, 130, 3); }, 2);
    CKolvan32Doc* shorter = Open([](ImageRecord* r) { FillPages(r, 120, 130, 1); }, 3);
    ASSERT_TRUE(series && other && shorter);
    // Browsing together is switched on after all three are open, so they start from page 0. Two
    // steps then bring the first two to page 2.
    shell::SynchronisedBrowsing = 1;
    ViewOf(series)->OnNextPage();
    ViewOf(series)->OnNextPage();
    EXPECT_EQ(series->record.currentPage, 2);
    EXPECT_EQ(other->record.currentPage, 2);
    EXPECT_EQ(shorter->record.currentPage, 0);  // has no such page
    shell::SynchronisedBrowsing = 0;
}

TEST(MammographyArrangement, OrderByOrientationAndTitlePrefix) {
    // This test runs without the fixture, so it clears the shell's globals itself before filling
    // the document table.
    shell::ResetShellState();
    shell::MammographyMode = 1;
    auto make = [](const char* modality, const char* orientation) {
        auto* d = new CKolvan32Doc;
        // The documents are made without windows and put straight into the open document table,
        // the list that ArrangeMammography reorders. The upper and lower case in the test values
        // differs on purpose of the check: "mg" and "p\fl" must count like their capitals.
        std::strcpy(d->record.modality, modality);
        std::strcpy(d->record.patientOrientation, orientation);
        shell::OpenDocumentTable.Append(d, 5);
        return d;
    };
    std::vector<CKolvan32Doc*> docs = {make("MG", "A\\FR"), make("mg", "P\\L"), make("MG", "p\\fl"), make("MG", "A\\R")};
    // The order is read from the table, not from the vector above, which keeps the order of
    // creation and is there for the final deletion.
    auto order = [] {
        std::vector<std::string> o;
        for (int i = 0; i < shell::OpenDocumentTable.count; ++i) o.push_back(shell::OpenDocumentTable.docs[i]->record.patientOrientation);
        return o;
    };
    shell::MammographyObliqueFirst = 0;
    EXPECT_EQ(view::ArrangeMammography(0), 0);
    EXPECT_STREQ(shell::TitlePrefix, "M ");
    // Orientations without an F in the second part come first here and those with one after them;
    // within each pair the left side precedes the right. A\FR was added first and ends up last.
    EXPECT_EQ(order(), (std::vector<std::string>{"P\\L", "A\\R", "p\\fl", "A\\FR"}));
    shell::MammographyObliqueFirst = 1;
    view::ArrangeMammography(0);
    // Turning the setting on swaps the two groups, while left still comes before right within
    // each.
    EXPECT_EQ(order(), (std::vector<std::string>{"p\\fl", "A\\FR", "P\\L", "A\\R"}));

    // One CR image among them: "N ", nothing moves unless forced.
    docs.push_back(make("CR", "P\\F"));
    // The table was already in the wanted order, which would hide an unwanted sort. After this
    // exchange it starts with P\F and ends with p\fl, so staying unchanged really shows that
    // nothing was moved.
    std::swap(shell::OpenDocumentTable.docs[0], shell::OpenDocumentTable.docs[4]);
    const std::vector<std::string> before = order();
    EXPECT_EQ(view::ArrangeMammography(0), -1);
    EXPECT_STREQ(shell::TitlePrefix, "N ");
    EXPECT_EQ(order(), before);
    // Forced, the mixed set is treated as mammography as well. P\F names no side: it is placed in
    // the group with F, behind the left and the right one.
    EXPECT_EQ(view::ArrangeMammography(1), 0);
    EXPECT_EQ(shell::AllMammography, 1);
    EXPECT_EQ(order(), (std::vector<std::string>{"p\\fl", "A\\FR", "P\\F", "P\\L", "A\\R"}));

    // Mode off: nothing at all.
    shell::MammographyMode = 0;
    // The mode outranks the force argument: when it is off, even a forced call reports -1.
    EXPECT_EQ(view::ArrangeMammography(1), -1);
    shell::MammographyMode = 1;
    shell::MammographyObliqueFirst = 0;
    // The test made these with new and owns them. They go before the single-image case, which is
    // about a table with one entry.
    for (CKolvan32Doc* d : docs) delete d;
    // A single image is never reordered.
    CKolvan32Doc* alone = make("MG", "A\\F");
    // The return value of -1 only says that nothing was reordered; the title prefix is still set
    // to "M ", as the one image is a mammogram.
    EXPECT_EQ(view::ArrangeMammography(1), -1);
    EXPECT_STREQ(shell::TitlePrefix, "M ");
    delete alone;
    shell::MammographyMode = 0;
}

TEST_F(ImageViewTest, ZoomPropagatesInTheMammographyArrangement) {
    shell::MammographyMode = 1;
    // The inner function copies the pointer, not the text. That holds because the orientations
    // passed in are string literals, which outlive the call.
    auto mammogram = [](const char* orientation) {
        return [orientation](ImageRecord* r) {
            FillGrey(r, 300, 400);
            std::strcpy(r->modality, "MG");
            std::strcpy(r->patientOrientation, orientation);
        };
    };
    CKolvan32Doc* a = Open(mammogram("P\\L"), 5);
    CKolvan32Doc* b = Open(mammogram("A\\R"), 6);
    ASSERT_TRUE(a && b);
    view::ArrangeMammography(0);
    // The flag is a condition for the zoom to be passed on, so it is asserted before the first
    // command.
    ASSERT_EQ(shell::AllMammography, 1);
    ViewOf(a)->OnZoomCommand(shell::kZoom200Command);
    EXPECT_EQ(b->record.zoom, 1.0);  // without synchronised browsing nothing follows
    shell::SynchronisedBrowsing = 1;
    ViewOf(a)->OnZoomCommand(shell::kZoom200Command);
    EXPECT_EQ(b->record.zoom, 2.0);
    EXPECT_EQ(b->record.fitFlag, 0);
    // The following image has to be finished at once: its frame is laid out with nothing pending,
    // and its title names the new zoom although the command went to the other view.
    EXPECT_EQ(b->frameLayoutPending, 0);
    EXPECT_NE(FrameTitle(b).find("[200%]"), std::string::npos);
    shell::SynchronisedBrowsing = 0;
}

// At 100 % one image pixel is one screen pixel in both directions, whatever size the
// arrangement gives the window: a checker of 16-pixel squares shows 16 x 16 squares.
TEST_F(ImageViewTest, HundredPercentDrawsSquarePixelsInEveryArrangement) {
    auto checker = [](ImageRecord* r) {
        FillGrey(r, 512, 512);
        imaging::ImageBits bits;
        imaging::GetImageBits(r->displayImage, &bits);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) bits.Row(y)[x] = ((x / 16 + y / 16) % 2) ? 220 : 30;
    };
    // Two more documents are opened so that the arrangement has to share the client area, and the
    // checker image gets a cell instead of the whole of it.
    Open([](ImageRecord* r) { FillGrey(r, 1024, 800); });
    Open([](ImageRecord* r) { FillPages(r, 300, 200, 3); });
    CKolvan32Doc* ct = Open(checker);
    ASSERT_NE(ct, nullptr);
    CKolvan32View* v = ViewOf(ct);
    // As opened, arranged, and placed in cells of other sizes as the arrangement places frames.
    const struct {
        int width, height;
    } cells[] = {{0, 0}, {-1, -1}, {460, 380}, {300, 450}, {530, 300}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(testing::Message() << "cell " << cell.width << " x " << cell.height);
        // A cell of 0 leaves the window as it is and a negative one calls the arrangement; the
        // positive ones are set directly. Each round sends the zoom command first, so the window
        // is resized with 100 % already in force.
        v->OnZoomCommand(shell::kZoom100Command);
        if (cell.width < 0) shell::ArrangeImageWindows();
        if (cell.width > 0)
            v->GetParentFrame()->SetWindowPos(nullptr, 0, 0, cell.width, cell.height,
                                              platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
        const QImage shown = Painted(v);
        ASSERT_FALSE(shown.isNull());
        imaging::Rect part, device;
        imaging::GetImageRect(ct->record.displayImage, &part);
        imaging::GetDeviceRect(ct->record.displayImage, &device);
        // Equal widths and heights of the image part and the area it is drawn to are what 100 %
        // means. Were they to differ by even one pixel, the copy would be stretched and some
        // squares would come out 15 or 17 pixels long.
        EXPECT_EQ(part.Width(), device.Width());
        EXPECT_EQ(part.Height(), device.Height());
        // The squares along the first column and the first row, from the shown part's origin.
        auto runs = [&](bool down) {
            std::vector<int> lengths;
            int run = 1;
            // The device rectangle may reach one pixel past the client.
            const int n = std::min(down ? device.Height() : device.Width(), down ? shown.height() : shown.width());
            // A length is stored when the grey changes, so the last square, which the window may
            // cut off, is never stored.
            for (int i = 1; i < n; ++i) {
                const QRgb a = shown.pixel(down ? 0 : i - 1, down ? i - 1 : 0);
                const QRgb b = shown.pixel(down ? 0 : i, down ? i : 0);
                if (a == b) ++run;
                else {
                    lengths.push_back(run);
                    run = 1;
                }
            }
            return lengths;
        };
        for (bool down : {false, true}) {
            const std::vector<int> lengths = runs(down);
            ASSERT_GE(lengths.size(), 3u);
            // The first run is passed over because the part shown may begin inside a square. The
            // ones after it are bounded by a change on both sides and must measure exactly 16.
            for (std::size_t i = 1; i < lengths.size(); ++i)
                EXPECT_EQ(lengths[i], 16) << (down ? "rows " : "columns ") << i;
        }
        // Panned as far as it goes, the last row and column are shown.
        imaging::SetImageRect(ct->record.displayImage, {511, 511, 511 + part.Width(), 511 + part.Height()});
        // The rectangle set above begins at column and row 511, the last ones, and so reaches far
        // outside the image. Painting has to pull it back until it ends at 511 while keeping its
        // size.
        Painted(v);
        imaging::GetImageRect(ct->record.displayImage, &part);
        EXPECT_EQ(part.right, 511);
        EXPECT_EQ(part.bottom, 511);
    }
    if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
        main_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k64-ct-100.png");
}

// A zoomed image larger than its arrangement cell gets the view's own bars: they span the image
// less the part shown, reach the last row and column, leave the page bar to the pages, and go
// when the image is fitted.
TEST_F(ImageViewTest, ZoomedImageLargerThanTheWindowScrollsToEveryPart) {
    // The last row and column get a grey of their own, 128, which occurs nowhere else in the
    // checker's 30 and 220. Finding it at the rim of the window proves that the image was scrolled
    // to its very end.
    constexpr int kWidth = 800, kHeight = 700, kEdge = 128;
    auto checker = [](ImageRecord* r) {
        FillGrey(r, kWidth, kHeight);
        imaging::ImageBits bits;
        imaging::GetImageBits(r->displayImage, &bits);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                bits.Row(y)[x] = (x == kWidth - 1 || y == kHeight - 1) ? kEdge : ((x / 16 + y / 16) % 2) ? 220 : 30;
    };
    Open([](ImageRecord* r) { FillGrey(r, 1024, 800); });
    CKolvan32Doc* series = Open([](ImageRecord* r) { FillPages(r, 300, 200, 3); });
    CKolvan32Doc* ct = Open(checker);
    ASSERT_NE(series, nullptr);
    ASSERT_NE(ct, nullptr);
    CKolvan32View* v = ViewOf(ct);
    // The bar of one direction, as the user moves it.
    auto contentBar = [](CKolvan32View* view, Qt::Orientation o) -> QScrollBar* {
        // Only visible bars that are direct children of the view count, so the frame's page bar
        // can't be picked up by mistake.
        for (QScrollBar* b : view->GetWidget()->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
            if (b->orientation() == o && b->isVisible()) return b;
        return nullptr;
    };
    for (const auto& [command, zoom] : {std::pair{shell::kZoom100Command, 1}, std::pair{shell::kZoom200Command, 2}}) {
        SCOPED_TRACE(zoom);
        v->OnZoomCommand(command);
        // The cell of a 2 x 2 arrangement on a small screen.
        v->GetParentFrame()->SetWindowPos(nullptr, 0, 0, 520, 430, platform::SWP_NOMOVE | platform::SWP_NOZORDER);
        // Painting after the resize brings the part shown, and with it the bars, into line with
        // the new client area before they are read.
        Painted(v);
        CRect client;
        v->GetClientRect(&client);
        ASSERT_LT(client.Width(), kWidth * zoom);
        ASSERT_LT(client.Height(), kHeight * zoom);
        // These are the whole image pixels that fit. A client 500 wide holds 500 of them at 100 %
        // and 250 at 200 %, so the bar's maximum would be 800 - 500 = 300 or 800 - 250 = 550, and
        // its page 500 or 250.
        const int k = client.Width() / zoom, m = client.Height() / zoom;
        int maximum = 0, page = 0, position = -1;
        ASSERT_TRUE(v->GetContentBar(platform::SB_HORZ, &maximum, &page, &position));
        EXPECT_EQ(maximum, kWidth - k);
        EXPECT_EQ(page, k);
        EXPECT_EQ(position, 0);
        ASSERT_TRUE(v->GetContentBar(platform::SB_VERT, &maximum, &page, &position));
        EXPECT_EQ(maximum, kHeight - m);
        EXPECT_EQ(page, m);

        QScrollBar* across = contentBar(v, Qt::Horizontal);
        QScrollBar* down = contentBar(v, Qt::Vertical);
        ASSERT_NE(across, nullptr);
        ASSERT_NE(down, nullptr);
        across->triggerAction(QAbstractSlider::SliderToMaximum);
        down->triggerAction(QAbstractSlider::SliderToMaximum);
        const QImage shown = Painted(v);
        imaging::Rect part;
        imaging::GetImageRect(ct->record.displayImage, &part);
        EXPECT_EQ(part.right, kWidth - 1);
        EXPECT_EQ(part.bottom, kHeight - 1);
        // The last column and row are the last painted ones (whole image pixels within the
        // client), the ones before them the checker's.
        const auto grey = [&](int x, int y) { return qRed(shown.pixel(x, y)); };
        // At 200 % each image pixel takes two screen pixels, and an odd client has one column left
        // over: 501 wide still gives 250 whole pixels, the last at 499. Going back by the zoom
        // factor lands on the image pixel before it.
        const int lastX = k * zoom - 1, lastY = m * zoom - 1;
        EXPECT_EQ(grey(lastX, 3), kEdge);
        EXPECT_NE(grey(lastX - zoom, 3), kEdge);
        EXPECT_EQ(grey(3, lastY), kEdge);
        EXPECT_NE(grey(3, lastY - zoom), kEdge);
        v->GetContentBar(platform::SB_HORZ, &maximum, nullptr, &position);
        EXPECT_EQ(position, maximum);
        if (zoom == 1)
            if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
                main_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k64-ct-100-scrolled.png");
        // Back with a page step of the bar.
        across->triggerAction(QAbstractSlider::SliderPageStepSub);
        Painted(v);
        imaging::GetImageRect(ct->record.displayImage, &part);
        // One page step back from the end goes from 800 - k to 800 - 2k and stops at 0. With 250
        // columns shown that is 300; with 500 it would be -200 and becomes 0.
        EXPECT_EQ(part.left, std::max(0, kWidth - 2 * k));
    }

    // Fitted: the whole image, no bars.
    v->OnZoomCommand(shell::kZoomScaledCommand);
    Painted(v);
    EXPECT_FALSE(v->GetContentBar(platform::SB_HORZ, nullptr, nullptr, nullptr));
    EXPECT_FALSE(v->GetContentBar(platform::SB_VERT, nullptr, nullptr, nullptr));

    // A series at 400 %: its own bars move the part, the page bar still steps the pages.
    CKolvan32View* s = ViewOf(series);
    // 300 x 200 at 400 % is 1200 x 800, larger than the frame set below, so this series needs its
    // own bars besides the page bar.
    s->OnZoomCommand(shell::kZoom400Command);
    s->GetParentFrame()->SetWindowPos(nullptr, 0, 0, 520, 430, platform::SWP_NOMOVE | platform::SWP_NOZORDER);
    Painted(s);
    ASSERT_NE(contentBar(s, Qt::Vertical), nullptr);
    contentBar(s, Qt::Vertical)->triggerAction(QAbstractSlider::SliderToMaximum);
    Painted(s);
    platform::ui::CMDIChildWnd* frame = s->GetParentFrame();
    // Moving the view's vertical bar to its end must not be taken for a page change: the frame's
    // bar and the page both stay at 0.
    EXPECT_EQ(frame->GetScrollPos(platform::SB_VERT), 0);
    EXPECT_EQ(series->record.currentPage, 0);
    s->OnNextPage();
    Painted(s);
    EXPECT_EQ(series->record.currentPage, 1);
    EXPECT_EQ(frame->GetScrollPos(platform::SB_VERT), 1);
    int low = -1, high = -1;
    frame->GetScrollRange(platform::SB_VERT, &low, &high);
    EXPECT_EQ(low, 0);
    // The page bar runs from 0 to the number of pages less one, so three pages give 2, even while
    // the view scrolls within the page.
    EXPECT_EQ(high, 2);
    EXPECT_TRUE(s->GetContentBar(platform::SB_VERT, nullptr, nullptr, nullptr));
    EXPECT_EQ(FrameTitle(series), "image.tif [400%] 02/03");
}

TEST_F(ImageViewTest, DrawingShowsTheCollimationField) {
    auto withField = [](ImageRecord* r) {
        FillGrey(r, 300, 260);
        // The field is given by three corners as pairs of x and y: (50, 40), (250, 40) and (50,
        // 200). The far edges are drawn one pixel inside, at 249 and 199.
        const std::int32_t corners[] = {50, 40, 250, 40, 50, 200};
        std::memcpy(r->collimation, corners, sizeof corners);
    };
    CKolvan32Doc* doc = Open(withField);
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    // At 100 % a point of the image lies at the same point of the back buffer, so the corners can
    // be used directly as pixel positions.
    v->OnZoomCommand(shell::kZoom100Command);
    QImage shown = Painted(v);
    ASSERT_FALSE(shown.isNull());
    // The thin green box through (50, 40) and (249, 199).
    EXPECT_EQ(shown.pixel(50, 100) & 0xFFFFFF, 0x00FF00u);
    // The mask drops the alpha byte and leaves red, green and blue. The points on the lines must
    // be green and the one inside the box must not, since only the outline is drawn.
    EXPECT_EQ(shown.pixel(249, 100) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(shown.pixel(120, 40) & 0xFFFFFF, 0x00FF00u);
    EXPECT_NE(shown.pixel(120, 100) & 0xFFFFFF, 0x00FF00u);
    // Partly unset corners: no field.
    doc->record.collimation[kZevoY2] = -1;
    shown = Painted(v);
    EXPECT_NE(shown.pixel(50, 100) & 0xFFFFFF, 0x00FF00u);
    doc->record.collimation[kZevoY2] = 200;

    // The edit form needs the current document under a partner program.
    v->fieldEdit = 1;
    // Edit mode alone changes nothing: without a partner program in control the box stays green.
    shown = Painted(v);
    EXPECT_EQ(shown.pixel(50, 100) & 0xFFFFFF, 0x00FF00u);
    shell::ControlledOperation = 1;
    // The second condition is that this document is the current one in the table. With both met
    // the colour changes to C8321E.
    shell::OpenDocumentTable.current = shell::OpenDocumentTable.IndexOf(doc);
    shown = Painted(v);
    EXPECT_EQ(shown.pixel(50, 100) & 0xFFFFFF, 0xC8321Eu);
    CKolvan32Doc* second = Open([](ImageRecord* r) { FillGrey(r, 200, 200); });
    ASSERT_NE(second, nullptr);
    // Edit mode and partner program are still on; making another document current is enough to
    // bring the green form back.
    shell::OpenDocumentTable.current = shell::OpenDocumentTable.IndexOf(second);
    shown = Painted(v);
    EXPECT_EQ(shown.pixel(50, 100) & 0xFFFFFF, 0x00FF00u);
    shell::ControlledOperation = 0;

    // Huge corners are cut before scaling instead of overflowing.
    doc->record.collimation[kZevoX1] = 2000000000;
    v->fieldEdit = 0;
    // Two thousand million lies just below the 32-bit limit of 2147483647, so scaling it uncut
    // could overflow. The line at x = 50 must still be where it was.
    shown = Painted(v);
    EXPECT_EQ(shown.pixel(50, 100) & 0xFFFFFF, 0x00FF00u);
}

// Three things decide whether the smooth copy is built: the smartzoom setting, a zoom other than
// 1, and a display that is no longer changing. The test meets them one after another and looks at
// scaledCopy after each paint.
TEST_F(ImageViewTest, SmoothCopyOnlyAwayFromZoomOne) {
    shell::Screen.smartzoom = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 300, 200); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    v->OnZoomCommand(shell::kZoom100Command);
    // The display is marked as settled and a rebuild is requested, so at this point the zoom of 1
    // is the only thing that holds the copy back.
    r.displayChanged = 0;
    v->rebuildSmoothCopy = 1;
    Painted(v);
    EXPECT_FALSE(imaging::IsValidImage(r.scaledCopy));
    v->OnZoomCommand(shell::kZoom200Command);
    Painted(v);  // still changing: the quick paint
    EXPECT_FALSE(imaging::IsValidImage(r.scaledCopy));
    // Once the change flag is cleared, the next paint builds the copy and takes back the request.
    // The copy has the size of the device rectangle, so it can be shown without further scaling.
    r.displayChanged = 0;
    const QImage smooth = Painted(v);
    ASSERT_TRUE(imaging::IsValidImage(r.scaledCopy));
    EXPECT_EQ(v->rebuildSmoothCopy, 0);
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(r.scaledCopy, &w, &h, &bits);
    imaging::Rect device;
    imaging::GetDeviceRect(r.displayImage, &device);
    EXPECT_EQ(w, device.Width());
    EXPECT_EQ(h, device.Height());
    EXPECT_EQ(bits, 8);
}

// The offset places the second image on the first, and the clamp keeps at least one column and one
// row in common. With 100 x 60 and 80 x 50, x may run from -(80 - 1) = -79 to 100 - 1 = 99 and y
// from -49 to 59. The corrected offsets are written back into the record.
TEST(DeviationImage, OffsetsAreClampedAndTheSecondIsSubtracted) {
    CKolvan32Doc first, second, deviation;
    ASSERT_EQ(imaging::CreateImage(100, 60, 8, &first.record.displayImage), imaging::kOk);
    ASSERT_EQ(imaging::CreateImage(80, 50, 8, &second.record.displayImage), imaging::kOk);
    imaging::ImageBits bits;
    imaging::GetImageBits(first.record.displayImage, &bits);
    for (int y = 0; y < 60; ++y) std::memset(bits.Row(y), 100, 100);
    imaging::GetImageBits(second.record.displayImage, &bits);
    for (int y = 0; y < 50; ++y) std::memset(bits.Row(y), 30, 80);
    ImageRecord& r = deviation.record;
    r.deviationImage = 1;
    r.firstLinkedDocument = &first;
    r.secondLinkedDocument = &second;
    r.deviationOffsetX = 1000;
    r.deviationOffsetY = -1000;
    EXPECT_EQ(view::UpdateDeviationImage(&r), 1);
    EXPECT_EQ(r.deviationOffsetX, 99);
    EXPECT_EQ(r.deviationOffsetY, -49);
    r.deviationOffsetX = -5000;
    r.deviationOffsetY = 3;
    EXPECT_EQ(view::UpdateDeviationImage(&r), 1);
    EXPECT_EQ(r.deviationOffsetX, -79);
    // With offset (10, 3) the point (5, 5) lies left of the second image and keeps 100; (20, 10)
    // lies on both and gives 100 - 30 = 70.
    r.deviationOffsetX = 10;
    ASSERT_EQ(view::UpdateDeviationImage(&r), 1);
    imaging::PixelValue p;
    imaging::ReadPixel(r.displayImage, 5, 5, &p);
    EXPECT_EQ(p.value, 100);  // left of the placed second image
    imaging::ReadPixel(r.displayImage, 20, 10, &p);
    EXPECT_EQ(p.value, 70);
    r.secondLinkedDocument = nullptr;
    // Without the second document there is nothing to subtract, and the call reports 0 instead of
    // showing the first image alone.
    EXPECT_EQ(view::UpdateDeviationImage(&r), 0);
    r.firstLinkedDocument = nullptr;
}

// Pictures of a CR-like image, fitted with its collimation field and at 200 %, written when
// KV_VIEW_SCREENSHOTS names a folder.
TEST_F(ImageViewTest, ScreenshotsOfACrImage) {
    const char* folder = std::getenv("KV_VIEW_SCREENSHOTS");
    // A skipped test is reported as such, so an ordinary run without the variable neither fails
    // nor writes files.
    if (!folder) GTEST_SKIP() << "KV_VIEW_SCREENSHOTS not set";
    shell::Screen.smartzoom = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillGrey(r, 1200, 1500);
        imaging::ImageBits bits;
        imaging::GetImageBits(r->displayImage, &bits);
        for (int y = 0; y < 1500; ++y) {
            for (int x = 0; x < 1200; ++x) {
                // Inside these bounds lies the exposed field, and outside it a flat 240. The
                // corners stored below name the same rectangle by its last pixels, 1049 and 1379,
                // so the drawn box should follow the edge seen in the picture.
                const bool inside = x >= 150 && x < 1050 && y >= 120 && y < 1380;
                const double dx = (x - 600) / 380.0, dy = (y - 700) / 560.0;
                const double lung = std::exp(-(std::pow(std::fabs(std::fabs(dx) - 0.45) / 0.3, 2) + dy * dy));
                const double rib = 0.15 * (0.5 + 0.5 * std::sin(y / 22.0 + std::fabs(dx) * 3));
                const double spine = std::exp(-std::pow(dx / 0.08, 2));
                double v = inside ? 200 - 130 * lung + 60 * rib * lung + 50 * spine : 240;
                bits.Row(y)[x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
        const std::int32_t corners[] = {150, 120, 1049, 120, 150, 1379};
        std::memcpy(r->collimation, corners, sizeof corners);
        std::strcpy(r->fileName, "chest_pa.rraw");
    });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ASSERT_EQ(doc->record.fitFlag, 1);
    Painted(v);
    main_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k14-cr-fitted.png");
    v->OnZoomCommand(shell::kZoom200Command);
    // Clearing the change flag lets the next paint make the smooth copy, so the second picture
    // shows that one and not the quick paint.
    doc->record.displayChanged = 0;
    Painted(v);
    ASSERT_TRUE(imaging::IsValidImage(doc->record.scaledCopy));
    main_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k14-cr-200.png");
}

// The tomography mode's frames have no border, so the view may be a few pixels larger than the
// image it shows, fitted or at 100 %: that margin is dark beside the dark image, never a white line.
TEST_F(ImageViewTest, MarginBesideTheImageOfTheTomographyModeIsNotWhite) {
    shell::TomographyLayout = 1;
    // The two widths give a small image and one wider than the main window of 1100. The height
    // follows as 25/32 of the width: 600 gives 468, 2048 gives 1600.
    for (const int width : {600, 2048}) {
        SCOPED_TRACE(width);
        CKolvan32Doc* doc = Open([width](ImageRecord* r) {
            FillGrey(r, width, width * 25 / 32);
            imaging::ImageBits bits;
            imaging::GetImageBits(r->displayImage, &bits);
            // The ramp from FillGrey reaches 219 and could be taken for a white margin, so it is
            // overwritten with black. What is bright at the rim afterwards can't come from the
            // image.
            for (int y = 0; y < r->height; ++y) std::memset(bits.Row(y), 0, static_cast<std::size_t>(r->width));
        });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        v->FitFrameToImage(0);
        const QImage shown = Painted(v);
        ASSERT_FALSE(shown.isNull());
        int white = 0;
        // Only the last column and the last row are counted, as the surplus pixels lie to the
        // right of the image and below it.
        for (int y = 0; y < shown.height(); ++y) white += qGray(shown.pixel(shown.width() - 1, y)) > 200;
        for (int x = 0; x < shown.width(); ++x) white += qGray(shown.pixel(x, shown.height() - 1)) > 200;
        EXPECT_EQ(white, 0) << shown.width() << " x " << shown.height();
        app_.CloseAllDocuments(false);
    }
}

// The six geometry commands through the view: check marks follow the angle and the mirror
// flags, the turns go from the current angle, the frame follows the turned size, and a collage
// disables them all.
TEST_F(ImageViewTest, RotationAndMirrorCommandsTurnRefitAndCheck) {
    std::vector<std::string> status;
    shell::ProgressStatusSink sink;
    sink.statusBarExists = [] { return true; };
    sink.setStatusText = [&status](const char* text) {
        status.emplace_back(text);
        return 1;
    };
    shell::BindProgressStatusSink(sink);
    // The sink writes into the local vector through a reference. This object is declared after the
    // vector and so is destroyed before it, which unbinds the sink in time, also when an ASSERT
    // leaves the test early.
    struct Unbind {
        ~Unbind() { shell::BindProgressStatusSink({}); }
    } unbind;

    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 400, 200); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    auto checks = [this]() {
        std::vector<int> marks;
        // The loop relies on the six command numbers being consecutive. The marks come out in the
        // order 0, 270, 180 and 90 degrees, then the two mirrors.
        for (platform::UINT id = shell::kRotation0Command; id <= shell::kMirrorYCommand; ++id) {
            platform::CCmdUI ui(id);
            main_->UpdateCommandUI(ui);  // routed as a menu would ask
            marks.push_back(ui.IsEnabled() ? ui.Checked() : -1);
        }
        return marks;  // 32781 .. 32786; -1 disabled
    };
    auto frameSize = [v] { return v->GetParentFrame()->GetWidget()->geometry().size(); };
    auto pixel = [&r](int x, int y) {
        imaging::PixelValue p;
        imaging::ReadPixel(r.displayImage, x, y, &p);
        return p.value;
    };
    // The ramp gives (10 + 3) % 200 + 20 = 33 at this point. It serves as the reference for
    // telling later whether the picture is back in its first position.
    const auto original = pixel(10, 3);
    EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0, 0, 0, 0}));
    const QSize landscape = frameSize();
    EXPECT_GT(landscape.width(), landscape.height());

    main_->SendMessage(platform::WM_COMMAND, shell::kRotateRightCommand, 0);
    EXPECT_EQ(r.rotation, 90);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 400);
    EXPECT_EQ(r.resetFlag, 1);
    EXPECT_EQ(r.singleWindow, 1);
    EXPECT_EQ(r.savedFitFlag, r.fitFlag);
    // The mark belongs to the angle reached, not to the command sent: a right turn from 0 sets the
    // one for 90 degrees.
    EXPECT_EQ(checks(), (std::vector<int>{0, 0, 0, 1, 0, 0}));
    const QSize portrait = frameSize();
    EXPECT_LT(portrait.width(), portrait.height());
    // The turn may show a wait cursor, but each one shown must have been taken back by the time
    // the command returns.
    EXPECT_EQ(platform::WaitCursorDepth(), 0);

    // A half turn from 90 goes to 270; left from 270 to 180; then back to 0.
    v->OnRotation180();
    // The half turn adds to the current angle, 90 + 180 = 270, and the mark moves to the entry
    // that stands for 270 degrees.
    EXPECT_EQ(r.rotation, 270);
    EXPECT_EQ(checks(), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    v->OnRotateLeft();
    EXPECT_EQ(r.rotation, 180);
    EXPECT_EQ(checks(), (std::vector<int>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(r.width, 400);
    v->OnRotation0();
    EXPECT_EQ(r.rotation, 0);
    EXPECT_EQ(pixel(10, 3), original);

    // Mirroring twice gives the pixels back; each time the status bar is ready again.
    status.clear();
    v->OnMirrorX();
    // OnMirrorX turns the picture upside down and is recorded in verticalMirror. In an image 200
    // high row 3 moves to 199 - 3 = 196, where the unturned ramp would read 206 % 200 + 20 = 26
    // instead of 33.
    EXPECT_EQ(r.verticalMirror, 1);
    EXPECT_EQ(pixel(10, 196), original);
    EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0, 0, 1, 0}));
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Ready...");
    v->OnMirrorY();
    EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0, 0, 1, 1}));
    v->OnMirrorX();
    v->OnMirrorY();
    EXPECT_EQ(r.verticalMirror, 0);
    EXPECT_EQ(r.horizontalMirror, 0);
    EXPECT_EQ(pixel(10, 3), original);

    // A stored angle off the quarter turns: the relative turns do nothing.
    r.rotation = 45;
    // The flag was set by the earlier turns. Cleared here, it shows that the refused turn leaves
    // the rest of the record alone too.
    r.resetFlag = 0;
    v->OnRotateRight();
    EXPECT_EQ(r.rotation, 45);
    EXPECT_EQ(r.resetFlag, 0);
    r.rotation = 0;

    // A collage: all six disabled.
    r.tileCount = 2;
    // With two tiles each entry is reported as disabled, whatever its mark. The tile count is put
    // back afterwards, so the document closes as the single image it is.
    EXPECT_EQ(checks(), (std::vector<int>(6, -1)));
    r.tileCount = 1;
}

// The main window title names the zoom and the page once, in every mode and with or without the
// tomography display mode, and so does the frame title.
std::string g_activatedMainTitle;
TEST_F(ImageViewTest, ActivationTitlesNameTheZoomOnce) {
    // The main window title arrives through the display sink. The function bound here captures
    // nothing, so it writes to a variable at file level.
    document::BindDisplaySink({nullptr, [](const char* text) { g_activatedMainTitle = text; }});
    struct Unbind {
        // The destructor resets the sink and the veterinary form even when an ASSERT ends the test
        // early.
        ~Unbind() {
            document::BindDisplaySink({});
            shell::VeterinaryVersion = 0;
        }
    } unbind;
    struct Case {
        int mode, tomography, veterinary;
        const char* main;  // without the zoom title
        bool zoomInMain;
    } cases[] = {
        {10, 1, 0, "Muster, Hans ", true},
        {10, 0, 0, "Muster, Hans ", true},
        {3, 1, 1, "Hof Linde; Muster ", true},
        {1, 1, 0, "DIAGNOSIS WORKLIST - Muster, Hans, Birth.: 01.02.2020 ", true},
        {1, 0, 0, "DIAGNOSIS WORKLIST - Muster, Hans, Birth.: 01.02.2020", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " tomography " << c.tomography);
        shell::OperatingMode = c.mode;
        shell::TomographyLayout = c.tomography;
        shell::VeterinaryVersion = c.veterinary;
        CKolvan32Doc* doc = Open([](ImageRecord* r) {
            // Twelve pages make the zoom title carry a page number as well, so a page named twice
            // would show up just like a zoom named twice.
            FillPages(r, 120, 100, 12);
            r->keysRead = 1;
            std::strcpy(r->surname, "Muster");
            std::strcpy(r->firstName, "Hans");
            std::strcpy(r->place, "Hof Linde");
            std::strcpy(r->birthDay, "01");
            std::strcpy(r->birthMonth, "02");
            std::strcpy(r->birthYear, "2020");
        });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        // Opening a document may already have set a title. Clearing the text first ensures that
        // what is compared comes from the activation below.
        g_activatedMainTitle.clear();
        v->OnActivateView(true, v, nullptr);
        const std::string zoom = view::ZoomTitle(&doc->record);
        EXPECT_EQ(g_activatedMainTitle, std::string(c.main) + (c.zoomInMain ? zoom : ""));
        const std::string frame = FrameTitle(doc);
        // Searching from the front and from the back gives the same position only if the zoom
        // title does not occur a second time.
        EXPECT_EQ(frame.find(zoom), frame.rfind(zoom)) << frame;
        app_.CloseAllDocuments(false);
    }
}

// The titles name what is known of the patient and nothing else: a DICOM file without a name and
// a birth date is no "PATIENT IMAGE - , , Birth.: ..", an image without a date shows no "[00.00.]".
TEST_F(ImageViewTest, ActivationTitlesShowOnlyWhatIsKnown) {
    document::BindDisplaySink({nullptr, [](const char* text) { g_activatedMainTitle = text; }});
    struct Unbind {
        ~Unbind() { document::BindDisplaySink({}); }
    } unbind;
    shell::OperatingMode = shell::kModeImageEditing;
    shell::TomographyLayout = 0;
    // The cases leave out the name, the first name, the birth date and the image date in turn. The
    // birth date belongs to the main title and the image date to the frame title, and a missing
    // part takes its comma or brackets with it. Without a name the frame falls back on the file
    // name although the keys were read.
    const struct Case {
        const char *surname, *firstName, *birthYear, *date;
        const char* main;
        const char* frame;  // without the zoom title
    } cases[] = {
        {"", "", "", "", "PATIENT IMAGE", "image.tif "},
        {"", "", "", "20240917", "PATIENT IMAGE", "image.tif [17.09.2024] "},
        {"Muster", "", "", "", "PATIENT IMAGE - Muster", "Muster "},
        {"", "", "2020", "", "PATIENT IMAGE - Birth.: 01.02.2020", "image.tif "},
        {"Muster", "Hans", "2020", "20240917", "PATIENT IMAGE - Muster, Hans, Birth.: 01.02.2020",
         "Muster, Hans [17.09.2024] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        CKolvan32Doc* doc = Open([&c](ImageRecord* r) {
            FillPages(r, 120, 100, 1);
            r->keysRead = 1;
            std::strcpy(r->surname, c.surname);
            std::strcpy(r->firstName, c.firstName);
            // Day and month are filled only together with the year, so a case without a year has
            // no birth date at all rather than half of one.
            if (*c.birthYear) {
                std::strcpy(r->birthDay, "01");
                std::strcpy(r->birthMonth, "02");
                std::strcpy(r->birthYear, c.birthYear);
            }
            std::strcpy(r->dicomDate, c.date);
        });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        g_activatedMainTitle.clear();
        v->OnActivateView(true, v, nullptr);
        EXPECT_EQ(g_activatedMainTitle, c.main);
        EXPECT_EQ(FrameTitle(doc), c.frame + view::ZoomTitle(&doc->record));
        app_.CloseAllDocuments(false);
    }
}

// The modes whose title is the names and the zoom title leave out a name the record lacks with
// its separator.
TEST_F(ImageViewTest, NamesAndZoomTitlesShowOnlyTheKnownNames) {
    // The sink is bound in the same way as in the tests above, and the local object takes it off
    // again at the end.
    document::BindDisplaySink({nullptr, [](const char* text) { g_activatedMainTitle = text; }});
    struct Unbind {
        ~Unbind() { document::BindDisplaySink({}); }
    } unbind;
    shell::OperatingMode = shell::kModeTomography;
    shell::TomographyLayout = 0;
    // Both names are left out in turn: a first name alone must not start with a comma, nor a
    // surname alone end with one.
    const struct Case {
        const char *surname, *firstName;
        const char* names;  // before the zoom title
    } cases[] = {
        {"", "", ""},
        {"Muster", "", "Muster "},
        {"", "Hans", "Hans "},
        {"Muster", "Hans", "Muster, Hans "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        CKolvan32Doc* doc = Open([&c](ImageRecord* r) {
            FillPages(r, 120, 100, 1);
            r->keysRead = 1;
            std::strcpy(r->surname, c.surname);
            std::strcpy(r->firstName, c.firstName);
        });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        g_activatedMainTitle.clear();
        v->OnActivateView(true, v, nullptr);
        // The prefix is read from the shell instead of being written out, because it is a global
        // that the mammography arrangement sets. With no names at all the zoom title follows it
        // directly.
        EXPECT_EQ(g_activatedMainTitle, std::string(shell::TitlePrefix) + c.names + view::ZoomTitle(&doc->record));
        app_.CloseAllDocuments(false);
    }
}
