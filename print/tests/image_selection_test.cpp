// The image selection driven by control id: placing, taking back, separate pages, the empty-page
// question, the 16 MB limit and paging through the entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/window_messages.h"
#include "print/print_pages.h"
#include "print/tests/print_test_fixture.h"
#include "print/ui/collage_dialog.h"
#include "print/ui/image_selection_dialog.h"
#include "view/ui/region_dialog.h"

namespace {

using print::ui::CPSelect;
using printtest::FilledImage;

class ImageSelectionTest : public ::testing::Test {
protected:
    void TearDown() override { print::DeletePrintPages(); }
    // A dialog for a 1,000 x 1,400 page at 100 dpi with the given layout button.
    void Prepare(CPSelect* d, int layoutButton) {
        print::CollageLayout layout;
        layout.pageW = d->pageWidth = 1000;
        layout.pageH = d->pageHeight = 1400;
        layout.resX = layout.resY = d->resX = d->resY = 100;
        ASSERT_TRUE(layout.ChooseLayout(layoutButton));
        d->whiteBackground = 1;
        d->TakeLayout(layout);
        ASSERT_TRUE(d->Create(CPSelect::IDD));
    }
    static void Press(CPSelect& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), platform::BN_CLICKED), 0);
    }
    static void Check(CPSelect& d, int id) {
        d.CheckDlgButton(id, 1);
        Press(d, id);
    }
    printtest::PrintEnvironment env;
};

TEST_F(ImageSelectionTest, FillsTheCellsTakesOneBackAndIgnoresAFullPage) {
    env.OpenDocument(FilledImage(400, 300, 24, 0));
    CPSelect d;
    Prepare(&d, 1250);
    const imaging::ImageHandle page = print::PrintPageTable[0];
    ASSERT_TRUE(imaging::IsValidImage(page));
    for (int i = 0; i < 4; ++i) Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    EXPECT_EQ(d.currentCell, 4);
    EXPECT_TRUE(d.PageFull());
    const int darkBefore = printtest::DarkPixels(page, 0, 1400);
    EXPECT_GT(darkBefore, 0);
    Press(d, CPSelect::IDC_FIRST_THUMBNAIL);  // the fifth click
    EXPECT_EQ(d.currentCell, 4);
    EXPECT_EQ(printtest::DarkPixels(page, 0, 1400), darkBefore);
    // The fourth cell (lower right) goes back to white, and a click fills it again.
    Press(d, CPSelect::IDC_DELETE);
    EXPECT_EQ(d.currentCell, 3);
    EXPECT_EQ(printtest::DarkPixels(page, 700, 1400), darkBefore / 4);
    Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    EXPECT_EQ(printtest::DarkPixels(page, 0, 1400), darkBefore);
    // A click past the entries is ignored.
    Press(d, CPSelect::IDC_FIRST_THUMBNAIL + 1);
    EXPECT_EQ(d.currentCell, 4);

    // Screenshot of the selection with its composed preview.
    d.ShowWindow(platform::SW_SHOW);
    kvtest::RunEventsFor(50);
    if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS"))
        d.GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/dialog-191.png");
    EXPECT_FALSE(d.Preview().isNull());
}

// A laser film of 24 cells (14 x 17 in at 150 dpi, grey, white text on black) as the imager
// gets it: every exposure's patient line, birth date and capture date included, inside its cell.
TEST_F(ImageSelectionTest, FilmPatientLinesPicture) {
    const char* shot = std::getenv("KV_SCREENSHOT_DIR");
    if (!shot) GTEST_SKIP() << "set KV_SCREENSHOT_DIR for a picture of the film";
    shell::VeterinaryVersion = 1;
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(2010, 2446, 8, 90));
    ImageRecord& r = doc->record;
    std::strcpy(r.place, "Hof Sonnenberg");
    std::strcpy(r.surname, "Bello");
    std::strcpy(r.birthDay, "05");
    std::strcpy(r.birthMonth, "03");
    std::strcpy(r.birthYear, "2019");
    std::strcpy(r.imageTimeStamp, "123456789026");
    r.keysRead = r.xray = r.fitFlag = 1;
    CPSelect d;
    print::CollageLayout layout;
    ASSERT_TRUE(printtest::FilmLayout(d, 1266, &layout));
    d.greyPages = d.inverse = 1;
    d.TakeLayout(layout);
    ASSERT_TRUE(d.Create(CPSelect::IDD));
    for (int i = 0; i < 6; ++i) Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    ASSERT_TRUE(imaging::IsValidImage(print::PrintPageTable[0]));
    EXPECT_EQ(imaging::SaveImage(print::PrintPageTable[0], std::string(shot) + "/film-24-cells.bmp", imaging::kSaveBmp), 0);
    d.DestroyWindow();
}

