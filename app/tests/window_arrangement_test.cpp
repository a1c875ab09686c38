// The image window arrangement: the grid, fill orders, pages and offsets as computed, the
// frames as placed, the layout commands and the settings they write, "Display splitting", and
// closing and reopening all images.
#include <QMdiArea>
#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "app/ui/arrangement_dialogs.h"
#include "app/ui/child_frame.h"
#include "app/ui/image_arrangement.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "opening/document_lifecycle.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frames.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "transfer/server_transfer.h"
#include "view/display_lut.h"
#include "view/image_comparison.h"
#include "view/ui/kolvan32_view.h"

namespace {

// ---- the computed grid ---------------------------------------------------------------------

class ArrangementGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartupSettings();
        shell::ControlledOperation = 0;
        shell::TomographyLayout = 0;
        shell::CentreHorizontally = 1;
        shell::AllMammography = 0;
    }
    void TearDown() override {
        shell::ResetStartupSettings();
        shell::ControlledOperation = 0;
        shell::AllMammography = 0;
    }
    static shell::ArrangementGrid Grid(std::vector<int> kinds, bool fixed = false, int rows = 2, int columns = 2,
                                     bool controlled = false, bool mammography = false) {
        shell::ArrangementInput in;
        in.kinds = std::move(kinds);
        in.area = {kWidth, kHeight, kWidth / 2};
        in.fixed = fixed;
        in.fixedRows = rows;
        in.fixedColumns = columns;
        in.controlledOperation = controlled;
        in.mammographyOrder = mammography;
        return shell::ComputeArrangementGrid(in);
    }
    static constexpr int kWidth = 1200, kHeight = 900;
};

struct Place {
    int page, row, column;
    bool operator==(const Place&) const = default;
};
std::vector<Place> Places(const shell::ArrangementGrid& g) {
    std::vector<Place> out;
    for (const shell::ArrangementPlace& p : g.places) out.push_back(p.placed ? Place{p.page, p.row, p.column} : Place{-1, -1, -1});
    return out;
}
std::ostream& operator<<(std::ostream& o, const Place& p) { return o << "(" << p.page << "," << p.row << "," << p.column << ")"; }

TEST_F(ArrangementGridTest, AutomaticGridsForOneToTwentyImagesFillColumnsAndPages) {
    // N, rows, columns of the automatic grouping.
    const int table[][3] = {{1, 1, 1},  {2, 1, 2},  {3, 2, 2},  {4, 2, 2},  {5, 2, 3},  {6, 2, 3},  {7, 3, 3},
                            {8, 3, 3},  {9, 3, 3},  {10, 3, 4}, {11, 3, 4}, {12, 3, 4}, {13, 3, 4}, {14, 4, 4},
                            {15, 4, 4}, {16, 4, 4}, {17, 4, 5}, {18, 4, 5}, {19, 4, 5}, {20, 4, 5}};
    for (const auto& row : table) {
        const int n = row[0], nr = row[1], nc = row[2];
        const shell::ArrangementGrid g = Grid(std::vector<int>(n, 0));
        EXPECT_EQ(g.rows, nr) << n;
        EXPECT_EQ(g.columns, nc) << n;
        EXPECT_EQ(g.cellWidth, kWidth / nc) << n;
        EXPECT_EQ(g.cellHeight, kHeight / nr) << n;
        std::vector<Place> expected;
        for (int j = 0; j < n; ++j) {
            const int page = j / (nr * nc), rest = j % (nr * nc);
            expected.push_back({page, rest % nr, rest / nr});
        }
        EXPECT_EQ(Places(g), expected) << n;
    }
    // The thirteenth image starts the second page, in the first cell.
    EXPECT_EQ(Places(Grid(std::vector<int>(13, 0))).back(), (Place{1, 0, 0}));
}

