/*
 * Works out which cell of which page each open image gets and how a frame sits in its cell, and
 * leaves the window work to a bound sink. ComputeArrangementArea turns the measured size into a
 * page, ArrangementInputFromSettings adds the global settings, and ComputeArrangementGrid works
 * from that input alone, first counting cells to size the grid and then filling it.
 * ComputeCellOffsets reads the mode globals directly, so they should not change between the two.
 * An unbound sink makes requests do nothing, apart from a protocol line for closing or reloading
 * all images.
 */
#include "shell/window_arrangement.h"

#include <cmath>
#include <string>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "shell/frame_layout.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace shell {

int CentreHorizontally = 1;
int ImageComparisonActive = 0;
int ArrangementCurrent = 0;
int AllMammography = 0;

namespace {

ArrangementSink arrangementSink;

// floor(sqrt(n + 1)) rows and columns, one more column while that square holds fewer than n;
// two images always side by side.
void SquareGrid(int n, int count, int* rows, int* columns) {
    // One extra column is not always enough: 5 gives 2 rows by 3 columns, but 7 gives the same,
    // only six cells.
    const int s = static_cast<int>(std::floor(std::sqrt(static_cast<double>(n + 1))));
    *rows = *columns = s;
    if (s * s < n) *columns = s + 1;
    if (count == 2) {
        *rows = 1;
        *columns = 2;
    }
}

}  // namespace

void ResetArrangementCurrent() { ArrangementCurrent = 0; }

void BindArrangementSink(ArrangementSink sink) { arrangementSink = sink; }

void RepaintImageArea() {
    if (arrangementSink.repaintClient) arrangementSink.repaintClient();
}

void ArrangeImageWindows() {
    if (OpenDocumentTable.count < 1 || SuspendArrangement || ProgramClosing) return;
    if (arrangementSink.arrange) arrangementSink.arrange();
}

void RestoreImageWindow(CKolvan32Doc* doc) {
    if (doc && arrangementSink.restoreWindow) arrangementSink.restoreWindow(doc);
}

void ClearZoomLabel() {
    if (arrangementSink.clearZoomLabel) arrangementSink.clearZoomLabel();
}

void CloseAllImages() {
    if (arrangementSink.closeAll) arrangementSink.closeAll();
    else kv::WriteProtocol("CloseAllImages: no image windows bound, images left open");
}

void ReloadAllImages() {
    if (arrangementSink.reloadAll) arrangementSink.reloadAll();
    else kv::WriteProtocol("ReloadAllImages: no image windows bound, images not reloaded");
}

ArrangementArea ComputeArrangementArea(int measuredWidth, int measuredHeight, bool fullScreen) {
    using platform::GetSystemMetrics;
    ArrangementArea a;
    a.width = measuredWidth;
    a.height = measuredHeight;
    const int second = SecondScreenFrameWidth();
    if (ScreenLayout == 1 && ScreenWidth() == second / 2 && Screen.moni2fk) a.width += second / 2;
    if (!fullScreen) {
        if (TomographyLayout) {
            a.width += 2 * GetSystemMetrics(platform::SM_CXDLGFRAME);
            a.height += GetSystemMetrics(platform::SM_CYDLGFRAME);
        } else {
            a.width += 2 * GetSystemMetrics(platform::SM_CXFRAME);
            a.height += GetSystemMetrics(platform::SM_CYFRAME) + GetSystemMetrics(platform::SM_CYCAPTION);
        }
    }
    // The last case, windowed and either in layout 2 or on a screen narrower than the frame, takes
    // half the two-screen width off. With width 3000, second 3840 and borders of 4 and 1, half is
    // 3000 + 5 + 1920 - 3840 = 1085.
    if (ScreenLayout != 2 && ScreenWidth() >= second) a.half = a.width / 2;
    else if (fullScreen) a.half = a.width / 2;
    else
        a.half = a.width + GetSystemMetrics(platform::SM_CXFRAME) + GetSystemMetrics(platform::SM_CXBORDER) +
                 second / 2 - second;
    return a;
}

ArrangementInput ArrangementInputFromSettings(std::vector<int> kinds, std::vector<bool> placeable,
                                              ArrangementArea area) {
    ArrangementInput in;
    in.kinds = std::move(kinds);
    in.placeable = std::move(placeable);
    in.area = area;
    in.fixed = FixedArrangement.active != 0;
    in.fixedRows = FixedArrangement.rows;
    in.fixedColumns = FixedArrangement.columns;
    in.controlledOperation = ControlledOperation != 0;
    in.mammographyOrder = MammographyMode && AllMammography;
    return in;
}

