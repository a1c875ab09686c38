// A CT series opened from its folder in the real main frame, stepped page by page: what each
// step shows (the mapped page, the view as painted, the overview, the titles, the main window
// on the screen) is held against the bytes this program showed before the page step was made
// faster, and against the view and the main window painted afresh at the same page.
#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/frame_timers.h"

namespace {

constexpr int kSlices = 7;
constexpr int kColumns = 150, kRows = 110;

// Hounsfield units of a body-like section that changes from slice to slice; each slice carries
// a window of its own, so that a step must read the page's window.
bool WriteSlice(const std::string& path, int z, const std::string& study, const std::string& series) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PatientName, "Step^Page");
    ds->putAndInsertString(DCM_PatientID, "4712");
    ds->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    ds->putAndInsertString(DCM_SeriesNumber, "3");
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(z + 1).c_str());
    ds->putAndInsertString(DCM_ImagePositionPatient, ("-40\\-30\\" + std::to_string(-z * 2.5)).c_str());
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
    ds->putAndInsertString(DCM_SliceThickness, "2.5");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kRows);
    ds->putAndInsertUint16(DCM_Columns, kColumns);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
    ds->putAndInsertUint16(DCM_HighBit, 15);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
    ds->putAndInsertString(DCM_WindowCenter, std::to_string(40 + 15 * z).c_str());
    ds->putAndInsertString(DCM_WindowWidth, std::to_string(400 - 30 * z).c_str());
    ds->putAndInsertString(DCM_RescaleIntercept, "0");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    std::vector<Sint16> pixels(static_cast<std::size_t>(kColumns) * kRows);
    std::uint32_t noise = 977u * static_cast<std::uint32_t>(z) + 12345u;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double dx = (x - 75.0) / (60.0 + 4.0 * z), dy = (y - 55.0) / 45.0;
            const double r = dx * dx + dy * dy;
            double hu = r > 1.0 ? -1000.0 : r > 0.8 ? 900.0 : 40.0 + 60.0 * std::sin(x / 7.0 + z / 3.0);
            hu += static_cast<double>((noise >> 16) % 41) - 20;
            pixels[static_cast<std::size_t>(y) * kColumns + x] = static_cast<Sint16>(std::lround(hu));
        }
    ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
constexpr std::uint64_t kFnvStart = 14695981039346656037ull;

std::uint64_t HashOfImage(imaging::ImageHandle image) {
    imaging::ImageBits bits;
    if (imaging::GetImageBits(image, &bits) != imaging::kOk) return 0;
    std::uint64_t h = kFnvStart;
    const std::size_t rowBytes = static_cast<std::size_t>(bits.width) * static_cast<std::size_t>(bits.bitsPerPixel) / 8;
    for (int y = 0; y < bits.height; ++y) h = Fnv(h, bits.Row(y), rowBytes);
    return h;
}

std::uint64_t HashOfPicture(const QImage* picture) {
    if (!picture || picture->isNull()) return 0;
    std::uint64_t h = kFnvStart;
    const std::size_t rowBytes = static_cast<std::size_t>(picture->width()) * picture->depth() / 8;
    for (int y = 0; y < picture->height(); ++y) h = Fnv(h, picture->constScanLine(y), rowBytes);
    return h;
}

class SeriesPageStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path folder = std::filesystem::path(root_.Path()) / "ct";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(std::filesystem::path(root_.Path()) / "proto");
        std::filesystem::create_directories(std::filesystem::path(root_.Path()) / "tomoin");
        char study[100], series[100];
        dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
        dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
        for (int z = 0; z < kSlices; ++z) {
            files_.push_back((folder / ("ct" + std::to_string(z) + ".dcm")).string());
            ASSERT_TRUE(WriteSlice(files_.back(), z, study, series));
        }
        kvtest::StartMainFrameState(root_.Path());
        platform::SetCurrentFolder(root_.Path());
        for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
        kvtest::AddImageTemplate(app_);
        frame_ = kvtest::OpenMainFrame(app_);
        ASSERT_NE(frame_, nullptr);
    }
    void TearDown() override {
        shell::ProgramClosing = 1;
        if (frame_) kvtest::CloseMainFrame(app_, frame_);
        kvtest::EndMainFrameState();
        shell::OpenMode = 0;
    }

    kvtest::TempFolder root_;
    std::vector<std::string> files_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    app::ui::CMainFrame* frame_ = nullptr;
};