TEST_F(ArrangementGridTest, KindThreeNeverTakesTheLastRowOfAColumn) {
    // Three images, the second a series with localiser: it moves to the top of the next column
    // and the last-row cell of the first column stays empty.
    EXPECT_EQ(Places(Grid({0, 3, 0})), (std::vector<Place>{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}}));
    // Four such images need one more cell, so the grid grows to 2 x 3.
    const shell::ArrangementGrid g = Grid({0, 3, 0, 0});
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.columns, 3);
    EXPECT_EQ(Places(g), (std::vector<Place>{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 0, 2}}));
    // Two images stay side by side whatever their kind.
    for (std::vector<int> kinds : {std::vector<int>{3, 0}, std::vector<int>{0, 3}, std::vector<int>{3, 3}}) {
        const shell::ArrangementGrid two = Grid(kinds);
        EXPECT_EQ(two.rows, 1);
        EXPECT_EQ(two.columns, 2);
        EXPECT_EQ(Places(two), (std::vector<Place>{{0, 0, 0}, {0, 0, 1}}));
    }
}

TEST_F(ArrangementGridTest, FixedMatrixStartsANewPageWhenFull) {
    const shell::ArrangementGrid g = Grid(std::vector<int>(5, 0), true, 2, 2);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(Places(g), (std::vector<Place>{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 0}}));
    // Rows without a valid image or view are skipped and keep no cell.
    shell::ArrangementInput in;
    in.kinds = {0, 0, 0};
    in.placeable = {true, false, true};
    in.area = {kWidth, kHeight, kWidth / 2};
    EXPECT_EQ(Places(shell::ComputeArrangementGrid(in)), (std::vector<Place>{{0, 0, 0}, {-1, -1, -1}, {0, 1, 0}}));
}

TEST_F(ArrangementGridTest, ControlledOperationFillsRowByRowUnlessWideKindsArePresent) {
    EXPECT_EQ(Places(Grid(std::vector<int>(5, 0), true, 2, 2, true)),
              (std::vector<Place>{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}}));
    // A DICOM series among them: the general column order.
    EXPECT_EQ(Places(Grid({0, 4, 0, 0}, true, 2, 2, true)),
              (std::vector<Place>{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}}));
}

TEST_F(ArrangementGridTest, MammographySidesMeetInTheMiddle) {
    // Alternating sides fill 1 x 4 in order.
    EXPECT_EQ(Places(Grid({5, 6, 5, 6}, true, 1, 4, false, true)),
              (std::vector<Place>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}));
    // A kind 6 image moves into an odd column, a kind 5 image into an even one.
    EXPECT_EQ(Places(Grid({6, 5, 6}, true, 1, 4, false, true)),
              (std::vector<Place>{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}}));
    EXPECT_EQ(Places(Grid({5, 5}, true, 2, 2, false, true)), (std::vector<Place>{{0, 0, 0}, {0, 1, 0}}));

    // Even columns align right, odd columns left.
    shell::MammographyMode = 1;
    shell::AllMammography = 1;
    int dx = -1, dy = -1;
    shell::ComputeCellOffsets(300, 400, 220, 380, 0, false, false, &dx, &dy);
    EXPECT_EQ(dx, 80);
    EXPECT_EQ(dy, 0);
    shell::ComputeCellOffsets(300, 400, 220, 380, 1, false, false, &dx, &dy);
    EXPECT_EQ(dx, 0);
}

TEST_F(ArrangementGridTest, CentringInTheCell) {
    int dx = -1, dy = -1;
    // Plain layout: at the cell's corner.
    shell::ComputeCellOffsets(300, 400, 200, 300, 0, false, false, &dx, &dy);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 0));
    shell::TomographyLayout = 1;
    shell::ComputeCellOffsets(300, 400, 200, 300, 0, false, false, &dx, &dy);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(50, 50));
    // Several pages: the second pass leaves room for the scroll bar.
    const int bar = platform::GetSystemMetrics(platform::SM_CXVSCROLL);
    shell::ComputeCellOffsets(300, 400, 200, 300, 0, true, true, &dx, &dy);
    EXPECT_EQ(dx, (100 - bar) / 2);
    // Horizontal centring off, or two screens: only vertical.
    shell::CentreHorizontally = 0;
    shell::ComputeCellOffsets(300, 400, 200, 300, 0, false, false, &dx, &dy);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 50));
    shell::CentreHorizontally = 1;
    shell::ScreenLayout = 2;
    shell::ComputeCellOffsets(300, 400, 200, 300, 0, false, false, &dx, &dy);
    EXPECT_EQ(dx, 0);
    // A client larger than its cell is not pushed out of it.
    shell::ScreenLayout = 1;
    shell::ComputeCellOffsets(300, 400, 320, 420, 0, false, false, &dx, &dy);
    EXPECT_EQ(std::make_pair(dx, dy), std::make_pair(0, 0));
}

