/*
 * Runs the body-site map: a region comes from the picker dialogs or from the member table, a grid
 * of marks is kept for it, and a command goes out when a site is picked. Painting does more than
 * draw: it loads the picture, sets mapLoaded_ and, in the dermatology mode, reconciles the marks
 * with DermaMemberTable. Handlers therefore change the names and grids first and call RepaintNow
 * afterwards. Outside that mode each paint rebuilds the grids from the active image, and the mouse
 * is ignored.
 */
#include "capture/ui/derma_koord.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "base/window_utils.h"
#include "capture/derma_series.h"
#include "capture/live_video.h"
#include "capture/ui/body_pickers.h"
#include "capture/ui/derma_dialog_layout.h"
#include "context/patient_context.h"
#include "controls/ui/dialog_texts.h"
#include "document/display_services.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_file.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/image_painting.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace capture::ui {
namespace {

constexpr int kNewButton = 1417;
constexpr int kNextButton = 1418;
constexpr platform::COLORREF kMarkColours[4] = {0, platform::RGB(255, 0, 0), platform::RGB(0, 0, 255),
                                                platform::RGB(0, 255, 0)};

CDermaKoord* OpenWindow = nullptr;

bool DermaMode() { return shell::OperatingMode == shell::kModeDermatology; }

// Cuts longer text to size - 1 bytes and terminates it in every case; size must be at least 1.
void CopyTo(char* destination, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = 0;
}

// As shown (UTF-8): a name outside the code page comes back whole.
std::string MainWindowTitle() {
    platform::ui::CWnd* main = platform::ui::AfxGetMainWnd();
    return main ? main->GetWindowTextUtf8() : std::string();
}

}  // namespace

CDermaKoord::CDermaKoord(platform::ui::CWnd* parent, MainCommandSender send) : CDialog(IDD, parent), send_(std::move(send)) {}

CDermaKoord::~CDermaKoord() {
    if (picture_) imaging::DeleteImage(picture_);
}

bool CDermaKoord::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    locked_ = 0;
    margin_ = 5;
    mapFileName_[0] = 0;
    grids_.Clear();
    mapSize_ = 200;
    const int frameX = platform::GetSystemMetrics(platform::SM_CXDLGFRAME);
    const int frameY = platform::GetSystemMetrics(platform::SM_CYDLGFRAME);
    const int caption = platform::GetSystemMetrics(platform::SM_CYCAPTION);
    // The frame parts cancel out again in the client size. With a margin of 5 the client width is
    // 200 + 10 = 210; with a caption of 20 the client height is 35 + 200 + 24 - 20 = 239 and the
    // buttons start at y 212, below the map's end at 205.
    windowWidth_ = mapSize_ + 2 * (frameX + margin_);
    windowHeight_ = 7 * margin_ + 2 * frameY + mapSize_ + 24;
    const int clientWidth = windowWidth_ - 2 * frameX, clientHeight = windowHeight_ - 2 * frameY - caption;
    const int buttonY = windowHeight_ - 2 * frameY - margin_ - caption - 22;
    PlaceControls(this, clientWidth, clientHeight,
                  {{kNewButton, margin_, buttonY, 64, 24}, {kNextButton, margin_ + 66, buttonY, 64, 24}}, true);
    platform::ui::CWnd* main = platform::ui::AfxGetMainWnd();
    if (main && main != this) {
        platform::CRect area;
        main->GetWindowRect(&area);
        const int x = DermaMode() ? 0 : area.right - windowWidth_;
        SetWindowPos(nullptr, x, area.bottom - windowHeight_, 0, 0,
                     platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
    }
    EnableBackBuffer(platform::RGB(212, 208, 200));
    CWnd* next = GetDlgItem(kNextButton);
    // With members in the table the series goes on at the next open site, without them a region
    // has to be picked first. Outside the mode the window only displays, so both buttons are off.
    if (DermaMode()) {
        // Posted, so that the window shows before a picker opens over it.
        if (DermaMemberTable.count > 0) {
            PostMessage(platform::WM_COMMAND, kNextButton, 0);
        } else {
            if (next) next->EnableWindow(false);
            PostMessage(platform::WM_COMMAND, kNewButton, 0);
        }
    } else {
        if (next) next->EnableWindow(false);
        if (CWnd* add = GetDlgItem(kNewButton)) add->EnableWindow(false);
    }
    return true;
}

