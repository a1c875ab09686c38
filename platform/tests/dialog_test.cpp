// Dialog templates: the text format, the registered templates, the automatic layout, controls
// reached by id, notifications, modal runs (shown, and answered by the unattended-run script)
// and modeless dialogs. Set KV_DIALOG_SCREENSHOT=<file.png> to get a picture of template 317.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <set>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A fatal failure in SetUp skips the test body, so the dialog tests do not run when the templates
// cannot be registered. SetUp runs before each TEST_F, so RegisterResources must also return true
// when it is called again in the same process.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RegisterResources()); }
    void TearDown() override { kvtest::FlushDeletes(); }
};

TEST(DialogTemplateTest, MistakesAreReportedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The rows also fix some limits: 0 is refused both as a template id and as a bitmap id, and a
    // control line needs its text field even though the group and the hint may be left off.
    const Case cases[] = {
        {"1 | check | x\n", "line 1: outside of a DIALOG"},
        {"DIALOG 5 | A\n1 | check | x\n", "line 2: END missing at the end"},
        {"DIALOG 5 | A\n1 | slider | x\nEND\n", "line 2: unknown kind 'slider'"},
        {"DIALOG 5 | A\nx1 | check | x\nEND\n", "line 2: bad control id 'x1'"},
        {"DIALOG 5 | A\n1 | check | x\n1 | edit | y\nEND\n", "line 3: control id 1 used twice"},
        {"DIALOG 5 | A\n1 | check | x | | wide\nEND\n", "line 2: unknown hint 'wide'"},
        {"DIALOG 5 | A\n- | edit | x\nEND\n", "line 2: only a label or a picture may go without an id"},
        {"DIALOG 5 | A\n- | picture | sun\nEND\n", "line 2: a picture's text is its bitmap id"},
        {"DIALOG 5 | A\n- | picture | 0\nEND\n", "line 2: a picture's text is its bitmap id"},
        {"DIALOG 0 | A\nEND\n", "line 1: bad template id"},
        {"DIALOG 5 | A\n1 | check\nEND\n", "line 2: a control needs id | kind | text [| group [| hint]]"},
        {"DIALOG 5 | A\nDIALOG 6 | B\nEND\n", "line 2: DIALOG inside a dialog (END missing)"},
    };
    for (const Case& c : cases) {
        // Both outputs are new for each row, so a message left by an earlier row cannot pass for
        // this one.
        std::vector<DialogTemplate> t;
        std::string error;
        EXPECT_FALSE(ParseDialogTemplates(c.text, &t, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(DialogTemplateTest, FieldsHintsAndGroupsAreRead) {
    // The line ends are mixed, LF and CR LF, and fields are left empty on purpose: the number has
    // neither text nor group, and OK ends with a bare separator. The GROUP line does not count as
    // a control, so the six controls are 10, 11, the label, 12, 1 and 3, in the order of the text.
    // The indices below depend on that order.
    const char* text =
        "# comment\n"
        "DIALOG 900 | Caption ä | hidden nocaption\r\n"
        "GROUP Box | col=2\n"
        "10 | radio | One | Box\n"
        "11 | radio | Two | Box | same\n"
        "- | label | Size: | | col=3\n"
        "12 | number | | | col=3 same chars=4\n"
        "1 | button | OK |\n"
        "3 | button | Apply | | bottom default\n"
        "END\n";
    std::vector<DialogTemplate> t;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates(text, &t, &error)) << error;
    ASSERT_EQ(t.size(), 1u);
    const DialogTemplate& d = t[0];
    EXPECT_EQ(d.id, 900u);
    EXPECT_EQ(d.caption, "Caption \xE4");  // code page 1252 inside the program
    EXPECT_TRUE(d.hidden);
    EXPECT_TRUE(d.noCaption);
    ASSERT_EQ(d.groups.size(), 1u);
    // Columns count from 1 in the text and from 0 in the template, so col=2 is stored as 1 and
    // col=3, below, as 2.
    EXPECT_EQ(d.groups[0].column, 1);
    ASSERT_EQ(d.controls.size(), 6u);
    // A control written with "-" gets the id -1. The appearance test skips ids below 0 for that
    // reason.
    EXPECT_EQ(d.controls[2].id, -1);
    EXPECT_TRUE(d.controls[1].sameRow);
    EXPECT_EQ(d.controls[3].chars, 4);
    EXPECT_EQ(d.controls[3].column, 2);
    // OK carries no hint in the text and is still placed at the bottom, while button 3 gets there
    // through its own hint.
    EXPECT_TRUE(d.controls[4].bottom);
    EXPECT_TRUE(d.controls[5].bottom);
    EXPECT_TRUE(d.controls[5].defaultButton);
}

// The controls of the appearance dialog, by id and kind.
TEST_F(DialogTest, AppearanceTemplateHasItsControls) {
    const DialogTemplate* t = FindDialogTemplate(317);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->caption, "Application Appearance");
    const std::set<int> checks = {1925, 2041, 1927, 2077, 1961, 2046, 2047, 1960, 1962, 1963, 2035};
    const std::set<int> radios = {1903, 1904, 1905, 1906, 1907, 1908, 1916, 1917, 1919, 1920,
                                  1926, 1946, 2030, 2031, 2032, 2033, 2034};
    const std::set<int> numbers = {1004, 2060, 1964, 1965, 1966, 1967, 1914, 1915, 1918, 2036, 2016, 2017, 2018};
    std::set<int> seen;
    for (const DialogControl& c : t->controls) {
        if (c.id < 0) continue;
        seen.insert(c.id);
        // An id outside the three sets is compared with its own kind, which is always equal, so
        // only the listed ids are really checked here.
        const ControlKind expected = checks.count(c.id) ? ControlKind::Check
                                     : radios.count(c.id) ? ControlKind::Radio
                                     : numbers.count(c.id) ? ControlKind::Number
                                                           : c.kind;
        EXPECT_EQ(c.kind, expected) << c.id;
    }
    // The loop above visits only what the template contains, so it would not notice a listed
    // control that is gone. This is the check in the other direction.
    for (const auto* set : {&checks, &radios, &numbers})
        for (int id : *set) EXPECT_TRUE(seen.count(id)) << id;
    EXPECT_TRUE(seen.count(IDOK) && seen.count(IDCANCEL));
}

// A dialog of the program as it would be written: fills in OnInitDialog, reads in OnOK.
class AppearanceDialog : public CDialog {
public:
    AppearanceDialog() : CDialog(317) {}
    int zoomTime = 400;
    int x = -1280;
    bool smartZoom = false;
    int background = 1904;
    std::vector<std::pair<UINT, UINT>> notes;  // id, code
    bool okRan = false, cancelRan = false;

protected:
    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        SetDlgItemInt(1004, static_cast<UINT>(zoomTime), false);
        // The number passes through UINT, where -1280 is 4294966016. The cast back to int in OnOK
        // restores the negative value.
        SetDlgItemInt(1964, static_cast<UINT>(x));
        CheckDlgButton(1961, smartZoom ? 1 : 0);
        // The same pair 1903 to 1904 is used again for reading in OnOK, so background has to be
        // one of these two ids.
        CheckRadioButton(1903, 1904, background);
        GetDlgItem(1964)->EnableWindow(false);
        // Cleared last, so that notifications raised by filling the controls are not counted. The
        // modeless test compares the complete list and relies on this.
        notes.clear();
        return true;
    }
    // The controls are read before the base is called, because the base ends the dialog: it hides
    // a modeless one, and after a modal run the widget is gone.
    void OnOK() override {
        okRan = true;
        // No success flag is asked for, so text that is not a number arrives as 0.
        zoomTime = static_cast<int>(GetDlgItemInt(1004, nullptr, false));
        x = static_cast<int>(GetDlgItemInt(1964));
        smartZoom = IsDlgButtonChecked(1961) == BST_CHECKED;
        background = GetCheckedRadioButton(1903, 1904);
        CDialog::OnOK();
    }
    // Nothing is read here, so the fields keep the values they had before the dialog opened.
    void OnCancel() override {
        cancelRan = true;
        CDialog::OnCancel();
    }
    // The low word holds the control's id and the high word the notification code. A nonzero
    // lParam marks a message from a control. After recording, the message goes on to the base so
    // that the normal handling still takes place.
    bool OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (lParam != 0) notes.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
};

// Gives the Qt widget behind a control, so that a test can act on it as the user would. The result
// is null when the id is unknown or the widget is not a W. Most callers use it unchecked, so the
// kind in the template and the type asked for must agree.
template <class W>
W* Control(CDialog& d, int id) {
    CWnd* c = d.GetDlgItem(id);
    return c ? qobject_cast<W*>(c->GetWidget()) : nullptr;
}

TEST_F(DialogTest, ModelessDialogControlsAreFilledChangedAndReadById) {
    AppearanceDialog dlg;
    ASSERT_TRUE(dlg.Create());
    ASSERT_NE(dlg.GetWidget(), nullptr);
    EXPECT_TRUE(dlg.IsWindowVisible());
    EXPECT_EQ(dlg.GetWindowText(), "Application Appearance");
    EXPECT_EQ(dlg.GetDlgItemText(1004), "400");
    EXPECT_EQ(static_cast<int>(dlg.GetDlgItemInt(1964)), -1280);
    EXPECT_FALSE(dlg.GetDlgItem(1964)->IsWindowEnabled());
    EXPECT_EQ(dlg.GetCheckedRadioButton(1903, 1904), 1904);
    EXPECT_EQ(dlg.GetDlgItem(1961)->GetDlgCtrlID(), 1961u);
    EXPECT_EQ(dlg.GetDlgItem(4711), nullptr);

    // The user types and clicks.
    Control<QLineEdit>(dlg, 1004)->setText("1234");
    // 1906 is clicked first so that the click on 1905 has a set radio to clear. 1904 was checked
    // by OnInitDialog and belongs to a different pair.
    Control<QAbstractButton>(dlg, 1906)->click();
    Control<QAbstractButton>(dlg, 1905)->click();
    Control<QAbstractButton>(dlg, 1960)->click();
    EXPECT_EQ(dlg.GetDlgItemInt(1004, nullptr, false), 1234u);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1905), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1906), BST_UNCHECKED);  // radios of one set clear each other
    EXPECT_EQ(dlg.IsDlgButtonChecked(1904), BST_CHECKED);    // another set is untouched
    EXPECT_EQ(dlg.IsDlgButtonChecked(1960), BST_CHECKED);
    // The exact list also shows what is not reported: replacing the text gives a single EN_CHANGE,
    // and 1906 sends nothing when the click on 1905 clears it.
    EXPECT_EQ(dlg.notes, (std::vector<std::pair<UINT, UINT>>{
                             {1004, EN_CHANGE}, {1906, BN_CLICKED}, {1905, BN_CLICKED}, {1960, BN_CLICKED}}));

    // Texts, checks and visibility by id.
    dlg.SetDlgItemText(2060, "64");
    // There is room for two characters and the terminator. "64" just fits, while "128" is cut to
    // "12", and the returned length leaves out the terminator in both cases.
    char buf[3];
    EXPECT_EQ(dlg.GetDlgItemText(2060, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "64");
    dlg.SetDlgItemText(2060, "128");
    EXPECT_EQ(dlg.GetDlgItemText(2060, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "12");
    dlg.CheckDlgButton(1960, BST_UNCHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1960), BST_UNCHECKED);
    dlg.GetDlgItem(2060)->ShowWindow(SW_HIDE);
    EXPECT_FALSE(dlg.GetDlgItem(2060)->IsWindowVisible());

    // OK of a modeless dialog hides it.
    Control<QPushButton>(dlg, IDOK)->click();
    EXPECT_TRUE(dlg.okRan);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(dlg.zoomTime, 1234);
    // OK has only hidden the window, so its controls still exist up to here. After DestroyWindow
    // an id no longer finds anything.
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.GetDlgItem(1004), nullptr);
}

