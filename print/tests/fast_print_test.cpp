// The fast print: placement, whole documents to the print server's spool folder with the view
// given back, and the partner's print to a printer with its reply.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QTest>
#include <QWidget>

#include "base/clipboard_text.h"
#include "base/suffix_block.h"
#include "context/patient_context.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "print/fast_print.h"
#include "print/print_pages.h"
#include "print/spool_file.h"
#include "print/tests/print_test_fixture.h"
#include "print/ui/fast_print_window.h"
#include "print/ui/print_commands.h"
#include "processing/geometry.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;
using print::FastPrintPlacement;
using print::ui::CFastPrint;
using printtest::FilledImage;

// The printable area is 2000 x 3000 at (50, 60). Fitted pages take the smaller of the two scales
// and are centred: 1000 x 500 is doubled to 2000 x 1000, and half of the 2,000 spare rows puts it
// at y = 60 + 1000 = 1060. 500 x 1000 is limited by its height, grows threefold and moves to x =
// 50 + 250 = 300. At true size, 84.67 micrometres is one pixel at 300 dpi (25,400 / 300), and the
// page starts at (0, 0) instead of the area's corner.
TEST(FastPrintPlacementTest, Table) {
    print::PrintServerSettings g;
    g.GOX = 50, g.GOY = 60, g.DDX = 2000, g.DDY = 3000, g.DPX = 300, g.DPY = 300;
    struct Case {
        int w, h;
        bool trueSize;
        double um;
        FastPrintPlacement expected;
    } cases[] = {
        {1000, 500, false, 0, {50, 1060, 2000, 1000}},
        {500, 1000, false, 0, {300, 60, 1500, 3000}},
        {1000, 1000, false, 0, {50, 560, 2000, 2000}},
        {1200, 900, true, 84.67, {0, 0, 1200, 900}},   // one printer pixel per image pixel
        {1200, 900, true, 0.0, {50, 810, 2000, 1500}},  // uncalibrated: fitted
    };
    for (const Case& c : cases) {
        const FastPrintPlacement p = print::PlaceFastPrintPage(c.w, c.h, g, c.trueSize, c.um);
        EXPECT_EQ(p.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.expected.height) << c.w << "x" << c.h;
    }
}

// Two 8-bit pages of a TIFF file, as a multi-page record keeps its data.
std::string TwoPageTiff(const std::string& path, int w, int h) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // Each page has one grey of its own, 60 for the first and 160 for the second.
        std::vector<unsigned char> row(static_cast<std::size_t>(w), static_cast<unsigned char>(60 + page * 100));
        for (int y = 0; y < h; ++y) TIFFWriteScanline(t, row.data(), static_cast<unsigned>(y), 0);
        // Ends the current page; the tags set after it belong to the next one.
        TIFFWriteDirectory(t);
    }
    // The file has to be closed before it is read back, or its last parts might not be on disk
    // yet.
    TIFFClose(t);
    return kvtest::ReadFileBytes(path);
}

// Gives each test a server folder on disk with a spool folder and a pserv.ini, and points
// shell::Folders at it. The fast print keeps its state in globals, so TearDown resets them even
// when a test stopped at a failed assertion.
class FastPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::WriteFileBytes(shell::KolvantoIniPath(), "[remoteprint]\n");
        server = env.folder / "server";
        fs::create_directories(server + "/spool");
        // Expected positions in the tests follow from these values: a printable area of 2400 x
        // 3400 at (40, 50). DDX, DDY, DPX and DPY must all be non-zero for the geometry to count
        // as usable.
        kvtest::WriteFileBytes(server + "/pserv.ini",
                               "[PRINT]\nGDX=2480\nGDY=3508\nGOX=40\nGOY=50\nDDX=2400\nDDY=3400\nDPX=300\nDPY=300\nCLR=0\nWBD=1\n");
        std::snprintf(shell::Folders.remotePrintPath, sizeof shell::Folders.remotePrintPath, "%s", server.c_str());
    }
    void TearDown() override {
        print::ui::DestroyFastPrintWindow();
        print::PartnerPrintRequest = 0;
        print::DeletePrintPages();
    }
    std::vector<fs::path> SpoolFiles() {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(server + "/spool")) files.push_back(e.path());
        // Directory order is unspecified. The names start with the UTC time, so sorting them puts
        // the oldest file first.
        std::sort(files.begin(), files.end());
        return files;
    }
    static void Press(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), platform::BN_CLICKED), 0);
    }
    // Column 2 holds the state of a row, after the patient's name and the exposure text.
    static std::string State(CFastPrint& d, int row) {
        return platform::ui::ListControl(d.GetDlgItem(CFastPrint::IDC_LIST)).ItemText(row, 2);
    }
    printtest::PrintEnvironment env;
    platform::MessageBoxRecorder boxes;
    std::string server;
};

