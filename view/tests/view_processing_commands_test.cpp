// The view's processing commands on real views: the history limit through the menu command,
// sharpening recorded on a colour image, undo back to the unprocessed image, the section tool
// driven by mouse events, the organ filter shortcut, the bone preset's step and the palettes.
#include <QTimer>
#include <vector>

#include "base/settings_file.h"
#include "controls/menu_resource.h"
#include "document/tests/record_fixture.h"
#include "imaging/image_filters.h"
#include "platform/paths.h"
#include "platform/ui/cursors.h"
#include "platform/window_messages.h"
#include "processing/view_processing.h"
#include "shell/command_ids.h"
#include "view/display_render.h"
#include "view/tests/image_view_fixture.h"
#include "view/tests/mouse_feeder.h"

namespace {

// An absent key gives a text of its own, so tests can tell a removed history from an empty one.
// The buffer has to hold the longest history used here, 3999 characters.
std::string ProcessingKey(ImageRecord* r, const char* key) {
    char v[4096] = {};
    return kv::SuffixGet(r->suffixList, key, v, sizeof v) ? v : "<none>";
}

// Copies the pixels without row padding; the corners of the rectangle are inclusive, hence the -1.
// On a palette image these are the stored indexes, so a change of palette alone leaves the result
// equal.
std::vector<std::uint8_t> ShownBytes(imaging::ImageHandle image) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(image, &w, &h, &bits);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * (bits / 8));
    imaging::ReadPixelRect(image, {0, 0, w - 1, h - 1}, out.data());
    return out;
}

// The grey ramp of the fixture with the copy of the image as opened.
void FillOpened(ImageRecord* r, int width, int height) {
    FillGrey(r, width, height);
    r->greyFlag = 1;
    // Must follow the fill. Changes a test makes to the shown image afterwards, such as a new
    // palette or a rendering from raw values, do not reach this copy.
    imaging::DuplicateImage(r->displayImage, &r->openingCopy);
}

// Runs each test on its own root folder, where medfilter.ini is written, and with pVData pointing
// at a record owned by the fixture, so that steps also written to the acquisition record can be
// read back.
class ViewProcessingCommandsTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        UseAsRoot(folder);
        savedAcquisition = shell::pVData;
        shell::pVData = acquisition.get();
    }
    void TearDown() override {
        // The acquisition record dies with the fixture, so the global must get its former pointer
        // back first.
        shell::pVData = savedAcquisition;
        ImageViewTest::TearDown();
        platform::ui::RestoreCursor();
    }
    kvtest::TempFolder folder;
    kvtest::Record acquisition;
    ImageRecord* savedAcquisition = nullptr;
};

TEST_F(ViewProcessingCommandsTest, EqualisationRecordsBelowTheLimitThenReports11020) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillOpened(r, 120, 90); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    // In this mode the history is also expected in the record behind pVData, to which the test
    // itself writes nothing.
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    // Leaves room for exactly one more step: 3995 characters plus the 4 of "#HSG" make 3999.
    // Another step would make 4003 and must be refused.
    const std::string full(3995, 'x');
    kv::SuffixSet(r.suffixList, "FILTER0", full.c_str());
    EXPECT_TRUE(Enabled(32798));
    imaging::ImageHandle expected = 0;
    imaging::DuplicateImage(r.displayImage, &expected);
    // The expected picture is made with the same imaging function, so the test checks what the
    // command does with it and not the algorithm.
    imaging::EqualizeHistogram(expected);
    Command(v, shell::kHistogramAlignmentTotalCommand);
    EXPECT_EQ(ShownBytes(r.displayImage), ShownBytes(expected));
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), full + "#HSG");
    EXPECT_EQ(ProcessingKey(acquisition.get(), "FILTER0"), full + "#HSG");
    EXPECT_EQ(r.FilterMarks[kFilterHistogramEqualisation], 1);
    EXPECT_TRUE(boxes_.Boxes().empty());
    // Equalised a second time to match the second command, which still changes the picture
    // although its step no longer fits into the history.
    imaging::EqualizeHistogram(expected);
    Command(v, shell::kHistogramAlignmentTotalCommand);
    EXPECT_EQ(ShownBytes(r.displayImage), ShownBytes(expected));  // applied, not recorded
    EXPECT_EQ(ProcessingKey(&r, "FILTER0").size(), 3999u);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    // A search from the end that may only match at position 0, in other words a test for the
    // beginning of the text.
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("11020\n", 0), 0u);
    imaging::DeleteImage(expected);
}

