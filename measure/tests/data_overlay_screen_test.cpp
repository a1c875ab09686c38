// The data overlay on the view's device context: a CT image with its columns, letters and
// ruler, a CR image from suffix keys, and a localiser with the cut lines of its series. Set
// KV_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "measure/data_overlay.h"
#include "measure/ui/cdc_canvas.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dc.h"
#include "shell/settings_startup.h"

namespace {

// Draws the data overlay onto a grey test picture and judges it by counting white pixels in the
// places where texts, ruler and lines belong. A test first calls Picture, which creates the
// display image and sets the record's size, then fills the record, from a DICOM file written to a
// temporary folder or from suffix keys, and calls Draw. The overlay settings, its on/off state and
// the screen settings are global, so the fixture saves them and sets known values for each test.
class DataOverlayScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedOverlay = shell::Overlay;
        savedActive = shell::DataOverlayActive;
        savedScreen = shell::Screen;
        shell::Overlay = shell::OverlaySettings{};
        // The table holds pointers to members, so each flag gets its reload default without being
        // named here. The three flags in the next line are switched on by hand afterwards.
        for (const shell::OverlayFlagKey& k : shell::OverlayFlagKeys()) shell::Overlay.*k.field = k.reloadDefault;
        shell::Overlay.halter = shell::Overlay.hstrasse = shell::Overlay.hort = 1;
        shell::DataOverlayActive = 1;
        shell::Screen.aktslice = 0;
        document::InitImageRecord(&record);
    }
    void TearDown() override {
        // The localiser test links a document that lives on its own stack. That document is gone
        // when TearDown runs, so the pointer must be cleared before the record is released.
        record.firstLinkedDocument = nullptr;
        document::ReleaseImageRecord(&record);
        shell::Overlay = savedOverlay;
        shell::DataOverlayActive = savedActive;
        shell::Screen = savedScreen;
    }
    // A grey picture as the view would show it, and the display image behind the record.
    QImage Picture(int w, int h) {
        imaging::CreateImage(w, h, 8, &record.displayImage);
        imaging::SetGreyPalette(record.displayImage);
        record.width = w;
        record.height = h;
        QImage screen(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx = x - w / 2, dy = y - h / 2;
                // A disc of radius about 193 at a width of 512 gets greys from 60 to 123, and the
                // rest is 20. Nothing in the picture is pure white, so the white pixels counted
                // later come from the overlay.
                const int v = dx * dx + dy * dy < (w * w) / 7 ? 60 + (x + y) % 64 : 20;
                screen.setPixel(x, y, qRgb(v, v, v));
            }
        return screen;
    }
    int Draw(QImage* screen) {
        // The device context and the canvas end with this function, before the caller reads or
        // saves the image.
        platform::ui::CDC dc(screen, nullptr);
        measure::ui::CdcCanvas canvas(&dc);
        return measure::DrawDataOverlay(&record, record.displayImage, 0, 0, 1.0, &canvas, 1.0, 0, 0);
    }
    // Counts exact white, so softened edges of letters do not count. QRect's right and bottom are
    // the last pixels inside, hence the <= in both loops. The area must lie within the image.
    static int WhitePixels(const QImage& image, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) == qRgb(255, 255, 255)) ++n;
        return n;
    }
    static void Keep(const QImage& image, const char* name) {
        // Without the variable nothing is written. The tests call this before they count pixels,
        // so the picture is there to look at even when a count fails.
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) image.save(QString::fromUtf8(dir) + "/" + name);
    }

    ImageRecord record;
    kvtest::TempFolder folder;
    shell::OverlaySettings savedOverlay;
    shell::ScreenSettings savedScreen;
    int savedActive = 0;
};

// The overlay takes its texts from the header of the file named in the record, so the values are
// saved to a real DICOM file first.
TEST_F(DataOverlayScreenTest, CtImageWithColumnsLettersAndRuler) {
    QImage screen = Picture(512, 512);
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    // In PatientOrientation the backslash separates two values: L is the direction along the rows
    // and P the one down the columns. They appear as letters at the right and bottom edges.
    const std::pair<DcmTagKey, const char*> values[] = {
        {DCM_Modality, "CT"},           {DCM_PatientName, "Doe^John"},        {DCM_PatientID, "4711"},
        {DCM_PatientBirthDate, "19700517"}, {DCM_PatientSex, "M"},           {DCM_PatientAge, "054Y"},
        {DCM_StudyDescription, "Thorax"}, {DCM_SeriesDescription, "native"}, {DCM_BodyPartExamined, "CHEST"},
        {DCM_SliceLocation, "-120.5"},  {DCM_SeriesNumber, "3"},             {DCM_InstanceNumber, "42"},
        {DCM_InstitutionName, "Klinikum Nord"}, {DCM_StationName, "CT01"},   {DCM_ReconstructionDiameter, "350"},
        {DCM_ConvolutionKernel, "B30f"}, {DCM_ContentDate, "20241105"},      {DCM_ContentTime, "142233"},
        {DCM_KVP, "120"},               {DCM_XRayTubeCurrent, "250"},        {DCM_ExposureTime, "1000"},
        {DCM_SliceThickness, "5"},      {DCM_ContrastBolusVolume, "80"},     {DCM_PatientOrientation, "L\\P"},
    };
    for (const auto& [tag, value] : values) d->putAndInsertString(tag, value);
    const std::string path = folder / "ct.dcm";
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    std::strcpy(record.filePath, path.c_str());
    record.has16BitPlane = 1;
    // At 0.4 mm per pixel, 125 pixels stand for 50 mm.
    record.pixelSize = 400.0;  // 0.4 mm: text 9 pixels, ruler 125 pixels
    record.windowWidth = 400;
    record.windowCentre = 40;
    shell::Overlay.textHeightCtMr = 4.0;
    ASSERT_EQ(Draw(&screen), 0);
    Keep(screen, "data_overlay_ct.png");
    EXPECT_GT(WhitePixels(screen, {0, 0, 200, 150}), 100);      // patient column
    EXPECT_GT(WhitePixels(screen, {380, 0, 132, 100}), 50);     // capture time, kV
    // The area covers rows 190 to 319, which leaves room for a ruler of 125 pixels around the
    // middle row 256.
    EXPECT_GT(WhitePixels(screen, {420, 190, 92, 130}), 100);   // ruler and "L"
    EXPECT_GT(WhitePixels(screen, {230, 470, 60, 42}), 5);      // "P" at the bottom centre
}

