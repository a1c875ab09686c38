// The page annotation on screen: every item drawn through the device context of a view's back
// buffer (cairo into the RGB32 pixels, texts through the DC), the clip of the paint and the
// caller's font. Set KV_SCREENSHOT_DIR for a picture of all items.
#include <cairo.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "document/image_record.h"
#include "measure/overlays.h"
#include "measure/ui/cdc_canvas.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dc.h"
#include "shell/language.h"
#include "shell/settings_startup.h"

namespace {

// Uses the same isolation of global settings as the canvas tests, but draws through a real device
// context. The program folder is a temporary one that holds only the arrow picture made in SetUp.
class AnnotationOverlayView : public ::testing::Test {
protected:
    void SetUp() override {
        document::InitImageRecord(&record);
        record.keysRead = 1;
        savedActive = shell::MeasurementOverlayActive;
        savedStyle = shell::AnnotationStyle;
        savedProgram = platform::ProgramFolder();
        std::snprintf(savedLanguage, sizeof savedLanguage, "%s", shell::LanguageCode);
        shell::MeasurementOverlayActive = 1;
        shell::AnnotationStyle = {};
        shell::AnnotationStyle.fillR = -1;
        // Has to match the "-_en" in the arrow's file name below, or the marker items find no
        // picture.
        std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", "_en");
        platform::SetProgramFolder(root.Path());
        // An arrow pointing right, 8 × 4, for the marker items.
        std::filesystem::create_directories(root.Path() + "/res/img");
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
        cairo_t* cr = cairo_create(s);
        // Full red, 0.8 green and no blue give 0xFFCC00, the value the test later expects on the
        // shaft.
        cairo_set_source_rgb(cr, 1, 0.8, 0);
        // The shaft runs from x 0 to 5 and the head from 5 to 8, so the two ends differ and a turn
        // or a mirroring shows in the picture. cairo_fill closes the open path.
        cairo_move_to(cr, 0, 1);
        cairo_line_to(cr, 5, 1);
        cairo_line_to(cr, 5, 0);
        cairo_line_to(cr, 8, 2);
        cairo_line_to(cr, 5, 4);
        cairo_line_to(cr, 5, 3);
        cairo_line_to(cr, 0, 3);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (root.Path() + "/res/img/arrow-_en.png").c_str());
        cairo_surface_destroy(s);
    }
    void TearDown() override {
        shell::MeasurementOverlayActive = savedActive;
        shell::AnnotationStyle = savedStyle;
        platform::SetProgramFolder(savedProgram);
        std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", savedLanguage);
        document::ReleaseImageRecord(&record);
    }
    kvtest::TempFolder root;
    ImageRecord record;
    int savedActive = 0;
    shell::AnnotationStyleSettings savedStyle;
    std::string savedProgram;
    char savedLanguage[shell::kLanguageCodeSize] = {};
};

TEST_F(AnnotationOverlayView, AllItemsThroughTheDeviceContext) {
    // The five marks show the arrow in its four quarter turns and once mirrored left to right.
    std::snprintf(record.pageAnnotation, sizeof record.pageAnnotation, "%s",
                  "&line;~20;~20;~380;~20;x;255;0;0;"
                  "&strecke;~20;~40;~380;~60;x;0;255;0;"
                  "&winkel1;~30;~220;~100;~90;~170;~220;x;0;160;255;"
                  "&azetab1;~250;~150;40;x;255;255;0;"
                  "&fermurk1;~330;~150;40;x;255;0;255;"
                  "&umfangpg;5;~200;~230;~260;~210;~300;~260;~250;~290;~190;~280;x;0;255;255;"
                  "&text;~20;~240;6;Knee\xFEleft \xE4\xF6\xFC;x;255;255;255;"
                  "&mark;~60;~330;\xB0" "00;arrow;x;0;0;0;&mark;~140;~330;\xB0" "10;arrow;x;0;0;0;"
                  "&mark;~220;~330;\xB0" "20;arrow;x;0;0;0;&mark;~300;~330;\xB0" "30;arrow;x;0;0;0;"
                  "&mark;~370;~330;\xB0" "02;arrow;x;0;0;0;");
    QImage image(400, 380, QImage::Format_RGB32);
    // The grey ground differs from both the black text background and the white glyphs, so the
    // counts further down cannot include untouched pixels.
    image.fill(QColor(60, 60, 60));
    platform::ui::CDC dc(&image, nullptr);
    platform::ui::CFont callerFont;
    callerFont.CreateFont(-13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    // Selected beforehand so that the check after the drawing can recognise it: selecting another
    // font returns the one that was in use.
    dc.SelectObject(&callerFont);
    {
        // The canvas lives only in this block, so it is gone before the pixels are read.
        measure::ui::CdcCanvas canvas(&dc);
        ASSERT_EQ(measure::DrawAnnotationOverlay(&record, 0, 0, 0, 1.0, &canvas), 0);
        // The caller's font is back once the call is over.
        EXPECT_EQ(dc.SelectObject(static_cast<platform::ui::CFont*>(nullptr)), &callerFont);
    }
    const auto rgb = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(200, 20), 0xFF0000u);     // the line, drawn by cairo into the DC's pixels
    // Only blue is compared: it is 255 where the angle covers the pixel and 60 on the bare ground.
    EXPECT_EQ(rgb(100, 90) & 0xFF, 0xFFu);  // the angle's apex
    EXPECT_EQ(rgb(210, 150), 0xFFFF00u);    // the circle's left side
    EXPECT_EQ(rgb(250, 150), 0xFFFF00u);    // its cross
    // At three pixels per picture pixel the 8 × 4 arrow covers 24 × 12 from (48, 324). Its shaft
    // spans x 48 to 63 and y 327 to 333, which holds this point.
    EXPECT_EQ(rgb(60, 330), 0xFFCC00u);     // the arrow's shaft
    EXPECT_EQ(rgb(5, 5), 0x3C3C3Cu);
    // The text's opaque black background, its white glyphs, two lines.
    int white = 0, black = 0;
    for (int y = 240; y < 290; ++y)
        for (int x = 20; x < 120; ++x) {
            white += rgb(x, y) == 0xFFFFFFu;
            black += rgb(x, y) == 0u;
        }
    // The limits are loose because the glyph shapes, and with them the counts, depend on the
    // installed font.
    EXPECT_GT(white, 50);
    EXPECT_GT(black, 200);
    if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
        image.save(QString::fromStdString(std::string(dir) + "/annotation-items.png"));
}