TEST_F(ViewProcessingCommandsTest, SharpnessOnAColourImageRecordsWithoutFiltering) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillOpened(r, 60, 40);
        r->greyFlag = 0;
        // Red rises while blue falls, so the entries are colours and not greys. The pixel indexes
        // stay as they were.
        for (int i = 0; i < 256; ++i) imaging::SetPaletteEntry(r->displayImage, i, {std::uint8_t(i), 0, std::uint8_t(255 - i)});
    });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    const auto before = ShownBytes(r.displayImage);
    EXPECT_FALSE(Enabled(32797));
    // Called directly because the menu command is disabled for this image. The handler still
    // records the step and sets the mark, but the pixels must stay the same.
    ViewOf(doc)->OnSharpnessFilter();
    EXPECT_EQ(ShownBytes(r.displayImage), before);
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "#SHP");
    EXPECT_EQ(r.FilterMarks[kFilterSharpen], 1);
}

TEST_F(ViewProcessingCommandsTest, UndoReloadsTheUnprocessedImageAndReplaysTheRest) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillOpened(r, 80, 60); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    const auto original = ShownBytes(r.openingCopy);
    imaging::ImageHandle equalised = 0;
    // Built from the opening copy, this is the picture expected after one undo: the unprocessed
    // image with only the equalisation applied again.
    imaging::DuplicateImage(r.openingCopy, &equalised);
    imaging::EqualizeHistogram(equalised);
    EXPECT_FALSE(Enabled(32936));
    Command(v, shell::kHistogramAlignmentTotalCommand);
    Command(v, shell::kSharpnessFilterCommand);
    ASSERT_EQ(ProcessingKey(&r, "FILTER0"), "#HSG#SHP");
    EXPECT_TRUE(Enabled(32936));
    Command(v, shell::kCancelLastEditingCommand);
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "#HSG");
    EXPECT_EQ(ShownBytes(r.displayImage), ShownBytes(equalised));
    EXPECT_EQ(r.FilterMarks[kFilterSharpen], 0);
    Command(v, shell::kCancelLastEditingCommand);
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "<none>");
    EXPECT_EQ(ShownBytes(r.displayImage), original);
    EXPECT_FALSE(Enabled(32936));
    imaging::DeleteImage(equalised);
}

// On an image shown through the display table the undo shows the history without its last
// step, and the command stays enabled exactly while steps are left.
TEST_F(ViewProcessingCommandsTest, UndoOfAnXrayImageShowsTheRemainingFiltersOfTheHistory) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillOpened(r, 80, 60);
        r->xray = 1;
        r->bitsStored = 12;
        r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(80 * 60 * 2));
        // The factor 37 makes neighbouring pixels differ strongly, which gives the sharpening
        // something to change; the ASSERT_NE below makes sure of it.
        for (int i = 0; i < 80 * 60; ++i) r->rawBuffer[i] = static_cast<std::uint16_t>((i * 37) % 4096);
        r->windowMinimum = 0;
        r->windowMaximum = 4095;
        // The table has to exist before the display image is rendered through it.
        EXPECT_TRUE(view::BuildDisplayLut(r));
        EXPECT_EQ(view::UpdateDisplayImage(r), view::kRenderOk);
    });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    // This is the rendering of the raw values. The opening copy still holds the fixture's grey
    // ramp, as it was made before the rendering, so the last undo cannot pass by showing that
    // copy.
    const auto unfiltered = ShownBytes(r.displayImage);
    imaging::ImageHandle sharpened = 0;
    imaging::DuplicateImage(r.displayImage, &sharpened);
    imaging::SharpenImage(sharpened, 4);
    ASSERT_NE(ShownBytes(sharpened), unfiltered);

    Command(v, shell::kSharpnessFilterCommand);
    EXPECT_EQ(ShownBytes(r.displayImage), ShownBytes(sharpened));
    Command(v, shell::kMedianFilterCommand);
    ASSERT_EQ(ProcessingKey(&r, "FILTER0"), "#SHP#MDD");
    Command(v, shell::kCancelLastEditingCommand);
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "#SHP");
    // Equal to the sharpened picture alone, so the median is gone and the sharpening was applied
    // once, not on top of an already sharpened image.
    EXPECT_EQ(ShownBytes(r.displayImage), ShownBytes(sharpened));
    EXPECT_TRUE(Enabled(32936));
    Command(v, shell::kCancelLastEditingCommand);
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "<none>");
    EXPECT_EQ(ShownBytes(r.displayImage), unfiltered);
    EXPECT_FALSE(Enabled(32936));
    imaging::DeleteImage(sharpened);
}