// Each label sits under its thumbnail button, and the preview has its size before the first
// image is placed as after.
TEST_F(ImageSelectionTest, LabelsUnderTheirButtonsAndOnePreviewSize) {
    env.OpenDocument(FilledImage(400, 300, 24, 0));
    CPSelect d;
    Prepare(&d, 1250);
    d.ShowWindow(platform::SW_SHOW);
    kvtest::RunEventsFor(50);
    QWidget* dialog = d.GetWidget();
    for (int k = 0; k < CPSelect::kThumbnailButtons; ++k) {
        SCOPED_TRACE(k);
        QWidget* button = d.GetDlgItem(CPSelect::IDC_FIRST_THUMBNAIL + k)->GetWidget();
        QWidget* label = d.GetDlgItem(CPSelect::IDC_FIRST_LABEL + k)->GetWidget();
        const QRect b(button->mapTo(dialog, QPoint(0, 0)), button->size());
        const QRect l(label->mapTo(dialog, QPoint(0, 0)), label->size());
        EXPECT_NEAR(l.center().x(), b.center().x(), 2);
        EXPECT_GE(l.top(), b.bottom());
        EXPECT_LT(l.top() - b.bottom(), 40);
    }
    const QSize before = d.Preview().size();
    Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    kvtest::RunEventsFor(50);
    EXPECT_EQ(d.Preview().size(), before);
    if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS"))
        dialog->grab().save(QString::fromLocal8Bit(shots) + "/dialog-191-first.png");
}

TEST_F(ImageSelectionTest, SeparateImagesMakeOnePagePerClick) {
    env.OpenDocument(FilledImage(400, 300, 24, 0));
    CPSelect d;
    Prepare(&d, 1248);
    Check(d, CPSelect::IDC_SEPARATE);
    for (int i = 0; i < 3; ++i) Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_SELECTED), "3");
    Press(d, platform::IDOK);
    EXPECT_EQ(print::PrintPageCount(), 3);
    EXPECT_FALSE(imaging::IsValidImage(print::PrintPageTable[3]));
}

TEST_F(ImageSelectionTest, PrintWithNothingPlacedAsksForAnEmptyPage) {
    env.OpenDocument(FilledImage(400, 300, 24, 0));
    CPSelect d;
    Prepare(&d, 1250);
    platform::MessageBoxRecorder boxes;
    boxes.Answer({platform::IDNO, platform::IDYES});
    Press(d, platform::IDOK);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11258"), std::string::npos);
    EXPECT_TRUE(d.IsWindowVisible());
    Press(d, platform::IDOK);
    EXPECT_FALSE(d.IsWindowVisible());
    EXPECT_EQ(print::PrintPageCount(), 1);
    EXPECT_EQ(printtest::DarkPixels(print::PrintPageTable[0], 0, 1400), 0);
}

TEST_F(ImageSelectionTest, WithoutImagesTheSelectionEndsAtOnce) {
    platform::MessageBoxRecorder boxes;
    boxes.AnswerDialog("191", platform::IDOK);
    CPSelect d;
    d.pageWidth = d.pageHeight = 100, d.resX = d.resY = 100, d.cellCount = 1;
    EXPECT_EQ(d.DoModal(), -1);
}

TEST_F(ImageSelectionTest, SixteenMegabyteLimitDividesPageAndLayout) {
    print::PrintSelection s;
    s.pageWidth = 4000, s.pageHeight = 3000, s.resX = 300, s.resY = 600;
    s.warningBand = 36, s.textBand = 36;
    s.cells[0] = print::CollageCell{0, 108, 2000, 1446};
    s.limit16MB = 1;
    ASSERT_TRUE(s.LimitTo16MB());
    EXPECT_EQ(s.pageWidth, 1864);
    EXPECT_EQ(s.pageHeight, 1398);
    EXPECT_EQ(s.resX, 139);
    EXPECT_EQ(s.resY, 279);
    EXPECT_EQ(s.textBand, 16);
    EXPECT_EQ(s.cells[0], (print::CollageCell{0, 50, 932, 673}));
    // Grey pages of the same size stay under the limit; without the switch nothing changes.
    print::PrintSelection grey;
    grey.pageWidth = 4000, grey.pageHeight = 3000, grey.greyPages = 1, grey.limit16MB = 1;
    EXPECT_FALSE(grey.LimitTo16MB());
    print::PrintSelection off;
    off.pageWidth = 4000, off.pageHeight = 3000;
    EXPECT_FALSE(off.LimitTo16MB());
}