// Scroll-bar controls: a range and a position the program sets, and the user's scrolling as
// WM_HSCROLL / WM_VSCROLL to the dialog with the bar's window, ending with SB_ENDSCROLL; the bar
// stays where it stood until the program moves it.
class ScrollDialog : public CDialog {
public:
    ScrollDialog() : CDialog(9801) {}
    // One entry for each message: direction, scroll code, position and the bar's control id, or 0
    // without a bar. "h 1 501 11" would be code 1 at position 501 from bar 11.
    std::vector<std::string> scrolls;

protected:
    // Neither handler moves the bar. The test depends on that to see it stay at the position set
    // by the program.
    void OnHScroll(UINT code, UINT pos, CWnd* bar) override {
        scrolls.push_back("h " + std::to_string(code) + " " + std::to_string(pos) + " " +
                          std::to_string(bar ? bar->GetDlgCtrlID() : 0));
    }
    void OnVScroll(UINT code, UINT pos, CWnd* bar) override {
        scrolls.push_back("v " + std::to_string(code) + " " + std::to_string(pos) + " " +
                          std::to_string(bar ? bar->GetDlgCtrlID() : 0));
    }
};

TEST_F(DialogTest, ScrollBarControlsReportToTheDialogAndStayWhereTheProgramPutsThem) {
    std::vector<DialogTemplate> t;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates("DIALOG 9801 | Bars\n11 | hscroll | Shift: | | chars=20\n"
                                     "12 | vscroll | | | col=2 rows=4\nEND\n",
                                     &t, &error))
        << error;
    ASSERT_EQ(t[0].controls.size(), 2u);
    EXPECT_FALSE(t[0].controls[0].vertical);
    EXPECT_TRUE(t[0].controls[1].vertical);
    // The template has to be registered under its id before Create can find it.
    RegisterDialogTemplate(t[0]);
    ScrollDialog dlg;
    ASSERT_TRUE(dlg.Create(9801));
    CWnd* h = dlg.GetDlgItem(11);
    CWnd* v = dlg.GetDlgItem(12);
    ASSERT_TRUE(h && v);
    h->SetScrollRange(SB_CTL, 0, 1000);
    h->SetScrollPos(SB_CTL, 500);
    int lo = -1, hi = -1;
    h->GetScrollRange(SB_CTL, &lo, &hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 1000));
    EXPECT_EQ(h->GetScrollPos(SB_CTL), 500);

    auto* hb = qobject_cast<QScrollBar*>(h->GetWidget());
    auto* vb = qobject_cast<QScrollBar*>(v->GetWidget());
    ASSERT_TRUE(hb && vb);
    // The handler is told the position the step would lead to, 501, while the bar itself still
    // reads 500 afterwards.
    hb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(h->GetScrollPos(SB_CTL), 500);  // until the program moves it
    // No position is set for this bar, so it stands at the low end of its range, 3, and the page
    // step reports 4.
    v->SetScrollRange(SB_CTL, 3, 9);
    vb->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // Steps triggered directly bring no SB_ENDSCROLL, so there are exactly two entries. The mouse
    // click below is needed to get the end message.
    EXPECT_EQ(dlg.scrolls, (std::vector<std::string>{"h " + std::to_string(SB_LINEDOWN) + " 501 11",
                                                     "v " + std::to_string(SB_PAGEDOWN) + " 4 12"}));
    // A click on the arrow ends with SB_ENDSCROLL after the release.
    dlg.scrolls.clear();
    dlg.ShowWindow(SW_SHOW);
    // Three pixels from the right edge, at half height, the click lands on the arrow that scrolls
    // forward.
    QTest::mouseClick(hb, Qt::LeftButton, Qt::NoModifier, QPoint(hb->width() - 3, hb->height() / 2));
    // The end message comes through the event loop, so the test has to wait for it. Only the first
    // and last entries are compared, which leaves room for repeated steps in between.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return dlg.scrolls.size() >= 2; }));
    EXPECT_EQ(dlg.scrolls.front(), "h " + std::to_string(SB_LINEDOWN) + " 501 11");
    EXPECT_EQ(dlg.scrolls.back(), "h " + std::to_string(SB_ENDSCROLL) + " 0 11");
    dlg.DestroyWindow();
}

