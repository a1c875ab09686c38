/*
 * Shows one medical image in a window: it lays out the visible part, paints it with its overlays
 * and collimation field, and keeps frame size, scroll bars, titles and overview picture in step.
 * Handlers change zoom, fit and flags in the document's record; FitFrameToImage then sizes the
 * frame, OnSize stores the visible part in the display image, and ArrangeImageWindows places the
 * frames. LayOutShownPart has to run before OnDraw, which reads the zoom and both rectangles
 * without setting them. The overview borrows the same display image, so it must put back the
 * rectangles it changes. Opening, activation and closing tie this to shell-wide state such as the
 * active view and the current document.
 */
#include "view/ui/kolvan32_view.h"
#include "view/ui/overview_navigator.h"

#include <strings.h>

#include <QPainter>
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dicom/dicom_load.h"
#include "dicom_services/ui/series_view_command.h"
#include "document/display_services.h"
#include "document/own_formats.h"
#include "imaging/bspline.h"
#include "imaging/image_display.h"
#include "imaging/image_file.h"
#include "measure/overlays.h"
#include "measure/ui/cdc_canvas.h"
#include "platform/codepage.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/image_painting.h"
#include "platform/wait_cursor.h"
#include "platform/window_lookup.h"
#include "processing/burn_in.h"
#include "processing/curve_windows.h"
#include "processing/filter_history.h"
#include "processing/geometry.h"
#include "processing/organ_program.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "shell/ui/child_area.h"
#include "shell/ui/frame_bars.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "view/deviation_image.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/mammography_arrangement.h"
#include "view/shutter_mask.h"
#include "view/ui/series_presentation.h"
#include "view/view_titles.h"

namespace view::ui {

using platform::CRect;
using platform::GetSystemMetrics;
using platform::UINT;
using platform::ui::CDC;

namespace {

// Lookup key of the coordinates window. OnActivateView uses the same string to ask whether the
// window is shown and to repaint it, so both calls have to keep sharing this constant.
constexpr const char* kCoordinatesWindowClass = "CDermaKoord";
constexpr int kSmoothKernel = 13;
// Shutter and collimation coordinates beyond any image are cut here before they are scaled,
// so that the products stay inside int.
constexpr std::int64_t kCoordinateLimit = 1 << 20;

// The organ program hides the collimation field of images it leaves unprocessed.
bool OrganHidesCollimationField() { return processing::OrganProgram.O_RAWIMG != 0; }

// True as soon as one of the three planes is present. OnInitialUpdate loads display tables only
// then, and OnActivateView accepts it as a sign of a patient's image in two of the x-ray modes,
// even when the record's keys were not read.
bool RecordHasPixelPlane(const ImageRecord* r) { return r->has8BitPlane || r->has16BitPlane || r->has24BitPlane; }

// The record carries "DATA%03d" keys (dermatology images).
bool RecordHasDataKeys(const ImageRecord* r) {
    // A record without a suffix list has no keys at all, and the lookup below is never given a
    // null list.
    if (!r->suffixList) return false;
    // The buffer starts zeroed because the test below also looks at the text: a lookup that
    // returns nothing positive and writes nothing then counts as "no key", while one that left
    // text behind still counts as found.
    char value[8] = {};
    return kv::SuffixGet(r->suffixList, "DATA000", value, sizeof value) > 0 || value[0] != '\0';
}

// Null when the table has no valid current entry, so callers test the result. With current at -1,
// or with current 0 and count 0, the range check fails and the array is not read.
CKolvan32Doc* ViewCurrentDocument() {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    return t.current >= 0 && t.current < t.count ? t.docs[t.current] : nullptr;
}

// The overview picture of the left picture bar; null without one.
platform::ui::CWnd* ViewOverviewWindow() { return shell::ui::LeftPicBar(); }

// The one place where this code hands a window title to the document; ApplyTitles and
// OnActivateView both go through it.
void SetViewDocumentTitle(CKolvan32Doc* doc, const std::string& titleLine) {
    doc->SetTitleLine(titleLine);
}

// Rows per band where a picture is painted in bands (platform::ui::PaintImage).
constexpr int kPaintBandRows = 64;

// Bands for the painting of an image: only where the painting wraps the image's own rows (1 and
// 8 bits, 24 bits shown as stored), and only for a fill of at most 1024 x 1024 pixels (a
// series' page, a video frame, a radiograph shrunk into its window), which is cheap beside
// the hand-over to Qt's threads. A larger fill goes faster on them.
bool PaintedInBands(imaging::ImageHandle image) {
    // A size that cannot be read means no bands, so the painting goes on with a band height of 0
    // instead of being given up.
    int width = 0, height = 0, bits = 0;
    if (imaging::GetImageSize(image, &width, &height, &bits) != imaging::kOk) return false;
    imaging::Rect device;
    imaging::GetDeviceRect(image, &device);
    // The product is taken in 64 bits so that a huge device rectangle cannot overflow int. 1024 x
    // 1024 is exactly 1048576 and still qualifies, because only larger areas are refused; 1200 x
    // 900 gives 1080000 and is refused.
    if (std::int64_t{device.Width()} * device.Height() > std::int64_t{1} << 20) return false;
    imaging::DisplayParameters p;
    // A 24-bit image counts as "shown as stored" only while its display parameters are neutral.
    // The answer therefore depends on what was set on the image last, and the caller has to set
    // tables and adjustments before it asks.
    return bits == 1 || bits == 8 ||
           (bits == 24 && imaging::GetDisplayParameters(image, &p) == imaging::kOk && p.IsNeutral());
}

// Paints an image of the imaging layer through the monitor table with the record's contrast,
// brightness and gamma.
void PaintThroughMonitorTable(CDC* dc, imaging::ImageHandle image, const ImageRecord* r, bool adjust, bool refresh) {
    // Tables and adjustments are set on the image itself before painting, since both
    // PaintedInBands and the painting work from them. One table serves all three colour channels.
    imaging::SetDisplayTables(image, shell::MonitorTable, shell::MonitorTable, shell::MonitorTable);
    // Contrast and gamma are kept as percentages: 100 becomes 1.0 and 150 becomes 1.5, while
    // brightness is passed on unscaled. The other branch sets neutral values instead of doing
    // nothing, because the same image may have been painted with adjustments a moment before, as
    // OnDraw does ahead of DrawFieldEditFrame.
    if (adjust) imaging::SetDisplayAdjustments(image, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
    else imaging::SetDisplayAdjustments(image, 1.0, 0, 1.0);
    // The area is reported as painted only if there is a painter and the painting succeeded. The
    // refresh further down does not depend on this and also follows a failed painting.
    if (QPainter* painter = dc->GetPainter();
        painter && platform::ui::PaintImage(*painter, image, PaintedInBands(image) ? kPaintBandRows : 0) == imaging::kOk) {
        // A client DC shows the picture with its other drawing.
        imaging::Rect device;
        // The device rectangle includes its last column and row, whereas a CRect ends one past
        // them, hence the added 1: device columns 0 to 799 are reported as 0 to 800.
        imaging::GetDeviceRect(image, &device);
        dc->Painted(CRect(device.left, device.top, device.right + 1, device.bottom + 1));
    }
    // The callers switch this off while the magnifier is active; PaintOverview asks for it in
    // every case.
    if (refresh) imaging::RefreshDisplay(image);
}

// The smooth copy of the shown part (image rectangle) at the device size; 0 on any failure.
imaging::ImageHandle BuildSmoothCopy(const ImageRecord* r, const imaging::Rect& part, int width, int height,
                                     imaging::ImageHandle* duplicate) {
    // The result belongs to the caller, which keeps it in the record's scaledCopy. The duplicate
    // is a second result that may be filled even when 0 is returned, for example when the
    // promotion to 24 bits fails after the duplication, so the caller has to delete it on both
    // outcomes.
    const int k = part.Width(), m = part.Height();
    // Source and target sizes go to the resampler as 16-bit numbers. Without the upper limit a
    // width of 65536 would arrive there as 0. The lower limit keeps the buffers from being empty.
    if (k < 1 || m < 1 || width < 1 || height < 1 || k > 65535 || m > 65535 || width > 65535 || height > 65535)
        return 0;
    int iw = 0, ih = 0, bits = 0;
    if (imaging::GetImageSize(r->displayImage, &iw, &ih, &bits) != imaging::kOk) return 0;
    // There are three ways in. An 8-bit grey image is resampled as it is with one byte per pixel,
    // and a 24-bit image as it is with three. The others, among them 8-bit images with a colour
    // palette, are first promoted to 24 bits on a duplicate, because interpolating between palette
    // indices would yield indices of unrelated colours. The record's own image is not converted.
    imaging::ImageHandle source = r->displayImage;
    int type = imaging::kResampleRgb;
    if (bits == 8 && imaging::IsGreyImage(source)) {
        type = imaging::kResample8Bit;
    } else if (bits != 24) {
        if (imaging::DuplicateImage(source, duplicate) != imaging::kOk) return 0;
        if (imaging::PromoteTo24(*duplicate) != imaging::kOk) return 0;
        source = *duplicate;
    }
    const std::size_t bytes = type == imaging::kResampleRgb ? 3 : 1;
    // Sizes are multiplied as size_t to stay clear of int overflow: a 4000 x 3000 colour part
    // takes 36000000 bytes. If the memory cannot be had, the function returns 0 and OnDraw paints
    // the image without smoothing.
    std::vector<std::uint8_t> in, out;
    try {
        in.resize(static_cast<std::size_t>(k) * m * bytes);
        out.resize(static_cast<std::size_t>(width) * height * bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The pixels are read before the copy is created, so that a failed read leaves no image behind
    // to delete.
    if (imaging::ReadPixelRect(source, part, in.data()) != imaging::kOk) return 0;
    imaging::ImageHandle copy = 0;
    if (imaging::CreateImage(width, height, type == imaging::kResampleRgb ? 24 : 8, &copy) != imaging::kOk) return 0;
    imaging::ResampleImage(in.data(), static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(m), out.data(),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), kSmoothKernel, type);
    // Pixel rectangles include their last column and row, so the whole copy is 0 to width - 1 and
    // 0 to height - 1.
    bool ok = imaging::WritePixelRect(copy, {0, 0, width - 1, height - 1}, out.data()) == imaging::kOk;
    // The resampled bytes are still palette indices, so the copy needs the display image's palette
    // to show the same greys. The loop ends at the first entry that cannot be read or written, and
    // the whole copy then counts as failed.
    if (ok && type == imaging::kResample8Bit) {
        for (int i = 0; i < 256 && ok; ++i) {
            imaging::PaletteEntry e;
            ok = imaging::GetPaletteEntry(r->displayImage, i, &e) == imaging::kOk &&
                 imaging::SetPaletteEntry(copy, i, e) == imaging::kOk;
        }
    }
    // From its creation on, the copy is known only to this function. It must be deleted on
    // failure, or its handle would be lost.
    if (!ok) {
        imaging::DeleteImage(copy);
        return 0;
    }
    // The copy already has the size of the device area, so its device rectangle covers it one to
    // one and painting does not scale it a second time.
    imaging::SetDeviceRect(copy, {0, 0, width - 1, height - 1});
    return copy;
}

// Cuts to plus or minus 1048576: a stored 5000000 becomes 1048576. Even the difference of two
// extreme values, 2097152, times a zoom of 4 is 8388608, far inside int.
int ClampViewCoordinate(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -kCoordinateLimit, kCoordinateLimit)); }

// The zoom of the view's record goes to the partner program, or into the button bar's field.
void ReportViewZoom(const ImageRecord* r) {
    // Under controlled operation the button bar's field is left alone, also when there is no
    // partner window, no message number or no current document: the branch returns in each of
    // these cases.
    if (shell::ControlledOperation) {
        const platform::UINT message = shell::PartnerMessages[5];  // "ZQZoomMessage"
        if (shell::PartnerWindow && message)
            if (CKolvan32Doc* current = ViewCurrentDocument())
                platform::PostMessageToWindow(shell::PartnerWindow, message,
                                              static_cast<std::uint64_t>(ZoomPercent(current->record.zoom)), 0);
        return;
    }
    // The bar may lack this field, in which case nothing is shown. A fitted image shows the word
    // "scal" in place of a percentage.
    if (platform::ui::CWnd* field = shell::ui::LeftDialogBarItem(1928)) {
        // A text set repaints the field and the bars under it, also when it is the one shown.
        const std::string text = r->fitFlag ? std::string("scal") : kv::FormatText("%d%%", ZoomPercent(r->zoom));
        if (field->GetWindowText() != text) field->SetWindowText(text);
    }
}

}  // namespace

// ---- construction ----

CKolvan32View::CKolvan32View() {
    // A new image view takes over from the shared view image, which is deleted here. Its handle is
    // then set to 0 so that later checks do not meet the handle of a deleted image.
    shell::ImageWindowOpen = 1;
    if (imaging::IsValidImage(shell::SharedViewImage)) imaging::DeleteImage(shell::SharedViewImage);
    shell::SharedViewImage = 0;
}

// The active view is cleared only if it is this one. When another view has become active in the
// meantime, closing this one must not take that away. The first test also keeps two zero handles
// from counting as a match.
CKolvan32View::~CKolvan32View() {
    if (shell::ActiveImageView && shell::ActiveImageView == GetSafeHwnd()) shell::ActiveImageView = 0;
}

namespace {

// The entries of the map's parts, in their order.
std::vector<platform::MessageMapEntry> Joined(std::initializer_list<std::vector<platform::MessageMapEntry>> parts) {
    // The parts are copied one after the other, so the joined list keeps the order of the parts
    // and the order inside each part.
    std::vector<platform::MessageMapEntry> entries;
    for (const auto& part : parts) entries.insert(entries.end(), part.begin(), part.end());
    return entries;
}

}  // namespace

// The processing commands (view_processing_commands.cpp).
std::vector<platform::MessageMapEntry> CKolvan32View::ProcessingEntries() {
    // Each range entry covers all command numbers from its first to its last constant, and one
    // handler then serves them by number. A new command numbered inside such a range would reach
    // that handler too, so the ranges have to be looked at whenever command numbers are added or
    // moved.
    return {
        platform::ON_COMMAND(shell::kCancelLastEditingCommand, &CKolvan32View::OnCancelLastEditing),
        platform::ON_UPDATE_COMMAND_UI(shell::kCancelLastEditingCommand, &CKolvan32View::OnUpdateCancelLastEditing),
        platform::ON_COMMAND(shell::kHistogramAlignmentTotalCommand, &CKolvan32View::OnHistogramAlignmentTotal),
        platform::ON_COMMAND(shell::kHistogramAlignmentSectionCommand, &CKolvan32View::OnHistogramAlignmentSection),
        platform::ON_COMMAND(shell::kNegativeCommand, &CKolvan32View::OnNegative),
        platform::ON_COMMAND(shell::kGreyValueCommand, &CKolvan32View::OnGreyValue),
        platform::ON_COMMAND_RANGE(shell::kGreyValueLinearCommand, shell::kFalseColour3Command,
                                   &CKolvan32View::OnPaletteCommand),
        platform::ON_COMMAND(shell::kGradientIncreaseCommand, &CKolvan32View::OnGradientIncrease),
        platform::ON_COMMAND(shell::kSharpnessFilterCommand, &CKolvan32View::OnSharpnessFilter),
        platform::ON_COMMAND(shell::kMedianFilterCommand, &CKolvan32View::OnMedianFilter),
        platform::ON_COMMAND(shell::kThoraxImageCommand, &CKolvan32View::OnThoraxImage),
        platform::ON_COMMAND(shell::kBoneImageCommand, &CKolvan32View::OnBoneImage),
        platform::ON_COMMAND(shell::kSoftTissueImageCommand, &CKolvan32View::OnSoftTissueImage),
        platform::ON_COMMAND(shell::kImageImprovementCommand, &CKolvan32View::OnImageImprovement),
        platform::ON_COMMAND(shell::kOrganFilterCommand, &CKolvan32View::OnOrganFilter),
        platform::ON_COMMAND_RANGE(shell::kOrganFilterBonesCommand, shell::kOrganFilterThoraxCommand,
                                   &CKolvan32View::OnOrganFilterShortcut),
        platform::ON_UPDATE_COMMAND_UI(shell::kHistogramAlignmentTotalCommand, &CKolvan32View::OnUpdateGreyImageCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kHistogramAlignmentSectionCommand, &CKolvan32View::OnUpdateGreyImageCommand),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kThoraxImageCommand, shell::kMedianFilterCommand,
                                             &CKolvan32View::OnUpdateGreyImageCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kSharpnessFilterCommand, &CKolvan32View::OnUpdateGreyImageCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kNegativeCommand, &CKolvan32View::OnUpdateAlwaysEnabled),
        platform::ON_UPDATE_COMMAND_UI(shell::kGreyValueCommand, &CKolvan32View::OnUpdateAlwaysEnabled),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kGreyValueLinearCommand, shell::kFalseColour3Command,
                                             &CKolvan32View::OnUpdateEightBitCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kGradientIncreaseCommand, &CKolvan32View::OnUpdateGradientIncrease),
        platform::ON_UPDATE_COMMAND_UI(shell::kImageImprovementCommand, &CKolvan32View::OnUpdateImageImprovement),
        platform::ON_UPDATE_COMMAND_UI(shell::kOrganFilterCommand, &CKolvan32View::OnUpdateOrganFilter),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kOrganFilterBonesCommand, shell::kOrganFilterThoraxCommand,
                                             &CKolvan32View::OnUpdateOrganFilter),
        RenderAnonymousEntry(),
    };
}

