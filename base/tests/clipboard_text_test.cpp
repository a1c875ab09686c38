/*
 * Tests kv's clipboard calls against the platform clipboard, which keeps plain text and OEM text
 * apart. One test fills the platform side and reads it back through kv::GetClipboardText; the
 * other writes through kv::SetClipboardText and looks at what arrived. The clipboard outlives a
 * single test, so the fixture empties it before and after.
 */
#include "base/clipboard_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard.h"

namespace {

class ClipboardTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UnbindClipboard();
        platform::ClearClipboard();
    }
    void TearDown() override { platform::ClearClipboard(); }
};

}  // namespace

TEST_F(ClipboardTextTest, GetPrefersOemTextAndCuts) {
    struct Case {
        const char* plain;  // nullptr: not on the clipboard
        const char* oem;
        std::size_t size;
        const char* expected;
        int oemFlag;
    } cases[] = {
        {"plain", nullptr, 64, "plain", 0},
        {nullptr, "zq:\nloadfile", 64, "zq:\nloadfile", 1},
        {"plain", nullptr, 4, "pla", 0},
        {"plain", nullptr, 1, "", 0},
        {nullptr, nullptr, 64, "", 0},
    };
    // The buffer starts as "old" and the flag as -1, so a call that writes nothing fails the row,
    // also with an empty clipboard. The size counts the terminator: 4 leaves "pla" of "plain", and
    // 1 leaves room for the terminator alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        platform::ClearClipboard();
        if (c.oem) platform::SetClipboardOemText(c.oem);
        if (c.plain) platform::SetClipboardText(c.plain);
        char buffer[64] = "old";
        int flag = -1;
        kv::GetClipboardText(nullptr, buffer, c.size, &flag);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(flag, c.oemFlag);
    }
}

TEST_F(ClipboardTextTest, SetReplacesTheClipboard) {
    EXPECT_EQ(kv::SetClipboardText(nullptr, "zq:\nkolvantosyncfehler", 1), 1);
    EXPECT_EQ(platform::GetClipboardOemText(), "zq:\nkolvantosyncfehler");

    // A plain text leaves no OEM text behind.
    EXPECT_EQ(kv::SetClipboardText(nullptr, "bs:\ngmhccvhzlnalyu", 0), 1);
    EXPECT_FALSE(platform::GetClipboardOemText().has_value());
    char buffer[64];
    int flag = -1;
    kv::GetClipboardText(nullptr, buffer, sizeof buffer, &flag);
    EXPECT_STREQ(buffer, "bs:\ngmhccvhzlnalyu");
    EXPECT_EQ(flag, 0);

    EXPECT_EQ(kv::ClearClipboard(nullptr), 1);
    EXPECT_FALSE(platform::GetClipboardText().has_value());
}
