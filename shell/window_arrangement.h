#pragma once
// The arrangement of the image windows in the MDI client, which every subsystem asks for after
// opening, closing, rotating or zooming images. The grid and the order in which the images
// fill it are plain computations here; the placing of the frames is the GUI's, bound through a
// sink (unbound, arranging does nothing).
#include <vector>

class CKolvan32Doc;

namespace shell {

// ---- state ---------------------------------------------------------------------------------

// Centring in a cell also applies horizontally; starts as the tomography display mode, cleared
// by internal command 33116.
extern int CentreHorizontally;
// The image-comparison layout is in force; cleared by the fixed-grid commands.
extern int ImageComparisonActive;
// The document index the arrangement activates again at its end.
extern int ArrangementCurrent;
// Every open image is a mammogram (or the mammography arrangement was forced); set by the
// mammography arrangement (view/), read by the arrangement's mammography order.
extern int AllMammography;
// A closing document with others left behind resets it.
void ResetArrangementCurrent();

// ---- arranging -----------------------------------------------------------------------------

// Lays all image child frames into the MDI client; nothing while SuspendArrangement is set,
// without open documents, or while the program closes.
void ArrangeImageWindows();

// Closes every image window (CloseAllActive set meanwhile); the last one closes with the usual
// arranging and activation.
void CloseAllImages();
// Waits in 100 ms steps until the open-image count differs from before (grow: exceeds it);
// false when boundMs passed first.
bool WaitForOpenCount(int before, bool grow, unsigned boundMs);
// Closes and opens every open image again from its file, in table order, and turns and
// mirrors each one as it was.
void ReloadAllImages();

// An image window a closing document leaves behind: its view and frame shown normally, so
// that an enlarged image returns to the arrangement.
void RestoreImageWindow(CKolvan32Doc* doc);
// The zoom label of the left dialog bar (control 1928) emptied, when the bar has it.
void ClearZoomLabel();

struct ArrangementSink {
    // Places the frames (the checks of ArrangeImageWindows have passed).
    void (*arrange)() = nullptr;
    void (*restoreWindow)(CKolvan32Doc* doc) = nullptr;
    void (*clearZoomLabel)() = nullptr;
    // Repaints the MDI client at once.
    void (*repaintClient)() = nullptr;
    // The bulk operations, which need the application's document opening and the views.
    void (*closeAll)() = nullptr;
    void (*reloadAll)() = nullptr;
};
void BindArrangementSink(ArrangementSink sink);
// Through the sink; nothing when unbound.
void RepaintImageArea();

// The work area of the arrangement: width W and height H of one page and the half width T.
struct ArrangementArea {
    int width = 0, height = 0, half = 0;
};
// From the measured area: the MDI client's client size in full-screen mode, else the child
// area of the active frame (GetChildAreaOfParent). Adds back the frame metrics and derives T.
ArrangementArea ComputeArrangementArea(int measuredWidth, int measuredHeight, bool fullScreen);

// Where each table row goes.
struct ArrangementPlace {
    bool placed = false;
    // 0 for the first page; a full grid starts the next page. Every page lies in the same cells
    // of the work area, so that each window stays on the screen; later pages lie behind.
    int page = 0;
    int row = 0, column = 0;
};
struct ArrangementGrid {
    int rows = 1, columns = 1;
    int cellWidth = 0, cellHeight = 0;
    int cells = 0;  // the simulated cell count o of the automatic grid
    bool rowByRow = false;
    std::vector<ArrangementPlace> places;  // one per table row
};
struct ArrangementInput {
    std::vector<int> kinds;        // kind entry of each table row
    std::vector<bool> placeable;   // the row holds a document with a valid image and a view
    ArrangementArea area;
    bool fixed = false;
    int fixedRows = 2, fixedColumns = 2;
    bool controlledOperation = false;
    bool mammographyOrder = false;  // MammographyMode and AllMammography
};
ArrangementGrid ComputeArrangementGrid(const ArrangementInput& in);
// The input from the process-wide settings and the given rows.
ArrangementInput ArrangementInputFromSettings(std::vector<int> kinds, std::vector<bool> placeable,
                                              ArrangementArea area);

// The offsets of a frame in its cell of cellWidth x cellHeight whose client is clientWidth x
// clientHeight: right-aligned in even and left-aligned in odd columns in the mammography order,
// centred in the tomography display mode or under a partner program (horizontally only with
// CentreHorizontally on one screen). secondPass with several pages leaves the scroll bar's
// width out of the horizontal spare.
void ComputeCellOffsets(int cellWidth, int cellHeight, int clientWidth, int clientHeight, int column,
                        bool secondPass, bool severalPages, int* dx, int* dy);

// ---- the layout settings -------------------------------------------------------------------

// The fixed arrangement on with these rows and columns, written to [fixarrange] of
// "kolvanto.ini" in RootFolder.
void StoreFixedArrangement(int rows, int columns);
// The fixed arrangement off ([fixarrange] "active" = "0").
void StoreAutomaticArrangement();
// Toggles TomographyLayout; a value other than the remembered one goes to [tomomode] "active"
// of "kolvanto.ini" and is remembered. The new value.
int ToggleTomographyLayout();

// ---- frame metrics -------------------------------------------------------------------------

// The width of the main frame on or across a second screen: [Screen] "moni2fdx", the
// full-screen width while that was not read.
int SecondScreenFrameWidth();

// The usable frame size inside a client rectangle of clientWidth x clientHeight: less half the
// second-screen frame width when the main frame spans two screens (or the screen is narrower
// than that width without fixed coordinates), then less the child frame's borders (dialog
// frames in the tomography display mode, else sizing frames and the caption).
void ChildAreaOfClient(int clientWidth, int clientHeight, int* width, int* height);

}  // namespace shell
