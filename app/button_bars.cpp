#include "app/button_bars.h"

namespace app {
namespace {

using platform::UINT;

constexpr ButtonBarEntry kMembers[kButtonBarCount] = {
    {32782, 384, 851, ButtonDress::Picture},          {32784, 403, 867, ButtonDress::Picture},
    {32783, 419, 883, ButtonDress::Picture},          {32786, 667, 963, ButtonDress::Picture},
    {32955, 747, 0, ButtonDress::Picture},            {32956, 731, 0, ButtonDress::Picture},
    {32776, 715, 979, ButtonDress::Picture},          {32777, 995, 0, ButtonDress::Picture},
    {32772, 947, 0, ButtonDress::Picture},            {32780, 915, 0, ButtonDress::Picture},
    {11041, 467, 0, ButtonDress::Picture},            {11042, 435, 0, ButtonDress::PictureWithText},
    {1765, 499, 0, ButtonDress::Picture},             {1766, 483, 0, ButtonDress::Picture},
    {32799, 611, 931, ButtonDress::Picture},          {32933, 515, 0, ButtonDress::Picture},
    {10027, 579, 0, ButtonDress::Picture},            {10010, 563, 899, ButtonDress::Picture},
    {10029, 547, 0, ButtonDress::Picture},            {32836, 531, 0, ButtonDress::Picture},
    {32838, 699, 0, ButtonDress::Picture},            {32833, 627, 0, ButtonDress::Picture},
    {32857, 595, 0, ButtonDress::Picture},            {32848, 683, 0, ButtonDress::Picture},
    {1580, 763, 0, ButtonDress::Picture},             {1581, 815, 0, ButtonDress::Picture},
    {10008, 0, 0, ButtonDress::TextOnBitmaps},        {10007, 0, 0, ButtonDress::TextOnBitmaps},
    {10009, 0, 0, ButtonDress::TextOnBitmaps},        {2014, 0, 0, ButtonDress::TextOnBitmaps},
    {32867, 0, 0, ButtonDress::TextOnBitmaps},        {32999, 815, 0, ButtonDress::Picture},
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

const ButtonBarEntry& ButtonBarMember(int n) { return kMembers[n < 0 || n >= kButtonBarCount ? 0 : n]; }

void ButtonBitmapIds(int member, int imageSize, bool reducedXrayBar, UINT ids[4]) {
    const ButtonBarEntry& e = ButtonBarMember(member);
    Set(ids, 0, 0, 0, 0);
    if (e.dress == ButtonDress::TextOnBitmaps) return;
    const int k = SizeStep(imageSize);
    if (reducedXrayBar && e.reducedBase) {
        const UINT b = static_cast<UINT>(e.reducedBase + 4 * k);
        Set(ids, b, b + 1, b + 2, b + 3);
        return;
    }
    const UINT b = static_cast<UINT>(e.base + 4 * k);
    Set(ids, b, b + 1, b + 2, b + 3);
    switch (e.id) {
        case 32782:
            if (k == 0) Set(ids, 847, 385, 386, 387);
            else if (k == 1) Set(ids, 388, 390, 391, 392);
            else if (k == 2) Set(ids, 393, 394, 395, 396);
            else Set(ids, 399, 401, 402, 398);
            break;
        case 1765:
            if (k == 2) Set(ids, 511, 512, 513, 514);
            else if (k == 3) Set(ids, 507, 508, 509, 510);
            break;
        case 1766:
            if (k == 0) Set(ids, 850, 484, 485, 486);
            break;
        default: break;
    }
}

}  // namespace app
