/*
 * Draws text columns and graphics over an image, either on a canvas the caller supplies or burnt
 * into the image itself. DrawDataOverlay leads: it looks up the DICOM header of the shown page or
 * falls back on the record, has the text source fill a map of lines by key, and works out the text
 * height. The font must be set before the anchors are computed, because its height gives the line
 * pitch that the bottom anchors subtract. A fixed table of keys then decides column and order, the
 * settings decide which keys appear, and the graphics follow on the same canvas.
 */
#include "measure/data_overlay.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/kept_dicom_headers.h"
#include "measure/cairo_canvas.h"
#include "measure/overlay_graphics.h"
#include "measure/overlay_texts.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace measure {

// Fallback for canvases that only measure Windows-1252 text: the UTF-8 text is converted first. It
// has to use the same conversion as TextUtf8, or right-aligned and centred texts would be shifted
// by the wrong width.
void OverlayCanvas::TextExtentUtf8(const std::string& utf8, int* width, int* height) {
    TextExtent(platform::Utf8ToCp1252(utf8), width, height);
}

void OverlayCanvas::TextUtf8(int x, int y, const std::string& utf8) { Text(x, y, platform::Utf8ToCp1252(utf8)); }

namespace {

constexpr std::uint32_t kDoWhite = 0xFFFFFF;
constexpr std::uint32_t kDoBlack = 0x000000;
constexpr int kDoMinimumTextHeight = 9;
// Kept free at the right and bottom edges only; the left and top anchors take no margin.
constexpr int kDoMargin = 4;
constexpr double kDoHeightFactor = 1379.0;

// The one source shared by all overlay runs. Being a local static, it is built on first use; while
// it is empty, DrawDataOverlay calls BuildOverlayTexts instead.
OverlayTextSource& DoTextSource() {
    static OverlayTextSource source;
    return source;
}

bool DoDicomKind(const ImageRecord* r) {
    return r->has8BitPlane || r->has16BitPlane || r->has24BitPlane || r->dicomSeries;
}

bool DoXrayKind(const ImageRecord* r) { return r->xray || r->rawXray || r->stoe || r->rraw; }

// Looks the key up in the settings table and reads its flag through a member pointer. A key that
// the table lacks counts as off, so a new column key needs an entry there before it shows.
bool DoKeyOn(const std::string& key) {
    for (const shell::OverlayFlagKey& k : shell::OverlayFlagKeys())
        if (key == k.key) return shell::Overlay.*k.field != 0;
    return false;
}

struct DoColumn {
    std::vector<const char*> keys;
    bool right;
    bool upward;
};

// The order of the keys is the order of drawing. In the upward columns the first key therefore
// stands lowest: "zoom" is at the bottom left, with "instadress" above it.
const DoColumn kDoColumns[] = {
    {{"name", "oname", "pcomment", "dob", "patid", "opatid", "sex_age", "titel_farbe", "zuchtbuch", "zuchttier",
      "kisid", "tiernr", "lebensnr", "transponder", "ring", "kastriert", "stall", "tatoo", "orient", "bodypart",
      "studydesc", "protoname", "slice", "no_tilt"},
     false, false},
    {{"zoom", "instadress", "institut", "station", "refphys", "operator", "commend", "recodiam", "kernel"}, false, true},
    {{"atime", "halter", "hstrasse", "hort", "htelefon", "kv_ma", "time_slice", "mas", "dap", "contrast"}, true, false},
    {{"wincw", "lgm", "sens", "bkomm", "sekomm", "stkomm", "apatid"}, true, true},
};

// The file of the shown page: its entry of the page table, else the record's path.
std::string DoRecordFile(const ImageRecord* r) {
    // The page is checked against the table's bounds before the entry is read, and an entry with
    // an empty name falls through to the record's path.
    if (r->imageNames && r->currentPage >= 0 && r->currentPage < kImageNameCount && r->imageNames[r->currentPage][0])
        return r->imageNames[r->currentPage];
    return r->filePath;
}

}  // namespace