// No file is written and no path is set, so the texts must come from the suffix keys.
TEST_F(DataOverlayScreenTest, CrImageFromSuffixKeys) {
    QImage screen = Picture(800, 1000);
    record.keysRead = 1;
    record.xray = 1;
    record.pixelSize = 150.0;
    record.windowWidth = 4095;
    record.windowCentre = 2048;
    const std::pair<const char*, const char*> keys[] = {
        {"T-FName", "Muster"}, {"T-VName", "Erika"},        {"T-GJhr", "1981"},      {"T-GMon", "03"},
        {"T-GTag", "09"},      {"SEX", "W"},                {"PKZL", "MUER81"},      {"T-BTime", "0268240025"},
        {"KV_1", "77"},        {"MAS1", "8"},               {"DAP1", "1.9"},         {"PCM1", "18"},
        {"MANU", "agfa"},      {"SWERT", "2.05"},           {"Study-Desc", "Hand"},  {"AUFN", "d.p."},
        {"InstitutionName", "Praxis Dr. Hof"},              {"BEAR", "MTRA Lenz"},   {"BEMK", "rechts"}};
    for (const auto& [key, value] : keys) kv::SuffixSet(record.suffixList, key, value);
    shell::Overlay.textHeightRoent = 3.0;
    ASSERT_EQ(Draw(&screen), 0);
    Keep(screen, "data_overlay_cr.png");
    // The two corners are tested apart, so a text block missing at the top left or at the bottom
    // right fails by itself.
    EXPECT_GT(WhitePixels(screen, {0, 0, 300, 150}), 100);
    EXPECT_GT(WhitePixels(screen, {500, 850, 300, 150}), 100);
}

// The picture lies in the plane y = 0, which the axial slices cross at right angles, so each cut
// appears as a horizontal line.
TEST_F(DataOverlayScreenTest, LocaliserWithCutLines) {
    QImage screen = Picture(512, 512);
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    // A coronal localiser: rows along x, columns down along -z, 1 mm pixels.
    d->putAndInsertString(DCM_Modality, "CT");
    d->putAndInsertString(DCM_PatientName, "Doe^John");
    // The first pixel is at x = -256, z = 100 and each row goes 1 mm down, so a slice at height z
    // is cut at row 100 - z.
    d->putAndInsertString(DCM_ImagePositionPatient, "-256\\0\\100");
    d->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\0\\-1");
    d->putAndInsertString(DCM_PixelSpacing, "1\\1");
    d->putAndInsertUint16(DCM_Rows, 512);
    d->putAndInsertUint16(DCM_Columns, 512);
    const std::string path = folder / "loc.dcm";
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    std::strcpy(record.filePath, path.c_str());
    record.has16BitPlane = 1;
    record.dicomSeries = 1;
    record.pixelSize = 1000.0;
    record.seriesSliceCount = 24;
    for (int k = 0; k < 24; ++k) {
        // Axial slices 15 mm apart, 300 mm wide, from z 60 downwards.
        const double s[kSliceGeometryValues] = {-150, -150, 60.0 - 15 * k, 1, 0, 0, 0, 1, 0, 300, 300};
        std::memcpy(record.sliceGeometry[k], s, sizeof s);
        record.secondOrderingNumbers[k] = static_cast<std::int16_t>(k + 1);
    }
    CKolvan32Doc series;
    // Page 7 of the linked series is the slice at z = 60 - 105 = -45, so its line is expected at
    // row 145.
    series.record.currentPage = 7;
    record.firstLinkedDocument = &series;
    ASSERT_EQ(Draw(&screen), 0);
    Keep(screen, "data_overlay_localiser.png");
    // The current slice (z = -45) is a solid line two pixels wide at row 145.
    EXPECT_GT(WhitePixels(screen, {120, 145, 280, 1}), 250);
    // The dotted lines: about every other pixel of the first slice's row 40.
    const int dots = WhitePixels(screen, {120, 40, 280, 1});
    EXPECT_GT(dots, 100);
    // The upper limit tells a dotted line, about 140 pixels, from a solid one.
    EXPECT_LT(dots, 200);
}

}  // namespace