// Pictures come from the program's bitmaps by the id in the template, at their own size; an id
// the source does not know, or no source, leaves an empty place.
QImage TestDialogPicture(int id) {
    // A null image is how a source says that it does not know the id.
    if (id != 4711) return QImage();
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

TEST_F(DialogTest, PicturesShowTheBitmapOfTheirId) {
    std::vector<DialogTemplate> t;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates("DIALOG 9802 | Pictures\n- | picture | 4711\n7 | picture | 4712 |  | same\n"
                                     "- | label | text\nEND\n",
                                     &t, &error))
        << error;
    RegisterDialogTemplate(t[0]);
    // The source is shared by the whole process, not held by one dialog, which is why it is taken
    // away again at the end of the test.
    SetDialogPictureSource(&TestDialogPicture);
    CDialog dlg(9802);
    ASSERT_TRUE(dlg.Create(9802));
    // Width and height are packed into one number, width * 100 + height, so the 30 by 20 picture
    // gives 3020 and an empty place gives 0. The picture labels are told from the ordinary one by
    // having no text.
    std::multiset<int> widths;
    for (QLabel* label : dlg.GetWidget()->findChildren<QLabel*>())
        if (label->text().isEmpty()) widths.insert(label->pixmap().isNull() ? 0 : label->pixmap().width() * 100 + label->pixmap().height());
    EXPECT_EQ(widths, (std::multiset<int>{0, 3020}));
    ASSERT_NE(dlg.GetDlgItem(7), nullptr);
    // The unknown bitmap takes up no room, yet its control still exists and can be reached by id.
    EXPECT_EQ(dlg.GetDlgItem(7)->GetWidget()->size(), QSize(0, 0));
    dlg.DestroyWindow();
    SetDialogPictureSource(nullptr);
}