void SetOverlayTextSource(OverlayTextSource source) { DoTextSource() = std::move(source); }

int DataOverlayTextHeight(const ImageRecord* r, const char* modality, int imageHeight, bool recordSizeCounts,
                          double zoom, double scale) {
    double millimetres = shell::Overlay.textHeightVideo;
    // The X-ray flags of the record win over the modality, so an X-ray record keeps its own height
    // even if the modality says CT or MR.
    if (DoXrayKind(r)) millimetres = shell::Overlay.textHeightRoent;
    else if (modality && (strncasecmp(modality, "MR", 2) == 0 || strncasecmp(modality, "CT", 2) == 0))
        millimetres = shell::Overlay.textHeightCtMr;
    if (millimetres <= 0.0) millimetres = 2.5;
    // With 2.5 mm and a pixel size of 100 this gives 2.5 * 1379 / 100 + 0.5 = 34.975, cut to 34.
    // Without a usable pixel size, an image 2000 high gives 2000 / 40 = 50.
    int h = r->pixelSize > 0.0 && !shell::Overlay.autotext
                ? static_cast<int>(millimetres * kDoHeightFactor / r->pixelSize + 0.5)
                : imageHeight / 40;
    if (recordSizeCounts) h = static_cast<int>(h * zoom * scale);
    // The lower limit is applied after zoom and scale, so the text stays at 9 however far the
    // image is zoomed out.
    return h < kDoMinimumTextHeight ? kDoMinimumTextHeight : h;
}

// Needs linePitch already set. The scaled branch turns image positions into target positions by
// subtracting the origin and multiplying by the zoom; the other branch ignores both and uses the
// plain image size.
void DataOverlayAnchors(DataOverlayFrame* f, int originX, int originY, double zoom, bool onCanvas) {
    if (f->recordSizeCounts || onCanvas) {
        f->left = static_cast<int>(zoom * (0 - originX));
        f->top = static_cast<int>(zoom * (0 - originY));
        // The margin is subtracted after zooming, so it stays 4 target pixels. With width 1000,
        // origin 100 and zoom 0.5, the left anchor is -50 and the right one 0.5 * 900 - 4 = 446.
        f->right = static_cast<int>(zoom * (f->width - originX) - kDoMargin);
        // One line pitch is taken off because a text is placed by its top; without it the lowest
        // line would hang below the edge.
        f->bottom = static_cast<int>(zoom * (f->height - originY) - f->linePitch - kDoMargin);
    } else {
        f->left = 0;
        f->top = 0;
        f->right = f->width - kDoMargin;
        f->bottom = f->height - f->linePitch - kDoMargin;
    }
}

// The outline comes from drawing the text six times in black at offsets of up to two pixels, then
// once in white in the middle of them. The white copy has to come last, or black would cover it.
void DrawOutlinedText(OverlayCanvas* canvas, int x, int y, const char* text, int length, int align) {
    if (!canvas || !text || length < 0) return;
    const std::string s(text, static_cast<std::size_t>(length));
    int width = 0, height = 0;
    if (align != 0) canvas->TextExtentUtf8(s, &width, &height);  // left-aligned copies need no measuring
    // The canvas places a text by its top-left corner: right and centred texts are moved by
    // their width.
    auto put = [&](int px, int py) {
        const int left = align == 0 ? px : align == 1 ? px - width : px - width / 2;
        canvas->TextUtf8(left, py, s);
    };
    // The background stays transparent, otherwise each shifted copy would wipe out parts of the
    // ones before it.
    canvas->SetTextColours(kDoBlack, kDoBlack, false);
    if (align == 0) {
        for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {2, 2}, {1, 2}, {2, 1}}) put(x + dx, y + dy);
        canvas->SetTextColours(kDoWhite, kDoBlack, false);
        put(x + 1, y + 1);
    } else if (align == 1) {
        // The left-aligned offsets mirrored in x: the copies spread to the left, so the outline
        // does not run past the right anchor.
        for (const auto& [dx, dy] : {std::pair{0, 0}, {-1, 0}, {0, 1}, {-2, 2}, {-1, 2}, {-2, 1}}) put(x + dx, y + dy);
        canvas->SetTextColours(kDoWhite, kDoBlack, false);
        put(x - 1, y + 1);
    } else {
        // Here the black copies lie evenly on both sides, one pixel left and right over three
        // rows, so the white text stays centred exactly on x.
        for (const auto& [dx, dy] : {std::pair{-1, 0}, {-1, 1}, {-1, 2}, {1, 0}, {1, 1}, {1, 2}}) put(x + dx, y + dy);
        canvas->SetTextColours(kDoWhite, kDoBlack, false);
        put(x, y + 1);
    }
}