TEST_F(ViewProcessingCommandsTest, SectionToolTakesALineAsANewFirstCornerAndEndsOnTheRightButton) {
    shell::Screen.messcurs = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillOpened(r, 1604, 1000); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    // The scale below is only valid for an image fitted to the window.
    ASSERT_EQ(r.fitFlag, 1);
    CRect frameClient;
    v->GetParentFrame()->GetClientRect(&frameClient);
    const double scale = (frameClient.Width() + 1.0) / 1604;
    processing::ImageSection want;
    // The first corner is (10, 60), where the vertical line ended, and not the first press at (10,
    // 20). With the second release this gives an area of 100 x 10 window pixels, which is then
    // mapped to image coordinates.
    ASSERT_TRUE(processing::MapSection(10, 60, 110, 70, scale, 0, 0, 1604, 1000, &want));
    bool bypassWhileRunning = false;
    int cursorWhileRunning = 0;
    // The command returns only after the tool has ended, so its state in between has to be sampled
    // from the event loop. A timer with interval 0 fires whenever the loop is idle.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Both values are kept once seen, since later samples may find the tool already finished.
        bypassWhileRunning = bypassWhileRunning || v->measuringFlag2 == 1;
        cursorWhileRunning = std::max(cursorWhileRunning, platform::ui::ToolCursorId());
    });
    probe.start(0);
    {
        // Set up before the command because the events must arrive while it is running. The first
        // drag has no width, x staying at 10, and so yields no section; the right button at the
        // end lets the command return.
        Feeder feeder(v, {{QEvent::MouseButtonPress, 10, 20, Qt::LeftButton, Qt::LeftButton},
                          {QEvent::MouseMove, 10, 60, Qt::NoButton, Qt::LeftButton},
                          {QEvent::MouseButtonRelease, 10, 60, Qt::LeftButton, Qt::NoButton},  // a vertical line
                          {QEvent::MouseMove, 110, 70, Qt::NoButton, Qt::LeftButton},
                          {QEvent::MouseButtonRelease, 110, 70, Qt::LeftButton, Qt::NoButton},
                          {QEvent::MouseButtonPress, 5, 5, Qt::RightButton, Qt::RightButton}});
        Command(v, shell::kHistogramAlignmentSectionCommand);
    }
    probe.stop();
    // The whole history is this one step, so the vertical line recorded nothing.
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), processing::SectionStep(want));
    EXPECT_TRUE(bypassWhileRunning);
    EXPECT_EQ(cursorWhileRunning, 279);
    // Flag and cursor must both be back after the right button, or the view would stay in the
    // state of the tool.
    EXPECT_EQ(v->measuringFlag2, 0);
    EXPECT_FALSE(platform::ui::CursorChanged());
    EXPECT_EQ(r.FilterMarks[kFilterHistogramEqualisation], 1);
}

TEST_F(ViewProcessingCommandsTest, OrganFilterShortcutSetsPraeAndTheOrganHistory) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) {
        FillOpened(r, 64, 48);
        r->xray = 1;
        r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(64 * 48, 2));
    });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    // An earlier step that the shortcut must replace: organ histories are not appended to it.
    kv::SuffixSet(r.suffixList, "FILTER0", "#HSG");
    EXPECT_TRUE(Enabled(33109));
    Command(ViewOf(doc), 33109);
    EXPECT_EQ(ProcessingKey(&r, "PRAE"), "3");
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "<none>");  // no stage of "organflt2" is on
    // Written between two calls of the same command, so the second call has to read the file again
    // to find the stage switched on.
    kv::IniWriteString("organflt2", "mcheck", "1", (folder / "medfilter.ini").c_str());
    Command(ViewOf(doc), 33109);
    EXPECT_EQ(ProcessingKey(&r, "FILTER0"), "#MED00.10");
}

