// The data overlay renderer: gate, text height, anchors, outlined text, columns, the DICOM and
// suffix routes and the burn-in.
#include "measure/data_overlay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/image_record.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

// Records texts with their place and colour; every character 8 pixels wide.
class TextRecordingCanvas : public measure::OverlayCanvas {
public:
    // The defaulted comparison covers place, text and colour, so comparing whole vectors of these
    // also checks the order in which the copies were drawn.
    struct Drawn {
        int x, y;
        std::string text;
        std::uint32_t colour;
        bool operator==(const Drawn&) const = default;
    };
    // Pens and lines leave no trace here; the tests look at texts alone.
    void SetPen(PenStyle, int, std::uint32_t) override {}
    void Line(int, int, int, int) override {}
    void SetFont(const char*, int h) override { fontHeight = h; }
    // The two extra pixels make line pitch and font height differ, so a mix-up of the two shows: a
    // font of 34 gives a pitch of 36.
    int FontHeight() override { return fontHeight + 2; }
    // Width counts bytes, not letters: "ab" is 16 wide, and one letter that takes two bytes in
    // UTF-8 is 16 wide as well.
    void TextExtent(const std::string& text, int* w, int* h) override {
        *w = 8 * static_cast<int>(text.size());
        *h = fontHeight + 2;
    }
    // The background colour is dropped. The parameter hides the member of the same name, hence the
    // explicit this.
    void SetTextColours(std::uint32_t text, std::uint32_t, bool opaque) override {
        colour = text;
        this->opaque = opaque;
    }
    // Each text takes the colour of the last SetTextColours call, so the colour has to be set
    // before the text is drawn.
    void Text(int x, int y, const std::string& text) override { drawn.push_back({x, y, text, colour}); }

    std::vector<Drawn> drawn;
    int fontHeight = 0;
    std::uint32_t colour = 0;
    // Starts as true so that a test finding false knows the drawing code asked for a transparent
    // background.
    bool opaque = true;
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

// The overlay reads its switches and modes from globals in shell, so the fixture saves them, sets
// a known state and puts them back. The record starts as a 400 x 400 8-bit image filled with 128,
// against which any burnt-in pixel stands out.
class DataOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedOverlay = shell::Overlay;
        savedActive = shell::DataOverlayActive;
        savedMode = shell::OperatingMode;
        savedSubMode = shell::OperatingSubMode;
        shell::Overlay = shell::OverlaySettings{};
        shell::DataOverlayActive = 1;
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        // Has to come before MakeImage, which looks at record.displayImage to decide whether there
        // is an image to delete.
        document::InitImageRecord(&record);
        // Opens the gate by the suffix route: with 0 here and no 16-bit plane the overlay draws
        // nothing and asks for no texts.
        record.keysRead = 1;
        MakeImage(400, 400, 8);
        // Stands in for the real texts: it hands over whatever the test put in injected, counts
        // the calls and notes whether a data set came along. A null data set marks the suffix
        // route.
        measure::SetOverlayTextSource([this](ImageRecord*, DcmDataset* dataset, measure::OverlayTexts* texts) {
            ++sourceCalls;
            sawDataset = dataset != nullptr;
            *texts = injected;
        });
    }
    void TearDown() override {
        // The source set in SetUp holds a pointer to this fixture, and one test's own source
        // refers to its local variables, so it is removed before either could be called again.
        measure::SetOverlayTextSource({});
        document::ReleaseImageRecord(&record);
        shell::Overlay = savedOverlay;
        shell::DataOverlayActive = savedActive;
        shell::OperatingMode = savedMode;
        shell::OperatingSubMode = savedSubMode;
    }
    // Replaces the display image and sets the record to the same size. Tests of a small record
    // change width and height afterwards, leaving the image as it is.
    void MakeImage(int w, int h, int bits) {
        // CreateImage writes a new pointer into the record, so the former image must be deleted
        // first or it would be lost.
        if (record.displayImage) imaging::DeleteImage(record.displayImage);
        imaging::CreateImage(w, h, bits, &record.displayImage);
        if (bits == 8) imaging::SetGreyPalette(record.displayImage);
        imaging::ImageBits b;
        imaging::GetImageBits(record.displayImage, &b);
        // Filled row by row, pixel bytes only: 400 bytes a row at 8 bits, 1200 at 24. At 8 bits
        // 128 is a palette index, at 24 bits it gives the grey 128, 128, 128.
        for (int y = 0; y < h; ++y) std::memset(b.Row(y), 128, static_cast<std::size_t>(w) * (bits / 8));
        record.width = w;
        record.height = h;
    }
    // Copies the pixel bytes of each row without any padding at its end, so two snapshots compare
    // reliably and a 24-bit image can be walked in steps of three.
    std::vector<std::uint8_t> Pixels() {
        imaging::ImageBits b;
        imaging::GetImageBits(record.displayImage, &b);
        std::vector<std::uint8_t> out;
        const int rowBytes = b.width * (b.bitsPerPixel / 8);
        for (int y = 0; y < b.height; ++y) out.insert(out.end(), b.Row(y), b.Row(y) + rowBytes);
        return out;
    }
    // With a canvas the texts go to it; with nullptr they are burnt into the display image itself,
    // which the tests then read back through Pixels or GetImageBits.
    int Draw(measure::OverlayCanvas* canvas, double zoom = 1.0, int left = 0, int top = 0) {
        return measure::DrawDataOverlay(&record, record.displayImage, left, top, zoom, canvas, 1.0, 0, 0);
    }

    ImageRecord record;
    measure::OverlayTexts injected;
    int sourceCalls = 0;
    bool sawDataset = false;
    kvtest::TempFolder folder;
    shell::OverlaySettings savedOverlay;
    int savedActive = 0, savedMode = 0, savedSubMode = 0;
};