// Each column starts at its anchor and moves by one line pitch for every row used. Keys that are
// off or have no texts leave no gap, apart from "name".
void DrawDataOverlayColumns(OverlayCanvas* canvas, const DataOverlayFrame& f, const OverlayTexts& texts) {
    for (const DoColumn& column : kDoColumns) {
        const int x = column.right ? f.right : f.left;
        const int step = column.upward ? -f.linePitch : f.linePitch;
        int y = column.upward ? f.bottom : f.top;
        for (const char* key : column.keys) {
            if (!DoKeyOn(key)) continue;
            const std::string k = key;
            const auto it = texts.find(key);
            if (k == "name") {
                // The name line keeps its row even without a name.
                const std::string name = it == texts.end() || it->second.empty() ? std::string() : it->second[0];
                DrawOutlinedText(canvas, x, y, name.c_str(), static_cast<int>(name.size()), 0);
                y += step;
                continue;
            }
            if (it == texts.end()) continue;
            // These keys do not advance y, so whatever follows them in the column starts on the
            // same row.
            const bool takesRow = k != "no_tilt" && k != "kernel" && k != "contrast" && k != "apatid";
            if (k == "contrast") {
                const std::vector<std::string>& lines = it->second;
                if (lines.empty() || lines[0].empty()) continue;
                DrawOutlinedText(canvas, x, y, lines[0].c_str(), static_cast<int>(lines[0].size()), 1);
                if (lines.size() > 1) {
                    int w = 0, h = 0;
                    canvas->TextExtentUtf8(lines[0], &w, &h);
                    // The first line ends at x, so x - w / 2 is its middle, and align 2 centres
                    // the second line there. With x = 446 and w = 40 the centre is 426.
                    DrawOutlinedText(canvas, x - w / 2, y + 2 * f.linePitch, lines[1].c_str(),
                                     static_cast<int>(lines[1].size()), 2);
                }
                continue;
            }
            const int lineX = k == "slice" && f.sliceAtTargetLeft ? 0 : x;
            for (const std::string& line : it->second) {
                // An empty line is skipped before y moves, so it uses no row.
                if (line.empty()) continue;
                DrawOutlinedText(canvas, lineX, y, line.c_str(), static_cast<int>(line.size()), column.right ? 1 : 0);
                if (takesRow) y += step;
            }
        }
    }
}

