/*
 * Sorts the shared table of open documents by orientation code, moving each document together with
 * its kind. The mode flag is checked first; then the all-mammograms flag and title prefix are
 * refreshed, even when the call goes on to return -1 without sorting.
 */
#include "view/mammography_arrangement.h"

#include <strings.h>

#include <utility>

#include "document/kolvan32_doc.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"

namespace view {

int MammographyOrientationCode(const char* orientation) {
    static const char* const kOrientations[] = {"P\\L", "A\\R", "P\\FL", "A\\FR", "P\\FR", "A\\FL", "P\\F", "A\\F"};
    if (!orientation) return -1;
    for (int code = 0; code < 8; ++code)
        if (strcasecmp(orientation, kOrientations[code]) == 0) return code;
    return -1;
}

int ArrangeMammography(int force) {
    if (!shell::MammographyMode) return -1;
    shell::DocumentTable& table = shell::OpenDocumentTable;
    // Starts set and is cleared by a single other modality, so null entries do not count against
    // it and an empty table leaves it set.
    shell::AllMammography = 1;
    for (int i = 0; i < table.count; ++i)
        if (table.docs[i] && strcasecmp(table.docs[i]->record.modality, kMammographyModality) != 0) shell::AllMammography = 0;
    shell::TitlePrefix[0] = shell::AllMammography ? 'M' : 'N';
    shell::TitlePrefix[1] = ' ';
    shell::TitlePrefix[2] = '\0';
    if (table.count < 2) return -1;
    // Force raises the flag only after the prefix was written, so a mixed set is sorted but still
    // marked "N ".
    if (force) shell::AllMammography = 1;
    else if (!shell::AllMammography) return -1;

    static const int kNormalOrder[] = {0, 1, 2, 3, 4, 5, 6, 7};
    static const int kObliqueFirstOrder[] = {2, 3, 4, 5, 6, 7, 0, 1};
    const int* order = shell::MammographyObliqueFirst ? kObliqueFirstOrder : kNormalOrder;
    auto codeAt = [&table](int i) {
        return table.docs[i] ? MammographyOrientationCode(table.docs[i]->record.patientOrientation) : -1;
    };
    // Each code in turn takes the next free place; documents without a code stay behind them.
    int place = 0;
    for (int n = 0; n < 8; ++n) {
        // Entries before place are settled. With codes 1, none, 0 in normal order, code 0 swaps to
        // the front, then code 1 swaps into entry 1 and the uncoded document ends last. Documents
        // sharing a code end up next to each other; swapping may change the relative order of the
        // rest.
        for (int i = place; i < table.count; ++i) {
            if (codeAt(i) != order[n]) continue;
            if (i != place) {
                std::swap(table.docs[i], table.docs[place]);
                std::swap(table.kinds[i], table.kinds[place]);
            }
            ++place;
        }
    }
    return 0;
}

}  // namespace view