TEST_F(DialogTest, NumbersAreReadAsTheSystemReadsThem) {
    AppearanceDialog dlg;
    ASSERT_TRUE(dlg.Create());
    struct Case {
        const char* text;
        bool isSigned;
        bool ok;
        UINT value;
    };
    // Leading blanks are accepted, but trailing letters spoil the whole number: "12a" gives 0, not
    // 12. The limits depend on the sign flag: 4294967295 is the largest unsigned value, and
    // 2147483648 is one more than a signed int can hold. A minus sign is refused when reading
    // unsigned.
    const Case cases[] = {
        {"42", false, true, 42},          {"  42", true, true, 42},     {"-7", true, true, static_cast<UINT>(-7)},
        {"-7", false, false, 0},          {"12a", true, false, 0},      {"", true, false, 0},
        {"4294967295", false, true, 4294967295u}, {"2147483648", true, false, 0}, {"-", true, false, 0},
    };
    for (const Case& c : cases) {
        dlg.SetDlgItemText(1004, c.text);
        // The flag starts as the opposite of what is expected, so the check fails if the call
        // leaves it untouched.
        bool ok = !c.ok;
        EXPECT_EQ(dlg.GetDlgItemInt(1004, &ok, c.isSigned), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    dlg.DestroyWindow();
}

// Text pasted with line breaks into a one-line edit is read with a blank for each break (CR LF
// as one), never with its words glued: the field is stored as one line.
TEST_F(DialogTest, LineBreaksPastedIntoAOneLineEditBecomeBlanks) {
    AppearanceDialog dlg;
    ASSERT_TRUE(dlg.Create());
    QLineEdit* edit = Control<QLineEdit>(dlg, 1004);
    ASSERT_NE(edit, nullptr);
    const struct {
        const char* pasted;
        const char* read;
    } cases[] = {
        {"Knie\r\nlinks", "Knie links"},
        {"Knie\nlinks\n", "Knie links "},
        {"Knie\rlinks", "Knie links"},
        {"\xC3\xBC\r\n\xC3\xA4", "\xC3\xBC \xC3\xA4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        // Pasting inserts at the cursor, so text left from the previous row would end up in the
        // result.
        edit->clear();
        QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        edit->setFocus();
        // A real paste from the clipboard is used because this is the way line breaks get into the
        // field. A break at the very end becomes a blank too, as the second row shows.
        edit->paste();
        EXPECT_EQ(dlg.GetDlgItem(1004)->GetWindowTextUtf8(), c.read);
        // The same text is read by a second route, as code page 1252 and converted back, so the
        // umlauts must survive both.
        EXPECT_EQ(platform::Cp1252ToUtf8(dlg.GetDlgItemText(1004)), c.read);
    }
    dlg.DestroyWindow();
}

TEST_F(DialogTest, ModalDialogAnsweredByTheScriptRunsItsHandlersUnseen) {
    MessageBoxRecorder script;
    struct Case {
        int answer;
        INT_PTR result;
        bool ok, cancel;
    };
    // The third answer, 1961, is the id of a check box, which does not close the dialog. The run
    // then returns IDCANCEL, but neither OnOK nor OnCancel is called.
    const Case cases[] = {{IDOK, IDOK, true, false}, {IDCANCEL, IDCANCEL, false, true}, {1961, IDCANCEL, false, false}};
    for (const Case& c : cases) {
        // The script finds a dialog by its template id written as text, and records it under the
        // same text. The answer must be given before DoModal, which would otherwise have no reply
        // waiting.
        script.AnswerDialog("317", c.answer);
        AppearanceDialog dlg;
        // Both values differ from the defaults, 400 and false. After OK they have gone into the
        // controls and back through OnInitDialog and OnOK; after the other answers they were
        // simply never overwritten.
        dlg.zoomTime = 777;
        dlg.smartZoom = true;
        EXPECT_EQ(dlg.DoModal(), c.result) << c.answer;
        EXPECT_EQ(dlg.okRan, c.ok) << c.answer;
        EXPECT_EQ(dlg.cancelRan, c.cancel) << c.answer;
        EXPECT_EQ(dlg.zoomTime, 777);
        EXPECT_TRUE(dlg.smartZoom);
        EXPECT_EQ(dlg.GetWidget(), nullptr);
    }
    // One record for each of the three runs. The count is taken before the dialog with the
    // unregistered id is tried.
    ASSERT_EQ(script.Boxes().size(), 3u);
    EXPECT_TRUE(script.Boxes()[0].dialog);
    EXPECT_EQ(script.Boxes()[0].text, "317");
    CDialog missing(4242);
    // An id without a template gives -1, which is neither IDOK nor IDCANCEL, so a caller can tell
    // that no dialog ran.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(DialogTest, ModalDialogShownAndAnsweredByTheUser) {
    AppearanceDialog dlg;
    // DoModal does not return until the dialog is closed, so the user's part has to run from a
    // timer inside its event loop.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* shown = QApplication::activeModalWidget();
        // The timer may fire before the dialog is up, so it keeps ticking until this dialog is the
        // active modal window. It is then stopped before the clicks, so that the input is given
        // only once.
        if (!shown || shown != dlg.GetWidget()) return;
        user.stop();
        Control<QLineEdit>(dlg, 1004)->setText("900");
        Control<QAbstractButton>(dlg, 1903)->click();
        Control<QPushButton>(dlg, IDOK)->click();
    });
    user.start(5);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.okRan);
    EXPECT_EQ(dlg.zoomTime, 900);
    EXPECT_EQ(dlg.background, 1903);

    // Esc (reject) is Cancel.
    AppearanceDialog second;
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            esc.stop();
            d->reject();
        }
    });
    esc.start(5);
    EXPECT_EQ(second.DoModal(), IDCANCEL);
    EXPECT_TRUE(second.cancelRan);
}