// A harmonised image stays marked only until another processing command shows its own result.
TEST_F(ViewProcessingCommandsTest, ProcessingCommandsClearTheHarmonisationFlag) {
    // The bone preset and the sharpening. Each pass opens a new document, so the flag cleared by
    // one command cannot help the other.
    for (unsigned id : {32810u, 32797u}) {
        CKolvan32Doc* doc = Open([](ImageRecord* r) { FillOpened(r, 64, 48); });
        ASSERT_NE(doc, nullptr);
        doc->record.harmonised = 1;
        Command(ViewOf(doc), id);
        EXPECT_EQ(doc->record.harmonised, 0) << id;
    }
}

TEST_F(ViewProcessingCommandsTest, BonePresetRecordsTheKernelAsRead) {
    kv::IniWriteString("umask", "kern_m1", "100", (folder / "medfilter.ini").c_str());
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillOpened(r, 64, 48); });
    ASSERT_NE(doc, nullptr);
    Command(ViewOf(doc), 32810);
    // Two numbers without a separator, 100.00 and 00.50. The first needs six characters instead of
    // five and must be neither cut nor limited. The test wrote no key for the second.
    EXPECT_EQ(ProcessingKey(&doc->record, "FILTER0"), "#USM100.0000.50");
    EXPECT_EQ(doc->record.FilterMarks[kFilterUnsharpMask], 1);
}

TEST_F(ViewProcessingCommandsTest, PaletteCommandsSetTheOwnPaletteAndLeaveThePixels) {
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillOpened(r, 64, 48); });
    ASSERT_NE(doc, nullptr);
    ImageRecord& r = doc->record;
    // Indexes, not colours: the palette command may change only the table through which they are
    // shown.
    const auto before = ShownBytes(r.displayImage);
    EXPECT_TRUE(Enabled(32806));
    Command(ViewOf(doc), 32806);
    RgbEntry table[256];
    // Fills the reference table for the same command id. The entries compared below are both ends
    // and three places between them.
    processing::PaletteTable(32806, table);
    for (int i : {0, 85, 100, 170, 255}) {
        imaging::PaletteEntry e{};
        imaging::GetPaletteEntry(r.displayImage, i, &e);
        EXPECT_EQ(e.red, table[i].red);
        EXPECT_EQ(e.green, table[i].green);
        EXPECT_EQ(e.blue, table[i].blue);
        // The record keeps a palette of its own beside the one in the image, and the two must
        // agree.
        EXPECT_EQ(r.currentPalette[i].green, table[i].green);
    }
    EXPECT_EQ(r.ownPalette, 1);
    EXPECT_EQ(r.FilterMarks[kFilterPalette], 1);
    EXPECT_EQ(ShownBytes(r.displayImage), before);
    // Equalisation under the own palette works on the loaded grey values and keeps the palette.
    Command(ViewOf(doc), 32798);
    imaging::PaletteEntry e{};
    imaging::GetPaletteEntry(r.displayImage, 100, &e);
    // Equalisation changes pixels, yet entry 100 must still have the colour of the chosen palette
    // and not fall back to grey.
    EXPECT_EQ(e.green, table[100].green);
}

TEST(ViewProcessingShortcuts, KeysOfTheProcessingCommands) {
    const controls::AcceleratorTable* keys = controls::FindAcceleratorTable(2);
    ASSERT_NE(keys, nullptr);
    // Returns the first entry with these keys, or 0 if there is none, so a missing shortcut fails
    // the comparison instead of stopping the test.
    const auto command = [keys](const std::string& k) {
        for (const controls::AcceleratorEntry& e : keys->entries)
            if (e.keys == k) return e.command;
        return platform::UINT{0};
    };
    // The same id whose enabling the undo tests check, so the key leads to that command.
    EXPECT_EQ(command("Ctrl+Z"), 32936u);
    EXPECT_EQ(command("Shift+F"), 32933u);
    EXPECT_EQ(command("Shift+G"), 32807u);
    EXPECT_EQ(command("Shift+N"), 32800u);
    // The organ filter shortcuts have no key.
    for (const controls::AcceleratorEntry& e : keys->entries) EXPECT_TRUE(e.command < 33107 || e.command > 33110);
}

}  // namespace