TEST_F(ArrangementGridTest, WorkAreaAddsTheFrameMetricsBack) {
    using platform::GetSystemMetrics;
    const shell::ArrangementArea plain = shell::ComputeArrangementArea(1000, 700, false);
    EXPECT_EQ(plain.width, 1000 + 2 * GetSystemMetrics(platform::SM_CXFRAME));
    EXPECT_EQ(plain.height, 700 + GetSystemMetrics(platform::SM_CYFRAME) + GetSystemMetrics(platform::SM_CYCAPTION));
    EXPECT_EQ(plain.half, plain.width / 2);
    shell::TomographyLayout = 1;
    const shell::ArrangementArea tomo = shell::ComputeArrangementArea(1000, 700, false);
    EXPECT_EQ(tomo.width, 1000 + 2 * GetSystemMetrics(platform::SM_CXDLGFRAME));
    EXPECT_EQ(tomo.height, 700 + GetSystemMetrics(platform::SM_CYDLGFRAME));
    const shell::ArrangementArea full = shell::ComputeArrangementArea(1000, 700, true);
    EXPECT_EQ(std::make_pair(full.width, full.height), std::make_pair(1000, 700));
    EXPECT_EQ(full.half, 500);
}

// ---- frames, commands and bulk operations ----------------------------------------------------

// Files that are missing do not open; every other path opens as a small grey image.
std::function<void(ImageRecord*)> g_fill;

class ArrangedDoc : public CKolvan32Doc {
public:
    bool OnOpenDocument(const char* path) override {
        std::ifstream probe(path);
        if (!probe) return false;
        ImageRecord& r = record;
        r.width = r.tileWidth = 64;
        r.height = r.tileHeight = 48;
        r.bitsPerPixel = 8;
        if (imaging::CreateImage(64, 48, 8, &r.displayImage) != imaging::kOk) return false;
        std::snprintf(r.fileName, sizeof r.fileName, "%s", platform::FileNamePart(path).c_str());
        std::snprintf(r.filePath, sizeof r.filePath, "%s", path);
        if (g_fill) g_fill(&r);
        shell::OpenDocumentTable.Append(this, 0);
        shell::OpenDocumentTable.current = shell::OpenDocumentTable.count - 1;
        return true;
    }
};

// What the arrangement asks of the views.
std::vector<int> g_fits;
std::vector<std::pair<std::string, unsigned>> g_viewCommands;

class RecordingView : public view::ui::CKolvan32View {
public:
    void FitFrameToImage(int keep) override {
        g_fits.push_back(keep);
        CKolvan32View::FitFrameToImage(keep);
    }

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override {
        const unsigned id = platform::LOWORD(wParam);
        if (id >= 32782 && id <= 32786) {
            g_viewCommands.push_back({platform::FileNamePart(GetDocument()->GetPathName()), id});
            return true;
        }
        return CKolvan32View::OnCommand(wParam, lParam);
    }
};

// A new acquisition that was never stored: its raw pixels at the size of the shown image.
void NewAcquisition(ImageRecord* r) {
    r->keysRead = 1;
    r->xray = 1;
    r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(64 * 48, sizeof(std::uint16_t)));
}

