// Scanning over SANE's test scanner: the settings by code reach the device (mode, depth, area,
// resolution), the feeder gives its pages until it runs empty, and the source's own interface
// can change the settings or cancel; a backend whose parameters do not fit its pixels is refused.
#include "platform/scanner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/testsupport/test_support.h"

namespace {

// SANE keeps the configuration folder it found first for the whole process: one folder for all.
class ScannerTest : public ::testing::Test {
protected:
    static const kvtest::TempFolder& ConfigFolder() {
        static kvtest::TempFolder folder;
        static kvtest::ScopedEnv env("SANE_CONFIG_DIR", folder.Path().c_str());
        return folder;
    }
    static void SetUpTestSuite() {
        const kvtest::TempFolder& folder = ConfigFolder();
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

// SANE's dll backend with only the tests' own backend, which answers with the parameters and
// the amount of data each case sets (see sane_backend/kvtest_backend.c).
class ScannerParametersTest : public ScannerTest {
protected:
    void SetUp() override {
        ScannerTest::SetUp();
        std::ofstream(ConfigFolder() / "dll.conf") << "kvtest\n";
    }
    void TearDown() override {
        std::ofstream(ConfigFolder() / "dll.conf") << "test\n";
        ScannerTest::TearDown();
    }
    kvtest::ScopedEnv libraries{"LD_LIBRARY_PATH", KV_TEST_SANE_BACKEND_DIR};
};

TEST_F(ScannerParametersTest, ParametersThatDoNotFitThePixelsAreRefused) {
    struct Case {
        const char* page;  // format, bytes per line, pixels per line, lines, depth, data bytes
        int result;
        int width = 0, height = 0, bits = 0;
    } cases[] = {
        // Fewer bytes per line than the pixels need: grey, colour, line art.
        {"0 10 100 20 8 -1", -3},
        {"1 100 100 20 8 -1", -3},
        {"0 12 100 20 1 -1", -3},
        // More data than the lines it announced.
        {"0 100 100 20 8 4000", -3},
        // Nothing sensible to size a page from.
        {"0 0 100 20 8 0", -3},
        {"0 100 0 20 8 -1", -3},
        {"0 100 100 20 0 -1", -3},
        {"0 100 100 20 16 -1", -3},
        // A page beyond the largest image, refused before anything is read.
        {"0 1048576 1048576 2048 8 0", -3},
        // Padded lines lose their padding; a page of unknown length takes what comes.
        {"0 104 100 20 8 -1", 0, 100, 20, 8},
        {"1 300 100 5 8 -1", 0, 100, 5, 24},
        {"0 13 100 3 1 -1", 0, 100, 3, 1},
        {"0 104 100 -1 8 2080", 0, 100, 20, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        kvtest::ScopedEnv page("KV_TEST_SANE_PAGE", c.page);
        std::vector<platform::ScannedPage> pages;
        ASSERT_EQ(platform::AcquireScan(false, false, &pages), c.result);
        if (c.result != 0) {
            EXPECT_TRUE(pages.empty());
            continue;
        }
        ASSERT_EQ(pages.size(), 1u);
        const platform::ScannedPage& p = pages[0];
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.bitsPerPixel, c.bits);
        const std::size_t packed = (static_cast<std::size_t>(c.width) * c.bits + 7) / 8;
        ASSERT_EQ(p.rows.size(), packed * c.height);
        for (std::size_t y = 0; y < static_cast<std::size_t>(c.height); ++y)
            for (std::size_t x = 0; x < packed; ++x)
                ASSERT_EQ(p.rows[y * packed + x], static_cast<std::uint8_t>(y * 7 + x)) << y << "," << x;
    }
}

}  // namespace
