// The page annotation renderer on a page text of 200 items (lines, angle lines, circles, seven
// circles, polygons, 20 texts, 5 marker pictures) at zoom 0.33 on a 1000 x 1000 RGB32 buffer:
// DrawAnnotationOverlay (parse and draw) against the same cairo and QPainter calls issued from
// a pre-parsed list. Marker pictures are loaded once on both sides (ours caches them by path
// and time stamp). Before timing, both buffers are compared byte for byte.
//
// Target: ours <= 1.2 x the pre-parsed calls.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "document/image_record.h"
#include "measure/overlays.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "shell/language.h"
#include "shell/settings_startup.h"

namespace {

constexpr int kSide = 1000;
// Item coordinates run from 100 to 2899, so at this zoom they land between about 33 and 957,
// inside the buffer.
constexpr double kZoom = 0.33;

// The canvas the view hands the overlay, on a plain QImage: QPainter texts, cairo paths.
class BenchCanvas : public measure::OverlayCanvas {
public:
    explicit BenchCanvas(QImage* image) : image_(image) {}
    // Ends the painter while the image it paints on still exists; the canvas only borrows the
    // image.
    ~BenchCanvas() override { painter_.reset(); }
    // Lines and pens sent this way draw nothing; shapes reach the image through the cairo context
    // of BeginCairo.
    void SetPen(PenStyle, int, std::uint32_t) override {}
    void Line(int, int, int, int) override {}
    // The requested face is ignored in favour of the one DrawPreParsed uses, as a different font
    // would make the two images differ.
    void SetFont(const char*, int h) override {
        font_ = QFont("Liberation Sans");
        font_.setPixelSize(h);
    }
    int FontHeight() override { return QFontMetrics(font_).height(); }
    // Measures the text after the same conversion that Text applies, so the extent fits what is
    // drawn.
    void TextExtent(const std::string& t, int* w, int* h) override {
        QFontMetrics fm(font_);
        *w = fm.horizontalAdvance(QString::fromUtf8(platform::Cp1252ToUtf8(t).c_str()));
        *h = fm.height();
    }
    void SetTextColours(std::uint32_t t, std::uint32_t b, bool o) override {
        text_ = t;
        back_ = b;
        opaque_ = o;
    }
    void Text(int x, int y, const std::string& t) override {
        QPainter* p = Painter();
        p->setFont(font_);
        const QString s = QString::fromUtf8(platform::Cp1252ToUtf8(t).c_str());
        const QFontMetrics fm(font_);
        // The background must be filled before the glyphs are drawn, or it would cover them.
        if (opaque_) p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), Colour(back_));
        p->setPen(Colour(text_));
        // y is the top of the text, while drawText expects the baseline, hence the added ascent.
        p->drawText(x, y + fm.ascent(), s);
    }
    // The surface works directly on the image's memory and copies nothing; RGB32 and
    // CAIRO_FORMAT_RGB24 share the same 32-bit pixel layout. constBits is used because bits()
    // would detach a shared image and cairo would then draw into the copy. One context is held at
    // a time, so each call needs its EndCairo before the next.
    cairo_t* BeginCairo() override {
        surface_ = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image_->constBits()), CAIRO_FORMAT_RGB24,
                                                       image_->width(), image_->height(), static_cast<int>(image_->bytesPerLine()));
        cr_ = cairo_create(surface_);
        return cr_;
    }
    void EndCairo() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    static QColor Colour(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

private:
    // Creates the painter at the first text and keeps it for the later ones. Text antialiasing is
    // off here and in DrawPreParsed alike, as the images are compared byte for byte.
    QPainter* Painter() {
        if (!painter_) {
            painter_ = std::make_unique<QPainter>(image_);
            painter_->setRenderHint(QPainter::TextAntialiasing, false);
        }
        return painter_.get();
    }
    QImage* image_;
    std::unique_ptr<QPainter> painter_;
    QFont font_;
    std::uint32_t text_ = 0, back_ = 0;
    bool opaque_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

// The pre-parsed page: every item with its numbers and colour.
struct Item {
    enum Kind { kText, kMark, kLine, kAngle, kCircle, kSeven, kPolygon } kind;
    // A text holds x, y and size; a mark holds x, y, quarter turns (0 to 3) and mirroring (0 none,
    // 1 top to bottom, 2 left to right). Lines, angles and polygons hold x, y pairs, and both
    // circle kinds hold centre and radius.
    std::vector<int> v;  // coordinates, then radius or size
    int r = 0, g = 0, b = 0;
    std::string text;
};

// Built once and then shared: PageText writes this list out for the renderer and DrawPreParsed
// draws from it, so both sides show the same page.
std::vector<Item>& Items() {
    static std::vector<Item> items = [] {
        std::vector<Item> out;
        // The fixed seed gives the same page in every run, which keeps timings comparable.
        std::uint32_t s = 12345;
        const auto rnd = [&s](int n) {
            s = s * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so they are shifted
            // out. The remainder is taken unsigned and yields 0 to n - 1.
            return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
        };
        const auto p = [&] { return 100 + rnd(2800); };
        for (int i = 0; i < 200; ++i) {
            Item it{};
            it.r = rnd(2) * 255;
            it.g = rnd(2) * 255;
            it.b = rnd(2) * 255;
            // Of each ten items one is a text, one an angle, two are circles, one is a
            // seven-circle, one a polygon and four fall to the default. Over 200 items that
            // default makes 80, of which 5 are marks and 75 lines.
            switch (i % 10) {
            case 0:
                it.kind = Item::kText;
                // Braced lists are evaluated from left to right, so x, y and size take their
                // random numbers in a fixed order.
                it.v = {p(), p(), 4 + rnd(8)};
                // A new string moved in: GCC 12 reports a bogus bound for the text put into
                // the existing one ("L" + temporary, or assigned).
                char label[16];
                std::snprintf(label, sizeof label, "L%d", i);
                it.text = std::string(label);
                break;
            case 2:
                it.kind = Item::kAngle;
                it.v = {p(), p(), p(), p(), p(), p()};
                break;
            case 3:
            case 8:
                it.kind = Item::kCircle;
                it.v = {p(), p(), 20 + rnd(200)};
                break;
            case 7:
                it.kind = Item::kSeven;
                it.v = {p(), p(), 20 + rnd(200)};
                break;
            case 4:
                it.kind = Item::kPolygon;
                it.v = {p(), p(), p(), p(), p(), p()};
                break;
            default:
                // True for items 5, 45, 85, 125 and 165.
                if (i % 40 == 5) {
                    it.kind = Item::kMark;
                    it.v = {p(), p(), rnd(4), rnd(3)};
                    it.text = "pin";
                } else {
                    it.kind = Item::kLine;
                    it.v = {p(), p(), p(), p()};
                }
                break;
            }
            out.push_back(it);
        }
        return out;
    }();
    return items;
}

// Writes each item as a keyword with its fields, then the colour. The item part ends in a
// semicolon and the colour part begins with one, so a red line reads
// "&line;~100;~200;~300;~400;;255;0;0;".
std::string PageText() {
    std::string t;
    char buf[256];
    for (const Item& it : Items()) {
        const auto colour = [&] {
            std::snprintf(buf, sizeof buf, ";%d;%d;%d;", it.r, it.g, it.b);
            t += buf;
        };
        switch (it.kind) {
        case Item::kText:
            std::snprintf(buf, sizeof buf, "&text;~%d;~%d;%d;%s;", it.v[0], it.v[1], it.v[2], it.text.c_str());
            break;
        case Item::kMark:
            // The hex escape ends at the percent sign, which is no hex digit, so a single byte B0
            // precedes the turn and mirror digits.
            std::snprintf(buf, sizeof buf, "&mark;~%d;~%d;\xB0%d%d;%s;", it.v[0], it.v[1], it.v[2], it.v[3], it.text.c_str());
            break;
        case Item::kLine:
            std::snprintf(buf, sizeof buf, "&line;~%d;~%d;~%d;~%d;", it.v[0], it.v[1], it.v[2], it.v[3]);
            break;
        case Item::kAngle:
            std::snprintf(buf, sizeof buf, "&winkel1;~%d;~%d;~%d;~%d;~%d;~%d;", it.v[0], it.v[1], it.v[2], it.v[3], it.v[4], it.v[5]);
            break;
        case Item::kCircle:
        case Item::kSeven:
            std::snprintf(buf, sizeof buf, "%s;~%d;~%d;%d;", it.kind == Item::kCircle ? "&azetab1" : "&fermurk1", it.v[0], it.v[1], it.v[2]);
            break;
        case Item::kPolygon: {
            // The polygon states its number of points first: six values give 3.
            std::snprintf(buf, sizeof buf, "&umfangpg;%d;", static_cast<int>(it.v.size() / 2));
            t += buf;
            for (int x : it.v) t.append("~").append(std::to_string(x)).append(";");
            // The heading is already in the text; without emptying the buffer, the append after
            // the switch would add it a second time.
            buf[0] = '\0';
            break;
        }
        }
        t += buf;
        colour();
    }
    return t;
}

// Creates the marker picture once and also points the program folder and language code at it,
// which is how the renderer is meant to find "pin". It must therefore run before the first
// DrawOurs.
cairo_surface_t* Picture() {
    static cairo_surface_t* picture = [] {
        const std::string folder = std::filesystem::temp_directory_path().string() + "/kv_annotation_bench";
        std::filesystem::create_directories(folder + "/res/img");
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 12);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgba(cr, 1, 0.5, 0, 0.8);
        // The rectangle lies off centre, 2 from the left and top but 4 from the right and bottom,
        // so a wrong turn or mirroring shows in the comparison.
        cairo_rectangle(cr, 2, 2, 10, 6);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (folder + "/res/img/pin-_en.png").c_str());
        cairo_surface_destroy(s);
        platform::SetProgramFolder(folder);
        std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", "_en");
        // As the renderer reads it: through the file.
        return cairo_image_surface_create_from_png((folder + "/res/img/pin-_en.png").c_str());
    }();
    return picture;
}