// Enter presses the focused push button, as in any desktop program; from a field it presses the
// default button.
class ClickDialog : public CDialog {
public:
    ClickDialog() : CDialog(9803) {}
    std::vector<int> clicks;

protected:
    // The base is not called, so OK does not close the dialog and a press leaves nothing but its
    // id. Checking the code keeps out other notifications, such as those of the edit field.
    bool OnCommand(WPARAM wParam, LPARAM) override {
        if (HIWORD(wParam) == BN_CLICKED) clicks.push_back(LOWORD(wParam));
        return true;
    }
};

TEST_F(DialogTest, EnterPressesTheFocusedButtonElseTheDefault) {
    std::vector<DialogTemplate> t;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates("DIALOG 9803 | Waiting\n21 | edit | Name\n11 | button | Order again\n"
                                     "12 | button | Skip | | bottom\n1 | button | OK | | bottom default\nEND\n",
                                     &t, &error))
        << error;
    RegisterDialogTemplate(t[0]);
    // Each pair is the control with the focus and the button that Enter should press. From the
    // edit 21 that is OK, the button marked as default in the template.
    for (const auto& [focus, expected] : {std::pair{11, 11}, std::pair{12, 12}, std::pair{21, static_cast<int>(IDOK)}}) {
        ClickDialog dlg;
        ASSERT_TRUE(dlg.Create(9803));
        dlg.ShowWindow(SW_SHOW);
        // Keyboard focus takes effect only in the active window, so the dialog is activated before
        // setFocus, and the events get time to settle before the key is sent.
        QApplication::setActiveWindow(dlg.GetWidget());
        QWidget* control = dlg.GetDlgItem(focus)->GetWidget();
        control->setFocus();
        kvtest::RunEventsFor(5);
        QTest::keyClick(control, Qt::Key_Return);
        kvtest::RunEventsFor(5);
        // Exactly one click is expected, so a focused button must not set off the default button
        // as well.
        EXPECT_EQ(dlg.clicks, std::vector<int>{expected}) << focus;
        dlg.DestroyWindow();
    }
}