TEST_F(ImageSelectionTest, TwentyOneEntriesArePagedByTwenty) {
    for (int i = 0; i < 21; ++i) env.OpenDocument(FilledImage(40, 30, 8, static_cast<unsigned char>(i * 10)));
    CPSelect d;
    Prepare(&d, 1250);
    EXPECT_EQ(print::PrintSourceCount, 21);
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_RANGE), "001 - 020");
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_FIRST_LABEL), "1:1 [100%]");
    Press(d, CPSelect::IDC_FORWARD);
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_RANGE), "021 - 021");
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_FIRST_LABEL), "21:1 [100%]");
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_FIRST_LABEL + 1), "---");
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_FIRST_LABEL + 19), "---");
    Press(d, CPSelect::IDC_FORWARD);  // no further page
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_RANGE), "021 - 021");
    Press(d, CPSelect::IDC_BACK);
    EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_RANGE), "001 - 020");
    // All grey entries make grey pages.
    EXPECT_EQ(d.greyPages, 1);
}

TEST_F(ImageSelectionTest, ACellOfZeroSizeIsNeverFilled) {
    env.OpenDocument(FilledImage(100, 80, 24, 0));
    CPSelect d;
    Prepare(&d, 1295);  // counts five cells, defines four
    EXPECT_EQ(d.cellCount, 5);
    for (int i = 0; i < 4; ++i) Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    EXPECT_TRUE(d.PageFull());
    Press(d, CPSelect::IDC_FIRST_THUMBNAIL);
    EXPECT_TRUE(d.IsWindowVisible());
    // Taking one back frees the fourth cell, not the empty fifth.
    Press(d, CPSelect::IDC_DELETE);
    EXPECT_EQ(d.currentCell, 3);
}

TEST_F(ImageSelectionTest, MultiPageDocumentsGetTheirShownOrientationBack) {
    // A two-page file shown turned by a quarter turn.
    const std::string tiff = env.folder / "two.tif";
    for (int page = 0; page < 2; ++page) {
        imaging::ImageHandle stored = FilledImage(30, 40, 8, static_cast<unsigned char>(page * 100));
        ASSERT_EQ(imaging::SaveImage(stored, tiff, imaging::kSaveTiffAppend), 0);
        imaging::DeleteImage(stored);
    }
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(40, 30, 8, 0));
    const std::string bytes = kvtest::ReadFileBytes(tiff);
    doc->record.fileData = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(doc->record.fileData, bytes.data(), bytes.size());
    doc->record.fileDataSize = static_cast<std::int64_t>(bytes.size());
    doc->record.pageCount = 2;
    doc->record.rotation = 90;
    {
        CPSelect d;
        Prepare(&d, 1250);
        EXPECT_EQ(print::PrintSourceCount, 2);
        EXPECT_EQ(d.GetDlgItemText(CPSelect::IDC_FIRST_LABEL + 1), "1:2 [100%]");
        EXPECT_EQ(doc->record.rotation, 0);
        d.Close();
    }
    EXPECT_EQ(doc->record.rotation, 90);
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(doc->record.displayImage, &w, &h, &bits);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(40, 30));
}

// The pages of an image held in memory are rendered one by one for the selection; a page that
// cannot be rendered is refused with its message, never offered as the page rendered before it.
TEST_F(ImageSelectionTest, APageThatCannotBeRenderedIsNotOfferedAsTheOneBeforeIt) {
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(4, 3, 24, 0));
    ImageRecord& r = doc->record;
    r.pageCount = 2;
    r.rawBuffer = static_cast<std::uint16_t*>(std::calloc(2 * 4 * 3, sizeof(std::uint16_t)));  // no display table
    platform::MessageBoxRecorder boxes;
    CPSelect d;
    Prepare(&d, 1250);
    EXPECT_EQ(print::PrintSourceCount, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes().front().text.substr(0, 6), "11985\n");
    d.Close();
}

