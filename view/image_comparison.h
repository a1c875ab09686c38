#pragma once
// The image comparison's picks: the view stores the clicked documents, the comparison window
// checks them on 33031, moves them to the front of the document table and lays them out side
// by side in a fixed matrix of one row and two columns.
class CKolvan32Doc;

namespace view {

struct ComparisonPicks {
    CKolvan32Doc* first = nullptr;
    CKolvan32Doc* second = nullptr;
    int state = 0;  // 0 waiting for the first image, 1 for the second, 2 both picked
};
extern ComparisonPicks Comparison;

// The window opens: picks cleared, ImageComparisonActive set.
void StartComparison();
// Cancel: picks cleared, ImageComparisonActive cleared.
void CancelComparison();
// The view's left click while the comparison collects picks: the first or second pick. False
// when the comparison is not collecting.
bool StoreComparisonPick(CKolvan32Doc* doc);

enum class ComparisonStep { kWaitFirst, kWaitSecond, kImproper, kSameImage, kLaidOut };
// 33031: checks the picks against the current entry of the document table (a pick whose
// document has closed is dropped), moves the documents to entries 0 and 1 and, with both,
// switches the fixed matrix to 1 x 2 ([fixarrange] written) and arranges the windows.
ComparisonStep ComparisonPicked();

// Moves table entry `from` (document and kind) to `to` (< from); the entries between move up.
void MoveDocumentEntry(int from, int to);

}  // namespace view