// The analysis commands (view_analysis_commands.cpp).
std::vector<platform::MessageMapEntry> CKolvan32View::AnalysisEntries() {
    // Several commands share one update handler, and a changed condition there affects all of
    // them: OnUpdateRoiCommands serves both region commands and saving the section as a file, and
    // OnUpdateRawAnalysis serves the two histograms and the intensity profiles. The palette and
    // grey-negative commands go in as ranges, so their handlers depend on consecutive command
    // numbers.
    return {
        platform::ON_COMMAND(shell::kAutomaticRoiCommand, &CKolvan32View::OnAutomaticRoi),
        platform::ON_COMMAND(shell::kManualRoiCommand, &CKolvan32View::OnManualRoi),
        platform::ON_UPDATE_COMMAND_UI(shell::kAutomaticRoiCommand, &CKolvan32View::OnUpdateRoiCommands),
        platform::ON_UPDATE_COMMAND_UI(shell::kManualRoiCommand, &CKolvan32View::OnUpdateRoiCommands),
        platform::ON_COMMAND(shell::kDetectCollimationFieldCommand, &CKolvan32View::OnDetectCollimationField),
        platform::ON_UPDATE_COMMAND_UI(shell::kDetectCollimationFieldCommand, &CKolvan32View::OnUpdateDetectCollimationField),
        platform::ON_UPDATE_COMMAND_UI(shell::kSelectOrganCommand, &CKolvan32View::OnUpdateSelectOrgan),
        platform::ON_COMMAND(shell::kSaveSectionAsFileCommand, &CKolvan32View::OnSaveSectionAsFile),
        platform::ON_UPDATE_COMMAND_UI(shell::kSaveSectionAsFileCommand, &CKolvan32View::OnUpdateRoiCommands),
        platform::ON_COMMAND(shell::kSelectOrganCommand, &CKolvan32View::OnSelectOrgan),
        platform::ON_COMMAND(shell::kSpecialFilterCommand, &CKolvan32View::OnSpecialFilter),
        platform::ON_UPDATE_COMMAND_UI(shell::kSpecialFilterCommand, &CKolvan32View::OnUpdateSpecialFilter),
        platform::ON_COMMAND(shell::kTotalHistogramCommand, &CKolvan32View::OnTotalHistogram),
        platform::ON_COMMAND(shell::kSectionalHistogramCommand, &CKolvan32View::OnSectionalHistogram),
        platform::ON_COMMAND(shell::kIntensityProfileLineCommand, &CKolvan32View::OnIntensityProfileLine),
        platform::ON_COMMAND(shell::kIntensityProfileColumnCommand, &CKolvan32View::OnIntensityProfileColumn),
        platform::ON_UPDATE_COMMAND_UI(shell::kTotalHistogramCommand, &CKolvan32View::OnUpdateRawAnalysis),
        platform::ON_UPDATE_COMMAND_UI(shell::kSectionalHistogramCommand, &CKolvan32View::OnUpdateRawAnalysis),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kIntensityProfileLineCommand, shell::kIntensityProfileColumnCommand,
                                             &CKolvan32View::OnUpdateRawAnalysis),
        platform::ON_COMMAND_RANGE(shell::kFirstFilePaletteCommand, shell::kLastFilePaletteCommand,
                                   &CKolvan32View::OnFalseColourPalette),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kFirstFilePaletteCommand, shell::kLastFilePaletteCommand,
                                             &CKolvan32View::OnUpdateFalseColourPalette),
        platform::ON_COMMAND(shell::kGreyNegativeCommand, &CKolvan32View::OnGreyNegative),
        platform::ON_COMMAND(shell::kGreyLogNegativeCommand, &CKolvan32View::OnGreyLogNegative),
        platform::ON_COMMAND(shell::kGreyExpNegativeCommand, &CKolvan32View::OnGreyExpNegative),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kGreyNegativeCommand, shell::kGreyExpNegativeCommand,
                                             &CKolvan32View::OnUpdateEightBitCommand),
    };
}

