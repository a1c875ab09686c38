#pragma once
// The image window: one view per image document, inside its child frame. It paints the
// record's display image fitted or at the record's zoom (a smoothly resampled copy once the
// image stopped changing), the overlays and the collimation field; it sizes its frame to the
// image and composes the titles; it draws the overview picture of the main frame's left bar;
// and it steps through the pages of a series with the Up and Down keys.
#include <string>
#include <vector>

#include "document/kolvan32_doc.h"
#include "measure/measurement_tools.h"
#include "opening/ui/image_view_base.h"
#include "platform/ui/view.h"
#include "processing/palettes.h"
#include "processing/roi_detection.h"
#include "view/shutter_edit.h"

namespace view::ui {

// Window timers of the view.
enum : platform::UINT_PTR { kSmoothRedrawTimer = 110, kShutterStartTimer = 111, kCineTimer = 1000 };
// Tool cursors of the windowing tools (resources/cursors).
enum : int { kWindowingCursor = 280, kAreaWindowCursor = 281 };

class CKolvan32View : public opening::ui::ImageViewBase {
public:
    CKolvan32View();
    ~CKolvan32View() override;

    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map();

    void OnInitialUpdate() override;
    void OnActivateView(bool activate, platform::ui::CView* activatedView,
                        platform::ui::CView* deactivatedView) override;
    void OnDraw(platform::ui::CDC* dc) override;
    // The layout a repaint shows: a fitted image's zoom, a zoomed image's shown part (as many
    // pixels as the client holds, inside the image) and content bars, and the device rectangle.
    // Runs before every repaint; an empty client or a suspended arrangement changes nothing.
    void LayOutShownPart();
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

    // Sizes the child frame to the image (keep: only re-lay the part shown), sets the image
    // rectangle and composes the document title.
    virtual void FitFrameToImage(int keep);
    // Repaints the overview picture completely.
    virtual void DrawOverview();
    // full: paint the image into the overview; in every case the visible-part frame is drawn
    // in XOR.
    void UpdateOverview(int full) override;
    // The overview into the overview window, through target or (null) the window's own context.
    void PaintOverview(bool paintImage, bool drawFrame, bool wholeWidthScale, platform::ui::CDC* target = nullptr);

    // The commands.
    void OnZoomCommand(platform::UINT id);
    void OnUpdateZoomCommand(platform::CCmdUI* ui);
    void OnMaximizeWindow();
    void OnRedrawOverview();
    void OnPreviousPage();
    void OnNextPage();
    // Series and collage presentation, cine, synchronised browsing, previous and next image.
    void OnSingleImagePresentation();
    void OnCollagePresentation();
    void OnCineMode();
    // Esc stops a running cine of the view.
    void OnEscape();
    void OnSynchronisedBrowsing();
    void OnPreviousImage();
    void OnNextImage();
    void OnUpdateSingleImagePresentation(platform::CCmdUI* ui);
    void OnUpdateCollagePresentation(platform::CCmdUI* ui);
    void OnUpdateCineMode(platform::CCmdUI* ui);
    void OnUpdateSynchronisedBrowsing(platform::CCmdUI* ui);
    void OnUpdatePreviousNextImage(platform::CCmdUI* ui);
    // The X-ray shutter editor (32891; timer 111 runs it) and the shutter layer (32905).
    void OnXRayShutter();
    void OnUpdateXRayShutter(platform::CCmdUI* ui);
    void OnShutterLayer();
    void OnUpdateShutterLayer(platform::CCmdUI* ui);
    // CT presets (32953), X-ray marker (33035), grey-value distribution (33058).
    void OnCtPresets();
    void OnUpdateCtPresets(platform::CCmdUI* ui);
    void OnXRayMarker();
    void OnUpdateXRayMarker(platform::CCmdUI* ui);
    void OnGreyDistribution();
    void OnUpdateGreyDistribution(platform::CCmdUI* ui);

    // The processing commands of the menus "Edit", "Palette manipulation", "Filter" and
    // "Tools", the organ filters with their dialog and shortcuts, and the undo of the last step.
    void OnCancelLastEditing();
    void OnUpdateCancelLastEditing(platform::CCmdUI* ui);
    void OnHistogramAlignmentTotal();
    void OnHistogramAlignmentSection();
    void OnNegative();
    void OnGreyValue();
    void OnPaletteCommand(platform::UINT id);
    void OnGradientIncrease();
    void OnSharpnessFilter();
    void OnMedianFilter();
    void OnThoraxImage();
    void OnBoneImage();
    void OnSoftTissueImage();
    void OnImageImprovement();
    void OnOrganFilter();
    void OnOrganFilterShortcut(platform::UINT id);
    void OnUpdateGreyImageCommand(platform::CCmdUI* ui);
    void OnUpdateAlwaysEnabled(platform::CCmdUI* ui);
    void OnUpdateEightBitCommand(platform::CCmdUI* ui);
    void OnUpdateGradientIncrease(platform::CCmdUI* ui);
    void OnUpdateImageImprovement(platform::CCmdUI* ui);
    void OnUpdateOrganFilter(platform::CCmdUI* ui);
    // Brings the display back to the unprocessed image (palette, pixels, geometry as kept).
    void RestoreUnprocessedImage();

