/*
 * Lets the user narrow down a place on the body in up to three modal steps and returns it as a
 * region number and an orientation mask. The body picture yields a region and the mask of the
 * orientations allowed there. CSpezi needs both set before it runs: its start-up first opens a
 * section dialog for feet, hands or head, which may replace them, and then offers the orientations
 * left in the mask. On IDOK its mask no longer says what is allowed but what was chosen. A
 * cancelled section dialog cancels CSpezi too.
 */
#include "capture/ui/body_pickers.h"

#include <QImage>
#include <string>

#include "base/message_text.h"
#include "capture/derma_site.h"
#include "capture/ui/derma_dialog_layout.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "platform/message_box.h"
#include "platform/ui/dc.h"

namespace capture::ui {
namespace {

using platform::IDCANCEL;
using platform::IDOK;

// Bit i of mask allows the orientation button 1419 + i, so 384 (128 + 256) offers only male and
// female, and 0 asks for no orientation. Places are id, x, y, width and height in dialog units.
struct BodyButton {
    int id, region, mask;
    ControlPlace large, small;  // in template 227 and 233
};
constexpr BodyButton kBodyButtons[] = {
    {1428, 11, 127, {1428, 66, 19, 15, 15}, {1428, 51, 16, 11, 10}},
    {1429, 2, 384, {1429, 47, 70, 43, 15}, {1429, 37, 59, 32, 10}},
    {1430, 16, 112, {1430, 195, 52, 20, 85}, {1430, 151, 43, 12, 73}},
    {1431, 17, 12, {1431, 23, 41, 30, 8}, {1431, 19, 37, 23, 7}},
    {1432, 12, 15, {1432, 100, 80, 10, 10}, {1432, 77, 67, 9, 10}},
    {1433, 18, 15, {1433, 105, 110, 15, 10}, {1433, 82, 95, 9, 8}},
    {1434, 8, 80, {1434, 105, 145, 15, 10}, {1434, 80, 119, 12, 8}},
    {1435, 10, 12, {1435, 175, 120, 10, 14}, {1435, 170, 98, 6, 13}},
    {1436, 1, 0, {1436, 50, 105, 35, 15}, {1436, 36, 85, 33, 13}},
    {1437, 6, 387, {1437, 50, 130, 30, 14}, {1437, 37, 106, 28, 11}},
    {1438, 15, 15, {1438, 175, 155, 20, 15}, {1438, 162, 127, 8, 11}},
    {1439, 20, 15, {1439, 170, 205, 15, 14}, {1439, 132, 160, 10, 12}},
    {1440, 7, 15, {1440, 200, 35, 15, 10}, {1440, 152, 28, 12, 7}},
    {1441, 3, 124, {1441, 225, 85, 6, 25}, {1441, 169, 68, 6, 24}},
    {1442, 13, 15, {1442, 25, 80, 10, 10}, {1442, 20, 70, 9, 9}},
    {1443, 19, 15, {1443, 15, 120, 15, 10}, {1443, 13, 96, 10, 8}},
    {1444, 9, 80, {1444, 10, 148, 15, 10}, {1444, 10, 118, 10, 8}},
    {1445, 14, 15, {1445, 210, 160, 20, 15}, {1445, 136, 124, 11, 13}},
    {1446, 21, 15, {1446, 215, 195, 15, 14}, {1446, 166, 164, 8, 10}},
    {1447, 5, 80, {1447, 35, 235, 10, 9}, {1447, 25, 193, 9, 7}},
    {1448, 4, 80, {1448, 85, 240, 10, 9}, {1448, 64, 193, 8, 7}},
};

constexpr int kBodyBitmap = 229;

// Bitmap 229, the body picture, at the size of the large template's picture.
QImage BodyBitmap(int id) {
    // The size matches the target that OnPaint uses in the large dialog; the small one draws the
    // same picture scaled down. Other ids get a null image.
    return id == kBodyBitmap ? controls::ui::SvgPicture("pictures/body_229.svg", DluX(263), DluY(246)) : QImage();
}

bool IsSmallBody(const platform::ui::CDialog* d) { return d->GetTemplateId() == CKoerper1::IDD; }

// Section buttons: left and right region, mask.
struct SectionAnswer {
    int id, left, right, mask;
};
// The same button stands for mirrored regions: 1453 is 33 on the left hand and 36 on the right.
// The mask 80 (16 + 64) allows up and down but not middle.
constexpr SectionAnswer kFingerAnswers[] = {
    {1452, 34, 35, 80}, {1453, 33, 36, 80}, {1454, 32, 37, 80}, {1455, 31, 38, 80}, {1456, 30, 39, 80},
    {1457, 44, 45, 0},  {1458, 43, 46, 0},  {1459, 42, 47, 0},  {1460, 41, 48, 0},  {1461, 40, 49, 0},
};
// The button ids are those of the hand dialog with other regions, so an id means something only
// together with its own table.
constexpr SectionAnswer kToeAnswers[] = {
    {1452, 54, 55, 80}, {1453, 53, 56, 80}, {1454, 52, 57, 80}, {1455, 51, 58, 80}, {1456, 50, 59, 80},
    {1457, 64, 65, 0},  {1458, 63, 66, 0},  {1459, 62, 67, 0},  {1460, 61, 68, 0},  {1461, 60, 69, 0},
};
// Both columns are equal because these buttons do not depend on a side. Where a side matters it is
// asked later: 12 (4 + 8) allows right and left.
constexpr SectionAnswer kHeadAnswers[] = {
    {1464, 24, 24, 0}, {1465, 25, 25, 12}, {1466, 29, 29, 92}, {1467, 27, 27, 80}, {1468, 23, 23, 0},
    {1469, 22, 22, 0}, {1470, 26, 26, 12}, {1471, 28, 28, 80}, {1472, 70, 70, 0},
};

template <std::size_t N>
bool FindAnswer(const SectionAnswer (&table)[N], int id, bool left, int* regionOut, int* maskOut) {
    // Without a match the outputs stay untouched, and the caller passes the command on to the base
    // class.
    for (const SectionAnswer& a : table)
        if (a.id == id) {
            *regionOut = left ? a.left : a.right;
            *maskOut = a.mask;
            return true;
        }
    return false;
}

// Orientation buttons: the bit of button 1419 + i, its group and its plain label.
constexpr int kOrientationButtons = 9;
constexpr int kFirstOrientationButton = 1419;
// The plain and the marked labels are passed whole to the translation, so the ampersands and
// arrows are part of the lookup text.
constexpr const char* kOrientationLabels[kOrientationButtons] = {"&front", "&back", "&right", "&left", "&up",
                                                                 "&middle", "&down", "&male", "&female"};
constexpr const char* kChosenLabels[kOrientationButtons] = {">>&front<<", ">>&back<<", ">>&right<<",
                                                            ">>&left<<",  ">>&up<<",   ">>&middle<<",
                                                            ">>&down<<",  ">>&male<<", ">>&female<<"};
// Bits 0 to 3 (front, back, right, left), 4 to 6 (up, middle, down) and 7 to 8 (male, female) form
// three groups, with one choice in each.
int GroupOf(int bit) { return bit < 4 ? 0 : (bit < 7 ? 1 : 2); }

}  // namespace

CKoerper::CKoerper(platform::ui::CWnd* parent, platform::UINT templateId) : CDialog(templateId, parent) {}

bool CKoerper::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Only a click on a body button changes these two, so a cancelled dialog leaves both at 0.
    region = 0;
    mask = 0;
    const bool small = IsSmallBody(this);
    QWidget* self = GetWidget();
    if (self) {
        const auto place = [small](const BodyButton& b) { return small ? b.small : b.large; };
        // Placed one by one: the list of places is built at run time.
        PlaceControls(this, small ? 206 : 272, small ? 224 : 271,
                      {small ? ControlPlace{IDCANCEL, 152, 207, 50, 14} : ControlPlace{IDCANCEL, 220, 255, 50, 14}});
        for (const BodyButton& b : kBodyButtons) {
            const ControlPlace p = place(b);
            if (CWnd* c = GetDlgItem(b.id); c && c->GetWidget()) {
                // In Qt, setParent hides a widget, and a geometry is relative to the parent. The
                // button is therefore reparented first, then placed, then shown again.
                c->GetWidget()->setParent(self);
                c->GetWidget()->setGeometry(DluX(p.x), DluY(p.y), DluX(p.width), DluY(p.height));
                c->GetWidget()->show();
            }
            MakePictureButton(this, b.id);
        }
    }
    controls::ui::AddBitmapProvider(BodyBitmap);
    EnableBackBuffer(platform::RGB(240, 240, 240));
    PlaceBesideOwner(this);
    return true;
}

