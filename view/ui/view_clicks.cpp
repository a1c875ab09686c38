// The mouse gestures of the image window that are not measuring tools: double-clicks (enlarge
// or restore, brief diagnosis, page comment or documented-measurement text), the right
// double-click under the tomography layout and the context menu.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "capture/video_folder.h"
#include "controls/ui/gradient_menu.h"
#include "imaging/image_display.h"
#include "measure/ui/comment_dialog.h"
#include "patient/ui/brief_findings_dialog.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "shell/language.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "view/ui/context_menu.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

using platform::UINT;

namespace {

constexpr UINT kContextMenuResource = 1054;
// A page text that starts with these three characters is a measurement text to be placed with the
// mouse, not a comment for the dialog.
constexpr char kMeasurementMark[] = "&#m";
// Length of the head that CarryMeasurementText() writes before the visible text: 3 characters of
// mark, "04", then 5 digits each for column and row, so 3 + 2 + 5 + 5 = 15. Change it together
// with that format string.
constexpr std::size_t kMeasurementHead = 15;

// The series being acquired: texts go to pVData as well.
bool WorkRecordMode() {
    // Video, scanner and tomography count in whatever sub-mode; the two X-ray modes count only
    // while the sub-mode is the registration tool or the RIS list.
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    if (shell::ModeIn(mode, {shell::kModeVideo, shell::kModeScanner, shell::kModeTomography})) return true;
    return (mode == shell::kModeXray || mode == shell::kModeManualXray) && shell::ModeIn(sub, {shell::kSubModeRegistrationTool, shell::kSubModeRisList});
}

// Dermatology mode refuses first, so the later test of r->dermatology only helps such images when
// they are opened in another mode. After that one matching image kind, operating mode, viewer mode
// or measurement state is enough. The caller must have checked r for null.
bool KeyedGestureAllowed(const ImageRecord* r) {
    if (shell::OperatingMode == shell::kModeDermatology) return false;
    return r->xray || r->tomography || r->opticalScanner || r->stillVideo || r->dermatology ||
           shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray,
                                                shell::kModeVideo, shell::kModeScanner, shell::kModeTomography}) ||
           shell::ViewerMode || r->measurementState;
}

// Only warns: the caller carries on after the message, and without a suffix list the later writes
// to pVData's suffix block are skipped.
void WarnWithoutWorkSuffix(const char* code) {
    if (shell::pVData && shell::pVData->suffixList) return;
    kv::ShowCodedMessage(code, "RAM / Disk error", "Suffix", platform::MB_OK | platform::MB_ICONWARNING);
}