// The map is built once, on the first call, and then shared by all views of this class; its
// entries cannot depend on a single view. The base class's map is passed as the parent, so
// commands without an entry here are looked up there.
const platform::MessageMap& CKolvan32View::Map() {
    static const platform::MessageMap map(&CView::Map(), Joined({{
        platform::ON_COMMAND_RANGE(shell::kZoomScaledCommand, shell::kZoom400Command, &CKolvan32View::OnZoomCommand),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kZoomScaledCommand, shell::kZoom400Command, &CKolvan32View::OnUpdateZoomCommand),
        platform::ON_COMMAND(shell::kMaximizeWindowCommand, &CKolvan32View::OnMaximizeWindow),
        platform::ON_COMMAND(shell::kRedrawOverviewCommand, &CKolvan32View::OnRedrawOverview),
        platform::ON_COMMAND(shell::kPreviousPageCommand, &CKolvan32View::OnPreviousPage),
        platform::ON_COMMAND(shell::kNextPageCommand, &CKolvan32View::OnNextPage),
        platform::ON_COMMAND(shell::kSingleImageCommand, &CKolvan32View::OnSingleImagePresentation),
        platform::ON_COMMAND(shell::kCollageCommand, &CKolvan32View::OnCollagePresentation),
        platform::ON_COMMAND(shell::kCineCommand, &CKolvan32View::OnCineMode),
        platform::ON_COMMAND(shell::kEscapeCommand, &CKolvan32View::OnEscape),
        platform::ON_COMMAND(shell::kSynchronisedBrowsingCommand, &CKolvan32View::OnSynchronisedBrowsing),
        platform::ON_COMMAND(shell::kPreviousImageCommand, &CKolvan32View::OnPreviousImage),
        platform::ON_COMMAND(shell::kNextImageCommand, &CKolvan32View::OnNextImage),
        platform::ON_UPDATE_COMMAND_UI(shell::kSingleImageCommand, &CKolvan32View::OnUpdateSingleImagePresentation),
        platform::ON_UPDATE_COMMAND_UI(shell::kCollageCommand, &CKolvan32View::OnUpdateCollagePresentation),
        platform::ON_UPDATE_COMMAND_UI(shell::kCineCommand, &CKolvan32View::OnUpdateCineMode),
        platform::ON_UPDATE_COMMAND_UI(shell::kSynchronisedBrowsingCommand, &CKolvan32View::OnUpdateSynchronisedBrowsing),
        platform::ON_UPDATE_COMMAND_UI(shell::kPreviousImageCommand, &CKolvan32View::OnUpdatePreviousNextImage),
        platform::ON_UPDATE_COMMAND_UI(shell::kNextImageCommand, &CKolvan32View::OnUpdatePreviousNextImage),
        platform::ON_COMMAND(shell::kShutterEditCommand, &CKolvan32View::OnXRayShutter),
        platform::ON_UPDATE_COMMAND_UI(shell::kShutterEditCommand, &CKolvan32View::OnUpdateXRayShutter),
        platform::ON_COMMAND(shell::kShutterLayerCommand, &CKolvan32View::OnShutterLayer),
        platform::ON_UPDATE_COMMAND_UI(shell::kShutterLayerCommand, &CKolvan32View::OnUpdateShutterLayer),
        platform::ON_COMMAND(shell::kCtPresetsCommand, &CKolvan32View::OnCtPresets),
        platform::ON_UPDATE_COMMAND_UI(shell::kCtPresetsCommand, &CKolvan32View::OnUpdateCtPresets),
        platform::ON_COMMAND(shell::kXrayMarkerCommand, &CKolvan32View::OnXRayMarker),
        platform::ON_UPDATE_COMMAND_UI(shell::kXrayMarkerCommand, &CKolvan32View::OnUpdateXRayMarker),
        platform::ON_COMMAND(shell::kGreyDistributionCommand, &CKolvan32View::OnGreyDistribution),
        platform::ON_UPDATE_COMMAND_UI(shell::kGreyDistributionCommand, &CKolvan32View::OnUpdateGreyDistribution),
        platform::ON_COMMAND(shell::kRotation0Command, &CKolvan32View::OnRotation0),
        platform::ON_COMMAND(shell::kRotateLeftCommand, &CKolvan32View::OnRotateLeft),
        platform::ON_COMMAND(shell::kRotateRightCommand, &CKolvan32View::OnRotateRight),
        platform::ON_COMMAND(shell::kRotation180Command, &CKolvan32View::OnRotation180),
        platform::ON_COMMAND(shell::kMirrorXCommand, &CKolvan32View::OnMirrorX),
        platform::ON_COMMAND(shell::kMirrorYCommand, &CKolvan32View::OnMirrorY),
        platform::ON_UPDATE_COMMAND_UI(shell::kRotation0Command, &CKolvan32View::OnUpdateRotation0),
        platform::ON_UPDATE_COMMAND_UI(shell::kRotateLeftCommand, &CKolvan32View::OnUpdateRotateLeft),
        platform::ON_UPDATE_COMMAND_UI(shell::kRotateRightCommand, &CKolvan32View::OnUpdateRotateRight),
        platform::ON_UPDATE_COMMAND_UI(shell::kRotation180Command, &CKolvan32View::OnUpdateRotation180),
        platform::ON_UPDATE_COMMAND_UI(shell::kMirrorXCommand, &CKolvan32View::OnUpdateMirrorX),
        platform::ON_UPDATE_COMMAND_UI(shell::kMirrorYCommand, &CKolvan32View::OnUpdateMirrorY),
        platform::ON_COMMAND(shell::kDensitometerCommand, &CKolvan32View::OnDensitometer),
        platform::ON_COMMAND(shell::kPixelValueCommand, &CKolvan32View::OnPixelValue),
        platform::ON_COMMAND(shell::kProportionCommand, &CKolvan32View::OnProportion),
        platform::ON_UPDATE_COMMAND_UI(shell::kDensitometerCommand, &CKolvan32View::OnUpdateValueTool),
        platform::ON_UPDATE_COMMAND_UI(shell::kPixelValueCommand, &CKolvan32View::OnUpdateValueTool),
        platform::ON_UPDATE_COMMAND_UI(shell::kProportionCommand, &CKolvan32View::OnUpdateValueTool),
        platform::ON_COMMAND_RANGE(shell::kIndividualSetting1Command, shell::kIndividualSetting4Command,
                                   &CKolvan32View::OnIndividualSetting),
        platform::ON_COMMAND_RANGE(shell::kResetIndividualSetting1Command, shell::kResetIndividualSetting4Command,
                                   &CKolvan32View::OnResetIndividualSetting),
        platform::ON_COMMAND(shell::kOriginalParametersCommand, &CKolvan32View::OnOriginalParameters),
        platform::ON_COMMAND(shell::kOriginalPresentationCommand, &CKolvan32View::OnOriginalPresentation),
        platform::ON_COMMAND(shell::kHideScriborCommand, &CKolvan32View::OnHideScribor),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kIndividualSetting1Command, shell::kIndividualSetting4Command,
                                             &CKolvan32View::OnUpdateDisplaySetting),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kResetIndividualSetting1Command, shell::kResetIndividualSetting4Command,
                                             &CKolvan32View::OnUpdateResetIndividualSetting),
        platform::ON_UPDATE_COMMAND_UI(shell::kOriginalParametersCommand, &CKolvan32View::OnUpdateDisplaySetting),
        platform::ON_UPDATE_COMMAND_UI(shell::kOriginalPresentationCommand, &CKolvan32View::OnUpdateOriginalPresentation),
        // Zoom steps, all-image scaling, copy, overlay switches and the small commands.
        platform::ON_COMMAND(shell::kScaleDownCommand, &CKolvan32View::OnScaleDown),
        platform::ON_COMMAND(shell::kMagnifyCommand, &CKolvan32View::OnMagnify),
        platform::ON_COMMAND(shell::kAllImagesScaledCommand, &CKolvan32View::OnAllImagesScaled),
        platform::ON_COMMAND(shell::kAllImages100Command, &CKolvan32View::OnAllImages100),
        platform::ON_COMMAND(shell::kNoAutoMaximiseCommand, &CKolvan32View::OnNoAutoMaximise),
        platform::ON_COMMAND(platform::ui::ID_EDIT_COPY, &CKolvan32View::OnCopy),
        platform::ON_COMMAND(shell::kDataOverlayCommand, &CKolvan32View::OnDataOverlay),
        platform::ON_COMMAND(shell::kMagnifierLeftButtonCommand, &CKolvan32View::OnMagnifierLeftButton),
        platform::ON_COMMAND(shell::kFilterInfoCommand, &CKolvan32View::OnFilterInfo),
        platform::ON_COMMAND(shell::kCloseActiveCommand, &CKolvan32View::OnSaveImage),
        platform::ON_COMMAND(shell::kCloseAllCommand, &CKolvan32View::OnCloseAll),
        platform::ON_UPDATE_COMMAND_UI(shell::kScaleDownCommand, &CKolvan32View::OnUpdateDocumentCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kMagnifyCommand, &CKolvan32View::OnUpdateDocumentCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kAllImagesScaledCommand, &CKolvan32View::OnUpdateValidImageCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kAllImages100Command, &CKolvan32View::OnUpdateValidImageCommand),
        platform::ON_UPDATE_COMMAND_UI(shell::kNoAutoMaximiseCommand, &CKolvan32View::OnUpdateNoAutoMaximise),
        platform::ON_UPDATE_COMMAND_UI(platform::ui::ID_EDIT_COPY, &CKolvan32View::OnUpdateCopy),
        platform::ON_UPDATE_COMMAND_UI(shell::kDataOverlayCommand, &CKolvan32View::OnUpdateDataOverlay),
        platform::ON_UPDATE_COMMAND_UI(shell::kMagnifierLeftButtonCommand, &CKolvan32View::OnUpdateMagnifierLeftButton),
        platform::ON_UPDATE_COMMAND_UI(shell::kFilterInfoCommand, &CKolvan32View::OnUpdateFilterInfo),
        platform::ON_UPDATE_COMMAND_UI(shell::kCloseActiveCommand, &CKolvan32View::OnUpdateAlwaysEnabled),
        platform::ON_UPDATE_COMMAND_UI(shell::kCloseAllCommand, &CKolvan32View::OnUpdateAlwaysEnabled),
        platform::ON_UPDATE_COMMAND_UI(shell::kHideScriborCommand, &CKolvan32View::OnUpdateHideScribor),
    }, ProcessingEntries(), AnalysisEntries(), {
        dicom_services::ui::ReloadDicomSeriesEntry(),
        dicom_services::ui::ReloadDicomSeriesUpdate(),
    }}));
    return map;
}

// For a system key message, bit 29 of lParam says that Alt was held. Returning here keeps the
// keystroke from the base class, whose default handling would turn it into a close request. The
// remaining messages go on to the base class, apart from the two handled below.
platform::LRESULT CKolvan32View::WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    // Alt+F4 over an image window does not close the program.
    if (message == platform::WM_SYSKEYDOWN && wParam == platform::VK_F4 && ((static_cast<std::uint64_t>(lParam) >> 29) & 1))
        return 1;
    // These two messages end here: the view's own handler runs and the base class does not see
    // them.
    if (message == platform::WM_KILLFOCUS || message == platform::WM_NCLBUTTONUP) {
        if (message == platform::WM_KILLFOCUS) OnKillFocus();
        else OnNcLButtonUp();
        return 0;
    }
    return CView::WindowProc(message, wParam, lParam);
}

// ---- layout of the shown part ----

void CKolvan32View::LayOutShownPart() {
    ImageRecord* r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage) || shell::SuspendArrangement) return;
    // The partner and the zoom field hear the zoom shown so far, before this layout's.
    ReportViewZoom(r);

    // Usable size; an empty or minimised client shows nothing and changes nothing.
    CRect client;
    GetClientRect(&client);
    // Besides skipping an empty window, this keeps the divisions below from a zero image height
    // and the zoom from becoming zero.
    if (client.Width() < 1 || client.Height() < 1 || r->width < 1 || r->height < 1) return;
    int cw = client.Width() + 1, ch = client.Height() + 1;
    // A zoomed image shows what the client holds: one more column would fall outside it, and
    // the last column could never be scrolled into sight.
    if (!r->fitFlag) {
        cw = client.Width();
        ch = client.Height();
    }
    // A fitted image touches the window in one direction, and the zoom comes from that one. With a
    // client of 799 x 599, cw and ch are 800 x 600; an image of 2000 x 1000 has aspect 2, above
    // 1.33, so ch becomes 400 and the zoom 0.4. An image of 1000 x 2000 takes the other branch: cw
    // becomes 300 and the zoom 0.3.
    if (r->fitFlag) {
        const double aspect = static_cast<double>(r->width) / r->height;
        if (aspect > static_cast<double>(cw) / ch) {
            ch = static_cast<int>(cw / aspect);
            r->zoom = static_cast<double>(cw) / r->width;
        } else {
            cw = static_cast<int>(ch * aspect);
            r->zoom = static_cast<double>(ch) / r->height;
        }
        // The per-mille value mirrors the zoom and must be set with it; the zoom command and the
        // opening do the same.
        r->zoomPerMille = r->zoom * 1000.0;
    } else {
        // An image smaller than the window is not stretched. At zoom 0.5 an image of 1000 x 800
        // needs 500 x 400, so in a client of 800 x 600 the device area shrinks to 500 x 400 and
        // the rest stays background.
        const int zw = static_cast<int>(r->zoom * r->width), zh = static_cast<int>(r->zoom * r->height);
        if (zw < cw) cw = zw;
        if (zh < ch) ch = zh;
    }
    // Very long, thin images can round down to 0 here: 10000 x 1 fitted to a width of 800 gives a
    // height of 0. At least one pixel is kept, or the device rectangle would end before it starts.
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    const double zoom = r->zoom;
    if (!r->fitFlag && zoom > 0.0) {
        // The shown part is as many pixels as the window holds at the zoom, so that every image
        // pixel is drawn square, whatever size the arrangement gave the window since the part
        // was set; it keeps its place but stays inside the image.
        imaging::Rect imageRect;
        imaging::GetImageRect(r->displayImage, &imageRect);
        // Whole image pixels are counted first and the device size is then recomputed from them.
        // At zoom 2 a client of 801 x 600 holds 400 x 300 image pixels, so cw goes from 801 back
        // to 800 and the odd column stays background. Limiting the counts to the image size also
        // keeps the upper bounds of the clamps for left and top from going negative.
        const int k = std::clamp(static_cast<int>(cw / zoom), 1, r->width);
        const int m = std::clamp(static_cast<int>(ch / zoom), 1, r->height);
        cw = std::max(1, static_cast<int>(k * zoom));
        ch = std::max(1, static_cast<int>(m * zoom));
        // The old corner is kept unless the part would run out of the image. With an image width
        // of 1000 and 400 shown columns the last possible left is 600, so a stored 700 becomes 600
        // and the part ends at column 999.
        const int left = std::clamp(imageRect.left, 0, r->width - k), top = std::clamp(imageRect.top, 0, r->height - m);
        imageRect = {left, top, left + k - 1, top + m - 1};
        imaging::SetImageRect(r->displayImage, imageRect);
        // Range and position are in image pixels, not screen pixels: the position is the first
        // shown column or row, and the range ends where the last part begins. OnContentScroll
        // relies on this when it passes a position straight on as the new corner.
        SetContentBar(platform::SB_HORZ, r->width - k, k, left);
        SetContentBar(platform::SB_VERT, r->height - m, m, top);
    }
    imaging::SetDeviceRect(r->displayImage, {0, 0, cw - 1, ch - 1});
}

// ---- drawing ----