class ImageArrangementTest : public ::testing::Test {
protected:
    void SetUp() override {
        transfer::BindServerImageSender();
        shell::ResetStartupSettings();
        shell::ResetShellState();
        shell::ControlledOperation = 0;
        shell::TomographyLayout = shell::TomographyLayoutView = 0;
        shell::CentreHorizontally = 0;
        shell::ImageComparisonActive = 0;
        shell::AllMammography = 0;
        shell::SetRootFolder(root_.Path());
        platform::SetProgramFolder(program_.Path());
        std::filesystem::create_directories(program_ / "buftmp");
        std::filesystem::create_directories(program_ / "inbuff");
        kvtest::AddImageTemplate<ArrangedDoc, RecordingView>(app_, 1);
        main_ = new platform::ui::CMDIFrameWnd;
        ASSERT_TRUE(main_->LoadFrame(1));
        app_.m_pMainWnd = main_;
        main_->MoveWindow(0, 0, 1100, 900);
        main_->ShowWindow(platform::SW_SHOW);
        app::ui::InstallImageArrangement(main_);
        g_fits.clear();
        g_viewCommands.clear();
    }
    void TearDown() override {
        platform::SetTestRefusedFolders({});
        platform::SetTimeScale(0);
        app_.CloseAllDocuments(false);
        app::ui::InstallImageArrangement(nullptr);
        shell::ClearCommandArms();
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        kvtest::FlushDeletes();
        g_fill = nullptr;
        shell::SuspendArrangement = 0;
        shell::ResetStartupSettings();
        shell::SetRootFolder("");
    }
    CKolvan32Doc* Open(const std::string& name) {
        const std::string path = root_ / name;
        if (!std::filesystem::exists(path)) std::ofstream(path) << "image";
        return dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile(path.c_str()));
    }
    std::vector<std::string> TableNames() const {
        std::vector<std::string> names;
        for (int j = 0; j < shell::OpenDocumentTable.count; ++j)
            names.push_back(platform::FileNamePart(shell::OpenDocumentTable.docs[j]->GetPathName()));
        return names;
    }
    static QPoint FramePosition(CKolvan32Doc* doc) {
        return view::ui::FirstImageView(doc)->GetParentFrame()->GetWidget()->pos();
    }
    void RunCommand(unsigned id) {
        if (const shell::CommandArmEntry* arm = shell::FindCommandArm(id)) {
            arm->arm(shell::CommandCall{id, id, 0});
            return;
        }
        for (const platform::MessageMapEntry& e : app::ui::ArrangementCommandEntries())
            if (e.command && id >= e.firstId && id <= e.lastId) {
                e.command(*main_, id);
                return;
            }
        ADD_FAILURE() << "no entry for " << id;
    }
    int Setting(const std::string& folder, const char* section, const char* key) const {
        return kv::IniReadInt(section, key, -1, platform::JoinPath(folder, "kolvanto.ini").c_str());
    }

    kvtest::TempFolder root_, program_;
    platform::ui::CWinApp app_{"KOLVANTO"};
    platform::ui::CMDIFrameWnd* main_ = nullptr;
    platform::MessageBoxRecorder boxes_;
};

TEST_F(ImageArrangementTest, FramesGoToTheirCellsAndASingleImageIsFittedWithLockMaximize) {
    shell::LockMaximize = 1;
    CKolvan32Doc* a = Open("a.img");
    ASSERT_NE(a, nullptr);
    a->record.singleWindow = 1;
    g_fits.clear();
    shell::ArrangeImageWindows();
    EXPECT_EQ(g_fits, std::vector<int>{1});
    EXPECT_EQ(a->record.singleWindow, 0);
    EXPECT_EQ(a->record.fixedRows, shell::FixedArrangement.rows);

    CKolvan32Doc* b = Open("b.img");
    CKolvan32Doc* c = Open("c.img");
    g_fits.clear();
    shell::ArrangeImageWindows();
    EXPECT_TRUE(g_fits.empty());
    // Three images: 2 x 2, filled column by column.
    const int w = FramePosition(c).x();
    EXPECT_EQ(FramePosition(a), QPoint(0, 0));
    EXPECT_EQ(FramePosition(b).x(), 0);
    EXPECT_GT(FramePosition(b).y(), 0);
    EXPECT_GT(w, 0);
    EXPECT_EQ(FramePosition(c).y(), 0);

    // Nothing moves while the arrangement is suspended.
    view::ui::FirstImageView(a)->GetParentFrame()->MoveWindow(7, 9, 100, 100);
    shell::SuspendArrangement = 1;
    shell::ArrangeImageWindows();
    EXPECT_EQ(FramePosition(a), QPoint(7, 9));
    shell::SuspendArrangement = 0;

    // A closing image with others left resets the remembered current image.
    shell::ArrangementCurrent = 2;
    c->OnCloseDocument();
    EXPECT_EQ(shell::ArrangementCurrent, 0);
    EXPECT_EQ(FramePosition(a), QPoint(0, 0));
}

