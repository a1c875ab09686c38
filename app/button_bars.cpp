/*
 * Maps the buttons of a fixed table to the controls they take over and to the four bitmap numbers
 * they show. A lookup takes the table row by its index, then either leaves the numbers at zero for
 * a text button or computes a run of four from the row's base and the image size. A few rotation
 * and image-step pictures do not follow that run and overwrite it afterwards. The table is
 * constant and nothing is kept between calls.
 */
#include "app/button_bars.h"

#include "shell/command_ids.h"

namespace app {
namespace {

using platform::UINT;

// A row's position is its member number, so moving a row renumbers the buttons. Two rows share
// base 815 and therefore show the same pictures.
constexpr ButtonBarEntry kMembers[kButtonBarCount] = {
    {shell::kRotateLeftCommand, 384, 851, ButtonDress::Picture},
    {shell::kRotateRightCommand, 403, 867, ButtonDress::Picture},
    {shell::kRotation180Command, 419, 883, ButtonDress::Picture},
    {shell::kMirrorYCommand, 667, 963, ButtonDress::Picture},
    {shell::kScaleDownCommand, 747, 0, ButtonDress::Picture},
    {shell::kMagnifyCommand, 731, 0, ButtonDress::Picture},
    {shell::kZoom100Command, 715, 979, ButtonDress::Picture},
    {shell::kZoom200Command, 995, 0, ButtonDress::Picture},
    {shell::kZoomScaledCommand, 947, 0, ButtonDress::Picture},
    {shell::kMaximizeWindowCommand, 915, 0, ButtonDress::Picture},
    {shell::kAutomaticGroupingCommand, 467, 0, ButtonDress::Picture},
    {shell::kImageMatrixCommand, 435, 0, ButtonDress::PictureWithText},
    {shell::kPreviousImageCommand, 499, 0, ButtonDress::Picture},
    {shell::kNextImageCommand, 483, 0, ButtonDress::Picture},
    {shell::kOriginalPresentationCommand, 611, 931, ButtonDress::Picture},
    {shell::kOrganFilterCommand, 515, 0, ButtonDress::Picture},
    {shell::kImageParameterCommand, 579, 0, ButtonDress::Picture},
    {shell::kGradationCommand, 563, 899, ButtonDress::Picture},
    {shell::kRecordVideoImageCommand, 547, 0, ButtonDress::Picture},
    {shell::kImageSelectionCommand, 531, 0, ButtonDress::Picture},
    {shell::kShowRecordedSeriesCommand, 699, 0, ButtonDress::Picture},
    {shell::kScanImageCommand, 627, 0, ButtonDress::Picture},
    {shell::kDermaCoordinatesCommand, 595, 0, ButtonDress::Picture},
    {shell::kStopTomoCommand, 683, 0, ButtonDress::Picture},
    {shell::kWorklistInfoCommand, 763, 0, ButtonDress::Picture},
    {shell::kScannerStatusCommand, 815, 0, ButtonDress::Picture},
    {shell::kDiagnosisArchivingCommand, 0, 0, ButtonDress::TextOnBitmaps},
    {shell::kFinalArchivingCommand, 0, 0, ButtonDress::TextOnBitmaps},
    {shell::kArchiveAllCommand, 0, 0, ButtonDress::TextOnBitmaps},
    {shell::kQuitCommand, 0, 0, ButtonDress::TextOnBitmaps},
    {shell::kSendDicomStoreCommand, 0, 0, ButtonDress::TextOnBitmaps},
    {shell::kNextXrayOrderCommand, 815, 0, ButtonDress::Picture},
};

int SizeStep(int imageSize) {
    switch (imageSize) {
        case 24: return 1;
        case 32: return 2;
        case 48: return 3;
        default: return 0;
    }
}

void Set(UINT ids[4], UINT a, UINT b, UINT c, UINT d) {
    ids[0] = a;
    ids[1] = b;
    ids[2] = c;
    ids[3] = d;
}

}  // namespace

// An index outside the table falls back to member 0, so the reference is valid for any n: -1 and
// 32 both give the rotate-left row.
const ButtonBarEntry& ButtonBarMember(int n) { return kMembers[n < 0 || n >= kButtonBarCount ? 0 : n]; }

void ButtonBitmapIds(int member, int imageSize, bool reducedXrayBar, UINT ids[4]) {
    const ButtonBarEntry& e = ButtonBarMember(member);
    // Cleared first, so that the return for text buttons leaves four zeros and not the caller's
    // old values.
    Set(ids, 0, 0, 0, 0);
    if (e.dress == ButtonDress::TextOnBitmaps) return;
    const int k = SizeStep(imageSize);
    // Returns before the fixed exceptions below, so rotate-left in the reduced bar at 24 px is
    // plainly 851 + 4 = 855 to 858.
    if (reducedXrayBar && e.reducedBase) {
        const UINT b = static_cast<UINT>(e.reducedBase + 4 * k);
        Set(ids, b, b + 1, b + 2, b + 3);
        return;
    }
    const UINT b = static_cast<UINT>(e.base + 4 * k);
    Set(ids, b, b + 1, b + 2, b + 3);
    switch (e.id) {
        case shell::kRotateLeftCommand:
            if (k == 0) Set(ids, 847, 385, 386, 387);
            else if (k == 1) Set(ids, 388, 390, 391, 392);
            else if (k == 2) Set(ids, 393, 394, 395, 396);
            else Set(ids, 399, 401, 402, 398);
            break;
        case shell::kPreviousImageCommand:
            // The formula would give 507 to 510 at 32 px and 511 to 514 at 48 px; this button has
            // the two blocks the other way round.
            if (k == 2) Set(ids, 511, 512, 513, 514);
            else if (k == 3) Set(ids, 507, 508, 509, 510);
            break;
        case shell::kNextImageCommand:
            // Only the normal picture differs at 16 px: 850 in place of 483.
            if (k == 0) Set(ids, 850, 484, 485, 486);
            break;
        default: break;
    }
}

}  // namespace app