namespace {

// The deviation image follows the image it is computed from: its owner is brought up to date
// whenever this image's overview is.
void UpdateDeviationOwner(ImageRecord* r) {
    // The owner's views are repainted only if the update reports that it did something. The null
    // argument means that none of them is left out.
    if (r->deviationOwner && UpdateDeviationImage(&r->deviationOwner->record)) r->deviationOwner->UpdateAllViews(nullptr);
}

// The collimation box in image pixels; set is false while a corner is unset (-1).
struct ViewCollimationBox {
    bool set = false;
    int left = 0, top = 0, width = 0, height = 0;
};

// The three stored corners may come in any order, for instance after a rotation or mirroring, so
// the box is taken from their smallest and largest coordinates. Columns 900, 100 and 900 give left
// 100 and width 800. The width is a plain difference, which is why the drawing functions subtract
// 1 to get the last column, here 899. An unset box keeps its zeros, and OnDraw may add its corner
// without a shift.
ViewCollimationBox ShownCollimationBox(const ImageRecord* r) {
    const std::int32_t* c = r->collimation;
    ViewCollimationBox box;
    box.set = std::none_of(c, c + kCollimationValues, [](std::int32_t v) { return v == -1; });
    if (!box.set) return box;
    const int x0 = ClampViewCoordinate(c[kZevoX0]), x1 = ClampViewCoordinate(c[kZevoX1]), x2 = ClampViewCoordinate(c[kZevoX2]);
    const int y0 = ClampViewCoordinate(c[kZevoY0]), y1 = ClampViewCoordinate(c[kZevoY1]), y2 = ClampViewCoordinate(c[kZevoY2]);
    box.left = std::min({x0, x1, x2});
    box.top = std::min({y0, y1, y2});
    box.width = std::max({x0, x1, x2}) - box.left;
    box.height = std::max({y0, y1, y2}) - box.top;
    return box;
}

// The tomography display mode's selection mark (top right) and zoom label (bottom left). The
// label stands above the lines the acquisition burnt into the image's foot, where it shows them
// (part: the image rows shown), so that it covers none of their text.
void DrawTomographyMarks(CDC* dc, const ImageRecord* r, const CRect& client, double zoom, const imaging::Rect& part) {
    // The font lives only in this function, so the font selected before is put back at the end.
    // Otherwise the device context would go on pointing to a font that is gone. The negative
    // height asks for characters 16 pixels high.
    platform::ui::CFont font;
    font.CreateFont(-16, 0, 0, 0, platform::ui::FW_BOLD, 0, 0, 0, 0, 4, 0, 1, 0, "Arial");
    platform::ui::CFont* oldFont = dc->SelectObject(&font);
    dc->SetBkMode(platform::ui::OPAQUE);
    dc->SetBkColor(platform::RGB(255, 255, 255));
    dc->SetTextColor(platform::RGB(255, 0, 0));
    if (r->selectionMark[0]) {
        // The mark is aligned to the right edge, so its width has to be measured, and that only
        // after the bold font was selected.
        const platform::CSize extent = dc->GetTextExtent(r->selectionMark);
        dc->TextOut(client.right - 1 - extent.cx, 1, r->selectionMark);
    }
    dc->SetBkColor(platform::RGB(0, 0, 0));
    dc->SetTextColor(platform::RGB(255, 255, 255));
    // No label is drawn when the data overlay is switched on and shows the zoom itself; the number
    // would otherwise appear twice.
    if (!(shell::Overlay.zoom && shell::ToolWindows.dataOverlay)) {
        const std::string label = r->fitFlag ? std::string("scal") : kv::FormatText("%d%%", ZoomPercent(zoom));
        const platform::CSize extent = dc->GetTextExtent(label);
        // The label normally ends at the window's foot. If the shown rows reach into the burnt-in
        // lines, it moves up to end above them. With 1000 rows, a foot of 100, the part starting
        // at row 0 and zoom 0.5, the foot begins at device row 450, so the label ends at 449 even
        // if the client reaches further down.
        int bottom = client.bottom - 1;
        if (const int foot = processing::BurntFootRows(r); foot > 0 && part.bottom >= r->height - foot)
            bottom = std::min(bottom, static_cast<int>((r->height - foot - part.top) * zoom) - 1);
        dc->TextOut(1, bottom - extent.cy, label);
    }
    dc->SelectObject(oldFont);
}

// The field being edited: the image again without the monitor adjustment, the box with its
// eight handles, and the OK box.
void DrawFieldEditFrame(CDC* dc, const ImageRecord* r, const ViewCollimationBox& box, const imaging::Rect& part,
                        double scale, bool refresh) {
    platform::ui::CPen pen(platform::ui::PS_SOLID, 3, platform::RGB(200, 50, 30));
    platform::ui::CPen* oldPen = dc->SelectObject(&pen);
    dc->SetROP2(platform::ui::R2_COPYPEN);
    // Painting the image again covers the data, measurement and annotation overlays that OnDraw
    // has put over it. The box and its handles must therefore come after this step.
    PaintThroughMonitorTable(dc, r->displayImage, r, false, refresh);
    // Image coordinates become device coordinates by subtracting the corner of the shown part and
    // then scaling. A box starting at column 100 and 200 wide, with the part starting at 50 and
    // scale 2, runs from 100 to 498: the last column is 299, and 249 times 2 is 498.
    const int l = part.left, t = part.top;
    const int x1 = static_cast<int>((box.left - l) * scale), y1 = static_cast<int>((box.top - t) * scale);
    const int x2 = static_cast<int>((box.left + box.width - l - 1) * scale);
    const int y2 = static_cast<int>((box.top + box.height - t - 1) * scale);
    const int mx = x1 + (x2 - x1) / 2, my = y1 + (y2 - y1) / 2;
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y1);
    dc->LineTo(x2, y2);
    dc->LineTo(x1, y2);
    dc->LineTo(x1, y1);
    // The handles are squares of 40 pixels around the middles of the sides and the corners. The
    // corners come last, so they stay on top where the handles of a small box overlap.
    const platform::CPoint handles[] = {{mx, y1}, {mx, y2}, {x1, my}, {x2, my}, {x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
    for (const platform::CPoint& h : handles) dc->Rectangle(h.x - 20, h.y - 20, h.x + 20, h.y + 20);
    // The OK box spans columns 50 to 94, so 72 is its middle. The text is measured and moved left
    // by half its width to stand centred there.
    dc->Rectangle(50, 0, 94, 40);
    dc->SetBkMode(platform::ui::OPAQUE);
    dc->SetBkColor(platform::RGB(255, 255, 255));
    dc->SetTextColor(platform::RGB(0, 127, 200));
    const platform::CSize extent = dc->GetTextExtent("OK");
    dc->TextOut(72 - extent.cx / 2, 12, "OK");
    dc->SelectObject(oldPen);
}

// The box in green and the shutter polygon, where there is one, in magenta.
void DrawCollimationBox(CDC* dc, const ImageRecord* r, const ViewCollimationBox& box, const imaging::Rect& part,
                        double zoom) {
    // Uses the same conversion as the edit frame: the shown part's corner is subtracted, then the
    // zoom applied, and the last column and row of the box are one less than its left or top plus
    // its size.
    const int l = part.left, t = part.top;
    platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(0, 255, 0));
    platform::ui::CPen* oldPen = dc->SelectObject(&pen);
    dc->SetROP2(platform::ui::R2_COPYPEN);
    const int left = static_cast<int>((box.left - l) * zoom), top = static_cast<int>((box.top - t) * zoom);
    const int right = static_cast<int>((box.left + box.width - l - 1) * zoom);
    const int bottom = static_cast<int>((box.top + box.height - t - 1) * zoom);
    dc->MoveTo(left, top);
    dc->LineTo(left, bottom);
    dc->LineTo(right, bottom);
    dc->LineTo(right, top);
    dc->LineTo(left, top);
    if (r->shutterPolygon && r->shutterPolygon[0]) {
        // The polygon's points are image coordinates like the box. They pass through the same
        // limit before scaling, because the stored text can hold numbers of any size.
        const std::vector<MaskPoint> points = ParseShutterPolygon(r->shutterPolygon, kShutterPolygonSize);
        platform::ui::CPen magenta(platform::ui::PS_SOLID, 1, platform::RGB(255, 0, 255));
        dc->SelectObject(&magenta);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const int px = static_cast<int>((ClampViewCoordinate(points[i].x) - l) * zoom);
            const int py = static_cast<int>((ClampViewCoordinate(points[i].y) - t) * zoom);
            // The first point only sets the pen's position; the following ones draw the edges
            // between neighbours. The closing edge back to the first point is drawn separately
            // below and needs at least two points.
            if (i == 0) dc->MoveTo(px, py);
            else dc->LineTo(px, py);
        }
        if (points.size() > 1)
            dc->LineTo(static_cast<int>((ClampViewCoordinate(points[0].x) - l) * zoom),
                       static_cast<int>((ClampViewCoordinate(points[0].y) - t) * zoom));
    }
    dc->SelectObject(oldPen);
}

// The head of a mode's main title before the names and birth date, and what parts them when the
// record has both names and the whole date; none for the modes whose title is the names and the zoom.
struct MainTitleForm {
    // A null head is the signal for PatientMainTitle to build the title from names and zoom alone.
    const char* head = nullptr;
    const char* completeSeparator = " - ";
};

// The heads are only marked for translation here and stay in their source language;
// PatientMainTitle translates them when it builds the title. The normal and set-aside modes have
// no head because PatientMainTitle handles them before it looks at one.
MainTitleForm MainTitleFormOf(int mode) {
    MainTitleForm form;
    switch (mode) {
    case shell::kModeDiagnosis: form.head = kv::N_("DIAGNOSIS WORKLIST"); break;
    case shell::kModeImageEditing: form.head = kv::N_("PATIENT IMAGE"); break;
    case shell::kModeManualAllocation: form.head = kv::N_("!!! Manual allocation of x-rays !!!"); break;
    case shell::kModeManualXray: form.head = kv::N_("Manual x-ray"); break;
    case shell::kModeVideo:
        form.head = kv::N_("VIDEO");
        form.completeSeparator = "- ";
        break;
    default: break;
    }
    return form;
}

// The main window's title (UTF-8) for a patient's image: the mode's form with the names and
// birth date, or what the record knows of them, and the zoom title where it belongs.
std::string PatientMainTitle(const ImageRecord* r, int mode, const std::string& zoomTitle) {
    const auto [head, completeSeparator] = MainTitleFormOf(mode);
    // The zoom title arrives in code page 1252 while the result is UTF-8. It is converted once
    // here, so that the later additions do not mix two encodings.
    const std::string zoom = platform::Cp1252ToUtf8(zoomTitle);
    std::string text;
    // The plain form already ends in the zoom title; the tomography display mode
    // adds it only to the forms that lack it.
    bool endsInZoom = false;
    if (mode == shell::kModeNormal) {
        text = view::KnownPatientTitle(r, shell::ProgramDisplayName);
    } else if (mode == shell::kModeSetAside) {
        text = platform::Cp1252ToUtf8(kv::Translate("!!! Edit patient data !!!"));
    } else if (head) {
        // The mode's own separator is used only if the record has everything it is meant for. For
        // the video mode that is "- " with a complete record and " - " otherwise.
        text = view::KnownPatientTitle(r, kv::Translate(head), view::PatientTitleComplete(r) ? completeSeparator : " - ");
    } else {
        // The names that are known, then the zoom title: no separator stands for a
        // name the record lacks.
        const TitleNames names = PatientTitleNames(r);
        std::string known = names.first;
        // The separator is added only between two names. With both, the result is "A, B", or "A;
        // B" in the veterinary version; with the second alone it is "B", without a leading comma.
        // A record with no names at all leaves just the zoom.
        if (!names.second.empty()) known += (known.empty() ? "" : shell::VeterinaryVersion ? "; " : ", ") + names.second;
        text = known.empty() ? zoom : known + " " + zoom;
        endsInZoom = true;
    }
    if (shell::TomographyLayout && !endsInZoom) text += " " + zoom;
    return text;
}

// The gradation the series file keeps (window, shift, slope, curve) into the record.
void ReadSeriesGradation(ImageRecord* r) {
    // The keys of the series file are read into the record's own list first, then picked out one
    // by one. A key that is absent or empty leaves the record's value as it was. The caller makes
    // sure that there is a list and a series path. Shift and slope are kept in 16 bits and the
    // curve in 8, so larger numbers lose their upper bits: a shift of 70000 becomes 4464.
    kv::ReadSuffixBlock(r->seriesPath, r->suffixList, nullptr);
    char value[64];
    if (kv::SuffixGet(r->suffixList, "R-Min0", value, sizeof value) > 0) r->windowMinimum = std::atoi(value);
    if (kv::SuffixGet(r->suffixList, "R-Max0", value, sizeof value) > 0) r->windowMaximum = std::atoi(value);
    if (kv::SuffixGet(r->suffixList, "R-Shift", value, sizeof value) > 0)
        r->shift = static_cast<std::uint16_t>(std::atoi(value));
    if (kv::SuffixGet(r->suffixList, "R-Steil", value, sizeof value) > 0)
        r->slope = static_cast<std::uint16_t>(std::atoi(value));
    if (kv::SuffixGet(r->suffixList, "R-Kurv", value, sizeof value) > 0)
        r->curveType = static_cast<std::uint8_t>(std::atoi(value));
}

}  // namespace

