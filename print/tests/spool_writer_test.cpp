// Spool files written for the print server: sizes, header, names, failures, read back.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/settings_file.h"
#include "document/own_formats.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/whole_file.h"
#include "platform/window_messages.h"
#include "print/print_pages.h"
#include "print/spool_file.h"
#include "print/tests/print_test_fixture.h"
#include "print/ui/print_commands.h"
#include "print/ui/remote_printer_dialog.h"

namespace {

namespace fs = std::filesystem;
using printtest::FilledImage;

// Gives each test an empty spool folder, usable print settings and a clock it controls, so that
// names and sizes can be checked exactly. The clock source and time scale outlive the fixture, so
// TearDown resets them for later tests.
class SpoolWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = env.folder / "server";
        fs::create_directories(server + "/spool");
        // The negative GOY shows whether the header keeps the sign. The page is 4800 by 6600 dots
        // at 600 per inch, so 8 by 11 inches.
        settings.GOX = 12, settings.GOY = -3, settings.DDX = 4800, settings.DDY = 6600;
        settings.DPX = settings.DPY = 600;
        // The clock adds 10 ms per counted sleep, so the count must start at zero for the first
        // name to end in 005.
        platform::ResetSleepCount();
        // The clock stands still except while the writer waits.
        // 2026-03-04 05:06:07.005 UTC
        platform::SetTestClockSource(
            [] { return std::int64_t{1772600767005} + 10 * static_cast<std::int64_t>(platform::SleepCount()); });
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        platform::SetTestClockSource({});
        platform::SetTimeScale(0);
        print::DeletePrintPages();
    }
    // Lists whatever lies in the spool folder, so an empty result means that no temporary was left
    // there either. Sorted, because a directory iterator promises no order.
    std::vector<std::string> SpoolFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(server + "/spool")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    printtest::PrintEnvironment env;
    std::string server;
    print::PrintServerSettings settings;
};

TEST_F(SpoolWriterTest, PagesOfBothDepthsAreWrittenCompleteAndReadBack) {
    // Each size is the 26-byte header plus the pixels: 100 x 50 x 1 + 26 = 5026 at 8 bits, 100 x
    // 50 x 3 + 26 = 15026 at 24.
    struct Case {
        int bits;
        std::uintmax_t size;
        const char* magic;
    } cases[] = {{8, 5026, "PRF"}, {24, 15026, "PRC"}};
    for (const Case& c : cases) {
        imaging::ImageHandle page = FilledImage(100, 50, c.bits, 77);
        std::string last, path;
        ASSERT_EQ(print::WriteSpoolPage(page, settings, server.c_str(), &last, &path), print::kSpoolWritten);
        EXPECT_EQ(fs::file_size(path), c.size);
        const std::string bytes = kvtest::ReadFileBytes(path);
        EXPECT_EQ(bytes.substr(0, 3), c.magic);
        document::SpoolFileHeader header;
        ASSERT_TRUE(document::DecodeSpoolFileHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &header));
        EXPECT_EQ(header.x, 12);
        EXPECT_EQ(header.y, -3);
        EXPECT_EQ(header.printWidth, 4800);
        EXPECT_EQ(header.printHeight, 6600);
        EXPECT_EQ(header.imageWidth, 100);
        EXPECT_EQ(header.imageRows, 50);
        EXPECT_EQ(header.pixelBytes, c.size - 26);
        EXPECT_EQ(bytes.substr(3, 3), std::string(3, '\0'));

        imaging::ImageHandle back = 0;
        ASSERT_EQ(document::LoadPrintCaptureImage(path.c_str(), &back), 0);
        imaging::PixelValue p;
        // The last column of the last row, so pixel data that end too early show here.
        imaging::ReadPixel(back, 99, 49, &p);
        EXPECT_EQ(p.red, 77);
        imaging::DeleteImage(back);
        imaging::DeleteImage(page);
        fs::remove(path);
    }
}

