#include "print/print_page_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "measure/cairo_canvas.h"
#include "measure/data_overlay.h"
#include "measure/overlays.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "print/multi_scribor.h"
#include "processing/burn_in.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "view/region_choice.h"
#include "view/window_title.h"

namespace print {
namespace {

// Dermatology, video stills, tomography and optical-scanner images print with the small font
// and the examination text.
bool IsSeriesKind(const ImageRecord& r) {
    return r.dermatology || r.stillVideo || r.tomography || r.opticalScanner;
}

bool ScriborKindsAllowed(const ImageRecord& r) {
    if (r.xray) return true;
    if ((r.stillVideo || r.dermatology) && shell::Devices.videoText != 1) return false;
    if (r.tomography && shell::Devices.tomoText != 1) return false;
    if (r.opticalScanner && shell::Devices.scannerText != 1) return false;
    return true;
}

std::string DermaImageText(const ImageRecord& r) {
    const char* d = r.pageDataText;
    if (std::strlen(d) < 14) return {};
    auto part = [d](int at, int n) { return std::string(d + at, static_cast<std::size_t>(n)); };
    const double s = kv::IniParseDouble(d + 14);
    const double sectionW = s * r.width / 10000.0, sectionH = s * r.height / 10000.0;
    std::string section;
    if (sectionW != 0.0 && sectionH != 0.0)
        section = kv::FormatText(kv::Translate("Section %0.2f x %0.2f mm"), sectionW, sectionH);
    else
        section = kv::Translate("Image without scales");
    return kv::FormatText(kv::Translate("Image from %s.%s.%s %s:%s.%s, %s"), part(6, 2).c_str(), part(4, 2).c_str(),
                          part(0, 4).c_str(), part(8, 2).c_str(), part(10, 2).c_str(), part(12, 2).c_str(),
                          section.c_str());
}

// The patient line at the page's foot, whole: in the print size when it fits the page's width,
// else in the letters the screen's data overlay gives the image (their height relative to the
// image, so the line takes the share of the width it takes on the screen), and when even these
// run past the edge, in two lines broken at a blank. The probe keeps the font last set.
template <typename Burn>
void BurnPatientLine(measure::CairoImageCanvas& probe, const ImageRecord& r, const std::string& line, int imageHeight,
                     double printZoom, int printLetters, int pageWidth, int pageHeight, Burn burn) {
    auto widthOf = [&probe](const std::string& text) {
        int width = 0, height = 0;
        probe.TextExtentUtf8(text, &width, &height);
        return width;
    };
    int letters = printLetters;
    probe.SetFont("Arial", letters);
    if (widthOf(line) > pageWidth) {
        letters = std::min(letters, measure::DataOverlayTextHeight(&r, r.modality, imageHeight, true, printZoom, 1.0));
        probe.SetFont("Arial", letters);
    }
    const int pitch = probe.FontHeight();
    if (widthOf(line) <= pageWidth) {
        burn(pageHeight - pitch, line, letters, pitch);
        return;
    }
    // The first line takes as many words as fit; the dates follow in the second.
    std::size_t cut = std::string::npos;
    for (std::size_t blank = line.find(' '); blank != std::string::npos; blank = line.find(' ', blank + 1)) {
        if (widthOf(line.substr(0, blank)) > pageWidth) break;
        cut = blank;
    }
    if (cut == std::string::npos) {
        burn(pageHeight - pitch, line, letters, pitch);
        return;
    }
    const std::size_t rest = line.find_first_not_of(' ', cut);
    burn(pageHeight - 2 * pitch, line.substr(0, cut), letters, pitch);
    if (rest != std::string::npos) burn(pageHeight - pitch, line.substr(rest), letters, pitch);
}

// Where the scribor goes: the page (width x height) shows rows regionY on of an image part
// imageHeight rows high at the print zoom; shown: the scribor is switched on.
struct ScriborPage {
    int imageHeight = 0, regionY = 0, width = 0, height = 0, dpiY = 0;
    double printZoom = 1.0;
    bool inverse = false, shown = true;
};

// The patient line at the page's foot and the practice line at its top, for the kinds that get them.
void BurnScribor(const ImageRecord& r, imaging::ImageHandle page, const ScriborPage& p) {
    const bool rawKind = r.xray || r.rawXray || r.stoe || r.rraw;
    if (!(r.keysRead && ScriborKindsAllowed(r) && (IsSeriesKind(r) || (rawKind && (r.fitFlag || r.zoom < 1.0)))))
        return;
    // The lines the acquisition burnt into the image, where the page shows them: the printed
    // lines keep off them, so that both stay readable.
    const int h = p.imageHeight, oh = p.height;
    const int topRows = std::max(0, processing::BurntTopRows(&r) - p.regionY);
    const int footRows = std::max(0, p.regionY + h - (r.height - processing::BurntFootRows(&r)));
    const int keptTop = static_cast<int>(std::ceil(static_cast<double>(topRows) * oh / h));
    const int keptFoot = static_cast<int>(std::ceil(static_cast<double>(footRows) * oh / h));
    const double cm = IsSeriesKind(r) ? 0.2 : 0.3;
    const int charHeight = std::max(9, static_cast<int>(p.dpiY * cm / 2.54 + 1.0));
    // Each line is burnt through a canvas of its own box, not through a surface of the whole
    // page: the glyphs may reach a little past the line's box, a line's height is spared on
    // each side.
    measure::CairoImageCanvas probe(page, imaging::Rect{0, 0, 0, 0});
    if (probe.Ready()) {
        probe.SetFont("Arial", charHeight);
        const int lineHeight = probe.FontHeight();
        auto burn = [&](int y, const std::string& text, int letters, int pitch) {
            int width = 0, height = 0;
            probe.TextExtentUtf8(text, &width, &height);
            measure::CairoImageCanvas canvas(page, imaging::Rect{0, y - pitch, width + pitch, y + 2 * pitch});
            if (!canvas.Ready()) return;
            canvas.SetFont("Arial", letters);
            canvas.SetTextColours(p.inverse ? 0xFFFFFF : 0x000000, p.inverse ? 0x000000 : 0xFFFFFF, true);
            canvas.TextUtf8(0, y, text);
            canvas.Finish();
        };
        const std::string patientLine = PrintPatientLine(r, r.zoom);
        const bool shown = p.shown && !r.scriborHidden;
        if (!shell::Overlay.smallscribor && shown)
            BurnPatientLine(probe, r, patientLine, h, p.printZoom, charHeight, p.width, oh - keptFoot, burn);

        std::string scribor;
        char chosen[kRecordTextSize] = {};
        const std::string ini = shell::KolvantoIniPath();
        // Closed without a choice: the practice name is printed as without the chooser; a
        // chosen preset is printed as it is, also when its line is empty.
        const bool picked = kv::IniReadInt("serie", "ScrFrag", 0, ini.c_str()) == 1 &&
                            RunMultiScribor(chosen, sizeof chosen) == 1;
        if (picked) scribor = chosen;
        else scribor = r.practiceName[0] ? kv::OemToAnsiText(r.practiceName) : shell::Site.practiceName;
        if (shown) {
            if (r.dermatology) scribor += " - " + DermaImageText(r);
            if (!shell::Overlay.smallscribor && !scribor.empty()) {
                probe.SetFont("Arial", charHeight);
                burn(keptTop, platform::Cp1252ToUtf8(scribor), charHeight, lineHeight);
            }
        }
    }
}

void ShowRenderError(const char* code, const char* text) {
    const std::string framed = std::string("\n\n             ") + kv::Translate(text) + "                \n\n";
    kv::ShowCodedText(code, framed);
}

}  // namespace

bool FitPrintSize(int w, int h, int maxWidth, int maxHeight, int dpiX, int dpiY, int* outWidth, int* outHeight) {
    if (w <= 0 || h <= 0 || dpiX <= 0 || dpiY <= 0) return false;
    int ow = maxWidth;
    int oh = static_cast<int>(static_cast<double>(maxWidth) * h / w * dpiY / dpiX);
    if (oh > maxHeight) {
        oh = maxHeight;
        ow = static_cast<int>(static_cast<double>(maxHeight) * w / h * dpiX / dpiY);
    }
    *outWidth = ow;
    *outHeight = oh;
    return true;
}

CaptureDate CaptureDateOf(const char* stamp) {
    CaptureDate date;
    const std::size_t len = stamp ? std::strlen(stamp) : 0;
    // A stamp too short for its year has no date at all.
    if (len < 10) return date;
    date.year = len == 12 ? std::string(stamp + 10, 2) : std::string(stamp + 8, 2);
    const long s = std::strtol(std::string(stamp, 8).c_str(), nullptr, 10);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld", (s % 2678400) / 86400 + 1);
    date.day = text;
    std::snprintf(text, sizeof text, "%02ld", s / 2678400 + 1);
    date.month = text;
    return date;
}

std::string PrintPatientName(const ImageRecord& r, bool veterinary) {
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(&r);
    std::string name = veterinary ? sent.place : sent.surname;
    name.append(",").append(veterinary ? sent.surname : sent.firstName);
    if (veterinary) return name;
    if (r.nameAddition[0]) name.append(",").append(context::OemToUtf8(r.nameAddition));
    if (r.title[0]) name.append(",").append(context::OemToUtf8(r.title));
    return name;
}

std::string PrintPatientAndBirth(const ImageRecord& r, bool veterinary) {
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    view::PatientLineForm form;
    form.dateAlwaysShown = true;
    return view::FormatPatientLine(form, "", PrintPatientName(r, veterinary).c_str(), "", utf8(r.birthDay).c_str(),
                                   utf8(r.birthMonth).c_str(), utf8(r.birthYear).c_str());
}

std::string PrintPatientLine(const ImageRecord& r, double zoom) {
    const bool vet = shell::VeterinaryVersion != 0;
    const CaptureDate d = CaptureDateOf(r.imageTimeStamp);
    const std::string patient = PrintPatientAndBirth(r, vet);
    const std::string taken = kv::FormatText("[%s.%s.%s]", d.day.c_str(), d.month.c_str(), d.year.c_str());
    std::string line;
    // The order text as the RIS sent it, where the record carries it.
    if (IsSeriesKind(r))
        line.append(patient).append(" ").append(taken).append(" ").append(context::RecordPatientTexts(&r).order);
    else if (r.fitFlag) line.append("[SC] ").append(patient).append(" ").append(taken).append(" ");
    else
        line.append(kv::FormatText("[%d%%] ", static_cast<int>(zoom * 100))).append(patient).append(" ").append(taken).append(" ");
    return line;
}

namespace {

// The page's size in device pixels, its zoom over the image and the chosen region's origin.
struct PrintSize {
    int width = 0, height = 0;
    double zoom = 1.0;
    int regionX = 0, regionY = 0;
};

// Fitted into the box, or at the record's zoom and true scale, where a page larger than the box
// (or a region mode) lets the user choose the region, a copy cut into *page (w, h: its size).
// imaging::kOk, else what RenderPrintPage returns (-100: the choice cancelled).
int SizePrintPage(ImageRecord* record, imaging::ImageHandle* page, int& w, int& h, int maxWidth, int maxHeight,
                  int dpiX, int dpiY, int regionMode, PrintSize* size) {
    int& ow = size->width;
    int& oh = size->height;
    double& printZoom = size->zoom;
    int bits = 0;
    if (record->fitFlag) {
        FitPrintSize(w, h, maxWidth, maxHeight, dpiX, dpiY, &ow, &oh);
        printZoom = static_cast<double>(ow) / w;
    } else {
        const double G = record->pixelSize == 0.0 ? 1.0 : record->pixelSize / 10000.0 * dpiX / 2.54;
        ow = static_cast<int>(w * record->zoom * G);
        oh = static_cast<int>(h * record->zoom * G * dpiY / dpiX);
        printZoom = record->zoom * G;
        if (ow > maxWidth || oh > maxHeight || regionMode) {
            // The choice may cut its own copy of the image.
            if (const int rc = imaging::DuplicateImage(record->displayImage, page); rc != imaging::kOk) return rc;
            view::RegionChoice choice;
            choice.image = *page;
            choice.width = w;
            choice.height = h;
            choice.trueScale = G;
            choice.zoom = record->zoom;
            choice.zoomPerMille = record->zoomPerMille;
            choice.frameWidth = std::min(ow, maxWidth);
            choice.frameHeight = std::min(oh, maxHeight);
            choice.dpiX = dpiX;
            choice.dpiY = dpiY;
            const int rc = view::RunRegionChoice(&choice);
            if (rc == -100) {
                imaging::DeleteImage(*page);
                *page = 0;
                shell::ShowProgress(100);
                return -100;
            }
            if (rc < 0) {
                shell::ShowProgress(100);
                return rc;
            }
            size->regionX = choice.originX;
            size->regionY = choice.originY;
            record->zoom = choice.zoom;
            record->zoomPerMille = choice.zoomPerMille;
            imaging::GetImageSize(*page, &w, &h, &bits);
            if (!FitPrintSize(w, h, maxWidth, maxHeight, dpiX, dpiY, &ow, &oh)) {
                imaging::DeleteImage(*page);
                *page = 0;
                shell::ShowProgress(100);
                return imaging::kErrorArgument;
            }
            printZoom = static_cast<double>(ow) / w;
        }
    }
    return imaging::kOk;
}

}  // namespace

int RenderPrintPage(ImageRecord* record, imaging::ImageHandle* page, int maxWidth, int maxHeight, int dpiX, int dpiY,
                    int* outWidth, int* outHeight, int regionMode, int inverse) {
    if (!record || !page || !outWidth || !outHeight) return imaging::kErrorArgument;
    if (imaging::IsValidImage(*page)) imaging::DeleteImage(*page);
    *page = 0;
    // A zero resolution or box has no print size; refused before anything divides by it.
    if (dpiX <= 0 || dpiY <= 0 || maxWidth <= 0 || maxHeight <= 0) return imaging::kErrorArgument;
    int w = 0, h = 0, bits = 0;
    if (const int rc = imaging::GetImageSize(record->displayImage, &w, &h, &bits); rc != imaging::kOk) return rc;
    if (w <= 0 || h <= 0) return imaging::kErrorArgument;

    bool scriborOn = true;
    PrintSize size;
    if (const int rc = SizePrintPage(record, page, w, h, maxWidth, maxHeight, dpiX, dpiY, regionMode, &size);
        rc != imaging::kOk)
        return rc;
    const int ow = size.width, oh = size.height;
    const double printZoom = size.zoom;
    const int regionX = size.regionX, regionY = size.regionY;
    if (shell::DataOverlayActive) scriborOn = false;
    *outWidth = ow;
    *outHeight = oh;

    platform::WaitCursorScope wait;
    // Without a region choice the page is made at its size straight from the shown image.
    const int resized = imaging::IsValidImage(*page) ? imaging::ResizeImage(*page, ow, oh)
                                                      : imaging::ResizedDuplicate(record->displayImage, ow, oh, page);
    if (resized != imaging::kOk) {
        imaging::DeleteImage(*page);
        *page = 0;
        ShowRenderError("11253", "Error when printing! (LI)");
        return resized;
    }

    const std::int32_t keptWidth = record->width, keptHeight = record->height;
    record->width = ow;
    record->height = oh;
    int ox = 0, oy = 0;
    const std::int32_t* c = record->collimation;
    if (std::none_of(c, c + kCollimationValues, [](std::int32_t v) { return v == -1; })) {
        ox = std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        oy = std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
    }
    if (!shell::Overlay.smallscribor)
        measure::DrawDataOverlay(record, *page, 0, 0, 1.0, nullptr, 1.0, regionX, regionY);
    const int mx = regionX + (shell::SmartShutterActive ? ox : 0);
    const int my = regionY + (shell::SmartShutterActive ? oy : 0);
    // Sized from the image, not from the page that already holds it at the print zoom.
    record->width = keptWidth;
    record->height = keptHeight;
    measure::DrawMeasurementOverlayOnPage(record, *page, mx, my, printZoom);
    record->width = ow;
    record->height = oh;
    measure::DrawAnnotationOverlay(record, *page, mx, my, printZoom, nullptr);
    record->width = keptWidth;
    record->height = keptHeight;

    ScriborPage where;
    where.imageHeight = h;
    where.regionY = regionY;
    where.width = ow;
    where.height = oh;
    where.printZoom = printZoom;
    where.dpiY = dpiY;
    where.inverse = inverse != 0;
    where.shown = scriborOn;
    BurnScribor(*record, *page, where);
    shell::ShowProgress(100);
    return 0;
}

}  // namespace print