// A null record or one without a suffix list gives an empty text, so callers may pass pVData
// unchecked. The result is a copy and stays valid when the suffix block changes; a value can be no
// longer than the local buffer.
std::string SuffixText(const ImageRecord* r, const char* key) {
    char value[4096] = {};
    if (r && r->suffixList) kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

void SetSuffixText(ImageRecord* r, const char* key, const char* value) {
    if (r && r->suffixList) kv::SuffixSet(r->suffixList, key, value);
}

// Compares just the first two letters and ignores case, so "ja" and "JA" both count. A missing
// entry reads as empty and means not released.
bool Released(const ImageRecord* r) { return strncasecmp(SuffixText(r, "BEFU").c_str(), "ja", 2) == 0; }

void CopyText(char* destination, std::size_t size, const std::string& text) {
    std::snprintf(destination, size, "%s", text.c_str());
}

// Keeps the two places of a page text in step: the slot in memory and the suffix entry. The slot
// is written only for a page inside the table and is cut to its size, while the suffix entry
// receives the whole text for whatever page is given.
void StorePageText(ImageRecord* r, int page, const char* key, const std::string& text) {
    if (!r) return;
    if (r->documentedMeasurements && page >= 0 && page < kMeasurementCount)
        CopyText(r->documentedMeasurements[page], kMeasurementTextSize, text);
    SetSuffixText(r, key, text.c_str());
}

// Builds the read-only caption of a dermatology page from its DATA entry. As a side effect it
// first reloads every measurement slot of the record from the suffix block, so the slots match the
// stored entries afterwards.
std::string DermatologyCaption(ImageRecord* r, int page) {
    char key[16];
    for (int i = 0; i < kMeasurementCount && r->documentedMeasurements; ++i) {
        std::snprintf(key, sizeof key, "DATA%03d", i);
        CopyText(r->documentedMeasurements[i], kMeasurementTextSize, SuffixText(r, key));
    }
    std::snprintf(key, sizeof key, "DATA%03d", page);
    const std::string v = SuffixText(r, key);
    // The last field starts at position 14 and is 6 long, so 20 characters are needed. A shorter
    // entry gives an empty caption; without this test substr() could throw for a start beyond the
    // end.
    if (v.size() < 20) return {};
    // The scale counts in 1/10000 mm per pixel: the field "000125" with a width of 2000 gives 2000
    // * 125 / 10000 = 25.00 mm. A scale of 0, which atof() also returns for text that is no
    // number, selects the wording without a size.
    const double scale = std::atof(v.substr(14, 6).c_str());
    const std::string section = scale == 0.0 || r->width == 0 || r->height == 0
        ? std::string(kv::Translate("Image without scales"))
        : kv::FormatText(kv::Translate("Section %0.2f x %0.2f mm"), r->width * scale / 10000.0,
                         r->height * scale / 10000.0);
    // The entry holds year, month, day, hour, minute and second without separators; the pieces are
    // put in the order day, month, year and then the time.
    return kv::FormatText(kv::Translate("Image from %s.%s.%s %s:%s.%s, %s"), v.substr(6, 2).c_str(),
                          v.substr(4, 2).c_str(), v.substr(0, 4).c_str(), v.substr(8, 2).c_str(),
                          v.substr(10, 2).c_str(), v.substr(12, 2).c_str(), section.c_str());
}

// The file the video acquisition left for the image; only a bare name inside its folder.
std::string VideoLeftover(const ImageRecord* r) {
    // EditPageComment() deletes the file this returns, so the name is checked before a path is
    // built from it. An empty result stands for a refused name as well as for a file that does not
    // exist.
    std::string path;
    if (!platform::IsPlainName(r->fileName) || !platform::ConfinedPath(capture::VideoFolder(), r->fileName, &path))
        return {};
    return platform::FileExists(path) ? path : std::string();
}

}  // namespace

// Does nothing while a modal mouse tool holds measuringFlag2. Shift is tested before Ctrl, so with
// both keys held the brief diagnosis opens. A keyed gesture that is not allowed ends here and does
// not fall through to enlarging.
void CKolvan32View::OnLButtonDblClk(UINT flags, platform::CPoint point) {
    ImageRecord* r = Record();
    if (measuringFlag2 || !GetDocument() || !r) return;
    if (flags & (platform::MK_SHIFT | platform::MK_CONTROL)) {
        if (!KeyedGestureAllowed(r)) return;
        if (flags & platform::MK_SHIFT) EditBriefDiagnosis();
        else EditPageComment(point);
        return;
    }
    EnlargeOrRestore();
}

// The findings dialog owns what it shows and stores; the gesture adds only its warning.
void CKolvan32View::EditBriefDiagnosis() {
    WarnWithoutWorkSuffix("12273");
    patient::ui::RunBriefFindings(GetDocument());
}

