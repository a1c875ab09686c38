// The image windows in the real main frame on the 1280 x 1024 screen, in English and in German, as a new user sees
// them: every window lies inside the MDI client in each layout and with each number of images, also the first image
// of a patient intake that opens while the arrangement waits; and the zoom label keeps apart from the data
// overlay's patient line. Set KV_SCREENSHOT_DIR for pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QMdiArea>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tests/frame_images_fixture.h"
#include "document/kolvan32_doc.h"
#include "measure/data_overlay.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"

namespace {

// In both languages: the left bar's width, and so the client's, follows its texts.
class ImageWindowBoundsTest : public kvtest::FrameImagesTest, public ::testing::WithParamInterface<kvtest::FrameLanguage> {
protected:
    void SetUp() override {
        OpenFrame(&GetParam());
        layout_ = shell::TomographyLayout;
        fixed_ = shell::FixedArrangement;
    }
    void TearDown() override {
        shell::TomographyLayout = layout_;
        shell::FixedArrangement = fixed_;
        kvtest::FrameImagesTest::TearDown();
    }
    CKolvan32Doc* Open(const std::string& name, int w, int h) {
        CKolvan32Doc* doc = OpenGradient(name.c_str(), w, h);
        kvtest::RunEventsFor(30);
        return doc;
    }
    QRect FrameRect(CKolvan32Doc* doc) { return FrameOf(doc)->GetWidget()->geometry(); }
    QRect Client() const { return frame_->MdiArea()->viewport()->rect(); }
    // Every open image window inside the MDI client; the failures name the case.
    // (The client's part on the screen: the maximised main frame may reach past it.)
    void ExpectInside(const std::vector<CKolvan32Doc*>& docs, const std::string& what) {
        QWidget* viewport = frame_->MdiArea()->viewport();
        const QRect screen = viewport->screen()->geometry();
        const QRect client = Client() & QRect(viewport->mapFromGlobal(screen.topLeft()), screen.size());
        for (CKolvan32Doc* doc : docs) {
            const QRect g = FrameRect(doc);
            EXPECT_TRUE(client.contains(g)) << what << ": " << doc->record.fileName << " at " << g.x() << "," << g.y()
                                            << " " << g.width() << "x" << g.height() << " in " << client.x() << ","
                                            << client.y() << " " << client.width() << "x" << client.height();
        }
    }
    void CloseAll() {
        app_.CloseAllDocuments(false);
        kvtest::RunEventsFor(20);
    }
    int layout_ = 0;
    shell::FixedArrangementSettings fixed_;
};

struct Layout {
    const char* name;
    int tomography;
    int fixedRows;  // 0: the automatic grouping
    int fixedColumns;
};
const Layout kLayouts[] = {{"normal", 0, 0, 0}, {"tomo", 1, 0, 0}, {"normal-2x2", 0, 2, 2}, {"tomo-2x2", 1, 2, 2}};

void ApplyLayout(const Layout& l) {
    shell::TomographyLayout = l.tomography;
    shell::FixedArrangement.active = l.fixedRows > 0;
    if (l.fixedRows > 0) {
        shell::FixedArrangement.rows = l.fixedRows;
        shell::FixedArrangement.columns = l.fixedColumns;
    }
}

// Layouts x image counts: CT slices, exposures of both orientations and a wide picture, each
// window inside the client once all are open.
TEST_P(ImageWindowBoundsTest, EveryWindowLiesInsideTheClientInEachLayoutAndCount) {
    const std::pair<int, int> sizes[] = {{512, 512}, {2010, 2446}, {2446, 2010}, {512, 512}, {3000, 1000}, {1024, 1024}};
    for (const Layout& l : kLayouts) {
        ApplyLayout(l);
        for (int count : {1, 2, 3, 4, 6}) {
            std::vector<CKolvan32Doc*> docs;
            for (int k = 0; k < count; ++k) {
                CKolvan32Doc* doc = Open(std::string(l.name) + "-" + std::to_string(count) + "-" + std::to_string(k) + ".png",
                                         sizes[k].first, sizes[k].second);
                ASSERT_NE(doc, nullptr);
                docs.push_back(doc);
            }
            const std::string what = std::string(l.name) + " with " + std::to_string(count);
            Shot("bounds-" + std::string(l.name) + "-" + std::to_string(count) + ".png");
            ExpectInside(docs, what);
            CloseAll();
        }
    }
}

// A CT at 100 % beside a very large exposure, in each layout.
TEST_P(ImageWindowBoundsTest, ACtAtFullSizeBesideAVeryLargeImageStaysInside) {
    for (const Layout& l : kLayouts) {
        ApplyLayout(l);
        CKolvan32Doc* ct = Open(std::string("ct-") + l.name + ".png", 512, 512);
        ASSERT_NE(ct, nullptr);
        frame_->SendMessage(platform::WM_COMMAND, shell::kZoom100Command, 0);
        kvtest::RunEventsFor(20);
        CKolvan32Doc* big = Open(std::string("big-") + l.name + ".png", 6000, 6000);
        ASSERT_NE(big, nullptr);
        Shot("bounds-ct-big-" + std::string(l.name) + ".png");
        ExpectInside({ct, big}, std::string("CT beside 6000x6000, ") + l.name);
        CloseAll();
    }
}

// The first image of a patient intake opens while the arrangement waits for the others (as the
// intake opens them); arranged then, it lies inside the client, centred where the layout centres
// (it lay shifted to the lower right, sized from the stand-in window of the waiting time).
TEST_P(ImageWindowBoundsTest, TheFirstImageOfAnIntakeLiesCentredInsideTheClient) {
    for (const Layout& l : {kLayouts[0], kLayouts[1]}) {
        ApplyLayout(l);
        shell::SuspendArrangement = 1;
        CKolvan32Doc* doc = Open(std::string("intake-") + l.name + ".png", 2010, 2446);
        shell::SuspendArrangement = 0;
        ASSERT_NE(doc, nullptr);
        shell::ArrangeImageWindows();
        Shot("intake-first-" + std::string(l.name) + ".png");
        ExpectInside({doc}, std::string("intake, ") + l.name);
        const QRect g = FrameRect(doc);
        QWidget* viewport = frame_->MdiArea()->viewport();
        const QRect client = Client() & QRect(viewport->mapFromGlobal(viewport->screen()->geometry().topLeft()),
                                              viewport->screen()->geometry().size());
        const int left = g.left() - client.left(), right = client.right() - g.right();
        const int top = g.top() - client.top(), bottom = client.bottom() - g.bottom();
        // Centred up to the frame's few pixels the fitted image leaves over.
        if (l.tomography) {
            EXPECT_LE(std::abs(left - right), 10) << l.name << ": " << left << " left, " << right << " right";
            EXPECT_LE(std::abs(top - bottom), 10) << l.name << ": " << top << " above, " << bottom << " below";
        } else {
            // Without centring the window starts at the client's corner.
            EXPECT_EQ(g.topLeft(), client.topLeft()) << l.name;
        }
        CloseAll();
    }
}

}  // namespace