int DrawDataOverlay(ImageRecord* record, imaging::ImageHandle image, int left, int top, double zoom,
                    OverlayCanvas* canvas, double textScale, int offsetX, int offsetY) {
    // 1. Gate.
    if (!record || !shell::DataOverlayActive) return 0;
    const bool dicomKind = DoDicomKind(record);
    // A record that is not of a DICOM kind has only its own keys to show; until they are read
    // there is nothing to draw, which is not an error.
    if (!dicomKind && !record->keysRead) return 0;
    if (!imaging::IsValidImage(record->displayImage)) return 0;

    // 2. Image size.
    DataOverlayFrame frame;
    frame.recordSizeCounts = record->width >= 128 && record->height >= 128;
    if (frame.recordSizeCounts) {
        frame.width = record->width;
        frame.height = record->height;
    } else {
        // For records below 128 in either direction the size of the passed image is used instead,
        // and it also feeds the text height.
        int bits = 0;
        imaging::GetImageSize(image, &frame.width, &frame.height, &bits);
    }

    // 3. The texts, from the DICOM file or from the record.
    OverlayTexts texts;
    std::string modality = record->modality;
    std::shared_ptr<DcmFileFormat> dicom;
    if (dicomKind) {
        const std::string file = DoRecordFile(record);
        // A kept header's file is still there, unchanged.
        dicom = document::KeptDicomHeader(file);
        // The probe tells a file that cannot be opened from one that cannot be parsed. The first
        // may be tolerated in the modes below, the second is always an error.
        std::FILE* probe = dicom ? nullptr : platform::OpenFile(file, "rb");
        if (probe) {
            std::fclose(probe);
            // Kept for the next repaints: a page step, a window drag, a scroll draw it again.
            dicom = document::ReadAndKeepDicomHeader(file);
            if (!dicom) return kDataOverlayFileError;
        } else if (!dicom) {
            // In these two modes, from the registration tool sub-mode on, a DICOM file that cannot
            // be opened is accepted: the data set stays null and the texts come from the record.
            const int mode = shell::OperatingMode;
            if (!(shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
                  shell::OperatingSubMode >= shell::kSubModeRegistrationTool))
                return kDataOverlayFileError;
        }
        if (dicom) {
            const char* value = nullptr;
            // Once a header is loaded, its modality replaces the record's, even with an empty
            // string when the tag is missing or has no value.
            modality = dicom->getDataset()->findAndGetString(DCM_Modality, value).good() && value ? value : "";
        }
    }
    DcmDataset* dataset = dicom ? dicom->getDataset() : nullptr;
    if (DoTextSource()) DoTextSource()(record, dataset, &texts);
    else BuildOverlayTexts(record, dataset, &texts);
    OverlayGeometry geometry;
    ReadOverlayGeometry(dataset, &geometry);
    // This comes after the header's modality is known and before the text height and the "slice"
    // position, which both depend on it.
    if (modality.empty() && (record->xray || record->rawXray || record->rraw)) modality = "CR";

    // 4. Text height.
    frame.textHeight =
        DataOverlayTextHeight(record, modality.c_str(), frame.height, frame.recordSizeCounts, zoom, textScale);

    // 5. Target: the caller's canvas, or a surface over the image that burns in at the end.
    std::unique_ptr<CairoImageCanvas> burn;
    // The surface is owned here, while canvas only points to it; burn also stays set as the sign
    // that the result must be written into the image at the end.
    if (!canvas) {
        burn = std::make_unique<CairoImageCanvas>(image);
        if (!burn->Ready()) return 0;
        canvas = burn.get();
    }

    // 6. Font and colours.
    canvas->SetFont("Arial", frame.textHeight);
    canvas->SetTextColours(kDoWhite, kDoBlack, false);
    // The pitch is the height the canvas reports for the font just set, not the requested height,
    // so the rows fit the real font.
    frame.linePitch = canvas->FontHeight();

    // 7./8. Anchors, columns, then the graphics.
    DataOverlayAnchors(&frame, left, top, zoom, !burn);
    frame.sliceAtTargetLeft = record->stillVideo && strncasecmp(modality.c_str(), "CT", 2) != 0 &&
                              strncasecmp(modality.c_str(), "MR", 2) != 0;
    DrawDataOverlayColumns(canvas, frame, texts);
    OverlayView view;
    view.originX = left;
    view.originY = top;
    view.zoom = zoom;
    view.scale = textScale;
    view.offsetX = offsetX;
    view.offsetY = offsetY;
    DrawOverlayGraphics(record, canvas, frame, geometry, view);

    // 9. Burn-in end.
    if (burn) burn->Finish();
    shell::ShowProgress(100);
    return 0;
}

}  // namespace measure