TEST_F(SpoolWriterTest, NamesNeverRepeatWithinTheSameMillisecond) {
    imaging::ImageHandle page = FilledImage(10, 10, 8, 0);
    std::string last;
    // Another workstation took the first name already.
    kvtest::WriteFileBytes(server + "/spool/20260304050607005.00p", "PRC");
    // The first call finds 005 taken, waits once and gets 015. The second finds the clock still at
    // 015, the name just used, waits once more and gets 025.
    ASSERT_EQ(print::WriteSpoolPage(page, settings, server.c_str(), &last), print::kSpoolWritten);
    ASSERT_EQ(print::WriteSpoolPage(page, settings, server.c_str(), &last), print::kSpoolWritten);
    EXPECT_EQ(SpoolFiles(), (std::vector<std::string>{"20260304050607005.00p", "20260304050607015.00p",
                                                      "20260304050607025.00p"}));
    EXPECT_EQ(kvtest::ReadFileBytes(server + "/spool/20260304050607005.00p"), "PRC");
    imaging::DeleteImage(page);
}

TEST_F(SpoolWriterTest, FailuresLeaveNoFile) {
    imaging::ImageHandle page = FilledImage(10, 10, 24, 0);
    std::string last;
    const std::string missing = env.folder / "nowhere";
    EXPECT_EQ(print::WriteSpoolPage(page, settings, missing.c_str(), &last), print::kSpoolNotWritten);
    EXPECT_FALSE(fs::exists(missing));
    // A print size the header's 16-bit fields cannot carry.
    print::PrintServerSettings wide = settings;
    // 40000 is above 32767, the signed 16-bit maximum; cut to 16 bits it would read back as
    // -25536.
    wide.DDX = 40000;
    EXPECT_EQ(print::WriteSpoolPage(page, wide, server.c_str(), &last), print::kSpoolNotWritten);
    EXPECT_TRUE(SpoolFiles().empty());
    imaging::DeleteImage(page);
    // One pixel of width keeps the data at 70,000 bytes, while the row count exceeds even the
    // unsigned 16-bit maximum of 65,535.
    imaging::ImageHandle tall = FilledImage(1, 70000, 8, 0);
    EXPECT_EQ(print::WriteSpoolPage(tall, settings, server.c_str(), &last), print::kSpoolNotWritten);
    EXPECT_TRUE(SpoolFiles().empty());
    imaging::DeleteImage(tall);

    platform::MessageBoxRecorder boxes;
    print::ReportSpoolWriteFailure(print::kSpoolNotWritten);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("12323"), std::string::npos);
}

TEST_F(SpoolWriterTest, AFailedWriteDeletesThePartialFile) {
    // The disc fills after 1,000 bytes of the 15,026.
    imaging::ImageHandle page = FilledImage(100, 50, 24, 0);
    // A write past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    rlimit small = kept;
    // Only the soft limit drops; the hard one stays, so the process may raise the soft limit again
    // without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string last;
    const int rc = print::WriteSpoolPage(page, settings, server.c_str(), &last);
    // The limit holds for every file the process writes, so it is lifted before the checks run.
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(rc, print::kSpoolNotWritten);
    EXPECT_TRUE(SpoolFiles().empty());
    imaging::DeleteImage(page);

    // The same at the first, a middle and the last write of a page of 360,026 bytes: the print
    // server never finds a cut page, nor a temporary of it.
    imaging::ImageHandle large = FilledImage(400, 300, 24, 0);
    // 400 x 300 x 3 + 26 bytes go out in 44 writes, about 8 KB each. If the writer's chunk size
    // changes, 44 must change with it to remain the last write.
    for (const int failAt : {1, 20, 44}) {
        SCOPED_TRACE(failAt);
        platform::SetTestWriteFailure(failAt, server);
        EXPECT_EQ(print::WriteSpoolPage(large, settings, server.c_str(), &last), print::kSpoolNotWritten);
        platform::SetTestWriteFailure(0);
        EXPECT_TRUE(SpoolFiles().empty());
    }
    imaging::DeleteImage(large);
}