namespace {

// The bounding box of the pixels where two pictures of the same view differ.
QRect Difference(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// The X-ray station's exposures with the data overlay's patient line: the view's zoom label,
// bottom left, and the patient line, top left, lie apart in each layout and shape of image.
TEST_P(ImageWindowBoundsTest, TheZoomLabelAndThePatientLineLieApart) {
    const shell::OverlaySettings savedOverlay = shell::Overlay;
    const int savedActive = shell::DataOverlayActive, savedMode = shell::OperatingMode;
    shell::OperatingMode = shell::kModeXray;
    shell::Overlay.name = 1;
    shell::Overlay.zoom = 0;  // the view's own label shows the zoom
    measure::SetOverlayTextSource([](ImageRecord*, DcmDataset*, measure::OverlayTexts* t) {
        (*t)["name"] = {"Mustermann, Erika, 12.03.1961"};
    });
    const std::pair<int, int> sizes[] = {{2010, 2446}, {3000, 1000}, {2446, 2010}};
    for (const Layout& l : kLayouts) {
        ApplyLayout(l);
        for (std::size_t n = 0; n < std::size(sizes); ++n) {
            const std::string what = std::string(l.name) + "-" + std::to_string(n);
            CKolvan32Doc* doc = Open("xray-" + what + ".png", sizes[n].first, sizes[n].second);
            ASSERT_NE(doc, nullptr);
            doc->record.keysRead = 1;
            doc->record.xray = 1;  // an exposure: the overlay's text height for X-ray images
            platform::ui::CView* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
            auto grab = [&] {
                doc->UpdateAllViews(nullptr);
                kvtest::RunEventsFor(30);
                return view->GetWidget()->grab().toImage();
            };
            shell::DataOverlayActive = 0;
            const QImage plain = grab();
            shell::DataOverlayActive = 1;
            const QImage withLine = grab();
            Shot("patient-line-" + what + ".png");
            if (const char* dir = std::getenv("KV_SCREENSHOT_DIR"))
                withLine.save(QString::fromStdString(std::string(dir) + "/" + GetParam().name + "-patient-line-view-" + what + ".png"));
            const QRect line = Difference(plain, withLine);
            // The label: the view's text on its black field in the bottom-left corner.
            QRect label;
            for (int y = plain.height() * 3 / 4; y < plain.height(); ++y)
                for (int x = 0; x < std::min(120, plain.width()); ++x)
                    if (qGray(plain.pixel(x, y)) > 240) label |= QRect(x, y, 1, 1);
            SCOPED_TRACE(what);
            EXPECT_FALSE(line.isEmpty());
            EXPECT_EQ(label.isEmpty(), l.tomography == 0);
            EXPECT_FALSE(line.intersects(label)) << "line " << line.x() << "," << line.y() << " " << line.width() << "x"
                                                 << line.height() << ", label " << label.x() << "," << label.y() << " "
                                                 << label.width() << "x" << label.height();
            // Closing the station's last image goes on to its next order: not for this test.
            shell::OperatingMode = savedMode;
            CloseAll();
            shell::OperatingMode = shell::kModeXray;
        }
    }
    measure::SetOverlayTextSource({});
    shell::Overlay = savedOverlay;
    shell::DataOverlayActive = savedActive;
    shell::OperatingMode = savedMode;
}

}  // namespace

// A suite each, so that each language runs as a test of its own beside the other.
INSTANTIATE_TEST_SUITE_P(English, ImageWindowBoundsTest, ::testing::Values(kvtest::kFrameLanguages[0]),
                         kvtest::FrameLanguageName);
INSTANTIATE_TEST_SUITE_P(German, ImageWindowBoundsTest, ::testing::Values(kvtest::kFrameLanguages[1]),
                         kvtest::FrameLanguageName);
