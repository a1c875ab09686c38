/*
 * Computes where the parts of a self-drawn caption go and, independently, picks an icon number
 * from a name's prefix. Neither function draws or keeps state, so a layout holds only for the
 * width and buttons passed in.
 */
#include "app/frame_caption.h"

#include "platform/codepage.h"
#include "platform/system_metrics.h"

namespace app {

CaptionLayout ComputeCaptionLayout(int windowWidth, bool closePresent, platform::CSize closeSize,
                                   bool minimizePresent, platform::CSize minimizeSize) {
    using platform::GetSystemMetrics;
    const int frameX = GetSystemMetrics(platform::SM_CXFRAME);
    const int frameY = GetSystemMetrics(platform::SM_CYFRAME);
    const int size = GetSystemMetrics(platform::SM_CYSIZE);
    CaptionLayout l;
    l.band = {0, 0, windowWidth, frameY + size};
    l.fontHeight = size - frameY;
    l.icon = {platform::CPoint(frameX, frameY), platform::CSize(l.fontHeight, l.fontHeight)};
    l.title = {frameY + size, 6};
    // Zero without a close button, so minimize moves into its place: width 800, frameY 4 and
    // buttons 18 wide put close at x 778 and minimize at 760, or at 778 alone.
    const int closeWidth = closePresent ? closeSize.cx : 0;
    if (closePresent) l.close = {platform::CPoint(windowWidth - frameY - closeWidth, frameY), closeSize};
    if (minimizePresent)
        l.minimize = {platform::CPoint(windowWidth - frameY - closeWidth - minimizeSize.cx, frameY), minimizeSize};
    return l;
}

int ProgramIconId(const char* programName) {
    struct Row {
        const char* prefix;
        int icon;
    };
    static constexpr Row kIcons[] = {{"KOL", kProductIconId}, {"QUI", kSecondLineIconId}};
    if (!programName) return kMainIconId;
    for (const Row& r : kIcons) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i)
            same = programName[i] &&
                   platform::Cp1252ToLower(static_cast<unsigned char>(programName[i])) ==
                       platform::Cp1252ToLower(static_cast<unsigned char>(r.prefix[i]));
        if (same) return r.icon;
    }
    return kMainIconId;
}

}  // namespace app