// One selection of a two-page record must yield two spool files but a single document in the list,
// and leave the record on its first page.
TEST_F(FastPrintTest, ATwoPageImagePrintsTwoPagesAndCountsThem) {
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(300, 200, 8, 60));
    ImageRecord& r = doc->record;
    const std::string data = TwoPageTiff(env.folder / "two.tif", 300, 200);
    // The document was opened from a single generated image; the TIFF bytes, their size and
    // pageCount turn it into a record of two pages.
    r.fileData = static_cast<unsigned char*>(std::malloc(data.size()));
    std::memcpy(r.fileData, data.data(), data.size());
    r.fileDataSize = static_cast<std::int64_t>(data.size());
    r.dataLength = static_cast<std::int32_t>(data.size());
    r.pageCount = 2;
    // An order text the order file could not hold, listed as the RIS sent it.
    r.keysRead = 1;
    std::strcpy(r.surname, "Muster");
    std::strcpy(r.firstName, "Max");
    std::strcpy(r.exposureName, "Ruka ?");
    // exposureName has a question mark in place of the last letter, while the suffix entry holds
    // the full UTF-8 text. Column 1 must show the latter.
    kv::SuffixSet(r.suffixList, context::kOrderUtf8Key, "Ruka \u0159");
    CFastPrint& d = print::ui::FastPrintWindow();
    ASSERT_TRUE(d.Create(CFastPrint::IDD));
    EXPECT_EQ(print::FastPrintActive, 1);
    EXPECT_EQ(d.GetDlgItemText(CFastPrint::IDC_PROMPT), "To select images for printing please press left mouse button");
    // The document is handed over through this global before the command is sent; the command has
    // to leave it null, as checked below.
    print::FastPrintDocument = doc;
    Press(d, shell::kTakeSelectionCommand);
    EXPECT_EQ(State(d, 0), "printed.");
    platform::ui::ListControl list(d.GetDlgItem(CFastPrint::IDC_LIST));
    EXPECT_EQ(list.ColumnWidth(0), 20 * list.AverageCharWidth());
    EXPECT_EQ(list.ColumnWidth(3), 0);  // three columns only
    EXPECT_EQ(list.ItemTextUtf8(0, 0), "Muster, Max");
    EXPECT_EQ(list.ItemTextUtf8(0, 1), "Ruka \u0159");
    EXPECT_EQ(SpoolFiles().size(), 2u);
    EXPECT_EQ(print::FastPrintDocument, nullptr);
    EXPECT_EQ(r.currentPage, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS")) {
        d.ShowWindow(platform::SW_SHOW);
        kvtest::RunEventsFor(50);
        d.GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/dialog-1038.png");
    }
}

