#include "dicom_services/stop_tomo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/display_services.h"
#include "platform/clock.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;

using StopTomoTest = dicomtest::TomoSeriesTest;

TEST_F(StopTomoTest, StopTomoCompilesAndOpensTheSeriesOnlyWithImages) {
    int shown = 0, removed = 0;
    std::vector<std::string> opened;
    dicom_services::StopTomoHooks hooks;
    hooks.showNotice = [&] { ++shown; };
    hooks.removeNotice = [&] { ++removed; };
    hooks.open = [&](const char* p) { opened.push_back(p); };
    shell::OperatingMode = shell::kModeTomography;
    EXPECT_FALSE(dicom_services::StopTomoEnabled());
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 0);  // no image received: only the notice
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(collect));

    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 2;
    EXPECT_TRUE(dicom_services::StopTomoEnabled());
    shell::RemoteNodes.ctPrintStack = 1;
    for (const char* name : {"tomoin/a.dcm", "tomoin/b.dcm"})
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path(name)));
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
    EXPECT_EQ(shell::ThreadStopFlag.load(), 1);
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], collect);
    EXPECT_EQ(kvtest::ReadFileBytes(collect).substr(0, 18), "ZQDCMS\n#*count*#2\n");
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

// Images that arrive after the watcher's last report (the receiver still writing when Stop-Tomo
// ends it) are compiled with the others: the title counts the pages of the series, not the
// watcher's reports.
TEST_F(StopTomoTest, TheTitleCountsTheCompiledPages) {
    static std::string title;
    document::DisplaySink display;
    display.setMainWindowTitleUtf8 = [](const std::string& t) { title = t; };
    document::BindDisplaySink(display);
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 6;
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path("tomoin/" + std::to_string(i) + ".dcm")));
    EXPECT_EQ(dicom_services::RunStopTomo({}), 1);
    document::BindDisplaySink({});
    EXPECT_EQ(kvtest::ReadFileBytes(collect).substr(0, 18), "ZQDCMS\n#*count*#8\n");
    EXPECT_EQ(shell::SeriesImageCount.load(), 8);
    EXPECT_EQ(title.substr(title.size() - 3), " :8") << title;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

}  // namespace
