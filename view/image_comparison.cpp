/*
 * Runs a two-step pick of images and ends by placing them side by side. A click stores a document
 * in the slot chosen by the state, and ComparisonPicked then validates it, advances the state and
 * reorders the shared document table. The state changes only there or on a reset, so a second
 * click before the check replaces the same pick. The moves act on the table's current entry, so
 * the clicked document has to be current by then.
 */
#include "view/image_comparison.h"

#include "base/settings_file.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/window_arrangement.h"

namespace view {

ComparisonPicks Comparison;

namespace {

// A pick whose document left the table is no pick.
void IcDropClosed(CKolvan32Doc** pick) {
    // The pointer is only looked up in the table, not followed, because the document may already
    // be gone.
    if (*pick && shell::OpenDocumentTable.IndexOf(*pick) < 0) *pick = nullptr;
}

int IcCurrentKind() {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    // 99 stands for no valid current entry; being at least 3, it fails the kind checks below.
    return t.current >= 0 && t.current < t.count ? t.kinds[t.current] : 99;
}

}  // namespace

void StartComparison() {
    Comparison = ComparisonPicks{};
    shell::ImageComparisonActive = 1;
}

void CancelComparison() {
    Comparison = ComparisonPicks{};
    shell::ImageComparisonActive = 0;
}

bool StoreComparisonPick(CKolvan32Doc* doc) {
    if (!shell::ImageComparisonActive) return false;
    if (Comparison.state == 0) Comparison.first = doc;
    else if (Comparison.state == 1) Comparison.second = doc;
    return true;
}

void MoveDocumentEntry(int from, int to) {
    shell::DocumentTable& t = shell::OpenDocumentTable;
    if (from < 0 || from >= t.count || to < 0 || to > from) return;
    CKolvan32Doc* doc = t.docs[from];
    const int kind = t.kinds[from];
    // Runs downwards so that each entry is copied before it is overwritten: moving 2 to 0 turns A
    // B C D into C A B D.
    for (int i = from; i > to; --i) {
        t.docs[i] = t.docs[i - 1];
        t.kinds[i] = t.kinds[i - 1];
    }
    t.docs[to] = doc;
    t.kinds[to] = kind;
}

ComparisonStep ComparisonPicked() {
    IcDropClosed(&Comparison.first);
    IcDropClosed(&Comparison.second);
    ComparisonPicks& c = Comparison;
    c.state = c.second && c.first ? 2 : (c.first ? 1 : 0);
    const int current = shell::OpenDocumentTable.current;
    if (c.state == 0) return ComparisonStep::kWaitFirst;
    if (c.state == 1) {
        if (IcCurrentKind() < 3) {
            MoveDocumentEntry(current, 0);
            shell::OpenDocumentTable.current = 0;
            return ComparisonStep::kWaitSecond;
        }
        c = ComparisonPicks{};
        return ComparisonStep::kImproper;
    }
    // A bad second pick clears only that slot and goes back to state 1, so the first image need
    // not be picked again.
    if (IcCurrentKind() >= 3 || c.first == c.second) {
        const bool same = c.first == c.second && IcCurrentKind() < 3;
        c.state = 1;
        c.second = nullptr;
        return same ? ComparisonStep::kSameImage : ComparisonStep::kImproper;
    }
    MoveDocumentEntry(current, 1);
    shell::OpenDocumentTable.current = 1;
    // The picks are cleared but ImageComparisonActive stays set, so the next click starts a new
    // pair.
    c = ComparisonPicks{};
    shell::FixedArrangement.active = 1;
    shell::FixedArrangement.rows = 1;
    shell::FixedArrangement.columns = 2;
    const std::string ini = shell::KolvantoIniPath();
    kv::IniWriteString("fixarrange", "active", "1", ini.c_str());
    kv::IniWriteString("fixarrange", "rows", "1", ini.c_str());
    kv::IniWriteString("fixarrange", "columns", "2", ini.c_str());
    shell::ArrangeImageWindows();
    return ComparisonStep::kLaidOut;
}

}  // namespace view