// A dialog kept for the whole run outlives the window it was first made over: made again
// without a parent, it does not reach the destroyed one (under the sanitizers the old pointer
// was read) but sits over the main window, here none.
TEST_F(DialogTest, ADialogMadeAgainDoesNotReachItsDestroyedParent) {
    // With a main window present, the last check would find that window as the parent instead of
    // none.
    ASSERT_EQ(AfxGetMainWnd(), nullptr);
    ClickDialog dlg;
    auto* parent = new CWnd;
    ASSERT_TRUE(parent->Create("KvDialogParent", "parent", 0, CRect(0, 0, 200, 100), nullptr));
    // Create is given template 317 here, not the 9803 named in the constructor.
    ASSERT_TRUE(dlg.Create(317, parent));
    // Shows that the first parent really was taken over. Without this, the null parent at the end
    // would prove nothing.
    EXPECT_EQ(dlg.GetWidget()->parentWidget(), parent->GetWidget());
    dlg.DestroyWindow();
    parent->DestroyWindow();
    delete parent;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetWidget()->parentWidget(), nullptr);
    dlg.DestroyWindow();
}

// Layout: boxes with their titles, labels before their fields, OK and Cancel in a row at the
// bottom right, a size that fits the screen.
TEST_F(DialogTest, AppearanceLayoutReadsWell) {
    AppearanceDialog dlg;
    ASSERT_TRUE(dlg.Create());
    QWidget* w = dlg.GetWidget();
    // The geometry means something only after the layout has been applied, so the dialog takes its
    // preferred size and the pending events run before anything is measured.
    w->adjustSize();
    kvtest::RunEventsFor(20);
    const QSize size = w->size();
    EXPECT_LE(size.width(), 1280);
    EXPECT_LE(size.height(), 1024);
    EXPECT_GE(size.width(), w->minimumSizeHint().width());

    std::set<std::string> titles;
    for (auto* box : w->findChildren<QGroupBox*>()) titles.insert(box->title().toStdString());
    EXPECT_EQ(titles, (std::set<std::string>{"Application background", "Cursors", "X-ray menu", "Width/Center Control",
                                             "Mouse button to relocate image", "Image Series", "2nd screen",
                                             "List box font size", "Magnifier"}));

    // Controls inside a group box have positions relative to that box. Mapping the corner to the
    // dialog puts the rectangles in one coordinate system, so that they can be compared across
    // boxes.
    auto rectOf = [&](QWidget* c) { return QRect(c->mapTo(w, QPoint(0, 0)), c->size()); };
    // Each field's label sits to its left, on the same line.
    for (int id : {1004, 2060, 1964, 1965, 1966, 1967, 1914, 1915, 1918, 2016, 2017, 2018}) {
        QWidget* field = dlg.GetDlgItem(id)->GetWidget();
        QLabel* label = nullptr;
        // A label is tied to its field as its buddy, so it is found through that link and not by
        // its position or text.
        for (auto* l : w->findChildren<QLabel*>())
            if (l->buddy() == field) label = l;
        ASSERT_NE(label, nullptr) << id;
        const QRect f = rectOf(field), l = rectOf(label);
        EXPECT_LE(l.right(), f.left()) << id;
        // The label's middle has to lie within the height of the field. Comparing the top edges
        // would fail as soon as the two differ in height.
        EXPECT_TRUE(l.center().y() >= f.top() && l.center().y() <= f.bottom()) << id;
    }
    // The two radios of a pair are side by side.
    for (auto [a, b] : {std::pair{1903, 1904}, {1905, 1906}, {1916, 1917}}) {
        const QRect ra = rectOf(dlg.GetDlgItem(a)->GetWidget()), rb = rectOf(dlg.GetDlgItem(b)->GetWidget());
        EXPECT_EQ(ra.top(), rb.top()) << a;
        EXPECT_LT(ra.right(), rb.left()) << a;
    }
    // OK and Cancel: one row, below everything else, OK first, near the right edge.
    const QRect ok = rectOf(dlg.GetDlgItem(IDOK)->GetWidget()), cancel = rectOf(dlg.GetDlgItem(IDCANCEL)->GetWidget());
    EXPECT_EQ(ok.top(), cancel.top());
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_GT(cancel.right(), size.width() - 30);
    // Check boxes and radio buttons are abstract buttons as well, so this covers them along with
    // the push buttons.
    for (auto* c : w->findChildren<QAbstractButton*>()) {
        if (c == dlg.GetDlgItem(IDOK)->GetWidget() || c == dlg.GetDlgItem(IDCANCEL)->GetWidget()) continue;
        EXPECT_LT(rectOf(c).bottom(), ok.top()) << c->text().toStdString();
    }
    // The picture is written only when the variable is set, and the file's extension selects the
    // image format. A path that cannot be written fails the test.
    if (const char* file = std::getenv("KV_DIALOG_SCREENSHOT")) {
        EXPECT_TRUE(w->grab().save(file));
    }
    dlg.DestroyWindow();
}

}  // namespace
