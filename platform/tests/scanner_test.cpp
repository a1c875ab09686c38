// Scanning over SANE's test scanner: the settings by code reach the device (mode, depth, area,
// resolution), the feeder gives its pages until it runs empty, and the source's own interface
// can change the settings or cancel.
#include "platform/scanner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testsupport/test_support.h"

namespace {

// SANE keeps the configuration folder it found first for the whole process: one folder for all.
class ScannerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static kvtest::TempFolder folder;
        static kvtest::ScopedEnv env("SANE_CONFIG_DIR", folder.Path().c_str());
        // Held loaded, so that what the backend's reader loses is attributed to it.
        static void* backend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        (void)backend;
        std::ofstream(folder / "dll.conf") << "test\n";
        std::ofstream(folder / "test.conf") << "number_of_devices 2\ngeometry_max 300.0\n";
    }
    void SetUp() override { platform::ResetScanSettings(); }
    void TearDown() override {
        platform::ResetScanSettings();
        platform::BindScannerInterface(nullptr);
    }
    // Settings for a one-inch square at 100 dpi.
    static void InchSquare(int pixelType, int bits) {
        platform::SetScanSetting(platform::kScanLeft, 0);
        platform::SetScanSetting(platform::kScanTop, 0);
        platform::SetScanSetting(platform::kScanRight, 1);
        platform::SetScanSetting(platform::kScanBottom, 1);
        platform::SetScanSetting(platform::kScanXResolution, 100);
        platform::SetScanSetting(platform::kScanYResolution, 100);
        platform::SetScanSetting(platform::kScanPixelType, pixelType);
        platform::SetScanSetting(platform::kScanBitsPerPixel, bits);
    }
};

TEST_F(ScannerTest, SourcesAreSanesDevices) {
    EXPECT_EQ(platform::ScannerSources(), (std::vector<std::string>{"test:0", "test:1"}));
    EXPECT_EQ(platform::DefaultScannerSource(), "test:0");
}

TEST_F(ScannerTest, PixelTypesGiveTheirDepths) {
    struct Case {
        int type, bits, depth;
    } cases[] = {{0, 1, 1}, {1, 8, 8}, {2, 24, 24}};
    for (const Case& c : cases) {
        InchSquare(c.type, c.bits);
        std::vector<platform::ScannedPage> pages;
        ASSERT_EQ(platform::AcquireScan(false, false, &pages), 0) << c.type;
        ASSERT_EQ(pages.size(), 1u);
        const platform::ScannedPage& p = pages[0];
        // An inch at 100 dpi, less the device's rounding of the area to whole millimetres.
        EXPECT_NEAR(p.width, 100, 2);
        EXPECT_EQ(p.height, p.width);
        EXPECT_EQ(p.bitsPerPixel, c.depth);
        EXPECT_EQ(p.rows.size(), static_cast<std::size_t>(p.height) * ((p.width * c.depth + 7) / 8)) << c.type;
        EXPECT_DOUBLE_EQ(p.dpi, 100);
    }
}

TEST_F(ScannerTest, FeederGivesPagesUntilEmpty) {
    InchSquare(1, 8);
    platform::SetScanSourceName("test:1");
    std::vector<platform::ScannedPage> pages;
    ASSERT_EQ(platform::AcquireScan(true, false, &pages), 0);
    EXPECT_EQ(pages.size(), 10u);
    // A source that is gone falls back to the first one.
    platform::SetScanSourceName("test:7");
    ASSERT_EQ(platform::AcquireScan(false, false, &pages), 0);
    EXPECT_EQ(pages.size(), 1u);
}

TEST_F(ScannerTest, OwnInterfaceChangesOrCancels) {
    InchSquare(1, 8);
    std::string shownSource;
    platform::BindScannerInterface([&](const std::string& source, platform::ScanSettings* s, bool* feeder) {
        shownSource = source;
        s->xResolution = s->yResolution = 50;
        *feeder = false;
        return true;
    });
    std::vector<platform::ScannedPage> pages;
    ASSERT_EQ(platform::AcquireScan(true, true, &pages), 0);
    EXPECT_EQ(shownSource, "test:0");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].width, 50, 1);
    // Without its interface the same scan keeps the settings as they were set.
    ASSERT_EQ(platform::AcquireScan(false, false, &pages), 0);
    EXPECT_NEAR(pages[0].width, 100, 2);
    platform::BindScannerInterface([](const std::string&, platform::ScanSettings*, bool*) { return false; });
    EXPECT_EQ(platform::AcquireScan(false, true, &pages), -2);
    EXPECT_TRUE(pages.empty());
}

}  // namespace