TEST_F(SpoolWriterTest, RemotePrintCommand) {
    // The command finds both pserv.ini and the spool folder below this global path.
    std::strcpy(shell::Folders.remotePrintPath, server.c_str());
    CKolvan32Doc* doc = env.OpenDocument(FilledImage(200, 100, 24, 200));
    {
        // Without "DPY" the command stops before any dialog.
        kvtest::WriteFileBytes(server + "/pserv.ini", "[PRINT]\nDDX=400\nDDY=600\nDPX=100\n");
        platform::MessageBoxRecorder boxes;
        print::ui::RunRemotePrintCommand(nullptr, doc);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_FALSE(boxes.Boxes()[0].dialog);
        EXPECT_NE(boxes.Boxes()[0].text.find("12320"), std::string::npos);
    }
    {
        // One layout, then "Print" with nothing placed and Yes: one blank grey page.
        kvtest::WriteFileBytes(server + "/pserv.ini",
                               "[PRINT]\nDDX=400\nDDY=600\nDPX=100\nDPY=100\nGOX=7\nGOY=9\nCLR=0\nWBD=1\n");
        platform::MessageBoxRecorder boxes;
        // The answers are queued first because the dialogs run inside the command. 178 is the
        // collage dialog, where 1248 picks the layout.
        boxes.AnswerDialog("178", 1248);
        boxes.AnswerDialog("191", platform::IDOK);
        boxes.Answer({platform::IDYES});
        print::ui::RunRemotePrintCommand(nullptr, doc);
        const std::vector<std::string> files = SpoolFiles();
        ASSERT_EQ(files.size(), 1u);
        const std::string bytes = kvtest::ReadFileBytes(server + "/spool/" + files[0]);
        // One byte per pixel although the document has 24 bits: 400 x 600 + 26 = 240,026 bytes.
        EXPECT_EQ(bytes.size(), 26u + 400 * 600);
        EXPECT_EQ(bytes.substr(0, 3), "PRF");
        // Offset 26 + 400 x 300 is the first pixel of row 300, halfway down the page; 255 is
        // white.
        EXPECT_EQ(static_cast<unsigned char>(bytes[26 + 400 * 300]), 255);
        EXPECT_EQ(print::PrintPageCount(), 0);
    }
}

TEST_F(SpoolWriterTest, SettingsDialogClampsTheGammasAndShowsTheLimits) {
    const std::string ini = env.folder / "kolvanto.ini";
    // The file must exist before Create, which fills the controls from it. The gamma of 500 is
    // above the limit of 300 and shows as 100.
    kvtest::WriteFileBytes(ini, "[remoteprint]\nC16WPrint=1\nRem_Gamma=500\n");
    print::ui::CRemPrtDlg d;
    ASSERT_TRUE(d.Create(print::ui::CRemPrtDlg::IDD));
    // "C16RPrint" absent: unchecked here, although the print command limits by default.
    EXPECT_EQ(d.IsDlgButtonChecked(print::ui::CRemPrtDlg::IDC_LIMIT_WINDOWS), 1u);
    EXPECT_EQ(d.IsDlgButtonChecked(print::ui::CRemPrtDlg::IDC_LIMIT_REMOTE), 0u);
    EXPECT_EQ(d.GetDlgItemText(print::ui::CRemPrtDlg::IDC_REM_GAMMA), "100");
    d.SetDlgItemText(print::ui::CRemPrtDlg::IDC_WIN_GAMMA, "2");
    d.SetDlgItemText(print::ui::CRemPrtDlg::IDC_REM_GAMMA, "300");
    d.SetDlgItemText(print::ui::CRemPrtDlg::IDC_PATH, "/srv/print");
    d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
    auto read = [&ini](const char* key) {
        std::string v;
        kv::IniReadString("remoteprint", key, "<missing>", &v, ini.c_str());
        return v;
    };
    // 2 is below the lowest gamma of 3 and is stored as 100, while 300 is the upper bound itself
    // and is kept.
    EXPECT_EQ(read("Win_Gamma"), "100");
    EXPECT_EQ(read("Rem_Gamma"), "300");
    EXPECT_EQ(read("C16RPrint"), "0");
    EXPECT_EQ(read("PrPath"), "/srv/print");
    // OK also changes the path in the running program, not just in the ini file.
    EXPECT_STREQ(shell::Folders.remotePrintPath, "/srv/print");
    d.DestroyWindow();
}

}  // namespace