// The 400 x 100 image is rotated for display and then printed from its stored orientation.
// Printing has to work on the record that is on screen, so the test gives the view unusual values
// first and expects each of them back.
TEST_F(FastPrintTest, ARotatedImagePrintsInItsStoredOrientationAndIsShownAsBefore) {
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(400, 100, 24, 80));
    ImageRecord& r = doc->record;
    ASSERT_EQ(processing::RotateImageTo90(&r, 1), 1);
    // Values that a freshly fitted view would hardly have, so a view that was merely reset would
    // be noticed.
    r.zoom = 0.5, r.zoomPerMille = 500, r.fitFlag = 0, r.pixelSize = 42.0;
    imaging::SetImageRect(r.displayImage, imaging::Rect{1, 2, 50, 60});
    imaging::SetDeviceRect(r.displayImage, imaging::Rect{3, 4, 70, 80});
    CFastPrint& d = print::ui::FastPrintWindow();
    ASSERT_TRUE(d.Create(CFastPrint::IDD));
    // Two selections in direct succession may fall into the same millisecond, which makes the
    // spool writer build a second name.
    print::ui::SelectForFastPrint(doc);
    print::ui::SelectForFastPrint(doc);
    // Stored landscape, printed on a portrait area: turned a quarter, fitted to the width.
    const auto files = SpoolFiles();
    ASSERT_EQ(files.size(), 2u);  // two clicks, two files of their own
    const std::string bytes = kvtest::ReadFileBytes(files[0].string());
    document::SpoolFileHeader h;
    ASSERT_TRUE(document::DecodeSpoolFileHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &h));
    EXPECT_EQ(h.imageWidth, 100);
    EXPECT_EQ(h.imageRows, 400);
    // The turned page is 100 x 400 and the area 2400 x 3400. The scales are 24 and 8.5; the
    // smaller one gives 850 x 3400, and half of the 1,550 spare columns adds 775 to the left edge.
    EXPECT_EQ(h.printWidth, 850);
    EXPECT_EQ(h.printHeight, 3400);
    EXPECT_EQ(h.x, 40 + 775);
    EXPECT_EQ(h.y, 50);
    // The 24-bit image is expected to arrive as an 8-bit page, with the mark of a completely
    // written file.
    EXPECT_EQ(document::SpoolMagicOf(h), document::SpoolMagic::kComplete8);
    // The view as before.
    EXPECT_EQ(r.rotation, 90);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 400);
    EXPECT_DOUBLE_EQ(r.zoom, 0.5);
    EXPECT_EQ(r.fitFlag, 0);
    EXPECT_DOUBLE_EQ(r.pixelSize, 42.0);
    imaging::Rect ir, dr;
    imaging::GetImageRect(r.displayImage, &ir);
    imaging::GetDeviceRect(r.displayImage, &dr);
    EXPECT_EQ(ir.right, 50);
    EXPECT_EQ(dr.bottom, 80);
    // The second selection gets a row of its own although the document is the same.
    EXPECT_EQ(State(d, 1), "printed.");
}

// The main frame as the fast print sees it: it destroys the window on 33006.
class FrameStandIn : public platform::ui::CWnd {
public:
    // Counted rather than flagged, so that a close command sent twice would fail the test.
    int closes = 0;

protected:
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override {
        // Other commands keep their normal handling; returning true below marks this one as dealt
        // with.
        if (platform::LOWORD(wParam) != shell::kCloseFastPrintCommand) return CWnd::OnCommand(wParam, lParam);
        ++closes;
        print::ui::DestroyFastPrintWindow();
        return true;
    }
};

// Esc and the window's close end the fast print as "Ready" does: no image click is taken for
// printing any more, and the window goes.
TEST_F(FastPrintTest, EscAndTheWindowsCloseEndItAsReadyDoes) {
    platform::ui::CWinApp application{"KOLVANTO"};
    // The same fast print window serves both rounds, so the second one also shows that it can be
    // created again after being destroyed.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "the window's close");
        FrameStandIn frame;
        ASSERT_TRUE(frame.Create("FastPrintFrame", "frame", platform::WS_VISIBLE, platform::CRect(0, 0, 400, 300), nullptr));
        application.m_pMainWnd = &frame;
        CFastPrint& d = print::ui::FastPrintWindow();
        ASSERT_TRUE(d.Create(CFastPrint::IDD, &frame));
        ASSERT_EQ(print::FastPrintActive, 1);
        if (escape) QTest::keyClick(d.GetWidget(), Qt::Key_Escape);
        else d.GetWidget()->close();
        // The command may arrive only through the event loop, so the test waits for it instead of
        // checking at once.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return frame.closes > 0; })) << "the window stayed";
        EXPECT_EQ(frame.closes, 1);
        EXPECT_EQ(d.GetSafeHwnd(), platform::WindowHandle{});
        EXPECT_EQ(print::FastPrintActive, 0);
        // Cleared before the frame is destroyed, so the application never holds a pointer to a
        // window that is gone.
        application.m_pMainWnd = nullptr;
        frame.DestroyWindow();
    }
}