// A 512 x 512 image at 100 % into a cell of a 4 x 6 film (14 x 17 in at 150 dpi), smaller than
// the image: the ROI magnification window opens over the running selection and takes the input,
// as the user gives it. Escape and a right click cancel it and leave the selection open; while it
// is open, a click on the selection beneath opens no second one; a left click takes the region,
// which the cell prints at 100 %, not fitted.
TEST_F(ImageSelectionTest, TheRegionWindowOfACellTakesTheInputAndIsTheOnlyOne) {
    view::ui::BindRegionChoiceDialog();
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(512, 512, 8, 40));
    doc->record.fitFlag = 0;
    doc->record.zoom = 1.0;
    doc->record.zoomPerMille = 1000.0;
    CPSelect d;
    print::CollageLayout layout;
    ASSERT_TRUE(printtest::FilmLayout(d, 1266, &layout));
    d.greyPages = d.whiteBackground = 1;
    d.TakeLayout(layout);
    const print::CollageCell cell = d.cells[0];
    ASSERT_LT(cell.height - 2, 512) << "the cell must be smaller than the image";

    // As the user gives them: through the window system, which holds back what a window blocked
    // by a modal one gets (sent to a widget, an event reaches it whatever blocks it). The key
    // goes to the window that has the keyboard.
    auto press = [](Qt::Key key) {
        if (QWindow* focus = QGuiApplication::focusWindow()) QTest::keyClick(focus, key);
    };
    auto click = [](QWidget* widget, Qt::MouseButton button, QPoint at) {
        QWidget* window = widget->window();
        QTest::mouseClick(window->windowHandle(), button, {}, widget->mapTo(window, at));
    };
    struct Round {
        const char* what;
        std::function<void(QWidget*)> answer;  // given the open region window
        int cellsAfter;
    };
    std::vector<std::string> notes;
    QWidget* thumbnail = nullptr;
    const Round rounds[] = {
        {"Escape",
         [&](QWidget* roi) {
             // The window in front is the one that blocks: a click on the selection opens no other.
             if (QApplication::activeModalWidget() != roi) notes.push_back("not the modal window in front");
             else click(thumbnail, Qt::LeftButton, thumbnail->rect().center());
             if (view::ui::CAusschnitt::Current() != roi) notes.push_back("a second region window opened");
             press(Qt::Key_Escape);
         },
         0},
        {"right click", [&](QWidget* roi) { click(roi, Qt::RightButton, QPoint(20, 20)); }, 0},
        {"left click", [&](QWidget* roi) { click(roi, Qt::LeftButton, QPoint(0, 0)); }, 1},
    };
    bool ran = false;
    kvtest::WhenModal([&](QWidget* dialog) {
        ran = true;
        thumbnail = d.GetDlgItem(CPSelect::IDC_FIRST_THUMBNAIL)->GetWidget();
        for (const Round& round : rounds) {
            SCOPED_TRACE(round.what);
            notes.clear();
            QWidget* seen = nullptr;
            // Answered from the window's own loop; a window that took no input is closed after a
            // while, so that the selection goes on.
            kvtest::PollUntilDone([&] {
                QWidget* roi = view::ui::CAusschnitt::Current();
                if (!roi || !roi->isVisible()) return false;
                seen = roi;
                round.answer(roi);
                QTimer::singleShot(500, roi, [roi, &notes] {
                    notes.push_back("the window was still open");
                    static_cast<QDialog*>(roi)->reject();
                });
                return true;
            }, 5);
            click(thumbnail, Qt::LeftButton, thumbnail->rect().center());
            kvtest::RunEventsFor(20);
            EXPECT_NE(seen, nullptr) << "no region window";
            EXPECT_EQ(view::ui::CAusschnitt::Current(), nullptr);
            std::string said;
            for (const std::string& note : notes) said += note + "; ";
            EXPECT_TRUE(notes.empty()) << said;
            EXPECT_TRUE(dialog->isVisible()) << "the selection beneath closed";
            EXPECT_EQ(d.currentCell, round.cellsAfter);
            if (!dialog->isVisible()) return;
        }
        // The region at 100 %: as wide as the image, as high as the cell (fitted, 423 x 423).
        const imaging::ImageHandle page = print::PrintPageTable[0];
        int left = -1, right = -1;
        for (int x = cell.x; x < cell.x + cell.width; ++x) {
            imaging::PixelValue p;
            imaging::ReadPixel(page, x, cell.y + cell.height / 2, &p);
            if (p.red < 128) {
                if (left < 0) left = x;
                right = x;
            }
        }
        EXPECT_EQ(right - left + 1, 512);
        Press(d, platform::IDCANCEL);
    });
    d.DoModal();
    EXPECT_TRUE(ran);
}

TEST_F(ImageSelectionTest, CollageScreenshot) {
    print::ui::CCollage d;
    ASSERT_TRUE(d.Create(print::ui::CCollage::IDD));
    kvtest::RunEventsFor(50);
    if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS"))
        d.GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/dialog-178.png");
    EXPECT_TRUE(d.IsWindowVisible());
    d.DestroyWindow();
}

}  // namespace