// At 100 um a pixel is 0.1 mm, so 2.5 mm covers 25 pixels and gives a font height of 34, and 5 mm
// gives 69. Zoom 2 gives 68, twice the whole number 34 and not 69, and zoom 0.2 would give 6.8,
// which is raised to 9. Autotext and a missing pixel size both go by the image height instead:
// 2000 rows give 50.
TEST_F(DataOverlayTest, TextHeightTable) {
    const struct {
        const char* name;
        double pixelSize;
        int autotext;
        double roent, ctmr, video;
        bool xray;
        const char* modality;
        int imageHeight;
        bool counts;
        double zoom;
        int height;
    } cases[] = {
        {"100 um, 2.5 mm", 100.0, 0, 2.5, 2.5, 2.5, false, "", 1000, false, 1.0, 34},
        {"zoom 0.2 on screen raised to 9", 100.0, 0, 2.5, 2.5, 2.5, false, "", 1000, true, 0.2, 9},
        {"zoom 2 when the record size counts", 100.0, 0, 2.5, 2.5, 2.5, false, "", 1000, true, 2.0, 68},
        {"autotext, H 2000", 100.0, 1, 2.5, 2.5, 2.5, false, "", 2000, false, 1.0, 50},
        {"no pixel size", 0.0, 0, 2.5, 2.5, 2.5, false, "", 2000, false, 1.0, 50},
        {"X-ray height", 100.0, 0, 5.0, 1.0, 1.0, true, "CT", 1000, false, 1.0, 69},
        {"CT by modality, any case", 100.0, 0, 1.0, 5.0, 1.0, false, "ct", 1000, false, 1.0, 69},
        {"MR by modality", 100.0, 0, 1.0, 5.0, 1.0, false, "MRI", 1000, false, 1.0, 69},
        {"video otherwise", 100.0, 0, 1.0, 1.0, 5.0, false, "US", 1000, false, 1.0, 69},
        {"0 mm means 2.5", 100.0, 0, 0.0, 0.0, 0.0, false, "", 1000, false, 1.0, 34},
    };
    // Each row gives the setting that should win a value unlike the others, such as 5.0 against
    // 1.0, so a wrong choice changes the result. The X-ray row carries the modality "CT" to show
    // that the X-ray flag comes first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixel size is in micrometres while the text heights below are in millimetres.
        record.pixelSize = c.pixelSize;
        record.xray = c.xray ? 1 : 0;
        shell::Overlay.autotext = c.autotext;
        shell::Overlay.textHeightRoent = c.roent;
        shell::Overlay.textHeightCtMr = c.ctmr;
        shell::Overlay.textHeightVideo = c.video;
        EXPECT_EQ(measure::DataOverlayTextHeight(&record, c.modality, c.imageHeight, c.counts, c.zoom, 1.0), c.height);
    }
}