TEST_F(SeriesPageStepTest, EveryStepShowsWhatTheProgramShowedBefore) {
    shell::OpenMode = 3;
    auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(files_[kSlices / 2].c_str()));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->record.pageCount, kSlices);
    view::ui::CKolvan32View* v = view::ui::FirstImageView(doc);
    ASSERT_NE(v, nullptr);
    // The frame as it settles: placed by its first-paint timer, its bars set by its idle pass for
    // the open series. Left to their timers, the screen would show either state as the machine's
    // load falls.
    frame_->SendMessage(platform::WM_TIMER, shell::kTimerPlacement, 0);
    frame_->UpdateBars();
    v->ClientWidget()->repaint();
    kvtest::RunEventsFor(1);

    struct Step {
        platform::UINT code;
        int position;
        int page;
        std::uint64_t shown;  // the display image's bytes
        std::uint64_t view;   // the view's back buffer once the page is painted through it
        std::uint64_t overview;
    };
    // Bytes as the program showed them before the page step was made faster. The screen with its
    // bars as the idle pass sets them is the same at every visit of a page (its whole picture
    // holds the window system's own drawing of bars and text, which differs between machines).
    const Step steps[] = {
        {platform::SB_LINEDOWN, 0, 1, 0x7c66800ccedd3be2ull, 0x5981b63a5b8d4b02ull, 0x18397f47d38bbc0cull},
        {platform::SB_LINEDOWN, 0, 2, 0xdd42edf3a1ed1fcdull, 0x22b4e6e077f8ff45ull, 0x477b38f564fa9fa9ull},
        {platform::SB_LINEUP, 0, 1, 0x7c66800ccedd3be2ull, 0x5981b63a5b8d4b02ull, 0x18397f47d38bbc0cull},
        {platform::SB_PAGEDOWN, 0, 2, 0xdd42edf3a1ed1fcdull, 0x22b4e6e077f8ff45ull, 0x477b38f564fa9fa9ull},
        {platform::SB_THUMBTRACK, 6, 6, 0xa800ae1958d48f54ull, 0x0403069a680f672eull, 0x341b1972f6e353f3ull},
        {platform::SB_LINEDOWN, 0, 6, 0xa800ae1958d48f54ull, 0x0403069a680f672eull, 0x341b1972f6e353f3ull},
        {platform::SB_THUMBTRACK, 0, 0, 0xa103980719b55fdfull, 0x6e3f8ec803f78d4eull, 0x21e173014254250dull},
        {platform::SB_LINEDOWN, 0, 1, 0x7c66800ccedd3be2ull, 0x5981b63a5b8d4b02ull, 0x18397f47d38bbc0cull},
    };
    ImageRecord& r = doc->record;
    std::map<int, std::uint64_t> screenOfPage;
    for (const Step& s : steps) {
        v->OnVScroll(s.code, static_cast<platform::UINT>(s.position), nullptr);
        ASSERT_EQ(r.currentPage, s.page);
        const std::uint64_t shown = HashOfImage(r.displayImage);
        // The view as the screen shows it: a step paints it there, not into its buffer.
        const auto viewOnScreen = [v] {
            QWidget* client = v->ClientWidget();
            const QPoint at = client->mapTo(client->window(), QPoint(0, 0));
            return QGuiApplication::primaryScreen()
                ->grabWindow(client->window()->winId(), at.x(), at.y(), client->width(), client->height())
                .toImage();
        };
        const QImage stepShown = viewOnScreen();
        const std::uint64_t overview = HashOfPicture(frame_->LeftPicBar().BackBuffer());
        const std::string title = v->GetParentFrame()->GetWindowText();
        EXPECT_EQ(shown, s.shown) << "page " << s.page;
        EXPECT_EQ(overview, s.overview) << "page " << s.page;
        const std::string page = "[scal] 0" + std::to_string(s.page + 1) + "/07";
        EXPECT_EQ(title, "Step, Page " + page);
        EXPECT_EQ(frame_->GetWindowText(), "KOLVANTO - Step, Page " + page);
        // What the screen shows after the step (titles, page bar, overview, view) is the main
        // window painted afresh.
        QWidget* top = frame_->GetWidget();
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(screen == top->grab().toImage().convertToFormat(QImage::Format_RGB32)) << "page " << s.page;
        const auto [seen, first] = screenOfPage.emplace(s.page, HashOfPicture(&screen));
        if (!first) {
            EXPECT_EQ(HashOfPicture(&screen), seen->second) << "page " << s.page;
        }
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
            screen.save(QString::fromStdString(std::string(dir) + "/series-page-" + std::to_string(s.page) + ".png"));
        // The page bar on the screen is the bar painted whole, though a step paints its thumb only.
        QScrollBar* bar = qobject_cast<QAbstractScrollArea*>(v->GetWidget())->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        const auto onScreen = [bar] {
            const QPoint at = bar->mapTo(bar->window(), QPoint(0, 0));
            return QGuiApplication::primaryScreen()
                ->grabWindow(bar->window()->winId(), at.x(), at.y(), bar->width(), bar->height())
                .toImage();
        };
        const QImage stepped = onScreen();
        bar->repaint();
        EXPECT_TRUE(stepped == onScreen()) << "page " << s.page;
        // The step's paint is the view's whole paint at that page, through its buffer.
        v->Invalidate(false);
        v->UpdateWindow();
        EXPECT_EQ(HashOfPicture(v->BackBuffer()), s.view) << "page " << s.page;
        EXPECT_TRUE(viewOnScreen() == stepShown) << "page " << s.page;
        EXPECT_EQ(v->GetParentFrame()->GetWindowText(), title);
    }
}

}  // namespace