ArrangementGrid ComputeArrangementGrid(const ArrangementInput& in) {
    ArrangementGrid g;
    const int n = static_cast<int>(in.kinds.size());
    g.places.resize(in.kinds.size());
    if (n < 1) return g;
    bool wideKinds = false;
    for (int kind : in.kinds) wideKinds = wideKinds || kind > 2;

    // The provisional grid and the cell count of a column-by-column fill over all rows, in
    // which a kind 3 image never takes the last row of a column.
    int nr0 = in.fixedRows, nc0 = in.fixedColumns;
    if (!in.fixed) SquareGrid(n, n, &nr0, &nc0);
    int i = -1, k = 0, o = 0;
    for (int j = 0; j < n; ++j) {
        ++i;
        ++o;
        if (i == nr0 && k == nc0 - 1) {
            // Running past the last cell counts one cell extra, which can enlarge the final grid.
            // Seven plain images in the provisional 2 by 3 grid count 8, and SquareGrid turns 8
            // into 3 by 3, so all fit on one page.
            ++o;
            i = 0;
            k = 0;
        }
        // The skipped last row is counted too: four kind 3 images count 8 cells and get a 3 by 3
        // grid instead of 2 by 2. Two images are exempt, since in their single row the first row
        // is also the last.
        if (i == nr0 - 1 && in.kinds[j] == 3 && n != 2) {
            ++i;
            ++o;
        }
        if (i == nr0) {
            if (k == nc0 - 1) {
                ++o;
                i = 0;
                k = 0;
            }
            if (i == nr0) {
                i = 0;
                ++k;
            }
        }
        if (k == nc0) {
            k = 0;
            ++i;
        }
    }
    g.cells = o;
    if (in.fixed) {
        g.rows = in.fixedRows;
        g.columns = in.fixedColumns;
    } else {
        // The cell count sizes the grid, while n is still passed so that two images stay side by
        // side.
        SquareGrid(o, n, &g.rows, &g.columns);
    }
    // A fixed matrix of no rows or columns would divide by zero.
    if (g.rows < 1) g.rows = 1;
    if (g.columns < 1) g.columns = 1;
    const int nr = g.rows, nc = g.columns;
    // The page width comes from half, not from area.width: half 960 and three columns give cells
    // of 640.
    g.cellWidth = (2 * in.area.half) / nc;
    g.cellHeight = in.area.height / nr;

    // Controlled operation goes before the mammography order, but a single kind above 2 rules it
    // out.
    const bool controlledOrder = in.controlledOperation && !wideKinds;
    const bool mammography = !controlledOrder && in.mammographyOrder;
    g.rowByRow = controlledOrder || mammography;
    // Starts one step before the first cell, because each image steps before it is placed.
    int r = g.rowByRow ? 0 : -1, c = g.rowByRow ? -1 : 0, page = 0;
    auto pageCheck = [&] {
        // Must be tested before the wrap further down hides the overrun. In a 2 by 2 grid filled
        // by columns, the fifth image reaches row 2 of column 1 and so opens page 1 at row 0,
        // column 0.
        const bool full = g.rowByRow ? (r == nr - 1 && c == nc) : (r == nr && c == nc - 1);
        if (!full) return;
        ++page;
        r = c = 0;
    };
    for (int j = 0; j < n; ++j) {
        const bool placeable = j < static_cast<int>(in.placeable.size()) ? in.placeable[j] : true;
        // Such a row takes no cell here and keeps placed false, although the count above included
        // it.
        if (!placeable) continue;
        const int kind = in.kinds[j];
        if (g.rowByRow) ++c;
        else ++r;
        pageCheck();
        if (!g.rowByRow && r == nr - 1 && kind == 3 && n != 2) ++r;
        // Kind 5 steps off an odd column and kind 6 off an even one. With two columns a 5 and a 6
        // land in columns 0 and 1, where ComputeCellOffsets pushes both towards their shared edge;
        // a leading 6 leaves column 0 empty.
        if (mammography && ((kind == 5 && c % 2 == 1) || (kind == 6 && c % 2 == 0))) ++c;
        // The skips above can run off the last cell as well, hence the second check.
        pageCheck();
        if (g.rowByRow) {
            if (c == nc) {
                c = 0;
                ++r;
            }
            if (r == nr) {
                r = 0;
                ++c;
            }
        } else {
            if (r == nr) {
                r = 0;
                ++c;
            }
            if (c == nc) {
                c = 0;
                ++r;
            }
        }
        g.places[j] = {true, page, r, c};
    }
    return g;
}

