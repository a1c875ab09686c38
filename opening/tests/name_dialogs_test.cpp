/*
 * Checks which buttons three small entry dialogs offer and what text they hand back. A dialog is
 * either made with Create, to look at its buttons without running it, or run with DoModal while a
 * MessageBoxRecorder answers it by its template number. The recorder must exist and the answer be
 * queued before DoModal, and every further run gets a new answer. Results are read from the dialog
 * object's fields after the run.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "base/text_utils.h"
#include "opening/ui/name_dialogs.h"
#include "platform/codepage.h"
#include "platform/message_box.h"

namespace {

// A missing item counts as hidden too, so a true result does not prove that the button exists,
// while a false one does.
bool Hidden(platform::ui::CDialog& dialog, int id) {
    platform::ui::CWnd* item = dialog.GetDlgItem(id);
    return !item || !item->GetWidget() || item->GetWidget()->isHidden();
}

TEST(NameDialogs, FilenameOffersStartOnlyWhenAskedAndStartClosesWithOk) {
    opening::ui::CFilename plain;
    ASSERT_TRUE(plain.Create(opening::ui::CFilename::IDD));
    EXPECT_TRUE(Hidden(plain, opening::ui::CFilename::IDC_START));
    EXPECT_FALSE(Hidden(plain, platform::IDOK));
    EXPECT_FALSE(Hidden(plain, platform::IDCANCEL));
    plain.DestroyWindow();

    platform::MessageBoxRecorder boxes;
    opening::ui::CFilename named;
    named.name = "report.tif";
    named.startOffered = true;
    boxes.AnswerDialog("234", opening::ui::CFilename::IDC_START);
    EXPECT_EQ(named.DoModal(), platform::IDOK);
    EXPECT_TRUE(named.started);
    EXPECT_EQ(named.name, "report.tif");
    // The same object runs again, so started must be set back by the second run and not keep the
    // first run's value.
    boxes.AnswerDialog("234", platform::IDOK);
    EXPECT_EQ(named.DoModal(), platform::IDOK);
    EXPECT_FALSE(named.started);
}

TEST(NameDialogs, SearchPathIsEmptiedByCancel) {
    platform::MessageBoxRecorder boxes;
    opening::ui::CPicSearch search;
    search.path = "/images";
    boxes.AnswerDialog("158", platform::IDOK);
    EXPECT_EQ(search.DoModal(), platform::IDOK);
    EXPECT_EQ(search.path, "/images");
    // The path still holds /images from the accepted run, so the empty string afterwards comes
    // from Cancel.
    boxes.AnswerDialog("158", platform::IDCANCEL);
    EXPECT_EQ(search.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(search.path, "");
}

TEST(NameDialogs, WorkListEntryTakesTheNameInTheOemCodePage) {
    opening::ui::CAuftrag fixed;
    fixed.cancelAllowed = false;
    ASSERT_TRUE(fixed.Create(opening::ui::CAuftrag::IDD));
    EXPECT_TRUE(Hidden(fixed, platform::IDCANCEL));
    fixed.DestroyWindow();

    platform::MessageBoxRecorder boxes;
    opening::ui::CAuftrag entry;
    entry.text = "COPY H\u00e4nde";
    boxes.AnswerDialog("1017", platform::IDOK);
    EXPECT_EQ(entry.DoModal(), platform::IDOK);
    // The two UTF-8 bytes of the umlaut become the single OEM byte 0x84 in text, while typedUtf8
    // keeps them.
    EXPECT_EQ(entry.text, "COPY H\x84nde");
    EXPECT_EQ(entry.typedUtf8, "COPY H\u00e4nde");
}

// The order text shows as sent, and comes back as typed beside its code-page form.
TEST(NameDialogs, WorkListEntryShowsAndGivesBackTheTextAsTyped) {
    platform::MessageBoxRecorder boxes;
    // Code page 1252 has neither the Czech r with caron nor Cyrillic, so text cannot carry these
    // orders whole; typedUtf8 must.
    for (const char* order : {"COPY Rentgen hrudn\u00edku \u2013 kontrola \u0159", "COPY \u0420\u0435\u043d\u0442\u0433\u0435\u043d"}) {
        opening::ui::CAuftrag entry;
        entry.text = order;
        boxes.AnswerDialog("1017", platform::IDOK);
        EXPECT_EQ(entry.DoModal(), platform::IDOK);
        EXPECT_EQ(entry.typedUtf8, order);
        EXPECT_EQ(entry.text, kv::AnsiToOemText(platform::Utf8ToCp1252(order)));
    }
}

}  // namespace