    // The analysis commands: ROIs (32822, 32826), the collimation field (33025), the raw-data
    // histograms and profiles (32815, 32816, 32820, 32821), the palettes of files (32868 to
    // 32880) and the grey negatives (32882 to 32884), with their enabling and 33029's.
    void OnAutomaticRoi();
    void OnManualRoi();
    void OnUpdateRoiCommands(platform::CCmdUI* ui);
    void OnUpdateRawAnalysis(platform::CCmdUI* ui);
    void OnDetectCollimationField();
    void OnUpdateDetectCollimationField(platform::CCmdUI* ui);
    void OnUpdateSelectOrgan(platform::CCmdUI* ui);
    void OnTotalHistogram();
    void OnSectionalHistogram();
    void OnIntensityProfileLine();
    void OnIntensityProfileColumn();
    void OnFalseColourPalette(platform::UINT id);
    void OnUpdateFalseColourPalette(platform::CCmdUI* ui);
    void OnGreyNegative();
    void OnGreyLogNegative();
    void OnGreyExpNegative();
    // The commands on the 16-bit raw data: the section export (32863, enabled as the ROI
    // commands), the organ reprocessing (33029) and the special filter (33020).
    void OnSaveSectionAsFile();
    void OnSelectOrgan();
    void OnSpecialFilter();
    void OnUpdateSpecialFilter(platform::CCmdUI* ui);