// Splits mapName_ into two characters of region code, one of side and one of level; a missing side
// or level becomes 0. The title takes the text as built, while description_ keeps its OEM form for
// the picked-site texts.
void CDermaKoord::DescribeSite() {
    const std::string_view map = mapName_;
    CopyTo(regionCode_, sizeof regionCode_, std::string(map.substr(0, std::min<std::size_t>(map.size(), 2))));
    sideLetter_ = map.size() > 2 ? map[2] : 0;
    levelLetter_ = map.size() > 3 ? map[3] : 0;
    const std::string text = DescribeSiteText(map.substr(0, std::min<std::size_t>(map.size(), 4)));
    SetWindowText(text);
    description_ = kv::AnsiToOemText(text);
}

// Starts from empty grids, so a mark without a member behind it, such as an earlier click,
// disappears. The first four characters of a name must match the map, ignoring case, and the first
// eight give the cell; shorter names are skipped.
void CDermaKoord::MarkMembersOfMap() {
    grids_.Clear();
    const std::string_view map = std::string_view(mapName_).substr(0, 4);
    for (int i = 0; i < DermaMemberTable.count; ++i) {
        const DermaMemberEntry& m = DermaMemberTable.entries[i];
        const std::string_view name = m.name;
        int column = 0, row = 0;
        if (name.size() < 8 || map.size() < 4 || !platform::EqualNoCase1252(name.substr(0, 4), map)) continue;
        if (DermaSiteCell(name.substr(0, 8), &column, &row)) grids_.Set(column, row, 1, m.state);
    }
}

void CDermaKoord::ShowNewImageTitle() {
    if (shell::ControlledOperation) {
        document::SetMainWindowTitle(shell::ProgramDisplayName);
        return;
    }
    const context::PatientContextRecord& p = context::PatientContext;
    const context::PatientTextsUtf8 sent = context::CurrentPatientTexts();
    view::PatientLineForm form;
    form.keepUnknown = true;
    const std::string patient =
        view::FormatPatientLine(form, "", sent.surname.c_str(), sent.firstName.c_str(), context::OemToUtf8(p.birthDay).c_str(),
                                context::OemToUtf8(p.birthMonth).c_str(), context::OemToUtf8(p.birthYear).c_str());
    // The format is converted before the insertion because the patient line put into it is UTF-8
    // already.
    const std::string format = platform::Cp1252ToUtf8(kv::Translate("%s  -  new image?"));
    document::SetMainWindowTitleUtf8(kv::FormatText(format.c_str(), patient.c_str()).c_str());
}

// Passes region and mask from the body picture to the orientation dialog and takes over the result
// only after both end with OK, so a Cancel leaves the map name and the grids as they were.
// Clearing locked_ lets the mouse pick a site again after OnNext.
void CDermaKoord::OnNew() {
    locked_ = 0;
    char side = 'V', level = 'Z';
    rememberedTitle_ = MainWindowTitle();
    ShowNewImageTitle();
    int region = 0, mask = 0;
    {
        std::unique_ptr<CKoerper> body = kv::IsLargeFont() ? std::make_unique<CKoerper1>(this) : std::make_unique<CKoerper>(this);
        if (body->DoModal() != platform::IDOK) {
            if (shell::ControlledOperation) document::SetMainWindowTitle(shell::ProgramDisplayName);
            else document::SetMainWindowTitleUtf8(rememberedTitle_);
            return;
        }
        region = body->region;
        mask = body->mask;
    }
    CSpezi orientation(this);
    orientation.region = region;
    orientation.mask = mask;
    if (orientation.DoModal() != platform::IDOK) return;
    region = orientation.region;
    mask = orientation.mask;
    const DermaRegion chosen = DermaRegionOf(region, (mask & kMaskMale) != 0);
    if (chosen.code) {
        CopyTo(regionCode_, sizeof regionCode_, chosen.code);
        regionName_ = chosen.name;
    }
    const DermaOrientation o = DermaOrientationOf(mask);
    side = o.side;
    level = o.level;
    sideLetter_ = side;
    levelLetter_ = level;
    // With region code AB, side V and level Z the map is ABVZ and its picture ABVZ.BMP.
    char map[8];
    std::snprintf(map, sizeof map, "%s%c%c", regionCode_, side, level);
    CopyTo(mapName_, sizeof mapName_, map);
    std::snprintf(mapFileName_, sizeof mapFileName_, "%s.BMP", map);
    MarkMembersOfMap();
    std::string title = kv::Translate(regionName_.c_str());
    if (o.sideText[0]) title += kv::Translate(o.sideText);
    if (o.levelText[0]) title += kv::Translate(o.levelText);
    SetWindowText(title);
    description_ = kv::AnsiToOemText(title);
    DermaSiteChosen = 0;
    RepaintNow();
}