// Runs in three stages: clear a leftover video file, fetch the page text from the record that
// rules in this mode, then either move a measurement text with the mouse or edit a plain one in
// the dialog. Relies on the caller for a non-null record and leaves images of several tiles alone.
void CKolvan32View::EditPageComment(platform::CPoint point) {
    ImageRecord* r = Record();
    if (r->tileCount != 1) return;
    WarnWithoutWorkSuffix("12274");
    const bool acquiring = shell::ModeIn(shell::OperatingMode, {shell::kModeVideo, shell::kModeScanner, shell::kModeTomography});
    const std::string leftover = VideoLeftover(r);
    // While images are being acquired the file may still be in use by the acquisition, so the
    // question is asked only outside those modes.
    if (!leftover.empty() && !acquiring) {
        const int answer = platform::MessageBox(
            kv::Translate("Do you want to cancel the selection you have made\nand allocate new image comments?"),
            kv::Translate("ATTENTION!"), platform::MB_YESNO | platform::MB_ICONWARNING);
        // Any answer but Yes leaves both file and texts as they were. After Yes the file is gone
        // even if the comment dialog is then cancelled.
        if (answer != platform::IDYES) return;
        kv::file_detail::MakeWritable(leftover);
        platform::DeleteFile(leftover);
    }
    const int page = r->currentPage;
    char key[16];
    std::snprintf(key, sizeof key, "BM%03d", page);
    // Decided once, before the dialog opens, so that the text is stored by the same rule by which
    // it was read.
    const bool work = WorkRecordMode();
    bool editable = true;
    std::string text;
    if (work) {
        text = SuffixText(shell::pVData, key);
    } else if (r->dermatology) {
        // This text is derived from the DATA entry and not typed by a user, so the dialog only
        // shows it.
        text = DermatologyCaption(r, page);
        editable = false;
    } else {
        char other[16];
        // Reloads all slots, not just the current page's, so that the table in memory agrees with
        // the suffix block before one entry is edited.
        for (int i = 0; i < kMeasurementCount && r->documentedMeasurements; ++i) {
            std::snprintf(other, sizeof other, "BM%03d", i);
            CopyText(r->documentedMeasurements[i], kMeasurementTextSize, SuffixText(r, other));
        }
        text = SuffixText(r, key);
        editable = !Released(r);
    }
    // The result is not used: if the double-click missed the text's rectangle, or the move was
    // cancelled, nothing is stored and no dialog appears instead. An empty text does not match and
    // goes on to the dialog.
    if (text.compare(0, 3, kMeasurementMark) == 0) {
        CarryMeasurementText(text.c_str(), point);
        return;
    }
    measure::ui::CBemerkung dialog(this);
    CopyText(dialog.text, sizeof dialog.text, text);
    dialog.editable = editable;
    if (dialog.DoModal() != platform::IDOK) return;
    // In work mode the text goes to both pVData and the image's own record, so the two stay equal.
    // Otherwise the release state is read again after the dialog, and a released or dermatology
    // record is left unchanged even when OK was pressed.
    if (work) {
        StorePageText(shell::pVData, page, key, dialog.text);
        StorePageText(r, page, key, dialog.text);
    } else if (!Released(r) && !r->dermatology) {
        StorePageText(r, page, key, dialog.text);
    }
}

// Lets a measurement text hang on the mouse as an outlined box until a button is pressed: left
// drops it and stores the new position, right cancels. Returns true only when it was dropped. The
// zoom test also keeps the divisions below from dividing by zero.
bool CKolvan32View::CarryMeasurementText(const char* text, platform::CPoint point) {
    ImageRecord* r = Record();
    if (!r->measurementState || r->zoom <= 0.0) return false;
    imaging::Rect part;
    imaging::GetImageRect(r->displayImage, &part);
    const double scale = r->zoom;
    // Window to image coordinates: at zoom 1.5 with the shown part starting at column 100, a click
    // at x = 300 is column 300 / 1.5 + 100 = 300. The result is compared with the rectangle in
    // which the text was last drawn.
    const int ix = static_cast<int>(point.x / scale) + part.left, iy = static_cast<int>(point.y / scale) + part.top;
    if (ix < r->measurementTextLeft || ix > r->measurementTextRight || iy < r->measurementTextTop ||
        iy > r->measurementTextBottom)
        return false;
    // Only the part after the head is measured and written back; a text with nothing beyond the
    // head gives an empty one.
    const std::string shown = std::strlen(text) > kMeasurementHead ? text + kMeasurementHead : "";
    platform::ui::CClientDC dc(this);
    platform::ui::CFont font;
    // The letter height is a fortieth of the image height, scaled by the zoom, and at least 8:
    // 2000 rows at zoom 0.5 give 50 * 0.5 = 25. The minus sign asks for character height rather
    // than cell height.
    font.CreateFont(-std::max(8, static_cast<int>(static_cast<int>(r->height / 40) * scale)), 0, 0, 0, 400, 0, 0, 0,
                    0, 0, 0, 0, 0, "Arial");
    platform::ui::CPen pen(platform::ui::PS_SOLID, 2, platform::RGB(255, 255, 255));
    dc.SelectObject(&font);
    dc.SelectObject(&pen);
    dc.SelectStockObject(platform::ui::HOLLOW_BRUSH);
    // In XOR mode a second drawing of the same box restores the pixels beneath it, so each
    // drawBox() has to be matched by another at the same place.
    dc.SetROP2(platform::ui::R2_XORPEN);
    // Must follow the selection of the font, or the box would be sized for the wrong letters.
    const platform::CSize size = dc.GetTextExtent(shown);
    auto drawBox = [&](int x, int y) { dc.Rectangle(x, y, x + size.cx + 4, y + size.cy + 4); };
    shell::ReportModalTool(true);
    // Keeps the view's click, double-click and context menu handlers from starting something else
    // during the loop. It must be cleared again on the way out, together with the modal tool
    // report.
    measuringFlag2 = 1;
    int x = point.x, y = point.y;
    drawBox(x, y);
    bool placed = false;
    for (;;) {
        platform::ui::WaitForMouseInput();
        int nx = x, ny = y;
        const UINT message = platform::ui::GetNextMouseMessage(this, &nx, &ny);
        // Erases the box at the old position before x and y change. Both buttons leave the loop
        // before the box is drawn again, so none stays on the screen.
        drawBox(x, y);
        x = nx;
        y = ny;
        if (message == platform::WM_LBUTTONDOWN) placed = true;
        if (message == platform::WM_LBUTTONDOWN || message == platform::WM_RBUTTONDOWN) break;
        drawBox(x, y);
    }
    if (placed) {
        // The position is stored in image coordinates, the inverse of the hit test above, and held
        // at 0 or more because it is printed unsigned. Column 300 is written as "00300". With the
        // head of 15 and the closing zero, 240 characters of text remain.
        char value[kMeasurementTextSize];
        // The slot holds 256 bytes: a longer text is cut there.
        std::snprintf(value, sizeof value, "&#m04%05u%05u%s", static_cast<unsigned>(std::max(0, static_cast<int>(x / scale) + part.left)),
                      static_cast<unsigned>(std::max(0, static_cast<int>(y / scale) + part.top)), shown.c_str());
        char key[16];
        std::snprintf(key, sizeof key, "BM%03d", r->currentPage);
        StorePageText(r, r->currentPage, key, value);
        const int mode = shell::OperatingMode;
        if (shell::ModeIn(mode, {shell::kModeVideo, shell::kModeScanner, shell::kModeTomography}) ||
            (mode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeRegistrationTool))
            StorePageText(shell::pVData, r->currentPage, key, value);
    }
    shell::ReportModalTool(false);
    measuringFlag2 = 0;
    shell::ShowProgress(100);
    Invalidate(false);
    return placed;
}