    // Mouse, timers and scroll bars.
    void OnMouseMove(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonDown(platform::UINT flags, platform::CPoint point) override;
    void OnLButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnRButtonUp(platform::UINT flags, platform::CPoint point) override;
    void OnTimer(platform::UINT_PTR id) override;
    void OnVScroll(platform::UINT code, platform::UINT pos, platform::ui::CWnd* scrollBar) override;
    void OnHScroll(platform::UINT code, platform::UINT pos, platform::ui::CWnd* scrollBar) override;
    // The view's own bars over a zoomed image larger than the window: they move the shown part.
    void OnContentScroll(int bar, int position) override;
    // Rotation and mirroring (32781 to 32786); enabled for an image shown alone, checked by the
    // record's angle and mirror flags.
    void OnRotation0();
    void OnRotateLeft();
    void OnRotateRight();
    void OnRotation180();
    void OnMirrorX();
    void OnMirrorY();
    void OnUpdateRotation0(platform::CCmdUI* ui);
    void OnUpdateRotateLeft(platform::CCmdUI* ui);
    void OnUpdateRotateRight(platform::CCmdUI* ui);
    void OnUpdateRotation180(platform::CCmdUI* ui);
    void OnUpdateMirrorX(platform::CCmdUI* ui);
    void OnUpdateMirrorY(platform::CCmdUI* ui);
    // The read-only measuring tools (32885, 32890, 10025) and their enabling.
    void OnDensitometer();
    void OnPixelValue();
    void OnProportion();
    void OnUpdateValueTool(platform::CCmdUI* ui);
    // Display presets 1 to 4 (32914-32917) and their reset (32918-32921), the original image
    // parameters (32922) and presentation (32799), "Hide scribor" (32942).
    void OnIndividualSetting(platform::UINT id);
    void OnResetIndividualSetting(platform::UINT id);
    void OnOriginalParameters();
    void OnOriginalPresentation() override;
    void OnHideScribor();
    void OnUpdateDisplaySetting(platform::CCmdUI* ui);
    void OnUpdateResetIndividualSetting(platform::CCmdUI* ui);
    void OnUpdateOriginalPresentation(platform::CCmdUI* ui);
    void OnUpdateHideScribor(platform::CCmdUI* ui);

    // Double-clicks and the context menu; zoom steps, the wheel and all-image scaling; copy,
    // overlay switches and the small handlers.
    void OnLButtonDblClk(platform::UINT flags, platform::CPoint point) override;
    void OnRButtonDblClk(platform::UINT flags, platform::CPoint point) override;
    void OnRButtonDown(platform::UINT flags, platform::CPoint point) override;
    bool OnMouseWheel(platform::UINT flags, short delta, platform::CPoint screenPoint) override;
    void OnNcPaint(platform::ui::CDC* dc) override;
    // The frame band the layout gives the view.
    void FitFrameBand();
    // The layout, the drawing, then the outlines a selection tool keeps shown.
    void OnPaint(platform::ui::CDC* dc) override;
    void OnScaleDown();
    void OnMagnify();
    void OnAllImagesScaled();
    void OnAllImages100();
    void OnNoAutoMaximise();
    void OnUpdateDocumentCommand(platform::CCmdUI* ui);
    void OnUpdateValidImageCommand(platform::CCmdUI* ui);
    void OnUpdateNoAutoMaximise(platform::CCmdUI* ui);
    void OnCopy();
    void OnUpdateCopy(platform::CCmdUI* ui);
    void OnDataOverlay();
    void OnUpdateDataOverlay(platform::CCmdUI* ui);
    void OnMagnifierLeftButton();
    void OnUpdateMagnifierLeftButton(platform::CCmdUI* ui);
    void OnFilterInfo();
    void OnUpdateFilterInfo(platform::CCmdUI* ui);
    void OnSaveImage();
    void OnCloseAll();
    // WM_KILLFOCUS and WM_NCLBUTTONUP reach the view through WindowProc.
    void OnKillFocus();
    void OnNcLButtonUp();

    // View members (Parts of the view read them; zero after construction unless stated).
    int magnifierActive = 0;
    int lastMouseX = -1, lastMouseY = -1;
    int mouseToolState = 0;
    int fieldEdit = 0;
    int acquiredFirstDraw = 0;
    int activationState = 0;
    int rebuildSmoothCopy = 0;
    // The fitting zoom a zoom step stopped at: the fitted image keeps it instead of filling the
    // whole area, until another zoom command; 0 when no step chose it.
    double stepFittedZoom = 0.0;
    int smoothRedrawTimer = 0;
    int cineRunning = 0;
    int smoothRedrawCountdown = 0;
    // Image coordinates under the cursor (for the coordinates display).
    int imageX = 0, imageY = 0;
    // The rectangles a selection tool (shutter, manual ROI) has drawn, as client corners in
    // white XOR: every repaint draws them again until the user has confirmed the selection.
    std::vector<platform::CRect> selectionOutlines;

protected:
    void OnSize(platform::UINT type, int cx, int cy) override;
    void OnDestroy() override;

private:
    // The map's entries of the processing and of the analysis commands.
    static std::vector<platform::MessageMapEntry> ProcessingEntries();
    static std::vector<platform::MessageMapEntry> AnalysisEntries();
    // Runs one geometry operation of the record and refits, arranges and redraws after it.
    void RunGeometryCommand(int (*operation)(ImageRecord*, int), bool rotation);
    void UpdateGeometryCommand(platform::CCmdUI* ui) const;
    // Sets the document title (and in the tomography display mode the main window title) from
    // the zoom title, as the fit does.
    void ApplyTitles(const std::string& zoomTitle);
    // The mouse tools of OnMouseMove.
    void PanTool(int x, int y);
    // Moves the shown part of a zoomed image to (left, top), kept inside the image, and redraws.
    void MoveShownPart(int left, int top);
    void WindowingTool(int tool, int x, int y);
    void DrawHistogramPanel(int tool);
    void ZoomDragTool(int y, double minimumZoom);
    void AreaWindowTool(int x, int y, double scale);
    // One cine step (timer 1000).
    void CineStep();
    // Page stepping of the vertical bar; the deviation offsets of both bars.
    void StepPages(platform::UINT code, int position);
    void StepDeviation(int bar, platform::UINT code, int position);
    // Loads page (current + 1) of the file data into the display image; false (image, page and
    // everything else unchanged) when it cannot be loaded.
    bool LoadFilePage(int page, bool* sizeChanged);
    // Shows the view's own bars while the zoomed image is larger than the window, in step with
    // the shown part.
    void UpdateContentBars();
    // The step commands' common end and the wheel's re-centring.
    void ApplyZoomStep(double zoom, int fit);
    void CentreShownPart(int pointX, int pointY);
    // The gestures of the left double-click.
    void EnlargeOrRestore();
    void EditBriefDiagnosis();
    void EditPageComment(platform::CPoint point);
    bool CarryMeasurementText(const char* text, platform::CPoint point);
    // Puts the zoom title on the frame and the document, and in the tomography mode on the main window.
    void ApplyPageTitles();
    // The measuring tools' scale and image origin.
    measure::ToolGeometry ValueToolGeometry();
    // The ending of the display settings: the display rebuilt, the view and overview repainted.
    void FinishDisplaySettings();
    // Rotation 0 and both mirrorings undone; the shown page reloaded from the file data, else
    // from the opening copy.
    void ResetPresentationGeometry();
    void ReloadOriginalPage();
    // The processing commands' shared steps.
    void RepaintAfterProcessing(bool overview);
    // The window in force before the ROI harmonisation: its undo puts it back.
    struct WindowBeforeRoi {
        std::int32_t minimum = 0, maximum = 0;
        std::uint16_t shift = 0, slope = 0;
        std::uint8_t curveType = 0;
    } windowBeforeRoi_;
    void UnsharpPreset(bool bone);
    void RunOrganFilter(int n, bool withDialog);
    // One section of the section equalisation tool from its first corner; false when the
    // tool is to end.
    bool DragSection(platform::ui::CDC& dc, int* x0, int* y0);
    bool ApplySection(int x0, int y0, int x1, int y1);
    // The shutter editor's steps.
    struct ShutterRun {
        double scale = 1.0;
        int originX = 0, originY = 0;
        int parallelogramOption = 0, polygonOption = 0;
        std::vector<std::string> hiddenWindows;  // tool windows hidden while the field is set
    };
    void EditParallelograms(ShutterRun& run);
    void DrawShutterRectangles(measure::ToolView* input, const ShutterRun& run, int* count);
    bool PrepareFieldEdit(ShutterRun& run);
    void EditCollimationField(ShutterRun& run);
    void DragCollimationField(measure::ToolView* input, const ShutterRun& run);
    FieldRect FieldOnScreen(const ShutterRun& run) const;
    void StoreFieldFromScreen(const ShutterRun& run, const FieldRect& screen);
    void DrawFieldOnImage(const ShutterRun& run);
    void XorField(const FieldRect& screen);
    void ShutterCommonEnd(const ShutterRun& run);
    // The X-ray marker's choice, placement, confirmation and burn.
    void PlaceXRayMarker();
    // The analysis tools' shared steps: the view's scale and image origin, the screen extents,
    // the tool's start and end (cursor, bypass, partner report), the ROI table's outlines and
    // application, the manual selection, the profiles and the palettes.
    struct ToolMapping {
        double scale = 1.0;
        int originX = 0, originY = 0;
    };
    ToolMapping AnalysisMapping();
    // The status line "<text> [x:y]" with the image coordinates of a client point.
    static void SectionStatus(const ToolMapping& m, const char* text, int x, int y);
    // A section's first corner (left button down) and second corner (left button up away from
    // the first corner's row and column) in client coordinates; false when the right button
    // cancelled. keepOutline leaves the final outline drawn.
    bool PickSectionCorners(platform::ui::CDC& dc, const ToolMapping& m, const char* firstText,
                            const char* secondText, bool keepOutline, platform::CRect* corners);
    // The move phase of the section export: the section follows the mouse and is written on
    // each left click, until the right button or a failed or cancelled write.
    void MoveAndWriteSections(platform::ui::CDC& dc, const ToolMapping& m, int dx, int dy);
    platform::CRect AnalysisExtents();
    void BeginAnalysisTool(int cursor);
    void EndAnalysisTool();
    void DrawRoiOutlines(const std::vector<processing::RoiRect>& rois, platform::COLORREF colour);
    std::vector<processing::RoiRect> RoiTable() const;
    void ApplyRoiTable(int border);
    bool DragRoi(platform::ui::CDC& dc, int x0, int y0, int number);
    int SelectRois();
    void IntensityProfile(bool line);
    void ApplyOwnPalette(const RgbEntry (&table)[256]);
    void ApplyGreyNegative(processing::GreyNegative kind);
    bool analysisCursor_ = false;
    bool sizing_ = false;
    bool fittingZoomed_ = false;
    bool activatedOnce_ = false;
};

// Puts every open image back to the fitted state and rearranges the windows.
void FitAllImagesToWindow();

// Every open image at zoom 1.0, fitted (fit 1) or at 100% (fit 0), then arranged; with
// propagate the zoom goes on to synchronised images.
void SetAllImagesZoom(int fit, bool propagate);

// Carries zoom and fit of the document at index over to all other open documents, while
// synchronised browsing is on in the mammography arrangement.
void PropagateZoom(int index, double zoom, double zoomPerMille, int fit);

// The first view of a document (null when it has none or it is not an image view).
CKolvan32View* FirstImageView(CKolvan32Doc* doc);
// The entry of "Render image anonymous" (32817) in the view's table.
platform::MessageMapEntry RenderAnonymousEntry();

}  // namespace view::ui
