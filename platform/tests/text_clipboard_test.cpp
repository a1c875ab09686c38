// Clipboard texts through QClipboard: 1252 text, OEM text beside its plain form.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/clipboard.h"
#include "platform/ui/text_clipboard.h"

using namespace platform;

// Runs the clipboard calls against Qt's clipboard, which SetUp binds. TearDown clears before it
// unbinds, because afterwards ClearClipboard would no longer go through the binding and the text
// would stay behind for the next test.
class TextClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { ui::BindTextClipboard(); }
    void TearDown() override {
        ClearClipboard();
        UnbindClipboard();
    }
};

TEST_F(TextClipboardTest, PlainTextIsConvertedAtTheQtBoundary) {
    ASSERT_TRUE(SetClipboardText("zq:\nM\xfcller"));  // 1252 ü
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("zq:\nM\u00fcller"));
    EXPECT_EQ(GetClipboardText().value(), "zq:\nM\xfcller");
    EXPECT_FALSE(GetClipboardOemText().has_value());
}

TEST_F(TextClipboardTest, OemTextKeepsItsBytesAndOffersPlainText) {
    ASSERT_TRUE(SetClipboardOemText("M\x81ller"));  // 850 ü
    EXPECT_EQ(GetClipboardOemText().value(), "M\x81ller");
    // The same letter is 0x81 in code page 850 and 0xfc in 1252: the plain form is converted,
    // while the OEM bytes come back as they were set.
    EXPECT_EQ(GetClipboardText().value(), "M\xfcller");
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("application/x-kolvanto-oemtext"));
}

TEST_F(TextClipboardTest, ClearLeavesNoText) {
    SetClipboardText("x");
    ASSERT_TRUE(ClearClipboard());
    EXPECT_FALSE(GetClipboardText().has_value());
}