// Switches between one enlarged image and the grid of all images; singleWindow says which way to
// go. Enlarging saves rectangle, zoom and fit state of each image, and restoring reads them back,
// so the two halves must treat the same fields.
void CKolvan32View::EnlargeOrRestore() {
    ImageRecord* r = Record();
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    if (r->singleWindow) {
        // A record from before the arrangement knew its grid counts as one cell.
        shell::FixedArrangement.rows = std::max(1, r->fixedRows);
        shell::FixedArrangement.columns = std::max(1, r->fixedColumns);
        // With this setting the saved geometry is not used: all images are scaled anew, and
        // fitOnEnlarge makes the next enlargement of this image start fitted.
        if (shell::Screen.normscal) {
            r->fitOnEnlarge = 1;
            OnAllImagesScaled();
        } else {
            // Remembers the zoom of the enlarged state before the loop below overwrites it, this
            // image included; the next enlargement compares against it.
            r->keptZoom = r->zoom;
            for (int i = 0; i < t.count; ++i) {
                CKolvan32Doc* doc = t.docs[i];
                if (!doc || !imaging::IsValidImage(doc->record.displayImage) || !FirstImageView(doc)) continue;
                ImageRecord& o = doc->record;
                imaging::SetImageRect(o.displayImage, o.imageRect);
                imaging::SetDeviceRect(o.displayImage, o.deviceRect);
                o.zoom = o.savedZoom;
                o.fitFlag = o.savedFitFlag;
                CKolvan32View* view = FirstImageView(doc);
                view->ShowWindow(platform::SW_SHOWNORMAL);
                if (platform::ui::CWnd* frame = view->GetParentFrame()) frame->ShowWindow(platform::SW_SHOWNORMAL);
            }
            // Comes after the loop, when the hidden windows are visible again and can take their
            // places in the grid.
            shell::ArrangeImageWindows();
        }
        shell::RepaintImageArea();
        return;
    }
    // The grid is kept in the image's record, because restoring takes rows and columns from there.
    r->fixedRows = shell::FixedArrangement.rows;
    r->fixedColumns = shell::FixedArrangement.columns;
    for (int i = 0; i < t.count; ++i) {
        CKolvan32Doc* doc = t.docs[i];
        CKolvan32View* view = FirstImageView(doc);
        if (!doc || doc == GetDocument() || !view || !imaging::IsValidImage(doc->record.displayImage)) continue;
        ImageRecord& o = doc->record;
        // Saved before the windows are hidden; restoring copies these values back into the display
        // image.
        imaging::GetImageRect(o.displayImage, &o.imageRect);
        imaging::GetDeviceRect(o.displayImage, &o.deviceRect);
        o.savedZoom = o.zoom;
        o.savedFitFlag = o.fitFlag;
        view->ShowWindow(platform::SW_HIDE);
        if (platform::ui::CWnd* frame = view->GetParentFrame()) frame->ShowWindow(platform::SW_HIDE);
    }
    shell::RepaintImageArea();
    imaging::GetImageRect(r->displayImage, &r->imageRect);
    imaging::GetDeviceRect(r->displayImage, &r->deviceRect);
    r->savedZoom = r->zoom;
    r->savedFitFlag = r->fitFlag;
    // If the image was last enlarged to more than its present zoom, or a fit was requested, it
    // starts fitted with the zoom fields reset to 1.0 and 1000 per mille. For example, keptZoom
    // 2.0 against zoom 0.5 does this. The request holds for one enlargement only.
    if (r->keptZoom > r->zoom || r->fitOnEnlarge) {
        r->zoom = 1.0;
        r->zoomPerMille = 1000.0;
        r->fitFlag = 1;
        r->fitOnEnlarge = 0;
        stepFittedZoom = 0.0;
    }
    r->resetFlag = 1;
    FitFrameToImage(0);
    shell::RepaintImageArea();
}