bool CKoerper::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    for (const BodyButton& b : kBodyButtons)
        if (b.id == id) {
            region = b.region;
            mask = b.mask;
            EndDialog(IDOK);
            return true;
        }
    return CDialog::OnCommand(wParam, lParam);
}

void CKoerper::OnPaint(platform::ui::CDC* dc) {
    const bool small = IsSmallBody(this);
    // CRect takes edges and not sizes, hence the sums: the large picture spans 5 to 268 across and
    // 5 to 251 down, in dialog units. The button places are laid out over this area, so the two
    // must change together.
    const platform::CRect target(DluX(5), DluY(small ? 4 : 5), DluX(5 + (small ? 197 : 263)),
                                 DluY((small ? 4 : 5) + (small ? 200 : 246)));
    const QImage picture = controls::ui::LoadBitmapResource(kBodyBitmap);
    if (!picture.isNull()) dc->DrawImage(target, picture, platform::CRect(0, 0, picture.width(), picture.height()));
}

bool CDermaSection::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    // The answer goes into locals first, because Answer still reads region to tell left from
    // right; the members change only on a hit.
    int r = 0, m = 0;
    if (Answer(id, &r, &m)) {
        region = r;
        mask = m;
        EndDialog(IDOK);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Hands and feet share this grid of two rows of five buttons; only the general button above it has
// a different id.
void CDermaSection::PlaceRows(int generalId, int generalWidth, int width, int height) {
    PlaceControls(this, width, height,
                  {{generalId, 5, 5, generalWidth, 14}, {1452, 5, 25, 40, 14}, {1453, 50, 25, 40, 14},
                   {1454, 95, 25, 40, 14}, {1455, 140, 25, 40, 14}, {1456, 185, 25, 40, 14}, {1457, 5, 45, 40, 14},
                   {1458, 50, 45, 40, 14}, {1459, 95, 45, 40, 14}, {1460, 140, 45, 40, 14}, {1461, 185, 45, 40, 14},
                   {IDCANCEL, 175, 65, 50, 14}});
    PlaceBesideOwner(this);
}

bool CFinger::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // region must already hold the incoming hand here, 8 for the left one. The title is set after
    // the general translation so that it is the one that stays.
    SetWindowText(kv::Translate(region == 8 ? "Left hand" : "Right hand"));
    PlaceRows(1451, 50, 227, 81);
    return true;
}

