// The framework's recent-file list: order, size, names compared without case, and its profile
// section kept beside the other sections of the file.
#include "platform/ui/recent_file_list.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/gui_bindings.h"

using platform::ui::CRecentFileList;

// Five paths go into a list of four, so the first one added, /a/1.tif, drops off the end.
TEST(RecentFileListTest, NewestFirstEachOnceAtMostItsSize) {
    CRecentFileList list(4);
    for (const char* p : {"/a/1.tif", "/a/2.tif", "/a/3.tif", "/a/4.tif", "/a/5.tif"}) list.Add(p);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/a/5.tif", "/a/4.tif", "/a/3.tif", "/a/2.tif"}));
    // The match ignores case, so no fifth entry appears: the old /a/3.tif leaves its place and the
    // new spelling is the one kept at the front.
    list.Add("/A/3.TIF");  // the same file moves up
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/A/3.TIF", "/a/5.tif", "/a/4.tif", "/a/2.tif"}));
    list.Remove(1);
    // An index past the end changes nothing, so the two calls together take the list from four
    // entries to three.
    list.Remove(9);
    EXPECT_EQ(list.Entries().size(), 3u);
}

TEST(RecentFileListTest, ProfileSectionIsWrittenAndReadBack) {
    kvtest::TempFolder dir;
    const std::string profile = dir / "kolvanto.ini";
    // The list's section stands between two others, so the test can tell whether rewriting it
    // disturbs its neighbours on either side.
    kvtest::WriteFileBytes(profile, "[Settings]\nPreviewPages=1\n[Recent File List]\nFile1=/old.tif\n[Other]\nx=1\n");
    CRecentFileList list(4);
    list.ReadList(profile);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"/old.tif"}));
    list.Add("/new.tif");
    ASSERT_TRUE(list.WriteList(profile));
    // The section is taken out and written again at the end of the file, numbered afresh from the
    // front of the list: /old.tif goes from File1 to File2.
    EXPECT_EQ(kvtest::ReadFileBytes(profile),
              "[Settings]\nPreviewPages=1\n[Other]\nx=1\n[Recent File List]\nFile1=/new.tif\nFile2=/old.tif\n");
    CRecentFileList again(4);
    again.ReadList(profile);
    EXPECT_EQ(again.Entries(), list.Entries());
    CRecentFileList missing(4);
    // A profile that does not exist reads as an empty list.
    missing.ReadList(dir / "none.ini");
    EXPECT_TRUE(missing.Entries().empty());
}

// On the offscreen platform a box is also written to standard error, code and text.
TEST(OffscreenBoxTest, BoxIsEchoedToStandardError) {
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
    QTimer answer;
    // The call that shows the box returns only once it is answered, so the click has to come from
    // a timer running inside the box's own event loop. The timer repeats: a tick that comes before
    // the box is up finds no modal widget and does nothing.
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::Ok)->click();
    });
    answer.start(5);
    testing::internal::CaptureStderr();
    const int pressed = platform::ui::ShowMessageBoxOnGuiThread("11775\nThere is no more storage space on the computer!",
                                                                "ERROR", 0x10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pressed, 1);
    // The caption stands in the heading, and each line of the text follows indented by two spaces.
    EXPECT_NE(err.find("KOLVANTO message box \"ERROR\":\n  11775\n  There is no more storage space on the computer!\n"),
              std::string::npos)
        << err;
}

// A box of UTF-8 texts shows them as they are, names the 1252 code page cannot hold too.
TEST(OffscreenBoxTest, Utf8BoxShowsItsTextsAsTheyAre) {
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
    QString shownText, shownCaption;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The texts are copied before the click, while the box still exists.
            shownText = box->text();
            shownCaption = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(5);
    // Code page 1252 has Š and Ü but not ř, Ł or Cyrillic, so a detour through it would show up in
    // the comparison.
    const std::string text = "1 image(s) of Dvořák, Šimon\n1 image(s) of Łukasiewicz, Jan\n1 image(s) of Иванов, Иван";
    testing::internal::CaptureStderr();
    const int pressed = platform::ui::ShowMessageBoxOnGuiThread(text, "Überweisung", platform::MB_OK | platform::MB_UTF8);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pressed, platform::IDOK);
    EXPECT_EQ(shownText.toStdString(), text);
    EXPECT_EQ(shownCaption.toStdString(), "Überweisung");
    EXPECT_NE(err.find("\"Überweisung\":\n  1 image(s) of Dvořák, Šimon\n  1 image(s) of Łukasiewicz, Jan\n"), std::string::npos)
        << err;
}