// Closes the image under the tomography layout, except in controlled operation or during a
// measuring tool. It returns at once after OnCloseDocument(), since closing may destroy this view;
// the base class is called only if nothing was closed.
void CKolvan32View::OnRButtonDblClk(UINT flags, platform::CPoint point) {
    CKolvan32Doc* doc = GetDocument();
    if (shell::TomographyLayout && !shell::ControlledOperation && !measuringFlag2 && doc &&
        imaging::IsValidImage(doc->record.displayImage)) {
        doc->OnCloseDocument();
        return;
    }
    CView::OnRButtonDblClk(flags, point);
}

// Takes the menu resource without its first item, then appends the configured entries. Entries
// without an id or a name are skipped, and if the resource fails to load the menu consists of the
// configured entries alone.
void BuildContextMenu(controls::ui::CGradientMenu* menu) {
    if (menu->LoadMenu(kContextMenuResource) && !menu->Items().empty()) menu->Items().erase(menu->Items().begin());
    for (const shell::ContextMenuEntry& e : shell::ContextMenuEntries) {
        if (e.id == 0 || e.name[0] == '\0') continue;
        controls::MenuItemData item;
        item.id = static_cast<UINT>(e.id);
        // The length is bounded by the array, so a name that fills it without a closing zero is
        // still read correctly; the title below is handled likewise.
        item.text.assign(e.name, strnlen(e.name, sizeof e.name));
        menu->Items().push_back(std::move(item));
    }
    menu->SetColors(platform::RGB(213, 214, 216), platform::RGB(56, 59, 69), platform::RGB(56, 61, 71),
                    platform::RGB(0, 16, 20), platform::RGB(0, 163, 204));
    menu->gradientTop = platform::RGB(56, 61, 71);
    menu->gradientBottom = platform::RGB(56, 39, 49);
    menu->titleColor = platform::RGB(102, 218, 255);
    menu->titleItalic = 0;
    menu->title.assign(shell::ContextMenuTitle, strnlen(shell::ContextMenuTitle, sizeof shell::ContextMenuTitle));
}

void CKolvan32View::OnRButtonDown(UINT flags, platform::CPoint point) {
    // True only if the right button is the sole bit set, so Ctrl or Shift with the right button
    // goes to the base class and stays free for the mouse tools.
    const bool rightAlone = (flags & ~static_cast<UINT>(platform::MK_RBUTTON)) == 0 && (flags & platform::MK_RBUTTON);
    const bool menuOn = shell::Screen.context || shell::ControlledOperation;
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (!rightAlone || !menuOn || measuringFlag2 || !frame) {
        CView::OnRButtonDown(flags, point);
        return;
    }
    // From here on point is in screen coordinates, as the menu needs; the early return above still
    // passes window coordinates to the base class.
    ClientToScreen(&point);
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) main->SetForegroundWindow();
    controls::ui::CGradientMenu menu(24, 1, 20);
    BuildContextMenu(&menu);
    menu.TrackMenu(0, point.x, point.y, frame);
}

}  // namespace view::ui