void ComputeCellOffsets(int cellWidth, int cellHeight, int clientWidth, int clientHeight, int column,
                        bool secondPass, bool severalPages, int* dx, int* dy) {
    int x = 0, y = 0;
    if (MammographyMode && AllMammography) {
        x = column % 2 == 0 ? cellWidth - clientWidth : 0;
    } else if (TomographyLayout || ControlledOperation) {
        int spare = cellWidth - clientWidth;
        // The page scroll bar of a series takes its width (the 96-dpi horizontal arrow width, the same).
        if (secondPass && severalPages) spare -= platform::GetSystemMetrics(platform::SM_CXVSCROLL);
        x = spare / 2;
        y = (cellHeight - clientHeight) / 2;
        if (!CentreHorizontally || ScreenLayout == 2) x = 0;
    }
    // A client larger than its cell starts at the cell's edge instead of reaching into the
    // neighbour before it.
    if (dx) *dx = x < 0 ? 0 : x;
    if (dy) *dy = y < 0 ? 0 : y;
}

void StoreFixedArrangement(int rows, int columns) {
    FixedArrangement.active = 1;
    FixedArrangement.rows = rows;
    FixedArrangement.columns = columns;
    const std::string file = KolvantoIniPath();
    kv::IniWriteString("fixarrange", "active", "1", file.c_str());
    kv::IniWriteString("fixarrange", "rows", std::to_string(rows).c_str(), file.c_str());
    kv::IniWriteString("fixarrange", "columns", std::to_string(columns).c_str(), file.c_str());
}

// Rows and columns stay as they were, in memory and in the file; only the active flag changes.
void StoreAutomaticArrangement() {
    FixedArrangement.active = 0;
    kv::IniWriteString("fixarrange", "active", "0", KolvantoIniPath().c_str());
}

int ToggleTomographyLayout() {
    TomographyLayout = TomographyLayout ? 0 : 1;
    if (TomographyLayout != SavedTomoMode) {
        kv::IniWriteString("tomomode", "active", TomographyLayout ? "1" : "0", KolvantoIniPath().c_str());
        SavedTomoMode = TomographyLayout;
    }
    return TomographyLayout;
}

}  // namespace shell

namespace shell {

int SecondScreenFrameWidth() {
    return Screen.moni2fdx > 0 ? Screen.moni2fdx : platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
}

void ChildAreaOfClient(int clientWidth, int clientHeight, int* width, int* height) {
    using platform::GetSystemMetrics;
    int w = clientWidth;
    const int second = SecondScreenFrameWidth();
    if (ScreenLayout == 2 || (ScreenWidth() < second && !Screen.moni2fk)) w -= second / 2;
    int h = clientHeight;
    if (TomographyLayout) {
        w -= 2 * GetSystemMetrics(platform::SM_CXDLGFRAME);
        h -= 2 * GetSystemMetrics(platform::SM_CYDLGFRAME);
    } else {
        w -= 2 * GetSystemMetrics(platform::SM_CXFRAME);
        h -= GetSystemMetrics(platform::SM_CYFRAME) + GetSystemMetrics(platform::SM_CYCAPTION);
    }
    // Nothing limits the result, so a client smaller than the borders gives negative sizes. Either
    // output may be null.
    if (width) *width = w;
    if (height) *height = h;
}

bool WaitForOpenCount(int before, bool grow, unsigned boundMs) {
    constexpr unsigned kStepMs = 100;
    // The count is checked before the bound, so a bound of 0 still checks once without sleeping. A
    // bound of 250 checks at 0, 100, 200 and 300 ms before giving up.
    for (unsigned waited = 0;; waited += kStepMs) {
        const int now = OpenDocumentTable.count;
        if (grow ? now > before : now != before) return true;
        if (waited >= boundMs) return false;
        platform::Sleep(kStepMs);
    }
}

}  // namespace shell