// The box names the file and where its folder is set: the "Remote printer" entry only the
// installation mode's menu holds, which outside that mode the user cannot reach.
TEST_F(FastPrintTest, WithoutPageGeometryTheWindowEnds) {
    // DPX alone is 0 here: the print size is known, but without both resolutions the geometry is
    // not usable.
    kvtest::WriteFileBytes(server + "/pserv.ini", "[PRINT]\nDDX=2400\nDDY=3400\nDPX=0\nDPY=300\n");
    const int savedInstallation = shell::InstallationMode;
    const struct {
        int installation;
        const char* where;
    } cases[] = {
        {1, "\" (folder: Settings, Remote printer)."},
        {0, "\". Its folder is set in the installation mode (Settings, Remote printer): please ask your system "
            "administrator."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installation);
        shell::InstallationMode = c.installation;
        // The recorder lives as long as the fixture; without this the second round would find two
        // boxes instead of one.
        boxes.Clear();
        CFastPrint& d = print::ui::FastPrintWindow();
        d.Create(CFastPrint::IDD);
        // Opened, not the result of Create, tells whether the window is of use; the caller still
        // has to destroy it.
        EXPECT_FALSE(d.Opened());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "11197\nNo infos from the server. Check the installations!\n\n"
                                         "The page geometry of the print server is read from \"" +
                                             print::PrintServerFile(server.c_str(), "pserv.ini") + c.where);
        EXPECT_EQ(boxes.Boxes()[0].caption, "11198\nNo initialisation data");
        d.DestroyWindow();
    }
    shell::InstallationMode = savedInstallation;
}

// With a partner request pending, creating the window does the whole job: it prints the open
// documents to the printer, not to the spool folder, and does not stay open for selections. The
// reply is looked for after the window has been destroyed.
TEST_F(FastPrintTest, PrintAllForThePartnerPrintsAndReplies) {
    const std::string pdf = env.folder / "partner.pdf";
    // The test printer writes into this PDF, so a file with content stands as proof of the print.
    kvtest::ScopedEnv printer("KOLVANTO_TEST_PRINT_PDF", pdf.c_str());
    kvtest::ScopedEnv dpi("KOLVANTO_TEST_PRINT_DPI", "50");
    // Two images of different size and depth, so that colour and grey pages both pass through the
    // print.
    env.OpenDocument(FilledImage(200, 100, 24, 30));
    env.OpenDocument(FilledImage(100, 100, 8, 200));
    // Must be set before Create, which already acts on the request.
    print::PartnerPrintRequest = 1;
    CFastPrint& d = print::ui::FastPrintWindow();
    d.Create(CFastPrint::IDD);
    EXPECT_FALSE(d.Opened());
    EXPECT_TRUE(SpoolFiles().empty());
    EXPECT_GT(fs::file_size(pdf), 0u);
    d.DestroyWindow();
    EXPECT_EQ(print::PartnerPrintRequest, 0);
    // The clipboard must hold exactly this reply, line break included.
    EXPECT_EQ(platform::GetClipboardText().value_or(""), "bs:\ngmhccvhzlnalyu");
}

TEST_F(FastPrintTest, ACancelledPrinterChoiceLeavesThePartnerWithoutReply) {
    // The value "cancel" plays the user who closes the printer choice without picking one.
    kvtest::ScopedEnv printer("KOLVANTO_TEST_PRINT_PDF", "cancel");
    env.OpenDocument(FilledImage(200, 100, 24, 30));
    // A known text is put there first, so that any reply, even an empty one, would show as a
    // change.
    kv::SetClipboardText(nullptr, "before", 0);
    print::PartnerPrintRequest = 1;
    CFastPrint& d = print::ui::FastPrintWindow();
    d.Create(CFastPrint::IDD);
    EXPECT_FALSE(d.Opened());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No printer selected. Print aborted.");
    d.DestroyWindow();
    EXPECT_EQ(platform::GetClipboardText().value_or(""), "before");
}

}  // namespace