// Paints with the layout LayOutShownPart made before this repaint (OnPaint runs it): the zoom,
// the shown part and the device rectangle are read here, not set.
void CKolvan32View::OnDraw(CDC* dc) {
    ImageRecord* r = Record();
    CKolvan32Doc* doc = GetDocument();
    // The document is left out of this test on purpose of the code below: only the edit frame
    // needs one and checks for it itself.
    if (!dc || !r || !imaging::IsValidImage(r->displayImage) || shell::SuspendArrangement) return;

    const ViewCollimationBox box = ShownCollimationBox(r);
    const bool boxDrawable = box.set && !OrganHidesCollimationField();
    const bool polygonOption = shell::ToolWindows.polygonShutter != 0;
    const bool smoothOption = shell::Screen.smartzoom != 0;

    // While the image is marked as changing, each draw declares the smooth copy outdated and the
    // plain image is painted. The first draw after the mark is gone builds the copy, so the slow
    // resampling does not run with each step of a change.
    if (r->displayChanged) rebuildSmoothCopy = 1;
    const bool active = shell::ActiveImageView == GetSafeHwnd();
    // PaintOverview binds the same display image to the overview window, so each draw of the view
    // binds it to its own window again before painting.
    imaging::BindImageToWindow(r->displayImage, static_cast<std::uintptr_t>(GetSafeHwnd()),
                               active ? imaging::kDisplayActiveWindow : imaging::kDisplayOtherWindow);

    // An empty or minimised client shows nothing.
    CRect client;
    GetClientRect(&client);
    if (client.Width() < 1 || client.Height() < 1 || r->width < 1 || r->height < 1) return;
    const double zoom = r->zoom;
    imaging::Rect imageRect, device;
    imaging::GetImageRect(r->displayImage, &imageRect);
    imaging::GetDeviceRect(r->displayImage, &device);
    // The device rectangle includes its last column and row. Adding 1 gives back the size
    // LayOutShownPart worked out, and the smooth copy is made in exactly this size.
    const int cw = device.right + 1, ch = device.bottom + 1;

    // The smooth copy, only once the image stopped changing.
    imaging::ImageHandle duplicate = 0;
    // At zoom 1.0 image and device pixels coincide and there is nothing to smooth. The old copy is
    // deleted before the new one is built, so the record does not hold two.
    if (!r->displayChanged && rebuildSmoothCopy && zoom != 1.0 && smoothOption) {
        if (imaging::IsValidImage(r->scaledCopy)) imaging::DeleteImage(r->scaledCopy);
        // The part is cut to the pixels that exist before they are read. An image rectangle may
        // reach one past the image, as the one OnSize stores for a zoomed image does when the
        // whole width is shown.
        imaging::Rect part = imageRect;
        part.left = std::max(part.left, 0);
        part.top = std::max(part.top, 0);
        part.right = std::min(part.right, r->width - 1);
        part.bottom = std::min(part.bottom, r->height - 1);
        // If the copy could not be built, the rebuild mark stays set: this draw falls back to the
        // plain image and the next one tries again.
        r->scaledCopy = BuildSmoothCopy(r, part, cw, ch, &duplicate);
        if (r->scaledCopy) rebuildSmoothCopy = 0;
    }
    const bool useCopy = !r->displayChanged && !rebuildSmoothCopy && zoom != 1.0 &&
                         imaging::IsValidImage(r->scaledCopy) && smoothOption;
    // The refresh is left out while the magnifier is active. Both possible images get the record's
    // contrast, brightness and gamma here, so the smooth copy itself holds unadjusted pixels and
    // stays usable when these settings change.
    PaintThroughMonitorTable(dc, useCopy ? r->scaledCopy : r->displayImage, r, true, !magnifierActive);

    // The overlays, in this order.
    measure::ui::CdcCanvas canvas(dc);
    measure::DrawDataOverlay(r, r->displayImage, imageRect.left, imageRect.top, zoom, &canvas, 1.0, 0, 0);
    // With the polygon shutter on, measurements and annotations are given an origin shifted by the
    // corner of the collimation box; the data overlay above is not. For a part starting at column
    // 50 and a box starting at 100 the origin is 150. An unset box has the corner 0, 0 and shifts
    // nothing.
    const int originX = imageRect.left + (polygonOption ? box.left : 0);
    const int originY = imageRect.top + (polygonOption ? box.top : 0);
    measure::DrawMeasurementOverlay(r, r->displayImage, originX, originY, zoom, &canvas);
    measure::DrawAnnotationOverlay(r, r->displayImage, originX, originY, zoom, &canvas);

    if (shell::TomographyLayout) DrawTomographyMarks(dc, r, client, zoom, imageRect);

    // The collimation field.
    const int mode = shell::OperatingMode;
    // With the polygon shutter on, the box is shown only if it is smaller than the image both
    // ways: 2000 x 1500 in an image of 2000 x 2000 stays hidden. With it off, the modes ordered
    // before the x-ray mode and the viewer mode show the box. The x-ray service mode shows it
    // either way. Part of this rests on the numeric order of the modes.
    const bool showField = boxDrawable && ((polygonOption && box.width < r->width && box.height < r->height) ||
                                           mode == shell::kModeXrayService || ((mode < shell::kModeXray || mode == shell::kModeViewer) && !polygonOption));
    if (showField) {
        // The editing frame appears only in the view of the current document under controlled
        // operation. Other views with a drawable box get the plain green one even if their edit
        // flag is set.
        if (fieldEdit && doc && ViewCurrentDocument() == doc && shell::ControlledOperation)
            DrawFieldEditFrame(dc, r, box, imageRect,
                               r->fitFlag ? static_cast<double>(client.Width() + 1) / r->width : zoom, !magnifierActive);
        else DrawCollimationBox(dc, r, box, imageRect, zoom);
    }

    // The timers: the shutter start after an acquisition, else the deferred smooth redraw.
    const bool acquisition =
        (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
         shell::OperatingSubMode == shell::kSubModeCrStations && polygonOption && !OrganHidesCollimationField()) ||
        (shell::ModeIn(mode, {shell::kModeDiagnosis, shell::kModeImageEditing}) && shell::ControlledOperation &&
         shell::JournalOnAcquisition) ||
        shell::ReloadActive;
    // The first-draw mark is set by OnInitialUpdate and used up here, so repaints that follow do
    // not start the timer again. An acquisition also suppresses the deferred smooth redraw, since
    // the two are branches of the same choice.
    if (acquisition) {
        if (acquiredFirstDraw && !fieldEdit) {
            acquiredFirstDraw = 0;
            fieldEdit = 1;
            SetTimer(kShutterStartTimer, 200);
        }
    } else if (r->displayChanged && zoom != 1.0 && smoothOption && !shell::SkipSmoothRedraw) {
        // Each draw during a change puts the countdown back to 5, while the timer itself is
        // started only once. Its period is a fifth of the configured time, so five ticks make up
        // the whole: a setting of 1000 gives 200 ms per tick.
        smoothRedrawCountdown = 5;
        if (!smoothRedrawTimer && SetTimer(kSmoothRedrawTimer, static_cast<UINT>(shell::Screen.zoomTime / 5)))
            smoothRedrawTimer = 1;
    }
    // The 24-bit duplicate served only to fill the smooth copy. It is deleted here whether or not
    // the copy came about.
    if (duplicate) imaging::DeleteImage(duplicate);
}

// ---- overview picture ----

void CKolvan32View::PaintOverview(bool paintImage, bool drawFrame, bool wholeWidthScale, platform::ui::CDC* target) {
    ImageRecord* r = Record();
    platform::ui::CWnd* overview = ViewOverviewWindow();
    if (!r || !overview || !imaging::IsValidImage(r->displayImage) || r->width < 1 || r->height < 1) return;
    // Both rectangles are saved before painting changes them, because the view's next layout and
    // scrolling start from the stored image rectangle. The returns further up and the one for a
    // narrow window come before the first change, so they need no restoring.
    imaging::Rect savedImage, savedDevice;
    imaging::GetImageRect(r->displayImage, &savedImage);
    imaging::GetDeviceRect(r->displayImage, &savedDevice);
    const imaging::Rect visible = savedImage;

    CRect client;
    overview->GetClientRect(&client);
    // The picture gets a square as wide as the overview window less 8 pixels on either side; the
    // window's height plays no part. In a window too narrow for that nothing is painted.
    const int g = client.Width() - 16;
    if (g < 1) return;
    int x0 = 8, y0 = 8, shownWidth = g, shownHeight = g;
    // The longer side fills the square and the shorter one is centred. With a client width of 216
    // the square is 200; an image of 2000 x 1000 is then shown 200 x 100, and y0 becomes 8 + 50 =
    // 58.
    const double aspect = static_cast<double>(r->width) / r->height;
    if (static_cast<int>(g * aspect) > g) {
        shownHeight = static_cast<int>(g / aspect);
        y0 += (g - shownHeight) / 2;
    } else {
        shownWidth = static_cast<int>(g * aspect);
        x0 += (g - shownWidth) / 2;
    }
    // Factor from image to overview pixels for the frame. The alternative counts one column more:
    // for a width of 1000 shown in 200 pixels it is 200 / 1001 instead of 0.2.
    const double s = wholeWidthScale ? static_cast<double>(shownWidth) / (r->width + 1)
                                     : static_cast<double>(shownWidth) / r->width;
    // The picture and the four strokes of its frame show in one repaint.
    std::optional<platform::ui::CClientDC> own;
    // A caller that is already painting passes its own device context. Without one, a client
    // context is created that lives until this function returns, and the finished picture then
    // appears in one go.
    if (!target) target = &own.emplace(overview, platform::ui::CClientDC::Repaint::AtEnd);
    platform::ui::CDC& dc = *target;
    if (paintImage && shownWidth > 0 && shownHeight > 0) {
        // For the overview the display image is switched to its whole area and to the rectangle
        // inside the overview window. The frame further down is drawn from the visible part
        // remembered before this.
        imaging::SetImageRect(r->displayImage, {0, 0, r->width, r->height});
        imaging::SetDeviceRect(r->displayImage, {x0, y0, x0 + shownWidth - 1, y0 + shownHeight - 1});
        imaging::BindImageToWindow(r->displayImage, static_cast<std::uintptr_t>(overview->GetSafeHwnd()),
                                   imaging::kDisplayOverview);
        PaintThroughMonitorTable(&dc, r->displayImage, r, true, true);
    }
    if (drawFrame) {
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* oldPen = dc.SelectObject(&pen);
        // The frame is drawn in XOR mode, so drawing the same frame a second time removes it.
        // Calling with the frame but without the image therefore toggles the frame; it relies on
        // the visible part being the same as at the earlier call if the old frame is to vanish.
        dc.SetROP2(platform::ui::R2_XORPEN);
        const int left = x0 + static_cast<int>(visible.left * s), top = y0 + static_cast<int>(visible.top * s);
        const int right = left + static_cast<int>((visible.right - visible.left) * s);
        const int bottom = top + static_cast<int>((visible.bottom - visible.top) * s);
        dc.MoveTo(left, top);
        dc.LineTo(right, top);
        dc.LineTo(right, bottom);
        dc.LineTo(left, bottom);
        dc.LineTo(left, top);
        // Normal pen mode is put back because the device context may be the caller's, whose later
        // drawing would otherwise be combined by XOR as well.
        dc.SetROP2(platform::ui::R2_COPYPEN);
        dc.SelectObject(oldPen);
    }
    // Without this the view would next lay itself out from the whole image at overview size
    // instead of the part the user was looking at.
    imaging::SetImageRect(r->displayImage, savedImage);
    imaging::SetDeviceRect(r->displayImage, savedDevice);
}

// Does not paint by itself: it names this view as the source and makes the overview window repaint
// at once. That happens even if the view has no valid image, so that the picture of another view
// does not stay on display. The deviation image is updated afterwards, and only with a valid
// image.
void CKolvan32View::DrawOverview() {
    ImageRecord* r = Record();
    // The overview window paints this view's overview on this and on every later repaint.
    OverviewSource = GetSafeHwnd();
    if (platform::ui::CWnd* overview = ViewOverviewWindow()) {
        overview->Invalidate(true);
        overview->UpdateWindow();
    }
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    UpdateDeviationOwner(r);
}