// The same calls as the renderer, from the pre-parsed list.
void DrawPreParsed(QImage* image) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(image->constBits()), CAIRO_FORMAT_RGB24,
                                                                   image->width(), image->height(), static_cast<int>(image->bytesPerLine()));
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_SUBPIXEL);
    // From here cairo takes page coordinates, and line widths shrink with the zoom as well.
    cairo_scale(cr, kZoom, kZoom);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    std::unique_ptr<QPainter> painter;
    const double pi = 2.0 * std::acos(0.0);
    const double width = 3 * shell::AnnotationStyle.contourWidth;
    for (const Item& it : Items()) {
        const std::vector<int>& v = it.v;
        switch (it.kind) {
        case Item::kText: {
            if (!painter) {
                painter = std::make_unique<QPainter>(image);
                painter->setRenderHint(QPainter::TextAntialiasing, false);
            }
            QFont font("Liberation Sans");
            // Small sizes are raised to 10 pixels: size 4 gives 4.75, cut to 4 and raised to 10,
            // while size 11 gives 13.07 and stays at 13.
            font.setPixelSize(std::max(10, static_cast<int>(v[2] * 3.0 * kZoom * 1.2)));
            painter->setFont(font);
            const QFontMetrics fm(font);
            const QString s = QString::fromUtf8(it.text.c_str());
            // The cairo scale does not reach QPainter, so the position is zoomed by hand and cut
            // to whole pixels: 101 becomes 33.
            const int x = static_cast<int>(v[0] * kZoom), y = static_cast<int>(v[1] * kZoom);
            painter->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), QColor(0, 0, 0));
            painter->setPen(QColor(it.r, it.g, it.b));
            painter->drawText(x, y + fm.ascent(), s);
            break;
        }
        case Item::kMark: {
            // Takes an extra reference to the shared picture, given back by the destroy at the end
            // of this case.
            cairo_surface_t* picture = cairo_surface_reference(Picture());
            const double w = 16, h = 12;
            const int r = v[2], m = v[3];
            const bool turned = r == 1 || r == 3;
            // The picture is drawn three times enlarged with one spare pixel: 49 x 37 upright, 37
            // x 49 when turned by a quarter or three quarters.
            cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1 + 3 * static_cast<int>(turned ? h : w),
                                                                  1 + 3 * static_cast<int>(turned ? w : h));
            cairo_t* s = cairo_create(scratch);
            cairo_scale(s, 3, 3);
            double cx = w / 2, cy = h / 2;
            if (turned) {
                // Cairo applies the last transformation first: the picture's centre moves to the
                // origin, is turned there, then moves to the centre of the turned area. With one
                // quarter turn the corner (0,0) goes to (-8,-6), (6,-8) and finally (12,0), the
                // top right of the 12 x 16 area.
                cairo_translate(s, h / 2, w / 2);
                cairo_rotate(s, r == 1 ? pi / 2 : 3 * pi / 2);
                cairo_translate(s, -w / 2, -h / 2);
                cx = h / 2;
                cy = w / 2;
            } else if (r == 2) {
                cairo_translate(s, w / 2, h / 2);
                cairo_rotate(s, pi);
                cairo_translate(s, -w / 2, -h / 2);
            }
            // Added after the turn, the mirroring acts before it, on the picture's own axes. For m
            // = 1 a row y goes to 12 - y, so the picture stays within its area.
            if (m == 1) {
                cairo_scale(s, 1, -1);
                cairo_translate(s, 0, -h);
            } else if (m == 2) {
                cairo_scale(s, -1, 1);
                cairo_translate(s, -w, 0);
            }
            cairo_set_source_surface(s, picture, 0, 0);
            cairo_set_operator(s, CAIRO_OPERATOR_SOURCE);
            cairo_paint(s);
            cairo_destroy(s);
            // Centres the picture on the item's point. One scratch pixel is one page unit, so the
            // 48 units of an upright picture shrink to about 16 image pixels at this zoom.
            cairo_set_source_surface(cr, scratch, v[0] - 3 * cx, v[1] - 3 * cy);
            cairo_paint(cr);
            // Replaces the scratch surface as the source, so that the context drops its reference
            // and the destroy below frees it.
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_surface_destroy(scratch);
            cairo_surface_destroy(picture);
            break;
        }
        case Item::kLine:
        case Item::kAngle:
        case Item::kPolygon:
            cairo_set_line_width(cr, width);
            cairo_move_to(cr, v[0], v[1]);
            // Four numbers give one segment, six give two.
            for (std::size_t k = 2; k + 1 < v.size(); k += 2) cairo_line_to(cr, v[k], v[k + 1]);
            // The polygon is closed by a plain line and not by cairo_close_path, so its first
            // corner gets two butt ends instead of a join.
            if (it.kind == Item::kPolygon) cairo_line_to(cr, v[0], v[1]);
            cairo_set_source_rgb(cr, it.r / 255.0, it.g / 255.0, it.b / 255.0);
            cairo_stroke(cr);
            break;
        case Item::kCircle:
            cairo_set_line_width(cr, 3.0);
            cairo_new_sub_path(cr);
            cairo_arc(cr, v[0], v[1], v[2], 0, 2 * pi);
            // Adds a centre cross reaching 4 page units each way, stroked together with the
            // circle.
            cairo_move_to(cr, v[0] - 4, v[1]);
            cairo_line_to(cr, v[0] + 4, v[1]);
            cairo_move_to(cr, v[0], v[1] - 4);
            cairo_line_to(cr, v[0], v[1] + 4);
            cairo_set_source_rgb(cr, it.r / 255.0, it.g / 255.0, it.b / 255.0);
            cairo_stroke(cr);
            break;
        case Item::kSeven: {
            cairo_set_line_width(cr, 3.0);
            // The step is a whole number: radius 57 gives 5 and rings from 57 down to 27. With
            // radii of at least 20 the innermost ring stays positive.
            const int d = v[2] / 10;
            for (int k = 0; k < 7; ++k) {
                // Without a new sub-path cairo would join each ring to the next with a line.
                cairo_new_sub_path(cr);
                cairo_arc(cr, v[0], v[1], static_cast<double>(v[2]) - static_cast<double>(k) * d, 0, 2 * pi);
            }
            cairo_set_source_rgb(cr, it.r / 255.0, it.g / 255.0, it.b / 255.0);
            cairo_stroke(cr);
            break;
        }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Made once and kept until the program ends, so building the page text is not part of the timed