// Picks the first member with a state below 3 and a valid site code, and reports its site as if it
// had been clicked. While locked_ is set the mouse handlers ignore the map; OnNew, which also
// takes over when no member qualifies, clears it.
void CDermaKoord::OnNext() {
    locked_ = 1;
    int found = -1;
    for (int i = 0; i < DermaMemberTable.count && found < 0; ++i) {
        const DermaMemberEntry& m = DermaMemberTable.entries[i];
        // Only names that begin with a site code lead to a map cell.
        if (m.state < 3 && IsDermaSiteCode(std::string_view(m.name).substr(0, std::min<std::size_t>(std::strlen(m.name), 8))))
            found = i;
    }
    if (found < 0) {
        OnNew();
        return;
    }
    const std::string name = DermaMemberTable.entries[found].name;
    CopyTo(mapName_, sizeof mapName_, name.substr(0, 4));
    std::snprintf(mapFileName_, sizeof mapFileName_, "%s.BMP", mapName_);
    CopyTo(PickedDermaCode, sizeof PickedDermaCode, name.substr(0, 8));
    DescribeSite();
    // A name whose fifth to eighth characters are 1234 gives a text that ends in [12/34].
    CopyTo(PickedDermaText, sizeof PickedDermaText, description_ + " [" + name.substr(4, 2) + "/" + name.substr(6, 2) + "]");
    MarkMembersOfMap();
    int column = 0, row = 0;
    // Must follow MarkMembersOfMap, which clears the grids. Once the picture is loaded,
    // ReconcileMembers turns this mark into kMarkChosen during the repaint, so the site shows as
    // chosen and not with its stored state.
    if (DermaSiteCell(name.substr(0, 8), &column, &row)) grids_.mark[column][row] = kMarkNext;
    RepaintNow();
    if (send_) send_(shell::kDermaSiteChosenCommand);
}

bool CDermaKoord::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (platform::LOWORD(wParam)) {
        case kNewButton: OnNew(); return true;
        case kNextButton: OnNext(); return true;
        default: return CDialog::OnCommand(wParam, lParam);
    }
}

// Keeps a single clicked site: rebuilding the marks from the table drops an earlier click before
// the new cell is marked. The picked code and text are filled before the command is sent, because
// its receiver runs at once.
void CDermaKoord::OnLButtonDown(platform::UINT, platform::CPoint point) {
    if (!DermaMode() || locked_) return;
    MarkMembersOfMap();
    const int column = DermaCellAt(point.x, margin_, CellSize());
    const int row = DermaCellAt(point.y, margin_, CellSize());
    // The range tests come first, as a negative column or row means a point off the grid and must
    // not index the marks.
    if (column < 0 || row < 0 || !mapLoaded_ || grids_.mark[column][row] == kMarkTaken) return;
    grids_.mark[column][row] = kMarkChosen;
    RepaintNow();
    CopyTo(PickedDermaCode, sizeof PickedDermaCode, DermaSiteCode(std::string_view(mapName_).substr(0, 4), column, row));
    CopyTo(PickedDermaText, sizeof PickedDermaText, DermaSiteDisplayText(description_, column, row));
    if (send_) send_(shell::kDermaSiteChosenCommand);
}