bool CFinger::Answer(int id, int* regionOut, int* maskOut) const {
    // The general button keeps the whole hand, so region and mask go back as they came in.
    if (id == 1451) {
        *regionOut = region, *maskOut = mask;
        return true;
    }
    return FindAnswer(kFingerAnswers, id, region == 8, regionOut, maskOut);
}

bool CZehen::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Region 4 is the left foot; any other value counts as the right one.
    SetWindowText(kv::Translate(region == 4 ? "Left foot" : "Right foot"));
    PlaceRows(1462, 50, 227, 81);
    return true;
}

bool CZehen::Answer(int id, int* regionOut, int* maskOut) const {
    if (id == 1462) {
        *regionOut = region, *maskOut = mask;
        return true;
    }
    return FindAnswer(kToeAnswers, id, region == 4, regionOut, maskOut);
}

bool CKopf::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    PlaceControls(this, 217, 118,
                  {{1428, 5, 5, 50, 14}, {1464, 5, 25, 45, 14}, {1465, 60, 25, 45, 14}, {1466, 115, 25, 45, 14},
                   {1467, 170, 25, 45, 14}, {1468, 5, 45, 45, 14}, {1469, 60, 45, 45, 14}, {1470, 115, 45, 45, 14},
                   {1471, 170, 45, 45, 14}, {1472, 5, 65, 55, 14}, {IDCANCEL, 165, 65, 50, 14}});
    PlaceBesideOwner(this);
    return true;
}