// Paints straight into the overview window instead of asking it to repaint. With 0 only the XOR
// frame is drawn and the picture under it stays; otherwise the picture is painted first and the
// frame set on it afresh.
void CKolvan32View::UpdateOverview(int full) {
    ImageRecord* r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    PaintOverview(full != 0, true, false);
    UpdateDeviationOwner(r);
}

// ---- zoom and fit ----

void CKolvan32View::ApplyTitles(const std::string& zoomTitle) {
    CKolvan32Doc* doc = GetDocument();
    if (!doc) return;
    ImageRecord& r = doc->record;
    // Records whose keys were read are titled by patient and date, the others by file. In both
    // cases the zoom title is part of the line, so this has to run again after a zoom change.
    std::string line;
    if (r.keysRead) {
        line = PatientTitleLine(&r, ImageTitleDate(&r), zoomTitle);
        // Commands that fit every open image pass here for each: only the active one names the patient.
        if (shell::TomographyLayout && activationState) document::SetMainWindowTitleUtf8(TomographyMainTitle(&r, zoomTitle));
    } else {
        line = FileTitleLine(&r, zoomTitle);
    }
    SetViewDocumentTitle(doc, line);
}

// There are two ways to fit. The keeping one leaves the frame's size to OnSize, which lays the
// image out in the frame as it is; the other computes a frame from the available area and applies
// it. The tomography layout also takes the keeping way. A set resetFlag overrides both and forces
// the computed frame.
void CKolvan32View::FitFrameToImage(int keep) {
    CKolvan32Doc* doc = GetDocument();
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (!doc || !r || !frame) return;
    if (shell::SuspendArrangement) {
        frame->SetWindowPos(nullptr, 0, 0, 300, 50, platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
        return;
    }
    r->singleWindow = 1;
    r->displayChanged = 1;
    FitFrameBand();
    if ((keep || shell::TomographyLayout) && !r->resetFlag) {
        // The pending mark has to be cleared before OnSize is called, or OnSize would see it and
        // come back here for a full fit.
        doc->frameLayoutPending = 0;
        imaging::Rect rect;
        imaging::GetImageRect(r->displayImage, &rect);
        // OnSize measures the frame itself for its layout; the sizes passed here go on to the base
        // class.
        OnSize(0, rect.right, rect.bottom);
        Invalidate(false);
        UpdateWindow();
    } else {
        doc->frameLayoutPending = 0;
        // Everything the computation needs is copied into a plain structure, and the current
        // corner goes with it so that the result can keep the place in the image.
        FitInput in;
        shell::ui::GetChildAreaOfParent(frame, &in.availableWidth, &in.availableHeight);
        in.width = r->width;
        in.height = r->height;
        in.pageCount = r->pageCount;
        in.deviation = r->deviationImage != 0;
        in.tomography = shell::TomographyLayout != 0;
        in.tomographyAtStart = shell::TomographyLayoutView != 0;
        in.screenLayout = shell::ScreenLayout;
        in.fitted = r->fitFlag != 0;
        in.zoom = r->zoom;
        in.fittedZoomLimit = stepFittedZoom;
        imaging::Rect before;
        imaging::GetImageRect(r->displayImage, &before);
        in.left = before.left;
        in.top = before.top;
        FitResult out;
        // An empty or minimised parent leaves the frame as it is.
        if (!ComputeFitFrame(in, &out)) return;
        // The image rectangle is set before the frame is resized, because resizing runs OnSize,
        // which for a zoomed image starts from the corner stored there.
        imaging::SetImageRect(r->displayImage, out.imageRect);
        frame->SetWindowPos(nullptr, out.frameX, out.frameY, out.frameWidth, out.frameHeight,
                            platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
    }
    // Scroll area and titles depend on the final zoom and fit, so they come after both ways of
    // fitting; the repaint closes the sequence.
    UpdateContentBars();
    ApplyTitles(ZoomTitle(r));
    Invalidate(false);
    UpdateWindow();
}

void CKolvan32View::UpdateContentBars() {
    const ImageRecord* r = Record();
    // A fitted image is visible as a whole and needs no scroll bars. A content size of 0 x 0
    // switches them off, as it does for a zoom that is not positive.
    if (!r || r->fitFlag || r->zoom <= 0.0 || shell::SuspendArrangement) {
        SetContentSize(0, 0);
        return;
    }
    // The scroll area is the zoomed image in screen pixels: 2000 columns at zoom 0.5 make 1000.
    SetContentSize(static_cast<int>(r->width * r->zoom), static_cast<int>(r->height * r->zoom));
    // The ranges follow at the next draw, which sets the shown part for the client left.
    Invalidate(false);
}

void CKolvan32View::OnContentScroll(int bar, int position) {
    ImageRecord* r = Record();
    if (!r || r->fitFlag || !imaging::IsValidImage(r->displayImage)) return;
    // The bar's position is already an image column or row. The coordinate of the other direction
    // is taken from the current rectangle, so scrolling one way does not move the image the other
    // way.
    imaging::Rect rect;
    imaging::GetImageRect(r->displayImage, &rect);
    if (bar == platform::SB_HORZ) MoveShownPart(position, rect.top);
    else MoveShownPart(rect.left, position);
}

// Sizes the frame to the image and stores the visible part. SetWindowPos in here leads back into
// this function, and several flags control that: sizing_ stops the inner round, while
// frameLayoutPending and fittingZoomed_ each let one complete fit through. The scroll area is
// updated before these checks and so also in the rounds that stop early.
void CKolvan32View::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    UpdateContentBars();
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (shell::SuspendArrangement || !r || !frame || sizing_) return;
    // A window opened while the arrangement waited (a patient intake's images) kept the stand-in
    // size of that time: it is fitted to the area first, so that the arrangement centres the
    // image's size and not the stand-in's (the first intake image lay shifted to the lower right).
    if (CKolvan32Doc* doc = GetDocument(); doc && doc->frameLayoutPending) {
        // The mark is cleared first so that the OnSize caused by the fit does not land here again.
        // resetFlag is raised for that one call to force the computed frame and then put back to
        // what it was. sizing_ is still false at this point, so the inner round does the complete
        // layout and this one can return.
        doc->frameLayoutPending = 0;
        const int reset = r->resetFlag;
        r->resetFlag = 1;
        FitFrameToImage(0);
        r->resetFlag = reset;
        return;
    }
    // Resizing the frame from here sizes the view again; that inner round has nothing to add.
    sizing_ = true;
    // Clears sizing_ on every way out below, including the early returns for an invalid image or
    // an empty area. If the flag stayed set, the view would ignore all later size changes.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{sizing_};
    r->displayChanged = 1;
    CRect client;
    frame->GetClientRect(&client);
    // The frame holds the view's band beside the view's client area.
    client.right += 2 * FrameBand();
    client.bottom += 2 * FrameBand();
    // A maximised frame is fitted to its image; in the tomography layout that fit sizes the view
    // again, and the frame is still maximised then: that round lays out the client as it is.
    if (frame->IsZoomed() && !fittingZoomed_) {
        // sizing_ is released so that the inner OnSize may lay out the image. fittingZoomed_
        // breaks the circle in exchange: without it a frame that remains maximised would call the
        // fit, be sized, and call the fit again without end.
        sizing_ = false;
        fittingZoomed_ = true;
        FitFrameToImage(0);
        fittingZoomed_ = false;
        return;
    }
    const bool tomography = shell::TomographyLayout != 0;
    const bool fitted = r->fitFlag != 0;
    const int dlgX = GetSystemMetrics(platform::SM_CXDLGFRAME), dlgY = GetSystemMetrics(platform::SM_CYDLGFRAME);
    const int frameX = GetSystemMetrics(platform::SM_CXFRAME), frameY = GetSystemMetrics(platform::SM_CYFRAME);
    const int caption = GetSystemMetrics(platform::SM_CYCAPTION);
    const int minimumWidth = GetSystemMetrics(platform::SM_CXMIN) + 2 * (tomography ? dlgX : frameX);
    // The area left for the image: the borders are taken off in the tomography layout and for
    // zoomed images, whereas a fitted image outside the tomography layout uses the client as it
    // is.
    int w = client.Width() - 1, h = client.Height() - 1;
    if (tomography) {
        w -= 2 * dlgX;
        h -= 2 * dlgY;
    } else if (!fitted) {
        w -= 2 * frameX;
        h -= 2 * frameY;
    }
    if (!imaging::IsValidImage(r->displayImage)) return;
    // An empty or minimised client changes nothing.
    if (w < 1 || h < 1 || r->width < 1 || r->height < 1) return;
    // Images with several pages have a vertical bar in the frame and deviation images have both
    // bars. Their thickness is added to the frame sizes below, so that the bars do not take their
    // space from the image.
    int scrollX = 0, scrollY = 0;
    if (r->pageCount > 1) scrollX = GetSystemMetrics(platform::SM_CXVSCROLL);
    else if (r->deviationImage) {
        scrollX = GetSystemMetrics(platform::SM_CXVSCROLL);
        scrollY = GetSystemMetrics(platform::SM_CYHSCROLL);
    }
    imaging::Rect rect;
    if (fitted) {
        const double aspect = static_cast<double>(r->width) / r->height;
        // The side that is too long for the image's shape is shortened. With 800 x 600 available
        // and a square image, 1.33 is above 1 and the width becomes 600; for an image of 2000 x
        // 1000 the height becomes 400. The frame is then this size plus borders, caption and bars,
        // but not narrower than the system's minimum.
        if (static_cast<double>(w) / h > aspect) w = static_cast<int>(aspect * h);
        else h = static_cast<int>(w / aspect);
        const int fw = w + (tomography ? 2 * dlgX : 2 * frameX) + scrollX;
        const int fh = h + (tomography ? 2 * dlgY : 2 * frameY + caption) + scrollY;
        frame->SetWindowPos(nullptr, 0, 0, std::max(fw, minimumWidth), fh,
                            platform::SWP_NOMOVE | platform::SWP_NOZORDER);
        rect = {0, 0, r->width - 1, r->height - 1};
    } else {
        const double zw = r->width * r->zoom, zh = r->height * r->zoom;
        // Two pixels of slack are allowed, so rounding differences do not set off another resizing
        // of the frame.
        if (w > zw + 2 || h > zh + 2) {
            // The frame only shrinks to the zoomed image: a side the frame's cell cuts stays
            // cut (growing it back, a CT at 100 % covered the image below it).
            const int fw = static_cast<int>(std::min<double>(zw, w)) + (tomography ? 2 * dlgX : 2 * frameX) + scrollX;
            const int fh = static_cast<int>(std::min<double>(zh, h)) + (tomography ? 2 * dlgY : 2 * frameY + caption) + scrollY;
            frame->SetWindowPos(nullptr, 0, 0, std::max(fw, minimumWidth), fh,
                                platform::SWP_NOMOVE | platform::SWP_NOZORDER);
        }
        // Outside the tomography layout the border was taken off above for the comparison with the
        // frame. The visible part is measured by the full client, so it is added again here.
        if (!tomography) {
            w += 2 * frameX;
            h += 2 * frameY;
        }
        const int shownWidth = std::min(w, static_cast<int>(zw)), shownHeight = std::min(h, static_cast<int>(zh));
        // Converts the shown screen pixels back into image pixels: 800 pixels at zoom 2 are 400
        // columns. A zoom of 0 would divide by zero, so the whole image is taken instead.
        const int k = r->zoom > 0 ? static_cast<int>(shownWidth / r->zoom) : r->width;
        const int m = r->zoom > 0 ? static_cast<int>(shownHeight / r->zoom) : r->height;
        imaging::GetImageRect(r->displayImage, &rect);
        int left = rect.left, top = rect.top;
        // A part running over the right or lower edge is moved back first, and negative corners
        // are raised to 0 afterwards. In this order a part larger than the image also ends at 0.
        // With width 1000, 400 columns and left 700 the result is 600.
        if (left + k > r->width) left = r->width - k;
        if (top + m > r->height) top = r->height - m;
        left = std::max(left, 0);
        top = std::max(top, 0);
        rect = {left, top, left + k, top + m};
    }
    // Must be stored before the overview is updated, since the overview takes its frame from this
    // rectangle.
    imaging::SetImageRect(r->displayImage, rect);
    // Before its first activation a view's overview is only an interim picture: the activation,
    // which follows at once when the view opens, paints the overview anew, and the immediate
    // repaint of that interim picture painted the view not yet active as well.
    if (activatedOnce_) UpdateOverview(1);
    else if (imaging::IsValidImage(r->displayImage)) UpdateDeviationOwner(r);
}

void CKolvan32View::OnZoomCommand(UINT id) {
    CKolvan32Doc* doc = GetDocument();
    ImageRecord* r = Record();
    if (!doc || !r) return;
    // For the scaled command 1.0 is just a starting value: with the fit flag set, LayOutShownPart
    // replaces it by the zoom that results from the window. A number outside the listed commands
    // returns before the record is touched.
    double zoom = 1.0;
    int fit = 0;
    switch (id) {
    case shell::kZoomScaledCommand: fit = 1; break;
    case shell::kZoom25Command: zoom = 0.25; break;
    case shell::kZoom50Command: zoom = 0.5; break;
    case shell::kZoom100Command: zoom = 1.0; break;
    case shell::kZoom200Command: zoom = 2.0; break;
    case shell::kZoom300Command: zoom = 3.0; break;
    case shell::kZoom400Command: zoom = 4.0; break;
    default: return;
    }
    r->zoom = zoom;
    r->zoomPerMille = zoom * 1000.0;
    r->fitFlag = fit;
    rebuildSmoothCopy = 1;
    // The limit for a fitted zoom, which FitFrameToImage passes on to the computation, is dropped:
    // a zoom chosen here is not to be bounded by an earlier one.
    stepFittedZoom = 0.0;
    FitFrameToImage(shell::LockMaximize);
    // After the fit, the rectangles, zoom and fit flag are copied into the record's saved fields.
    // This comes after FitFrameToImage because the rectangles do not match the new zoom before it.
    imaging::GetImageRect(r->displayImage, &r->imageRect);
    imaging::GetDeviceRect(r->displayImage, &r->deviceRect);
    r->savedZoom = r->zoom;
    r->savedFitFlag = r->fitFlag;
    // The other images are brought to the same zoom before the windows are arranged, so that the
    // arrangement works with final sizes. This document's index is passed so that it is left out.
    PropagateZoom(shell::OpenDocumentTable.IndexOf(doc), r->zoom, r->zoomPerMille, r->fitFlag);
    shell::ArrangeImageWindows();
    DrawOverview();
}

void CKolvan32View::OnUpdateZoomCommand(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    if (!r) return;
    // Exact comparison works because these factors can be represented exactly in a double and are
    // assigned as the same constants. The fit flag is tested as well: a fitted image may happen to
    // come out at 0.5 and must then check the scaled entry, not the 50 % one.
    bool checked = false;
    switch (ui->m_nID) {
    case shell::kZoomScaledCommand: checked = r->fitFlag != 0; break;
    case shell::kZoom25Command: checked = !r->fitFlag && r->zoom == 0.25; break;
    case shell::kZoom50Command: checked = !r->fitFlag && r->zoom == 0.5; break;
    case shell::kZoom100Command: checked = !r->fitFlag && r->zoom == 1.0; break;
    case shell::kZoom200Command: checked = !r->fitFlag && r->zoom == 2.0; break;
    case shell::kZoom300Command: checked = !r->fitFlag && r->zoom == 3.0; break;
    case shell::kZoom400Command: checked = !r->fitFlag && r->zoom == 4.0; break;
    default: return;  // 32775 is no zoom command: left as it is
    }
    ui->SetCheck(checked ? 1 : 0);
}

// The 0 asks for a computed frame instead of keeping the present size.
void CKolvan32View::OnMaximizeWindow() { FitFrameToImage(0); }

void CKolvan32View::OnRedrawOverview() { DrawOverview(); }

// ---- rotation and mirroring ----

void CKolvan32View::RunGeometryCommand(int (*operation)(ImageRecord*, int), bool rotation) {
    // The operation works on the record and reports success by a value other than 0. Only then are
    // the frame fitted and the saved state renewed, in that order. The wait cursor is ended, the
    // windows arranged and the overview drawn in both cases.
    ImageRecord* r = Record();
    if (!r) return;
    platform::BeginWaitCursor();
    if (operation(r, 1) != 0) {
        if (rotation) {
            // Width and height may have changed places: the frame is sized anew.
            r->resetFlag = 1;
            FitFrameToImage(0);
        } else {
            FitFrameToImage(shell::LockMaximize);
        }
        // The saved state has to describe the turned image; the old rectangles could lie outside
        // it once width and height have changed places.
        imaging::GetImageRect(r->displayImage, &r->imageRect);
        imaging::GetDeviceRect(r->displayImage, &r->deviceRect);
        r->savedZoom = r->zoom;
        r->savedFitFlag = r->fitFlag;
    }
    platform::EndWaitCursor();
    if (!rotation) shell::SetStatusBarText(kv::Translate("Ready..."));
    // A turned frame was sized to the whole area: the arrangement puts it back into its cell.
    if (rotation || !r->singleWindow) shell::ArrangeImageWindows();
    if (!shell::TomographyLayout || shell::ScreenLayout == 2) shell::ArrangeImageWindows();
    DrawOverview();
}

void CKolvan32View::OnRotation0() { RunGeometryCommand(&processing::RotateImageTo0, true); }
void CKolvan32View::OnRotateLeft() { RunGeometryCommand(&processing::RotateImageLeft, true); }
void CKolvan32View::OnRotateRight() { RunGeometryCommand(&processing::RotateImageRight, true); }
void CKolvan32View::OnRotation180() { RunGeometryCommand(&processing::RotateImageHalf, true); }
// X and Y name the mirror axis, not the direction of movement: mirroring about X flips the image
// vertically, and about Y horizontally.
void CKolvan32View::OnMirrorX() { RunGeometryCommand(&processing::FlipImageVertical, false); }
void CKolvan32View::OnMirrorY() { RunGeometryCommand(&processing::FlipImageHorizontal, false); }

// One function serves all six commands and tells them apart by the command number in the UI
// object. The record may be null here and is passed on unchecked, so the two functions called have
// to cope with that.
void CKolvan32View::UpdateGeometryCommand(platform::CCmdUI* ui) const {
    const ImageRecord* r = Record();
    ui->Enable(processing::GeometryCommandEnabled(r));
    ui->SetCheck(processing::GeometryCommandCheck(r, ui->m_nID));
}

void CKolvan32View::OnUpdateRotation0(platform::CCmdUI* ui) { UpdateGeometryCommand(ui); }
void CKolvan32View::OnUpdateRotateLeft(platform::CCmdUI* ui) { UpdateGeometryCommand(ui); }
void CKolvan32View::OnUpdateRotateRight(platform::CCmdUI* ui) { UpdateGeometryCommand(ui); }
void CKolvan32View::OnUpdateRotation180(platform::CCmdUI* ui) { UpdateGeometryCommand(ui); }
void CKolvan32View::OnUpdateMirrorX(platform::CCmdUI* ui) { UpdateGeometryCommand(ui); }
void CKolvan32View::OnUpdateMirrorY(platform::CCmdUI* ui) { UpdateGeometryCommand(ui); }

// ---- lifecycle ----

// The tomography layout's frames have no caption and border of their own: the view's band, a
// dialog frame wide, frames the image beside it instead of over its edges.
void CKolvan32View::FitFrameBand() {
    // Outside the tomography layout the band is 0. OnSize adds twice the band to the frame's
    // client area, so the band has to be right before a fit starts.
    SetFrameBand(shell::TomographyLayout ? GetSystemMetrics(platform::SM_CXDLGFRAME) : 0);
}

// Prepares the window for a newly opened image in an order that matters: frame style, scroll bars
// and band first, because they decide the available area; then the first zoom; then tables and
// pixels; then the fit and the arrangement. The mark for the first draw after an acquisition is
// set last.
void CKolvan32View::OnInitialUpdate() {
    CKolvan32Doc* doc = GetDocument();
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (!doc || !r || !frame) {
        CView::OnInitialUpdate();
        return;
    }
    // If the linked document's image is gone, the link is cut on both sides, so that neither
    // record leads to the other later. The far side is cleared first, while the pointer to it
    // still exists.
    if (r->dicomSeries && r->firstLinkedDocument &&
        !imaging::IsValidImage(r->firstLinkedDocument->record.displayImage)) {
        r->firstLinkedDocument->record.firstLinkedDocument = nullptr;
        r->firstLinkedDocument = nullptr;
    }
    frame->ModifyStyle(platform::WS_MINIMIZEBOX | platform::WS_MAXIMIZEBOX, 0);
    // Where the image does not reach (the tomography mode's borderless frames are a few pixels
    // larger than it), the view stays dark like the image surround, not a white line beside it.
    EnableBackBuffer(platform::RGB(0, 0, 0));
    fieldEdit = 0;
    acquiredFirstDraw = 0;

    int aw = 0, ah = 0;
    shell::ui::GetChildAreaOfParent(frame, &aw, &ah);
    // The thickness of the scroll bars is taken off the available area here, because the choice
    // between fitted and full size below depends on it. The page bar runs from 0 to pageCount - 1
    // and so counts like currentPage.
    if (r->pageCount > 1) {
        aw -= GetSystemMetrics(platform::SM_CXVSCROLL);
        frame->ShowScrollBar(platform::SB_VERT, true);
        frame->SetScrollRange(platform::SB_VERT, 0, r->pageCount - 1);
        frame->SetScrollPos(platform::SB_VERT, r->currentPage);
    } else if (r->deviationImage) {
        aw -= GetSystemMetrics(platform::SM_CXVSCROLL);
        ah -= GetSystemMetrics(platform::SM_CYHSCROLL);
        frame->ShowScrollBar(platform::SB_BOTH, true);
        // The deviation image can be shifted by a fifth of its size either way: 1000 rows give a
        // range of -200 to 200, starting in the middle at 0.
        frame->SetScrollRange(platform::SB_VERT, -r->height / 5, r->height / 5);
        frame->SetScrollRange(platform::SB_HORZ, -r->width / 5, r->width / 5);
        frame->SetScrollPos(platform::SB_VERT, 0);
        frame->SetScrollPos(platform::SB_HORZ, 0);
    }
    // Fetches the text belonging to the current page: page 7 is looked up as "DATA007". The text
    // is limited to 259 characters to stay within the record's field.
    if (RecordHasDataKeys(r)) {
        char key[16];
        std::snprintf(key, sizeof key, "DATA%03d", r->currentPage);
        kv::SuffixGet(r->suffixList, key, r->pageDataText, 259);
    }
    if (shell::TomographyLayout) frame->ModifyStyle(platform::WS_CAPTION | platform::WS_THICKFRAME, 0);
    FitFrameBand();

    // Initial zoom by size, then by the presets of the image kind.
    aw = std::min(aw, r->width);
    ah = std::min(ah, r->height);
    auto setZoom = [r](double zoom, int fit) {
        r->zoom = zoom;
        r->zoomPerMille = zoom * 1000.0;
        r->fitFlag = fit;
    };
    if (r->width > aw || r->height > ah || r->width < 128 || r->height < 128) setZoom(1.0, 1);
    // Preset 0 means fitted, 1 is 100 %, 2 is 50 %, 3 is 25 %, and 4 to 6 are 200, 300 and 400 %.
    // Other numbers change nothing. The calls below run one after the other, so if an image meets
    // several conditions the last preset wins.
    auto applyPreset = [&setZoom](int preset) {
        static const double kZooms[] = {1.0, 1.0, 0.5, 0.25, 2.0, 3.0, 4.0};
        if (preset >= 0 && preset <= 6) setZoom(kZooms[preset], preset == 0 ? 1 : 0);
    };
    if (r->opticalScanner || shell::ModeIn(shell::OperatingMode, {shell::kModeScanner, shell::kModeDocumentScanner}))
        applyPreset(shell::Devices.scanner100);
    if (r->stillVideo) applyPreset(shell::Devices.video100);
    if (r->seriesDocument && !r->xray && !r->rraw && !r->rawXray) applyPreset(shell::Devices.tomo100);
    // Comes after the presets and so overrides them all. The switch is cleared at once and thus
    // applies to a single opening.
    if (shell::ForceFullSizeOnOpen) {
        setZoom(1.0, 0);
        shell::ForceFullSizeOnOpen = 0;
    }
    // Marks the frame as not yet fitted. FitFrameToImage clears this further down unless the
    // arrangement is suspended; in that case it stays for OnSize to pick up.
    doc->frameLayoutPending = 1;
    r->displayChanged = 1;

    if (RecordHasPixelPlane(r)) {
        // A series names a file for each page, and the tables must come from the page on display.
        // Without such a name the record's own file is used.
        const char* page = r->imageNames && r->imageNames[r->currentPage][0] ? r->imageNames[r->currentPage] : r->filePath;
        // A file that gives no tables leaves the image with those it had; only the protocol says so.
        if (const int rc = dicom::LoadDicomLuts(page, r); rc != dicom::kDicomOk && rc != dicom::kDicomNotApplicable)
            kv::WriteProtocol(kv::FormatText("Tables of %s not read: %d", page, rc).c_str());
        // The stored gradation applies only to pages of a non-DICOM series with a 16-bit plane, a
        // known series file and a list to read the keys into. It is read before the table is built
        // because the table is computed from these values.
        if (shell::Series.useGradation && r->seriesDocument && !r->dicomSeries && r->seriesPath[0] && r->has16BitPlane &&
            r->suffixList) {
            ReadSeriesGradation(r);
            // A table that cannot be made stays the opening's: the page shows as it was rendered.
            static_cast<void>(BuildDisplayLut(r));
        }
        // The opening has just rendered the page: mapped again only when its tables changed it.
        if (!r->has8BitPlane && !r->has24BitPlane && view::TakeShownImageCurrent(r)) {
            const auto masked = r->maskApplied;  // as the opening's render left it
            // Cannot fail: the shown image is the one the opening rendered.
            static_cast<void>(view::FinishMappedDisplayImage(r));
            r->maskApplied = masked;
        } else {
            ShowChangedPixels(r);
        }
    }

    // If the collage cannot be shown, the view falls back to the ordinary single image and still
    // gets its frame.
    if (r->pageCount > 1 && shell::Series.showColl) {
        if (!ShowCollagePresentation(this)) FitFrameToImage(0);
    } else {
        FitFrameToImage(0);
    }
    imaging::GetImageRect(r->displayImage, &r->imageRect);
    imaging::GetDeviceRect(r->displayImage, &r->deviceRect);
    r->savedZoom = r->zoom;
    r->savedFitFlag = r->fitFlag;
    shell::ArrangeImageWindows();

    const int mode = shell::OperatingMode;
    // Set after the fit and the arrangement, because the fit already draws the view synchronously.
    // The shutter timer is thus started by a later draw with the window in place. The conditions
    // repeat those of OnDraw, apart from a running reload, and should be changed in both places.
    if ((shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
         shell::OperatingSubMode == shell::kSubModeCrStations && shell::ToolWindows.polygonShutter &&
         !OrganHidesCollimationField()) ||
        (shell::ModeIn(mode, {shell::kModeDiagnosis, shell::kModeImageEditing}) && shell::ControlledOperation &&
         shell::JournalOnAcquisition))
        acquiredFirstDraw = 1;
    // -1 stands for "no mouse position yet" and is also set again at each activation.
    lastMouseX = lastMouseY = -1;
    // The image taken without a reader is archived one second after it is first shown.
    if (mode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeAutoArchive) {
        // If both settings are on, only the first command is sent.
        if (shell::Xray.autoUnbef)
            shell::SendFrameCommand(shell::kAutoUndiagnosedTimerCommand);
        else if (shell::Xray.autoEnd)
            shell::SendFrameCommand(shell::kAutoEndTimerCommand);
    }
}

// Handles both directions. Activation makes this view and its document the current ones and renews
// overview, coordinates window and titles. Deactivation by itself only clears a flag; the actual
// clearing up happens if another deactivation follows with no activation in between.
void CKolvan32View::OnActivateView(bool activate, platform::ui::CView* activatedView,
                                   platform::ui::CView* deactivatedView) {
    activationState = activate ? 1 : 0;
    RedrawFrameBand();
    if (deactivatedView && deactivatedView != this && deactivatedView->GetSafeHwnd()) {
        deactivatedView->Invalidate(false);
        deactivatedView->UpdateWindow();
    }
    CKolvan32Doc* doc = GetDocument();
    ImageRecord* r = Record();
    const int mode = shell::OperatingMode;
    if (activate) {
        // From now on OnSize paints the overview as well.
        activatedOnce_ = true;
        // Set before the repaint, since OnDraw compares this handle with its own to bind the image
        // as active or as one of the others.
        shell::ActiveImageView = GetSafeHwnd();
        Invalidate(false);
        UpdateWindow();
        DrawOverview();
        lastMouseX = lastMouseY = -1;
        shell::ViewActive = 1;
        // The coordinates window follows the image: repainted for a dermatology image, closed for
        // another, opened for a dermatology image when closed.
        // A running dermatology series keeps its body-site map while its stills are looked at:
        // the next site is picked there.
        const bool dermatology = r && RecordHasDataKeys(r);
        const bool seriesMap = mode == shell::kModeDermatology && shell::CaptureRunning.load() != 0;
        // One and the same command opens and closes the coordinates window, so it is sent only
        // when the window's state does not suit the image. Shown and dermatology: repaint. Shown
        // and another image: close, unless a capture series is running. Hidden and dermatology:
        // open.
        if (shell::ToolWindowShown(kCoordinatesWindowClass)) {
            if (dermatology) shell::RepaintToolWindow(kCoordinatesWindowClass);
            else if (!seriesMap) shell::SendFrameCommand(shell::kDermaCoordinatesCommand);
        } else if (dermatology) {
            shell::SendFrameCommand(shell::kDermaCoordinatesCommand);
        }
        if (doc) {
            // The current entry is changed only if the document is in the table. A document that
            // is not listed leaves the previous one current instead of storing a negative index.
            const int index = shell::OpenDocumentTable.IndexOf(doc);
            if (index >= 0) shell::OpenDocumentTable.current = index;
        }
        if (r && doc) {
            std::string zoomTitle = ZoomTitle(r);
            // An image taken from a single page of a larger source gets that page's number added,
            // for example " : 12". Images with several pages or tiles do not get it.
            if (r->pageCount <= 1 && r->tileCount <= 1 && r->sourcePage != 0)
                zoomTitle += kv::FormatText(" : %u", static_cast<unsigned>(r->sourcePage));
            // Images whose keys were not read still count as a patient's in the two x-ray modes if
            // they are x-rays or have pixels. Under controlled operation the title is built from
            // the file instead.
            const bool patient = r->keysRead || ((mode == shell::kModeXray || mode == shell::kModeManualXray) && (r->xray || RecordHasPixelPlane(r)));
            if (!shell::ControlledOperation && patient) {
                SetViewDocumentTitle(doc, PatientTitleLine(r, ImageTitleDate(r), zoomTitle));
                const std::string text = PatientMainTitle(r, mode, zoomTitle);
                document::SetMainWindowTitleUtf8(platform::Cp1252ToUtf8(shell::TitlePrefix) + WithPatientTitle(r, text));
            } else {
                SetViewDocumentTitle(doc, FileTitleLine(r, zoomTitle));
                const char* title = nullptr;
                switch (shell::ControlledOperation ? 0 : mode) {
                case shell::kModeDiagnosis: title = kv::N_("WORKLIST IMAGE"); break;
                case shell::kModeImageEditing: title = kv::N_("PATIENT IMAGE"); break;
                case shell::kModeXray: title = kv::N_("X-RAY"); break;
                case shell::kModeSetAside: title = kv::N_("!!! Edit patient data !!!"); break;
                case shell::kModeManualXray: title = kv::N_("Manual x-ray"); break;
                case shell::kModeVideo: title = kv::N_("VIDEO"); break;
                default: break;
                }
                document::SetMainWindowTitle(title ? kv::Translate(title) : shell::ProgramDisplayName);
            }
        }
    } else {
        // When switching between two images, the activation of one sets ViewActive and the
        // deactivation of the other finds it set, so this block is skipped. It runs when the flag
        // is already 0. If no view follows either and the program is not closing, the last image
        // is gone, and title and list of the mode are brought back.
        if (!shell::ViewActive) {
            if (platform::ui::CWnd* overview = ViewOverviewWindow()) overview->Invalidate(true);
            if (!activatedView && !shell::ProgramClosing) {
                shell::ShowProgress(100);
                // While many images are closed or reloaded at once, titles and lists stay as they
                // are; otherwise each of them could bring up a list in between.
                const bool bulk = shell::CloseAllActive || shell::ReloadActive;
                if (!bulk && !shell::ControlledOperation) {
                    switch (mode) {
                    case shell::kModeNormal: document::SetMainWindowTitle(shell::ProgramDisplayName); break;
                    case shell::kModeDiagnosis:
                        // The list is brought back only when fewer than two documents are left in
                        // the table. It is posted, not sent, so that the command runs after this
                        // handler has finished.
                        if (shell::OpenDocumentTable.count < 2 && !shell::CloseAllActive) shell::PostFrameCommand(shell::kWaitingListCommand);
                        document::SetMainWindowTitle(kv::Translate("WORKLIST IMAGE"));
                        break;
                    case shell::kModeImageEditing:
                        if (!shell::CloseAllActive && !shell::ReloadActive) shell::PostFrameCommand(shell::kImageListCommand);
                        document::SetMainWindowTitle(kv::Translate("PATIENT IMAGE"));
                        break;
                    case shell::kModeXray: document::SetMainWindowTitle(kv::Translate("X-RAY")); break;
                    case shell::kModeSetAside:
                        if (!shell::CloseAllActive && !shell::ReloadActive) shell::PostFrameCommand(shell::kImageListCommand);
                        document::SetMainWindowTitle(kv::Translate("!!! Edit patient data !!!"));
                        break;
                    case shell::kModeManualAllocation:
                        if (!shell::CloseAllActive) shell::PostFrameCommand(shell::kImageListCommand);
                        break;
                    case shell::kModeManualXray: document::SetMainWindowTitle(kv::Translate("Manual x-ray")); break;
                    case shell::kModeVideo: shell::PostFrameCommand(shell::kResumeLiveVideoCommand); break;
                    // The dermatology series gets its title and its body-site map back.
                    case shell::kModeDermatology: shell::PostFrameCommand(shell::kResumeLiveVideoCommand); break;
                    default: break;
                    }
                }
            }
        }
        shell::ViewActive = 0;
    }
    // The base class is called in both directions, after the view's own state has been settled.
    CView::OnActivateView(activate, activatedView, deactivatedView);
    // The curve tool windows show the image that became active.
    if (activate) processing::MarkCurveWindowsStale();
}

// ---- series keys ----

void CKolvan32View::OnPreviousPage() { OnVScroll(platform::SB_LINEUP, 0, nullptr); }

// Paging by key takes the same way as a click on the scroll bar's arrow, so both follow the same
// rules at the first and last page. The null stands for the missing scroll bar object.
void CKolvan32View::OnNextPage() { OnVScroll(platform::SB_LINEDOWN, 0, nullptr); }

// ---- all images ----

CKolvan32View* FirstImageView(CKolvan32Doc* doc) {
    // Null when the document is missing or has no view. The cast also gives null if the first view
    // is of another class, so callers have to test the result.
    if (!doc || doc->Views().empty()) return nullptr;
    return dynamic_cast<CKolvan32View*>(doc->Views().front());
}

void FitAllImagesToWindow() { SetAllImagesZoom(1, false); }

void PropagateZoom(int index, double zoom, double zoomPerMille, int fit) {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    // The zoom is passed on only if synchronised browsing, the mammography mode and the state of
    // all images being mammograms come together. Otherwise each image keeps its own.
    if (!shell::SynchronisedBrowsing || !shell::MammographyMode || !shell::AllMammography || t.count < 1) return;
    // Works in two passes: first all other records get the new zoom, then their frames are fitted.
    // In this order no frame is drawn while another image still carries the old zoom. The image
    // with the given index is skipped in both, because the caller has already fitted it.
    for (int i = 0; i < t.count; ++i) {
        if (i == index || !t.docs[i]) continue;
        ImageRecord& r = t.docs[i]->record;
        r.zoom = zoom;
        r.zoomPerMille = zoomPerMille;
        r.fitFlag = fit;
        t.docs[i]->frameLayoutPending = 0;
        if (CKolvan32View* view = FirstImageView(t.docs[i])) view->stepFittedZoom = 0.0;
    }
    for (int i = 0; i < t.count; ++i) {
        if (i == index || !t.docs[i]) continue;
        CKolvan32View* view = FirstImageView(t.docs[i]);
        if (!view) continue;
        t.docs[i]->frameLayoutPending = 0;
        // The 1 keeps the frames at their present size and only changes the part shown in them. A
        // record whose resetFlag is set still gets a computed frame.
        view->FitFrameToImage(1);
        view->Invalidate(false);
        view->UpdateWindow();
    }
}

}  // namespace view::ui