// draws. The copy is cut at the field's size, hence the length check in main.
ImageRecord& Record() {
    static ImageRecord* record = [] {
        auto* r = new ImageRecord;
        r->keysRead = 1;
        std::snprintf(r->pageAnnotation, sizeof r->pageAnnotation, "%s", PageText().c_str());
        return r;
    }();
    return *record;
}

// A new canvas for each draw means the painter is created anew every time, as in DrawPreParsed.
void DrawOurs(QImage* image) {
    BenchCanvas canvas(image);
    measure::DrawAnnotationOverlay(&Record(), 0, 0, 0, kZoom, &canvas);
}

QImage Blank() {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(QColor(60, 60, 60));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The style, the overlay switch and the picture must be set before the first draw, since both
    // sides read the style and the renderer needs the picture's folder.
    shell::AnnotationStyle = {};
    shell::AnnotationStyle.fillR = -1;  // the items' own colours
    shell::MeasurementOverlayActive = 1;
    Picture();
    std::printf("page text: %zu characters, %zu items\n", PageText().size(), Items().size());
    if (PageText().size() > 8191) return 2;
    QImage ours = Blank(), ref = Blank();
    DrawOurs(&ours);
    DrawPreParsed(&ref);
    // Compares whole 32-bit pixels including the unused byte, which the pixel loop below does not
    // see. The result can therefore be DIFFERENT with 0 differing pixels.
    const bool same = std::memcmp(ours.constBits(), ref.constBits(), static_cast<std::size_t>(ours.sizeInBytes())) == 0;
    int differing = 0, firstX = -1, firstY = -1;
    // Counts every differing pixel but remembers only the first, in row order.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (ours.pixel(x, y) != ref.pixel(x, y) && differing++ == 0) {
                firstX = x;
                firstY = y;
            }
    std::printf("outputs %s (%d pixels differ, first at %d,%d)\n", same ? "identical" : "DIFFERENT", differing, firstX, firstY);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("annotation/ours", [](benchmark::State& s) {
        // The image is made outside the timed loop, so filling it is not measured; each run paints
        // over the last one.
        QImage image = Blank();
        for (auto _ : s) DrawOurs(&image);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("annotation/preparsed", [](benchmark::State& s) {
        QImage image = Blank();
        for (auto _ : s) DrawPreParsed(&image);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double o = kvbench::TimeOf(reporter.times, "annotation/ours");
    const double p = kvbench::TimeOf(reporter.times, "annotation/preparsed");
    // A benchmark left out by a command-line filter has time 0, and then no ratio is printed.
    if (o > 0 && p > 0) std::printf("\nours %.3f ms, pre-parsed cairo/QPainter %.3f ms, ratio %.2f (target <= 1.2)\n", o, p, o / p);
    std::printf("outputs %s\n", same ? "identical" : "DIFFER");
    // The exit status reflects only the comparison; a missed target does not fail the run.
    return same ? 0 : 1;
}