bool CKopf::Answer(int id, int* regionOut, int* maskOut) const {
    // This id is also the head button of the body picture. Here it means the head as a whole and
    // returns the incoming region and mask.
    if (id == 1428) {
        *regionOut = region, *maskOut = mask;
        return true;
    }
    return FindAnswer(kHeadAnswers, id, true, regionOut, maskOut);
}

// Returns false only when a section dialog was cancelled; regions without sections pass with true.
// Region and mask are copied into the section and come back only after IDOK, so a cancelled one
// changes nothing.
bool CSpezi::RunSection() {
    auto run = [this](CDermaSection& section) {
        section.region = region;
        section.mask = mask;
        if (section.DoModal() != IDOK) return false;
        region = section.region;
        mask = section.mask;
        return true;
    };
    if (region == 4 || region == 5) {
        CZehen feet(this);
        return run(feet);
    }
    if (region == 8 || region == 9) {
        CFinger hand(this);
        return run(hand);
    }
    if (region == 11) {
        CKopf head(this);
        return run(head);
    }
    return true;
}

bool CSpezi::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    PlaceControls(this, 222, 95,
                  {{1419, 5, 5, 50, 14}, {1420, 60, 5, 50, 14}, {1421, 115, 5, 50, 14}, {1422, 170, 5, 50, 14},
                   {1423, 5, 30, 50, 14}, {1424, 60, 30, 50, 14}, {1425, 115, 30, 50, 14}, {1426, 5, 55, 50, 14},
                   {1427, 60, 55, 50, 14}, {IDCANCEL, 165, 75, 50, 14}});
    PlaceBesideOwner(this);
    // Every group starts as answered with the value 0. Only groups with a bit in the mask are
    // reopened below, so the others neither hold up the end nor add to the result.
    for (int g = 0; g < 3; ++g) done_[g] = true, value_[g] = 0;
    if (!RunSection()) {
        EndDialog(IDCANCEL);
        return true;
    }
    // The mask is read only now because the section dialog may have replaced it. With 80, group 1
    // opens with up and down, and the seven other buttons are disabled.
    for (int bit = 0; bit < kOrientationButtons; ++bit) {
        if (mask & (1 << bit)) done_[GroupOf(bit)] = false;
        else if (CWnd* b = GetDlgItem(kFirstOrientationButton + bit)) b->EnableWindow(false);
    }
    if (const char* name = DermaOrientationName(region)) SetWindowText(kv::Translate(name));
    // With nothing to ask, the dialog ends at once. Left hand and button 1457, for example, give
    // region 44 with mask 0.
    if (mask == 0) EndDialog(IDOK);
    return true;
}

bool CSpezi::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    const int bit = id - kFirstOrientationButton;
    if (bit < 0 || bit >= kOrientationButtons) return CDialog::OnCommand(wParam, lParam);
    const int group = GroupOf(bit);
    // A later click in the same group replaces the earlier choice, which is possible as long as
    // another group is still open.
    value_[group] = 1 << bit;
    done_[group] = true;
    for (int other = 0; other < kOrientationButtons; ++other)
        if (GroupOf(other) == group)
            SetDlgItemText(kFirstOrientationButton + other,
                           kv::Translate(other == bit ? kChosenLabels[other] : kOrientationLabels[other]));
    // The last open group ends the dialog without an OK button. For mask 387, back (2) and female
    // (256) give 258; the groups share no bits, so adding works like combining them.
    if (done_[0] && done_[1] && done_[2]) {
        mask = value_[0] + value_[1] + value_[2];
        EndDialog(IDOK);
    }
    return true;
}

}  // namespace capture::ui
