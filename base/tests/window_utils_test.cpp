/*
 * Checks looking up a window and posting a quit to it, first with no lookup bound and then with a
 * fake one. The binding is shared by the whole process, so the fixture clears it before and after
 * each test. The fake records the handles it is asked to quit, and the log file shows whether a
 * missing binding was reported.
 */
#include "base/window_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_lookup.h"

namespace {

class WindowUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        // The log is found under proto in the current folder, so each test gets its own.
        platform::SetCurrentFolder(tmp_.Path());
        std::filesystem::create_directories(tmp_ / "proto");
        platform::UnbindWindowLookup();
    }
    void TearDown() override {
        platform::UnbindWindowLookup();
        platform::SetCurrentFolder(saved_);
    }
    // The fake knows one title, with an empty class or ConsoleWindowClass; handle 0 means not
    // found. postQuit captures this, so the binding must not outlive the fixture.
    void BindFake() {
        platform::WindowLookupBinding b;
        b.findWindow = [](const std::string& cls, const std::string& title) -> platform::WindowHandle {
            if (title == "storescp" && (cls.empty() || cls == "ConsoleWindowClass")) return 42;
            return 0;
        };
        b.postQuit = [this](platform::WindowHandle w) {
            quits_.push_back(w);
            return true;
        };
        platform::BindWindowLookup(b);
    }

    kvtest::TempFolder tmp_;
    std::string saved_;
    std::vector<platform::WindowHandle> quits_;
};

}  // namespace

TEST_F(WindowUtilsTest, UnboundLookupFindsNothingAndSaysSo) {
    EXPECT_EQ(kv::WindowExists(nullptr, "storescp"), 0);
    EXPECT_EQ(kv::PostQuitToWindow(nullptr, "storescp"), 0);
    const std::string log = kvtest::ReadFileBytes(tmp_ / "proto/kolvanto.pro");
    EXPECT_NE(log.find(" - WindowExists: no window lookup bound (class \"\", title \"storescp\")\n"), std::string::npos);
    EXPECT_NE(log.find(" - PostQuitToWindow: no window lookup bound (class \"\", title \"storescp\")\n"),
              std::string::npos);
    // Nothing to look for is done at once.
    EXPECT_EQ(kv::PostQuitToWindow(nullptr, nullptr), 1);
}

TEST_F(WindowUtilsTest, BoundLookup) {
    BindFake();
    struct Case {
        const char* cls;
        const char* title;
        int exists;
    } cases[] = {
        {nullptr, "storescp", 1},
        {"ConsoleWindowClass", "storescp", 1},
        {"Other", "storescp", 0},
        {nullptr, "wlmscpfs", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        quits_.clear();
        EXPECT_EQ(kv::WindowExists(c.cls, c.title), c.exists);
        EXPECT_EQ(kv::PostQuitToWindow(c.cls, c.title), c.exists);
        // The expected result doubles as a count: one quit for a match, none otherwise.
        EXPECT_EQ(quits_.size(), static_cast<std::size_t>(c.exists));
    }
    EXPECT_EQ(kv::PostQuitToWindow(nullptr, nullptr), 1);
    EXPECT_TRUE(quits_.empty());
    // With a lookup bound, even a window that is not found leaves no log entry.
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "proto/kolvanto.pro"));
}