// Width, height and line pitch go in, the four anchors come out. Burnt in, the right anchor is 400
// - 4 = 396, and the bottom one 400 - 20 - 4 = 376, which leaves room for one line.
TEST_F(DataOverlayTest, AnchorsOfASmallRecordBurntIn) {
    measure::DataOverlayFrame f;
    f.width = 400;
    f.height = 400;
    f.linePitch = 20;
    measure::DataOverlayAnchors(&f, 0, 0, 1.0, false);
    EXPECT_EQ(std::vector<int>({f.left, f.top, f.right, f.bottom}), std::vector<int>({0, 0, 396, 376}));
    // On screen the zoom and the origin place them.
    measure::DataOverlayAnchors(&f, 10, 20, 2.0, true);
    // Zoom 2 doubles the image to 800 and the origin (10, 20) to an offset of (20, 40): right is
    // 800 - 4 - 20 = 776, bottom 800 - 20 - 4 - 40 = 736. The margin of 4 and the line pitch are
    // not zoomed.
    EXPECT_EQ(std::vector<int>({f.left, f.top, f.right, f.bottom}), std::vector<int>({-20, -40, 776, 736}));
}

// Each text is six black copies around one white copy, the white one last so that it lies on top.
// Alignment 2 centres: 100 less half of 16 is 92, with black at 91 and 93 on three rows. The value
// 7 gives the same places as 2.
TEST_F(DataOverlayTest, OutlinedTextCopiesByAlignment) {
    using D = TextRecordingCanvas::Drawn;
    const std::uint32_t k = 0;
    const struct {
        int align;
        std::vector<D> drawn;
    } cases[] = {
        {0, {{100, 50, "ab", k}, {101, 50, "ab", k}, {100, 51, "ab", k}, {102, 52, "ab", k}, {101, 52, "ab", k},
             {102, 51, "ab", k}, {101, 51, "ab", kWhite}}},
        // Right: the text ends at x, so its left edge is 16 pixels before.
        {1, {{84, 50, "ab", k}, {83, 50, "ab", k}, {84, 51, "ab", k}, {82, 52, "ab", k}, {83, 52, "ab", k},
             {82, 51, "ab", k}, {83, 51, "ab", kWhite}}},
        {2, {{91, 50, "ab", k}, {91, 51, "ab", k}, {91, 52, "ab", k}, {93, 50, "ab", k}, {93, 51, "ab", k},
             {93, 52, "ab", k}, {92, 51, "ab", kWhite}}},
        {7, {{91, 50, "ab", k}, {91, 51, "ab", k}, {91, 52, "ab", k}, {93, 50, "ab", k}, {93, 51, "ab", k},
             {93, 52, "ab", k}, {92, 51, "ab", kWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        TextRecordingCanvas canvas;
        // The length 2 is shorter than "abc": only "ab" may be drawn, and its 16 pixels, not 24,
        // must count for the alignment.
        measure::DrawOutlinedText(&canvas, 100, 50, "abc", 2, c.align);
        EXPECT_EQ(canvas.drawn, c.drawn);
        EXPECT_EQ(canvas.colour, kWhite);
        EXPECT_FALSE(canvas.opaque);
    }
}

// The left columns start at the left anchor, the right ones end at the right anchor; the top
// columns grow downwards and the bottom ones upwards. The empty "dob" leaves no gap, so "4711"
// stands directly under the name, and "oname" has a text but its switch is off.
TEST_F(DataOverlayTest, ColumnsInOrderSkippingEmptyLinesAndKeysOff) {
    shell::Overlay.name = shell::Overlay.dob = shell::Overlay.patid = 1;
    shell::Overlay.zoom = shell::Overlay.station = 1;
    shell::Overlay.atime = 1;
    shell::Overlay.wincw = shell::Overlay.apatid = 1;
    injected = {{"name", {"Doe, John"}}, {"dob", {""}},       {"patid", {"4711"}},   {"oname", {"off"}},
                {"zoom", {"Z 1.0"}},     {"station", {"S1"}}, {"atime", {"12:00"}},  {"wincw", {"L 40", "W 400"}},
                {"apatid", {"A9"}}};
    record.pixelSize = 100.0;  // h 34, pitch 36
    TextRecordingCanvas canvas;
    ASSERT_EQ(Draw(&canvas), 0);
    std::vector<std::string> white;
    std::vector<std::pair<int, int>> places;
    // Every line arrives seven times; keeping the white copy alone gives one entry for each line,
    // in drawing order.
    for (const auto& d : canvas.drawn)
        if (d.colour == kWhite) {
            white.push_back(d.text);
            places.push_back({d.x, d.y});
        }
    EXPECT_EQ(white, (std::vector<std::string>{"Doe, John", "4711", "Z 1.0", "S1", "12:00", "L 40", "W 400", "A9"}));
    // The pitch is 34 + 2 = 36 and the bottom anchor 400 - 36 - 4 = 360. The last column therefore
    // has its white copies at y 361, 325 and 289; "L 40" with four characters stands at x 396 - 32
    // - 1 = 363.
    const int t = 36, bottom = 400 - t - 4;
    const std::vector<std::pair<int, int>> expected = {
        {1, 1},      {1, 1 + t},                                                // top left, down
        {1, bottom + 1}, {1, bottom - t + 1},                                  // bottom left, up
        {396 - 40 - 1, 1},                                                      // top right
        {396 - 32 - 1, bottom + 1}, {396 - 40 - 1, bottom - t + 1}, {396 - 16 - 1, bottom - 2 * t + 1}};
    EXPECT_EQ(places, expected);
    EXPECT_EQ(canvas.fontHeight, 34);
}

// The lines are UTF-8 to the canvas: a name no code page holds whole reaches it as it stands, and
// the canvas measures it as such.
TEST_F(DataOverlayTest, TheCanvasIsAskedToDrawTheLinesInUtf8) {
    class Utf8Canvas : public TextRecordingCanvas {
    public:
        // Notes the text and then measures it by bytes like the base canvas, so the right column
        // still gets a usable width.
        void TextExtentUtf8(const std::string& utf8, int* w, int* h) override {
            measured.push_back(utf8);
            TextExtent(utf8, w, h);
        }
        // Does not pass the text on to Text, so anything found in drawn must have come by a direct
        // call to Text.
        void TextUtf8(int, int, const std::string& utf8) override { utf8Drawn.push_back(utf8); }
        std::vector<std::string> utf8Drawn, measured;
    };
    const std::string name = "Dvo\u0159\u00e1k Anton\u00edn", station = "\u0418\u0432\u0430\u043d\u043e\u0432";
    shell::Overlay.name = shell::Overlay.station = shell::Overlay.wincw = 1;
    injected = {{"name", {name}}, {"station", {station}}, {"wincw", {"\u0141"}}};
    Utf8Canvas canvas;
    ASSERT_EQ(Draw(&canvas), 0);
    EXPECT_TRUE(canvas.drawn.empty());  // nothing went the 1252 way
    // Seven is the six black copies and the white one, each of which must carry the whole line
    // unchanged.
    for (const std::string& text : {name, station, std::string("\u0141")})
        EXPECT_EQ(std::count(canvas.utf8Drawn.begin(), canvas.utf8Drawn.end(), text), 7) << text;
    // A left column starts at its anchor and needs no width. The right one is measured once, and
    // that width serves all seven copies.
    EXPECT_EQ(canvas.measured, std::vector<std::string>{"\u0141"});  // the right column's line
}

// Either condition alone must stop the overlay before it asks for texts. Drawing with nullptr
// would burn them in, so unchanged pixels show that nothing was drawn.
TEST_F(DataOverlayTest, GateLeavesTheImageUntouched) {
    injected = {{"name", {"Doe"}}};
    shell::Overlay.name = 1;
    const auto before = Pixels();
    const struct {
        const char* name;
        void (*change)(ImageRecord*);
    } cases[] = {
        {"overlay off", [](ImageRecord*) { shell::DataOverlayActive = 0; }},
        {"neither DICOM nor suffix", [](ImageRecord* r) { r->keysRead = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(&record);
        EXPECT_EQ(Draw(nullptr), 0);
        EXPECT_EQ(Pixels(), before);
        EXPECT_EQ(sourceCalls, 0);
        // Both conditions are opened again after each case, so the next one fails on its own
        // change alone.
        shell::DataOverlayActive = 1;
        record.keysRead = 1;
    }
}

// The record is smaller than its display image, so the anchors go by the image and the zoom, while
// the font stays at 34; a zoomed font would be 68.
TEST_F(DataOverlayTest, SmallRecordTakesTheDisplayImageSizeWithoutZoomedText) {
    record.width = record.height = 100;  // the display image is 400 x 400
    record.pixelSize = 100.0;
    shell::Overlay.apatid = 1;
    injected = {{"apatid", {"A"}}};
    TextRecordingCanvas canvas;
    ASSERT_EQ(Draw(&canvas, 2.0), 0);
    EXPECT_EQ(canvas.fontHeight, 34);
    // Stops the test here if nothing was drawn, since back() on an empty vector is undefined.
    ASSERT_FALSE(canvas.drawn.empty());
    // Right anchor 2 * 400 - 4, bottom 2 * 400 - 36 - 4, white copy one pixel in.
    EXPECT_EQ(canvas.drawn.back().x, 796 - 8 - 1);
    EXPECT_EQ(canvas.drawn.back().y, 760 + 1);
}

TEST_F(DataOverlayTest, SmallRecordBurntInAtTheDisplayImagesCorners) {
    record.width = record.height = 100;
    shell::Overlay.name = shell::Overlay.apatid = 1;
    injected = {{"name", {"N"}}, {"apatid", {"A"}}};
    ASSERT_EQ(Draw(nullptr, 4.0), 0);  // the zoom does not count for a small record burnt in
    imaging::ImageBits b;
    imaging::GetImageBits(record.displayImage, &b);
    // The limits start outside the image on the wrong side, so an image without any text fails the
    // checks below. The two texts sit in opposite corners, so the box around the changed pixels
    // shows both anchors at once.
    int minX = 400, minY = 400, maxX = -1, maxY = -1;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.Row(y)[x] != 128) {
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    EXPECT_LT(minX, 10);
    EXPECT_LT(minY, 10);
    EXPECT_GT(maxX, 380);
    EXPECT_LE(maxX, 396);  // right anchor W - 4, the outline one pixel further in
    EXPECT_GT(maxY, 380);
    EXPECT_LE(maxY, 396);  // the last line's top at H - t - 4
}

// With keysRead at 0 and a 16-bit plane the overlay has to read the DICOM file itself. The CT
// height of 5 mm at 100 um gives the font 69, which is how the test sees that the modality came
// from the file.
TEST_F(DataOverlayTest, DicomRoute) {
    record.keysRead = 0;
    record.has16BitPlane = 1;
    // The file does not exist yet; the first draws depend on that.
    const std::string file = folder / "ct.dcm";
    std::strcpy(record.filePath, file.c_str());
    shell::Overlay.textHeightCtMr = 5.0;
    record.pixelSize = 100.0;

    // A deleted file: -2030 outside the X-ray modes, the suffix route in mode 3 with sub-mode 2.
    TextRecordingCanvas canvas;
    EXPECT_EQ(Draw(&canvas), measure::kDataOverlayFileError);
    EXPECT_EQ(sourceCalls, 0);
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    EXPECT_EQ(Draw(&canvas), 0);
    EXPECT_EQ(sourceCalls, 1);
    EXPECT_FALSE(sawDataset);
    // Back to the normal mode, or the unreadable file below could also fall back to the suffix
    // route instead of giving the error.
    shell::OperatingMode = shell::kModeNormal;
    shell::OperatingSubMode = shell::kSubModeNone;

    // A file DCMTK cannot load.
    kvtest::WriteFileBytes(file, "not a DICOM file");
    EXPECT_EQ(Draw(&canvas), measure::kDataOverlayFileError);

    // A loaded file gives its data set to the texts; its modality chooses the CT height.
    DcmFileFormat dicom;
    dicom.getDataset()->putAndInsertString(DCM_Modality, "CT");
    dicom.getDataset()->putAndInsertString(DCM_PatientName, "Doe^John");
    ASSERT_TRUE(dicom.saveFile(file.c_str(), EXS_LittleEndianExplicit).good());
    EXPECT_EQ(Draw(&canvas), 0);
    EXPECT_TRUE(sawDataset);
    EXPECT_EQ(canvas.fontHeight, 69);

    // A gzip-packed file, read as every DICOM reader of the program reads it, also when the
    // overlay is the first to read it.
    const std::string packed = folder / "packed.dcm";
    const std::string plain = kvtest::ReadFileBytes(file);
    kvtest::WriteFileBytes(packed, fixtures::Gzip(plain));
    std::strcpy(record.filePath, packed.c_str());
    // Still true from the draw before, so it is cleared to show that the packed file delivers a
    // data set of its own.
    sawDataset = false;
    EXPECT_EQ(Draw(&canvas), 0);
    EXPECT_TRUE(sawDataset);
    EXPECT_EQ(canvas.fontHeight, 69);
}

// The header read for the overlay is kept for the next repaints, but only while the file is the
// same one: a file replaced under its name is read again even with its modification time set
// back, and so is a file written in place.
TEST_F(DataOverlayTest, KeptHeaderFollowsItsFile) {
    record.keysRead = 0;
    record.has16BitPlane = 1;
    const std::string file = folder / "page.dcm";
    std::strcpy(record.filePath, file.c_str());
    std::string seen;
    // Replaces the fixture's source with one that notes the patient name in the data set, which
    // tells which version of the file the overlay used. A missing data set or name gives an empty
    // string.
    measure::SetOverlayTextSource([&](ImageRecord*, DcmDataset* dataset, measure::OverlayTexts*) {
        const char* name = nullptr;
        seen = dataset && dataset->findAndGetString(DCM_PatientName, name).good() && name ? name : "";
    });
    // Whole seconds and a fixed moment, so that both versions of the file can be given exactly the
    // same time.
    const timespec hourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    // The names used are all seven characters long, so the file size does not give a change away.
    // A failed ASSERT inside the lambda leaves the lambda only, not the test.
    const auto write = [&](const std::string& path, const char* name) {
        DcmFileFormat dicom;
        dicom.getDataset()->putAndInsertString(DCM_Modality, "CT");
        dicom.getDataset()->putAndInsertString(DCM_PatientName, name);
        ASSERT_TRUE(dicom.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    };
    TextRecordingCanvas canvas;
    write(file, "Alpha^A");
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(Draw(&canvas), 0);
    EXPECT_EQ(seen, "Alpha^A");
    ASSERT_EQ(Draw(&canvas), 0);
    EXPECT_EQ(seen, "Alpha^A");

    // Replaced through another file renamed over it.
    const std::string other = folder / "other.dcm";
    write(other, "Bravo^B");
    // The rename puts a different file under the old name. With path, size and modification time
    // equal to before, the overlay must tell it apart by something else.
    ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(Draw(&canvas), 0);
    EXPECT_EQ(seen, "Bravo^B");

    // Written in place, the same size.
    write(file, "Gamma^C");
    ASSERT_EQ(Draw(&canvas), 0);
    EXPECT_EQ(seen, "Gamma^C");

    // Gone: no header from before.
    std::remove(file.c_str());
    EXPECT_EQ(Draw(&canvas), measure::kDataOverlayFileError);
}

// Entries 0 and 255 become red, so index 1 is now the nearest to black and 254 the nearest to
// white. Pixels may hold these two or the untouched 128, and no shades between them.
TEST_F(DataOverlayTest, BurnInTakesTheNearestBlackAndWhite) {
    shell::Overlay.name = 1;
    injected = {{"name", {"Doe, John"}}};
    record.pixelSize = 100.0;
    // No pure black or white in the palette: the nearest entries stand in.
    imaging::PaletteEntry red{255, 0, 0};
    imaging::SetPaletteEntry(record.displayImage, 0, red);
    imaging::SetPaletteEntry(record.displayImage, 255, red);
    ASSERT_EQ(Draw(nullptr), 0);
    int dark = 0, light = 0, other = 0;
    for (std::uint8_t p : Pixels()) {
        if (p == 1) ++dark;
        else if (p == 254) ++light;
        else if (p != 128) ++other;
    }
    EXPECT_GT(dark, 20);
    EXPECT_GT(light, 20);
    EXPECT_EQ(other, 0);

    // A 24-bit image has no palette, so here the text must be pure black and pure white. The tests
    // below treat the three channels alike, so their order in memory does not matter.
    MakeImage(400, 400, 24);
    ASSERT_EQ(Draw(nullptr), 0);
    int black = 0, white = 0, rest = 0;
    const auto pixels = Pixels();
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        if (r == 0 && g == 0 && b == 0) ++black;
        else if (r == 255 && g == 255 && b == 255) ++white;
        else if (r != 128 || g != 128 || b != 128) ++rest;
    }
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 20);
    EXPECT_EQ(rest, 0);
}

}  // namespace