// Takes back a clicked site, but only while its cell is marked chosen and has no member. The
// picked code and text are emptied before the repaint, in which ReconcileMembers removes a table
// entry that it finds for the withdrawn cell.
void CDermaKoord::OnRButtonDown(platform::UINT, platform::CPoint point) {
    if (!DermaMode() || locked_ || !mapLoaded_) return;
    const int column = DermaCellAt(point.x, margin_, CellSize());
    const int row = DermaCellAt(point.y, margin_, CellSize());
    if (column < 0 || row < 0 || grids_.member[column][row] != 0 || grids_.mark[column][row] != kMarkChosen) return;
    grids_.mark[column][row] = kMarkWithdrawn;
    PickedDermaCode[0] = 0;
    PickedDermaText[0] = 0;
    ShowNewImageTitle();
    RepaintNow();
}

// The image's DKOORD suffix holds its site code, whose first four characters name the map picture;
// further marks come from the image's folder. It runs at each paint outside the dermatology mode,
// so the map follows the active document.
void CDermaKoord::ReadActiveImageSite() {
    grids_.Clear();
    CKolvan32Doc* doc = BoundLiveVideoShell().activeDocument ? BoundLiveVideoShell().activeDocument() : nullptr;
    char code[17] = {};
    if (doc && doc->record.suffixList) kv::SuffixGet(doc->record.suffixList, "DKOORD", code, sizeof code);
    CopyTo(mapName_, sizeof mapName_, code);
    // The code comes from a file: only a well-formed one names a map and the folder's sites.
    if (!IsDermaSiteCode(code)) {
        // With an empty file name LoadMapPicture drops the picture, and the paint fills the square
        // with grey.
        mapFileName_[0] = 0;
        return;
    }
    std::string folder = doc->record.filePath;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    folder = folder.substr(0, folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    MarkFolderSites(&grids_, code, folder);
    DescribeSite();
    std::snprintf(mapFileName_, sizeof mapFileName_, "%.4s.BMP", code);
}

// The window owns picture_: the old handle is deleted before another file is loaded, and paints
// with an unchanged path reuse it. After a failed load picture_ is 0, so the next paint tries
// again.
void CDermaKoord::LoadMapPicture() {
    const std::string path = shell::RootPath(std::string("dpic/") + mapFileName_);
    if (picture_ && loadedPath_ == path) return;
    loadedPath_ = path;
    if (picture_) imaging::DeleteImage(picture_);
    picture_ = 0;
    if (!mapFileName_[0] || imaging::LoadImageFile(path, &picture_) != imaging::kOk) {
        if (picture_) imaging::DeleteImage(picture_);
        picture_ = 0;
        SetWindowText(kv::Translate("Derma coordinates"));
    }
}

// Settles each member of the shown map against the mark on its cell: a withdrawn mark removes the
// member, the next one becomes chosen, and in the other cases the member's state replaces the
// mark. It has to run before DrawMarks for the colours to show the result.
void CDermaKoord::ReconcileMembers() {
    const std::string_view map = std::string_view(mapFileName_).substr(0, std::min<std::size_t>(std::strlen(mapFileName_), 4));
    for (int i = 0; i < DermaMemberTable.count; ++i) {
        DermaMemberEntry& m = DermaMemberTable.entries[i];
        const std::string_view name = m.name;
        int column = 0, row = 0;
        if (name.size() < 8 || map.size() < 4 || !platform::EqualNoCase1252(name.substr(0, 4), map)) continue;
        if (!DermaSiteCell(name.substr(0, 8), &column, &row)) continue;
        grids_.member[column][row] = 1;
        std::uint8_t& mark = grids_.mark[column][row];
        if (mark == kMarkWithdrawn) {
            grids_.member[column][row] = 0;
            mark = kMarkNone;
            m.state = 0;
            // An empty name fails the length test above, so later passes skip this entry while the
            // table's count stays unchanged.
            m.name[0] = 0;
            if (shell::pVData) shell::pVData->filePath[0] = 0;
        } else if (mark == kMarkNext) {
            mark = kMarkChosen;
        } else {
            mark = static_cast<std::uint8_t>(m.state);
        }
    }
}

// Marks are two cells wide and overlap their neighbours, so there is one pass for each mark value
// and the higher values end up on top. With cells of 2 pixels and a margin of 5, column 10 covers
// x 25 to 29; column 99 starts at 203 and is cut from 207 to 205.
void CDermaKoord::DrawMarks(platform::ui::CDC* dc) {
    const int cell = CellSize();
    const int right = margin_ + mapSize_, bottom = margin_ + mapSize_;
    for (int pass = kMarkChosen; pass <= kMarkTaken; ++pass)
        for (int c = 0; c < kDermaGrid; ++c)
            for (int r = 0; r < kDermaGrid; ++r) {
                if (grids_.mark[c][r] != pass) continue;
                // Column and row 99 would reach past the map: the square stays the limit.
                const platform::CRect mark(margin_ + c * cell, margin_ + r * cell, std::min(margin_ + (c + 2) * cell, right),
                                           std::min(margin_ + (r + 2) * cell, bottom));
                dc->FillSolidRect(mark, kMarkColours[pass]);
            }
}

// The order is fixed: the site of the active image names the picture file, the picture decides
// mapLoaded_, and the marks are drawn last so that the picture does not cover them.
void CDermaKoord::OnPaint(platform::ui::CDC* dc) {
    if (!DermaMode()) {
        CKolvan32Doc* doc = BoundLiveVideoShell().activeDocument ? BoundLiveVideoShell().activeDocument() : nullptr;
        if (!doc) {
            // Posted: the window must not be destroyed inside its own paint.
            MainCommandSender send = send_;
            // The lambda holds its own copy of the sender, because the window may be gone when the
            // queued call runs.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [send] { if (send) send(shell::kDermaCoordinatesCommand); },
                                      Qt::QueuedConnection);
            return;
        }
        ReadActiveImageSite();
    }
    LoadMapPicture();
    const platform::CRect square(margin_, margin_, margin_ + mapSize_, margin_ + mapSize_);
    if (picture_) {
        mapLoaded_ = 1;
        const QImage shown = platform::ui::DisplayQImage(picture_);
        dc->DrawImage(square, shown, platform::CRect(0, 0, shown.width(), shown.height()));
        if (DermaMode()) ReconcileMembers();
    } else {
        mapLoaded_ = 0;
        dc->FillSolidRect(square, platform::RGB(96, 96, 96));
    }
    platform::ui::CPen black(platform::ui::PS_SOLID, 1, platform::RGB(0, 0, 0));
    dc->SelectObject(&black);
    dc->MoveTo(margin_ - 1, margin_ - 1);
    dc->LineTo(margin_ + mapSize_, margin_ - 1);
    dc->LineTo(margin_ + mapSize_, margin_ + mapSize_);
    dc->LineTo(margin_ - 1, margin_ + mapSize_);
    dc->LineTo(margin_ - 1, margin_ - 1);
    DrawMarks(dc);
}

void CDermaKoord::RepaintNow() {
    Invalidate(false);
    UpdateWindow();
}

void CDermaKoord::OnClose() {
    // Posted: the command destroys this window.
    MainCommandSender send = send_;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [send] { if (send) send(shell::kDermaCoordinatesCommand); },
                              Qt::QueuedConnection);
}


CDermaKoord* DermaKoordWindow() { return OpenWindow; }

// Creates and deletes the one window. OpenWindow is cleared before the destruction, so code that
// runs during it finds no map, and it is set before Create, so that the window can be found while
// it initialises. A failed Create leaves it null.
void ToggleDermaKoord(platform::ui::CWnd* mainFrame, MainCommandSender send) {
    if (OpenWindow) {
        CDermaKoord* window = OpenWindow;
        OpenWindow = nullptr;
        window->DestroyWindow();
        delete window;
        return;
    }
    OpenWindow = new CDermaKoord(mainFrame, std::move(send));
    if (!OpenWindow->Create(CDermaKoord::IDD, mainFrame)) {
        delete OpenWindow;
        OpenWindow = nullptr;
    }
}

}  // namespace capture::ui