// A turned image goes back into its cell, with and without the tomography display mode: it
// does not grow over its neighbours, and every frame stays inside the MDI client.
TEST_F(ImageArrangementTest, ATurnedImageStaysInItsCell) {
    auto geometry = [](CKolvan32Doc* doc) { return view::ui::FirstImageView(doc)->GetParentFrame()->GetWidget()->geometry(); };
    for (const auto& [tomography, count] : {std::pair{1, 4}, std::pair{0, 4}, std::pair{1, 7}}) {
        SCOPED_TRACE(testing::Message() << "tomography " << tomography << ", " << count << " images");
        shell::TomographyLayout = tomography;
        std::vector<CKolvan32Doc*> docs;
        for (int k = 0; k < count; ++k) docs.push_back(Open(std::string(1, static_cast<char>('a' + k)) + ".img"));
        ASSERT_EQ(shell::OpenDocumentTable.count, count);
        shell::OpenDocumentTable.current = 1;
        shell::ArrangeImageWindows();
        view::ui::FirstImageView(docs[1])->OnRotateRight();
        EXPECT_EQ(docs[1]->record.rotation, 90);
        // The turned frame takes the turned shape inside its cell.
        EXPECT_LT(geometry(docs[1]).width(), geometry(docs[1]).height());
        const QRect client = main_->MdiArea()->viewport()->rect();
        for (CKolvan32Doc* doc : docs) {
            const QRect g = geometry(doc);
            EXPECT_TRUE(client.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
            for (CKolvan32Doc* other : docs)
                if (other != doc) {
                    EXPECT_FALSE(g.intersects(geometry(other))) << g.x() << "," << g.y();
                }
        }
        app_.CloseAllDocuments(false);
        kvtest::FlushDeletes();
    }
}

// Large images: a comparison of two of three keeps every frame inside the MDI client (in a
// fixed matrix that holds fewer images than are open, the rest lies behind the first page's
// frames), and so does a series beside an image shown as a collage.
TEST_F(ImageArrangementTest, ComparisonAndCollageKeepEveryWindowOnTheScreen) {
    auto geometry = [](CKolvan32Doc* doc) { return view::ui::FirstImageView(doc)->GetParentFrame()->GetWidget()->geometry(); };
    auto allInside = [&](const std::vector<CKolvan32Doc*>& docs) {
        const QRect client = main_->MdiArea()->viewport()->rect();
        for (CKolvan32Doc* doc : docs) {
            const QRect g = geometry(doc);
            EXPECT_TRUE(client.contains(g)) << doc->record.fileName << " at " << g.x() << "," << g.y() << " " << g.width()
                                            << "x" << g.height() << " in " << client.width() << "x" << client.height();
        }
    };
    auto large = [](ImageRecord* r, int pages) {
        imaging::DeleteImage(r->displayImage);
        r->displayImage = 0;
        ASSERT_EQ(imaging::CreateImage(1200, 900, 8, &r->displayImage), imaging::kOk);
        r->width = r->tileWidth = 1200;
        r->height = r->tileHeight = 900;
        r->zoom = 1.0;
        if (pages < 2) return;
        r->pageCount = pages;
        r->has8BitPlane = 1;
        r->pixelPlane = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(1200) * 900 * pages, 1));
        r->collageColumns = r->collageRows = 2;
        r->largestPageWidth = 1200;
        r->largestPageHeight = 900;
        EXPECT_TRUE(view::BuildDisplayLut(r));
    };
    for (int tomography : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "tomography " << tomography);
        shell::TomographyLayout = tomography;
        shell::CentreHorizontally = tomography;
        shell::FixedArrangement.active = 0;
        g_fill = [&](ImageRecord* r) { large(r, 1); };
        std::vector<CKolvan32Doc*> docs = {Open("a.img"), Open("b.img"), Open("c.img")};
        ASSERT_EQ(shell::OpenDocumentTable.count, 3);
        shell::ArrangeImageWindows();
        allInside(docs);

        // The second and the third compared: the first goes to a second page.
        view::StartComparison();
        view::StoreComparisonPick(docs[1]);
        shell::OpenDocumentTable.current = 1;
        EXPECT_EQ(view::ComparisonPicked(), view::ComparisonStep::kWaitSecond);
        view::StoreComparisonPick(docs[2]);
        shell::OpenDocumentTable.current = 2;
        EXPECT_EQ(view::ComparisonPicked(), view::ComparisonStep::kLaidOut);
        EXPECT_EQ(shell::FixedArrangement.columns, 2);
        allInside(docs);
        // The compared images side by side, in front of the one left over.
        EXPECT_FALSE(geometry(docs[1]).intersects(geometry(docs[2])));
        const QList<QMdiSubWindow*> order = main_->MdiArea()->subWindowList(QMdiArea::StackingOrder);
        EXPECT_EQ(order.front(), view::ui::FirstImageView(docs[0])->GetParentFrame()->GetWidget());
        view::CancelComparison();
        app_.CloseAllDocuments(false);
        kvtest::FlushDeletes();

        // A series beside an image shows its collage, at 100 % and with the kept zoom.
        for (int lock : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "kept zoom " << lock);
            shell::LockMaximize = lock;
            shell::FixedArrangement.active = 0;
            g_fill = [&](ImageRecord* r) { large(r, 1); };
            CKolvan32Doc* single = Open("d.img");
            g_fill = [&](ImageRecord* r) {
                large(r, 4);
                r->fitFlag = 0;
            };
            CKolvan32Doc* series = Open("e.img");
            ASSERT_TRUE(single && series);
            shell::ArrangeImageWindows();
            view::ui::FirstImageView(series)->OnCollagePresentation();
            EXPECT_EQ(series->record.tileCount, 4);
            allInside({single, series});
            EXPECT_FALSE(geometry(single).intersects(geometry(series)));
            app_.CloseAllDocuments(false);
            kvtest::FlushDeletes();
        }
        shell::LockMaximize = 0;
    }
}

