/*
 * Draws a record's page annotation, a text of ';'-separated fields, onto a given canvas or,
 * without one, into the image itself. DrawAnnotationOverlay checks whether anything is to be
 * shown, prepares the cairo context and runs an AoRenderer over the text. The renderer looks for
 * names starting with '&' and hands the shared field reader to the matching item method, which
 * takes its parameters from it in order. Shapes go through cairo, labels through the canvas's own
 * text calls.
 */
#include <cairo.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "measure/cairo_canvas.h"
#include "measure/documented_measurement.h"
#include "measure/overlays.h"
#include "platform/paths.h"
#include "shell/language.h"
#include "shell/settings_startup.h"

namespace measure {

namespace {

// Reads the ';'-separated fields of a page annotation; past the end every field is empty.
class AoFieldReader {
public:
    // Holds a view, as do the fields it returns, so the text must outlive both.
    explicit AoFieldReader(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    // Empty fields between separators count: "a;;b" gives "a", "" and "b". After a final ';' the
    // reader is at its end at once.
    std::string_view Next() {
        if (AtEnd()) return {};
        const std::size_t end = text_.find(';', pos_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        const std::string_view field = text_.substr(pos_, stop - pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        return field;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Leading blanks, a sign, digits; the rest ignored; no digits 0 (kept within int).
int AoInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    // The cap at 2^40 keeps v * 10 from overflowing on long digit runs, yet lies above INT_MAX, so
    // the clamp below still gives the int limit.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 40);
    if (negative) v = -v;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

// A coordinate: the marker character is passed over whatever it is.
int AoCoordinate(std::string_view s) { return s.empty() ? 0 : AoInteger(s.substr(1)); }

// Ignores case in the field only; the name passed in must be lower case.
bool AoNameIs(std::string_view field, const char* name) {
    const std::size_t n = std::strlen(name);
    if (field.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(field[i])) != name[i]) return false;
    return true;
}

// The length test comes first, so the substr covers the whole prefix. "&Text2" matches "&text".
bool AoNameStarts(std::string_view field, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return field.size() >= n && AoNameIs(field.substr(0, n), prefix);
}

int AoClampComponent(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Components as read from the text, possibly outside 0 to 255. DrawLabel clamps them before
// packing; cairo clamps its own colours.
struct AoColour {
    int r = 0, g = 0, b = 0;
};

// Picture files by path, reused while their time stamp and size stay.
struct AoPicture {
    std::int64_t mtime = 0, size = 0;
    // The cache entry holds one reference of its own to this surface.
    cairo_surface_t* surface = nullptr;
};

// Returns a reference that the caller must destroy, or nullptr when the file is absent or cannot
// be read as PNG.
cairo_surface_t* AoLoadPicture(const std::string& path) {
    // Kept for the whole run (never destroyed, so the surfaces stay reachable).
    static auto& cache = *new std::map<std::string, AoPicture>;
    std::error_code ec;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    const std::int64_t mtime = std::filesystem::last_write_time(file, ec).time_since_epoch().count();
    // An error from the time stamp is kept by not calling file_size, which would reset ec when it
    // succeeds.
    const std::int64_t size = ec ? -1 : static_cast<std::int64_t>(std::filesystem::file_size(file, ec));
    if (ec) return nullptr;
    auto it = cache.find(path);
    if (it != cache.end() && it->second.mtime == mtime && it->second.size == size)
        return cairo_surface_reference(it->second.surface);
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // The file has changed, so the old entry goes. Surfaces are reference counted, so one still in
    // use elsewhere outlives this.
    if (it != cache.end()) {
        cairo_surface_destroy(it->second.surface);
        cache.erase(it);
    }
    // The cache is emptied as a whole when a 65th picture would enter, which bounds its size
    // without tracking use.
    if (cache.size() >= 64) {
        for (auto& [key, entry] : cache) cairo_surface_destroy(entry.surface);
        cache.clear();
    }
    // Two references now exist: the extra one belongs to the cache, the one from loading goes to
    // the caller.
    cache[path] = {mtime, size, cairo_surface_reference(surface)};
    return surface;
}

// Draws the items of one annotation text. The cairo context may be null: shapes then read their
// fields without drawing, while labels still appear through the canvas.
class AoRenderer {
public:
    AoRenderer(OverlayCanvas* canvas, cairo_t* cr, int originX, int originY, double zoom)
        : canvas_(canvas), cr_(cr), ox_(originX), oy_(originY), zoom_(zoom) {
        // The style is copied here, so one run uses the same colours and width throughout.
        const shell::AnnotationStyleSettings& s = shell::AnnotationStyle;
        fillSet_ = s.FillSet();
        strokeSet_ = s.StrokeSet();
        fill_ = {s.fillR, s.fillG, s.fillB};
        stroke_ = {s.strokeR, s.strokeG, s.strokeB};
        // A contour width of 1 gives 3 units, an unset one 6. The unit is an image pixel, as the
        // context is scaled by the zoom.
        lineWidth_ = s.contourWidth > 0.0 ? 3.0 * s.contourWidth : 6.0;
        pi_ = 2.0 * std::acos(0.0);
    }

    void Run(std::string_view text) {
        AoFieldReader in(text);
        while (!in.AtEnd()) {
            // This field is tried as an item name. Parameters left over by an item, or belonging
            // to an unknown name, are passed over here one at a time until a known name follows.
            const std::string_view field = in.Next();
            // A name that ends the text draws nothing.
            if (in.AtEnd()) break;
            if (field.empty() || field[0] != '&') continue;
            if (AoNameStarts(field, "&text")) {
                Label(in);
            } else if (AoNameIs(field, "&mark")) {
                Marker(in);
            } else if (AoNameIs(field, "&strecke") || AoNameIs(field, "&line") || AoNameIs(field, "&sl_a1_fk1") ||
                       AoNameIs(field, "&sl_a2_fk2") || AoNameIs(field, "&sl_fk1_fk2") || AoNameIs(field, "&winkel2")) {
                StraightLine(in);
            } else if (AoNameIs(field, "&winkel1")) {
                Angle(in);
            } else if (AoNameIs(field, "&azetab1") || AoNameIs(field, "&azetab2")) {
                CircleWithCross(in);
            } else if (AoNameIs(field, "&fermurk1") || AoNameIs(field, "&fermurk2")) {
                SevenCircles(in);
            } else if (AoNameIs(field, "&umfangpg")) {
                Polygon(in);
            }
        }
    }

    bool fontSet() const { return fontSet_; }

private:
    // Moves an image coordinate to the drawing origin; the context's scale adds the zoom. With
    // origin 100 and zoom 2, x = 150 gives 50 and lands on output pixel 100.
    double X(int x) const { return static_cast<double>(x) - ox_; }
    double Y(int y) const { return static_cast<double>(y) - oy_; }

    // Skipped field, then red, green, blue.
    AoColour ItemColour(AoFieldReader& in) {
        in.Next();
        AoColour c;
        c.r = AoInteger(in.Next());
        c.g = AoInteger(in.Next());
        c.b = AoInteger(in.Next());
        // The item's own colour has been read even where the configured fill colour replaces it,
        // so the reader stands behind it either way.
        return fillSet_ ? fill_ : c;
    }

    // Stroking also clears the path, so the next item starts afresh. The line width must be set
    // before this call.
    void Stroke(const AoColour& c) {
        cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        cairo_stroke(cr_);
    }

    void Label(AoFieldReader& in) {
        // The first character of a coordinate field is dropped: "x120" gives 120, but a bare "120"
        // gives 20. The size below has no such marker.
        const int x = AoCoordinate(in.Next());
        const int y = AoCoordinate(in.Next());
        const int size = AoInteger(in.Next());
        std::string text(in.Next());
        const AoColour c = ItemColour(in);
        // Texts are placed in output pixels: a canvas whose cairo context this is must not
        // scale them by the zoom once more.
        if (cr_) {
            cairo_save(cr_);
            cairo_identity_matrix(cr_);
        }
        DrawLabel(x, y, size, std::move(text), c);
        if (cr_) cairo_restore(cr_);
    }

    void DrawLabel(int x, int y, int size, std::string text, const AoColour& c) {
        // Size 4 at zoom 0.5 gives 7.2, cut to 7 and then raised to the minimum of 10.
        int h = static_cast<int>(size * 3.0 * zoom_ * 1.2);
        if (h < 10) h = 10;
        // The font is saved before the first label only; a second save could store "Arial" as the
        // font to go back to. fontSet() tells DrawAnnotationOverlay to restore it.
        if (!fontSet_) canvas_->SaveFont();
        fontSet_ = true;
        canvas_->SetFont("Arial", h);
        const auto colour = [](const AoColour& k) {
            // Red goes into the lowest byte: (255, 128, 0) becomes 0x0080FF.
            return static_cast<std::uint32_t>(AoClampComponent(k.r)) |
                   (static_cast<std::uint32_t>(AoClampComponent(k.g)) << 8) |
                   (static_cast<std::uint32_t>(AoClampComponent(k.b)) << 16);
        };
        canvas_->SetTextColours(colour(c), strokeSet_ ? colour(stroke_) : 0u, strokeSet_);
        // The bytes 0xFE and 0xFF stand for line feed and carriage return in the text, and become
        // real line ends before it is split.
        for (char& ch : text) {
            if (ch == '\xFE') ch = '\n';
            else if (ch == '\xFF') ch = '\r';
        }
        // The lines of a multi-line text, top-left corner at the point.
        const int left = static_cast<int>((x - ox_) * zoom_);
        // The zoom is multiplied in by hand, because Label has reset the context's matrix. The
        // cast cuts towards zero.
        int top = static_cast<int>((y - oy_) * zoom_);
        const int lineHeight = canvas_->FontHeight();
        std::size_t start = 0;
        // An empty line draws nothing but still moves down: "a", CR LF, LF, "b" puts "b" two line
        // heights below "a".
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            if (end > start) canvas_->Text(left, top, text.substr(start, end - start));
            if (end == text.size()) break;
            start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
            top += lineHeight;
            if (start == text.size()) break;
        }
    }

    // Draws a picture file, turned and mirrored as asked, with its centre on the point. It is
    // composed on a scratch surface first, at three times its size.
    void Marker(AoFieldReader& in) {
        const int x = AoCoordinate(in.Next());
        const int y = AoCoordinate(in.Next());
        const std::string_view orientation = in.Next();
        const std::string name(in.Next());
        ItemColour(in);  // read, not used
        // The name comes from the annotation and becomes part of a file path, so it has to pass
        // IsPlainName before the path is built.
        if (!cr_ || !platform::IsPlainName(name)) return;
        // The orientation's first character is passed over, the second gives quarter turns, the
        // rest the mirroring: "a12" means one quarter turn and mirror mode 2. Without a digit, r
        // is -1.
        const int r = orientation.size() > 1 && orientation[1] >= '0' && orientation[1] <= '9' ? orientation[1] - '0' : -1;
        const int m = orientation.size() > 2 ? AoInteger(orientation.substr(2)) : 0;
        const std::string path =
            platform::NativePath(platform::ProgramFolder() + "/res/img/" + name + "-" + shell::LanguageCode + ".png");
        cairo_surface_t* picture = AoLoadPicture(path);
        if (!picture) return;
        const double w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
        const bool turned = r == 1 || r == 3;
        // Sized by the turned picture, so a picture that is not square is not cut.
        const int sw = 1 + 3 * static_cast<int>(turned ? h : w), sh = 1 + 3 * static_cast<int>(turned ? w : h);
        // A 20 x 10 picture given a quarter turn needs a scratch surface of 31 x 61.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
        cairo_t* s = cairo_create(scratch);
        cairo_scale(s, 3, 3);
        double cx = 0.0, cy = 0.0;
        switch (r) {
        case 0:
            cx = w / 2;
            cy = h / 2;
            break;
        case 1:
        case 3:
            // cairo applies the last transformation to the picture first: its centre moves to the
            // origin, is turned there, then goes to the centre of the turned box. For 20 x 10 that
            // is (5, 10).
            cairo_translate(s, h / 2, w / 2);
            cairo_rotate(s, r == 1 ? pi_ / 2 : 3 * pi_ / 2);
            cairo_translate(s, -w / 2, -h / 2);
            cx = h / 2;
            cy = w / 2;
            break;
        case 2:
            // About the picture's own centre.
            cairo_translate(s, w / 2, h / 2);
            cairo_rotate(s, pi_);
            cairo_translate(s, -w / 2, -h / 2);
            cx = w / 2;
            cy = h / 2;
            break;
        // Without a turn from 0 to 3, cx and cy stay 0, so the picture's top left corner lies on
        // the point instead of its centre.
        default:
            break;
        }
        // Added after the turn, the mirroring acts on the picture before it. Mode 1 sends y to h -
        // y, mode 2 sends x to w - x, so the picture stays within its own box.
        if (m == 1) {
            cairo_scale(s, 1, -1);
            cairo_translate(s, 0, -h);
        } else if (m == 2) {
            cairo_scale(s, -1, 1);
            cairo_translate(s, -w, 0);
        }
        cairo_set_source_surface(s, picture, 0, 0);
        // Copies the picture's pixels with their alpha instead of blending them, so transparent
        // parts remain transparent.
        cairo_set_operator(s, CAIRO_OPERATOR_SOURCE);
        cairo_paint(s);
        cairo_destroy(s);
        cairo_surface_flush(scratch);
        // The offset is tripled like the scratch picture: with a centre of (5, 10) the corner lies
        // 15 left of and 30 above the point.
        cairo_set_source_surface(cr_, scratch, X(x) - 3 * cx, Y(y) - 3 * cy);
        cairo_paint(cr_);
        cairo_set_source_rgb(cr_, 0, 0, 0);  // lets go of the scratch surface
        cairo_surface_destroy(scratch);
        cairo_surface_destroy(picture);
    }

    // The fields are read before the context is tested, so the reader stands behind the item even
    // when nothing is drawn.
    void StraightLine(AoFieldReader& in) {
        int v[4];
        for (int& k : v) k = AoCoordinate(in.Next());
        const AoColour c = ItemColour(in);
        if (!cr_) return;
        cairo_set_line_width(cr_, lineWidth_);
        cairo_move_to(cr_, X(v[0]), Y(v[1]));
        cairo_line_to(cr_, X(v[2]), Y(v[3]));
        Stroke(c);
    }

    // The middle point is the vertex. Both legs form one path, so they are joined there.
    void Angle(AoFieldReader& in) {
        int v[6];
        for (int& k : v) k = AoCoordinate(in.Next());
        const AoColour c = ItemColour(in);
        if (!cr_) return;
        cairo_set_line_width(cr_, lineWidth_);
        cairo_move_to(cr_, X(v[0]), Y(v[1]));
        cairo_line_to(cr_, X(v[2]), Y(v[3]));
        cairo_line_to(cr_, X(v[4]), Y(v[5]));
        Stroke(c);
    }

    void CircleWithCross(AoFieldReader& in) {
        const int x = AoCoordinate(in.Next()), y = AoCoordinate(in.Next());
        const int radius = AoInteger(in.Next());
        const AoColour c = ItemColour(in);
        if (!cr_) return;
        cairo_set_line_width(cr_, 3.0);
        // Without a new sub-path, cairo would link a current point to the start of the arc with a
        // line.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, X(x), Y(y), radius, 0, 2 * pi_);
        // The arms reach 4 units from the centre whatever the radius is.
        cairo_move_to(cr_, X(x) - 4, Y(y));
        cairo_line_to(cr_, X(x) + 4, Y(y));
        cairo_move_to(cr_, X(x), Y(y) - 4);
        cairo_line_to(cr_, X(x), Y(y) + 4);
        Stroke(c);
    }

    void SevenCircles(AoFieldReader& in) {
        const int x = AoCoordinate(in.Next()), y = AoCoordinate(in.Next());
        const int radius = AoInteger(in.Next());
        const AoColour c = ItemColour(in);
        if (!cr_) return;
        // Whole-number division: radius 57 gives steps of 5 and circles from 57 down to 27. From 0
        // to 9 the step is 0 and the seven circles coincide.
        const int d = radius / 10;
        cairo_set_line_width(cr_, 3.0);
        for (int k = 0; k < 7; ++k) {
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, X(x), Y(y), static_cast<double>(radius) - static_cast<double>(k) * d, 0, 2 * pi_);
        }
        Stroke(c);
    }

    // The count includes the first point, so n = 4 reads three more in the loop.
    void Polygon(AoFieldReader& in) {
        const int n = AoInteger(in.Next());
        const int x0 = AoCoordinate(in.Next()), y0 = AoCoordinate(in.Next());
        if (n <= 1) return;  // the rest of its fields are passed over by the field loop
        if (cr_) cairo_move_to(cr_, X(x0), Y(y0));
        for (int k = 1; k < n; ++k) {
            // Points past the end of the text read (0, 0); one of them draws what any number would.
            const bool missing = in.AtEnd();
            const int x = AoCoordinate(in.Next()), y = AoCoordinate(in.Next());
            if (cr_) cairo_line_to(cr_, X(x), Y(y));
            // Keeps a huge count with a short text from looping on: the first missing point is
            // drawn, then the loop ends.
            if (missing) break;
        }
        const AoColour c = ItemColour(in);
        if (!cr_) return;
        // Returns to the first point with a plain line, not cairo_close_path, so that corner has
        // two line ends instead of a join.
        cairo_line_to(cr_, X(x0), Y(y0));
        cairo_set_line_width(cr_, lineWidth_);
        Stroke(c);
    }

    // Canvas and context are borrowed; DrawAnnotationOverlay keeps them valid during Run.
    OverlayCanvas* canvas_;
    cairo_t* cr_;
    int ox_, oy_;
    double zoom_;
    bool fillSet_ = false, strokeSet_ = false, fontSet_ = false;
    AoColour fill_, stroke_;
    double lineWidth_ = 6.0;
    double pi_ = 0.0;
};

}  // namespace

// Returns -1 when a condition fails or the image canvas is not ready, otherwise 0, even if the
// text held no known item.
int DrawAnnotationOverlay(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                          OverlayCanvas* canvas) {
    if (!record || !record->pageAnnotation[0] || !shell::MeasurementOverlayActive || record->companionImage) return -1;
    if (!record->keysRead && !SeriesKeepsMeasurements()) return -1;
    // Bounded by the array, so a missing terminator cannot lead past it. The view points into the
    // record, which must stay unchanged until Run returns.
    const std::string_view text(record->pageAnnotation, strnlen(record->pageAnnotation, sizeof record->pageAnnotation - 1));

    // Declared outside the block because canvas points to this object until the function ends.
    std::unique_ptr<CairoImageCanvas> burn;
    if (!canvas) {
        burn = std::make_unique<CairoImageCanvas>(image);
        if (!burn->Ready()) return -1;
        canvas = burn.get();
    }
    cairo_t* cr = canvas->BeginCairo();
    if (cr) {
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_SUBPIXEL);
        // Shapes can thus be given in image units; Label sets this scale aside for its texts.
        cairo_scale(cr, zoom, zoom);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        // Drops any path left in the context, which the first stroke would otherwise draw as well.
        cairo_new_path(cr);
    }
    AoRenderer renderer(canvas, cr, originX, originY, zoom);
    renderer.Run(text);
    if (cr) canvas->EndCairo();
    if (renderer.fontSet()) canvas->RestoreFont();
    // Comes last, after the cairo drawing has ended and the font is restored. A canvas passed in
    // is left for the caller to finish.
    if (burn) burn->FinishBlended();
    return 0;
}

}  // namespace measure