TEST_F(AnnotationOverlayView, PaintClipHolds) {
    std::snprintf(record.pageAnnotation, sizeof record.pageAnnotation, "%s", "&line;~0;~50;~100;~50;x;255;0;0");
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The clip is the left half of the image while the line crosses all of it. Cairo writes into
    // the pixels directly, so the canvas has to hand the clip on to it for column 70 to stay
    // black.
    platform::ui::CDC dc(&image, nullptr, QRegion(0, 0, 50, 100));
    measure::ui::CdcCanvas canvas(&dc);
    ASSERT_EQ(measure::DrawAnnotationOverlay(&record, 0, 0, 0, 1.0, &canvas), 0);
    EXPECT_EQ(image.pixel(20, 50) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(70, 50) & 0xFFFFFF, 0u);
}

// In a widget's own paint the items go to the screen's buffer, at the widget's place: the pixels
// a buffer's DC gets, cairo's shaded edges of curves too.
TEST_F(AnnotationOverlayView, AWidgetsPaintShowsWhatABuffersDcShows) {
    std::snprintf(record.pageAnnotation, sizeof record.pageAnnotation, "%s",
                  "&line;~20;~20;~380;~20;x;255;0;0;"
                  "&winkel1;~30;~180;~100;~50;~170;~180;x;0;160;255;"
                  "&azetab1;~300;~120;40;x;255;255;0;"
                  "&text;~200;~60;6;Knee;x;255;255;255;");
    // Both targets run this same code, so a difference can come only from the device context. It
    // fills the ground itself, since the widget below is declared opaque and Qt does not clear it
    // first.
    const auto draw = [&](platform::ui::CDC& dc) {
        dc.FillSolidRect(platform::CRect(0, 0, 400, 200), platform::RGB(60, 60, 60));
        measure::ui::CdcCanvas canvas(&dc);
        EXPECT_EQ(measure::DrawAnnotationOverlay(&record, 0, 0, 0, 1.0, &canvas), 0);
    };
    // The device context ends with the inner block, before the image is compared.
    QImage expected(400, 200, QImage::Format_RGB32);
    {
        platform::ui::CDC dc(&expected, nullptr);
        draw(dc);
    }
    struct Painted : QWidget {
        using QWidget::QWidget;
        std::function<void()> paint;
        int paints = 0;
        // Qt allows painting on a widget only during its paint event, so the drawing is handed in
        // as a callback and run here. The counter tells the test when the window system has asked
        // for the first paint.
        void paintEvent(QPaintEvent*) override {
            ++paints;
            if (paint) paint();
        }
    };
    QWidget top;
    top.resize(480, 260);
    Painted widget(&top);
    // The offset inside the parent matters: items drawn at the window's origin instead of the
    // widget's would be shifted by (37, 23) and fail the comparison.
    widget.setGeometry(37, 23, 400, 200);
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    widget.paint = [&] {
        platform::ui::CDC dc(&widget);
        draw(dc);
    };
    top.show();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return widget.paints > 0; }));
    // Paints at once, without waiting for the event loop, so the grab sees a finished drawing.
    widget.repaint();
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(top.winId(), 37, 23, 400, 200).toImage().convertToFormat(QImage::Format_RGB32);
    // The loop below indexes both images by the same coordinates. A screen scale other than 1
    // would change the size of the grab, and the test stops here.
    ASSERT_EQ(screen.size(), expected.size());
    int differ = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            differ += (screen.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
        }
    EXPECT_EQ(differ, 0);
    // Rules out that the two pictures agree only because neither shows any item.
    EXPECT_EQ(expected.pixel(200, 20) & 0xFFFFFF, 0xFF0000u);  // cairo drew the line
}

}  // namespace