TEST_F(ImageArrangementTest, LayoutCommandsWriteTheirSettings) {
    const std::string root = root_.Path(), program = program_.Path();
    shell::ImageComparisonActive = 1;
    shell::FixedArrangement.active = 1;
    RunCommand(shell::kAutomaticGroupingCommand);
    EXPECT_EQ(shell::FixedArrangement.active, 0);
    EXPECT_EQ(shell::ImageComparisonActive, 0);
    EXPECT_EQ(Setting(root, "fixarrange", "active"), 0);

    // The image matrix clamps what it is given: 0 rows and 40 columns store 1 and 16.
    shell::FixedArrangement.rows = 0;
    shell::FixedArrangement.columns = 40;
    boxes_.AnswerDialog("277", platform::IDOK);
    RunCommand(shell::kImageMatrixCommand);
    EXPECT_EQ(shell::FixedArrangement.active, 1);
    EXPECT_EQ(Setting(root, "fixarrange", "active"), 1);
    EXPECT_EQ(Setting(root, "fixarrange", "rows"), 1);
    EXPECT_EQ(Setting(root, "fixarrange", "columns"), 16);
    // Cancel changes nothing.
    shell::FixedArrangement.rows = 5;
    boxes_.AnswerDialog("277", platform::IDCANCEL);
    RunCommand(shell::kImageMatrixCommand);
    EXPECT_EQ(shell::FixedArrangement.rows, 5);
    EXPECT_EQ(Setting(root, "fixarrange", "rows"), 1);

    // The mammography layouts.
    shell::MammographyMode = 1;
    const struct {
        unsigned id;
        int rows, columns, obliqueFirst;
    } layouts[] = {{33054, 1, 2, 0}, {33055, 1, 2, 1}, {33056, 1, 4, 0}, {33057, 2, 2, 0}, {33059, 2, 2, 0}};
    for (const auto& l : layouts) {
        shell::FixedArrangement.active = 0;
        shell::TomographyLayout = 0;
        RunCommand(l.id);
        EXPECT_EQ(Setting(root, "fixarrange", "active"), 1) << l.id;
        EXPECT_EQ(Setting(root, "fixarrange", "rows"), l.rows) << l.id;
        EXPECT_EQ(Setting(root, "fixarrange", "columns"), l.columns) << l.id;
        EXPECT_EQ(shell::MammographyObliqueFirst, l.obliqueFirst) << l.id;
        EXPECT_EQ(shell::TomographyLayout, l.id == 33059 ? 1 : 0) << l.id;
    }
    // Forcing the mammography layout switches the tomography layout on without writing it.
    EXPECT_EQ(Setting(root, "tomomode", "active"), -1);

    // The tomography mode goes to the settings file the start-up reads (the root folder's, also
    // in client operation) when it differs from the remembered one.
    shell::TomographyLayout = 0;
    shell::SavedTomoMode = 0;
    RunCommand(shell::kTomographyModeCommand);
    EXPECT_EQ(shell::TomographyLayout, 1);
    EXPECT_EQ(Setting(root, "tomomode", "active"), 1);
    EXPECT_EQ(shell::SavedTomoMode, 1);
    RunCommand(shell::kTomographyModeCommand);
    EXPECT_EQ(Setting(root, "tomomode", "active"), 0);
    EXPECT_EQ(Setting(program, "tomomode", "active"), -1);

    // 33116 switches the horizontal centring off.
    shell::CentreHorizontally = 1;
    RunCommand(shell::kCentringOffCommand);
    EXPECT_EQ(shell::CentreHorizontally, 0);

    // "Display splitting" writes nothing.
    shell::FixedArrangement.active = 0;
    boxes_.AnswerDialog("1047", 2058);
    RunCommand(shell::kDisplaySplittingCommand);
    EXPECT_EQ(shell::FixedArrangement.active, 1);
    EXPECT_EQ(std::make_pair(shell::FixedArrangement.rows, shell::FixedArrangement.columns), std::make_pair(2, 3));
    EXPECT_EQ(Setting(root, "fixarrange", "rows"), 2);
    EXPECT_EQ(Setting(root, "fixarrange", "columns"), 2);
}

TEST_F(ImageArrangementTest, DisplaySplittingClosesTheOldestAndBringsTheCurrentBack) {
    // The oldest image is a new acquisition that was never stored, and the current one.
    g_fill = &NewAcquisition;
    ASSERT_NE(Open("a.img"), nullptr);
    g_fill = nullptr;
    for (const char* name : {"b.img", "c.img", "d.img", "e.img", "f.img"}) ASSERT_NE(Open(name), nullptr);
    shell::OpenDocumentTable.current = 0;

    boxes_.AnswerDialog("1047", 2057);  // "2/2"
    app::ui::CTeilmenue dialog;
    EXPECT_EQ(dialog.DoModal(), 0);
    // a and b closed, then c for the current image, which came back from "buftmp".
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"d.img", "e.img", "f.img", "a.img"}));
    EXPECT_EQ(shell::OpenDocumentTable.docs[3]->GetPathName(), program_ / "buftmp/a.img");
    EXPECT_EQ(shell::SuspendArrangement, 0);
    EXPECT_EQ(shell::FixedArrangement.rows * shell::FixedArrangement.columns, 4);

    // Four open: nothing closes; "1/2" closes the two oldest.
    boxes_.AnswerDialog("1047", 2057);
    app::ui::CTeilmenue().DoModal();
    EXPECT_EQ(shell::OpenDocumentTable.count, 4);
    shell::OpenDocumentTable.current = 3;
    boxes_.AnswerDialog("1047", 2055);
    app::ui::CTeilmenue().DoModal();
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"f.img", "a.img"}));
}

TEST_F(ImageArrangementTest, DisplaySplittingKeepsAnAcquisitionWhoseStoreFailed) {
    // "buftmp" takes no file, as a share without write access, nor does the outbox the raw
    // store falls back on.
    platform::SetTestRefusedFolders({program_ / "buftmp", program_ / "bufout"});
    platform::SetTimeScale(100);  // the copy's retries
    g_fill = &NewAcquisition;
    ASSERT_NE(Open("a.img"), nullptr);
    g_fill = nullptr;
    for (const char* name : {"b.img", "c.img", "d.img", "e.img", "f.img", "g.img"}) ASSERT_NE(Open(name), nullptr);

    boxes_.AnswerDialog("1047", 2058);  // "2/3" with seven open
    app::ui::CTeilmenue().DoModal();
    // The image would be lost: the code is shown and the image stays, nothing else closes.
    EXPECT_EQ(shell::OpenDocumentTable.count, 7);
    EXPECT_EQ(TableNames().front(), "a.img");
    bool shown = false;
    for (const platform::RecordedBox& box : boxes_.Boxes())
        if (!box.dialog && box.text.find("12418") != std::string::npos) {
            shown = true;
            EXPECT_NE(box.text.find("Unable to save file after processing"), std::string::npos);
            EXPECT_EQ(box.caption, root_ / "a.img");
        }
    EXPECT_TRUE(shown);
    EXPECT_EQ(shell::SuspendArrangement, 0);
}

TEST_F(ImageArrangementTest, ReloadTurnsEachImageAsItWasEvenWhenOneFileIsGone) {
    const struct {
        const char* name;
        int rotation, mirrorX, mirrorY;
    } images[] = {{"a.img", 90, 0, 0}, {"b.img", 180, 0, 0}, {"c.img", 270, 1, 0}, {"d.img", 0, 0, 1}};
    for (const auto& i : images) {
        CKolvan32Doc* doc = Open(i.name);
        ASSERT_NE(doc, nullptr);
        doc->record.rotation = i.rotation;
        doc->record.verticalMirror = i.mirrorX;
        doc->record.horizontalMirror = i.mirrorY;
    }
    shell::OpenDocumentTable.current = 2;
    std::filesystem::remove(root_ / "b.img");

    shell::ReloadAllImages();
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"a.img", "c.img", "d.img"}));
    std::vector<std::pair<std::string, unsigned>> expected = {
        {"d.img", 32786}, {"c.img", 32782}, {"c.img", 32785}, {"a.img", 32784}};
    EXPECT_EQ(g_viewCommands, expected);
    EXPECT_EQ(shell::OpenDocumentTable.current, 2);
    EXPECT_EQ(shell::ReloadActive, 0);
    EXPECT_EQ(shell::SuspendArrangement, 0);
}

TEST_F(ImageArrangementTest, CloseAllImagesClosesEveryImage) {
    for (const char* name : {"a.img", "b.img", "c.img"}) ASSERT_NE(Open(name), nullptr);
    shell::CloseAllImages();
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
    EXPECT_EQ(shell::CloseAllActive, 0);
    EXPECT_EQ(shell::SuspendArrangement, 0);
    shell::CloseAllImages();  // nothing open: nothing happens
    EXPECT_EQ(shell::OpenDocumentTable.count, 0);
}

// An unstored exposure whose closing the user refuses ends the closing of all: before, the loop
// asked again and again for the same window.
TEST_F(ImageArrangementTest, CloseAllStopsWhereTheUserKeepsAnExposure) {
    for (const char* name : {"a.img", "b.img", "c.img"}) ASSERT_NE(Open(name), nullptr);
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeStoeFiles;
    document::ImageStoredFlag = 0;
    std::snprintf(opening::RawExposureFolder, sizeof opening::RawExposureFolder, "%s", root_.Path().c_str());
    boxes_.Answer({platform::IDNO});
    shell::CloseAllImages();
    int asked = 0;
    for (const platform::RecordedBox& box : boxes_.Boxes()) asked += box.text.rfind("11188", 0) == 0;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"a.img", "b.img", "c.img"}));
    EXPECT_EQ(shell::CloseAllActive, 0);
    EXPECT_EQ(shell::SuspendArrangement, 0);
    shell::OperatingMode = shell::kModeNormal;
    opening::RawExposureFolder[0] = '\0';
}

TEST(SplittingPictures, SixMatricesOfOurOwn) {
    for (int id = 1061; id <= 1066; ++id) {
        const QImage p = app::ui::SplittingPicture(id);
        EXPECT_FALSE(p.isNull()) << id;
    }
    EXPECT_TRUE(app::ui::SplittingPicture(1067).isNull());
    EXPECT_NE(app::ui::SplittingPicture(1061), app::ui::SplittingPicture(1066));
}

}  // namespace

namespace {

// The two templates as they show (saved when the environment names a file).
TEST(ArrangementDialogs, TemplatesShowTheirControls) {
    const struct {
        std::function<platform::ui::CDialog*()> make;
        const char* env;
        int control;
    } dialogs[] = {{[] { return new app::ui::CAdjFixArr; }, "KV_SCREENSHOT_277", 1737},
                   {[] { return new app::ui::CTeilmenue; }, "KV_SCREENSHOT_1047", 2059}};
    for (const auto& entry : dialogs) {
        std::unique_ptr<platform::ui::CDialog> d(entry.make());
        ASSERT_TRUE(d->Create());
        EXPECT_NE(d->GetDlgItem(entry.control), nullptr);
        QWidget* w = d->GetWidget();
        ASSERT_NE(w, nullptr);
        w->adjustSize();
        const QImage shot = w->grab().toImage();
        EXPECT_GT(shot.width(), 80);
        if (const char* path = std::getenv(entry.env)) shot.save(path);
        d->DestroyWindow();
    }
}

}  // namespace
