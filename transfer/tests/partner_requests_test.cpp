// The partner's clipboard requests: request words in any case, the notice count of texts that
// are no request, the reply area and the open-image list that must fit it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clipboard.h"
#include "print/tests/print_test_fixture.h"
#include "transfer/partner_requests.h"

namespace {

// The clipboard and EmptyRequestCount outlive a single test, so both are reset before each one.
// The request tests put a text on the clipboard, let ReadPartnerRequest judge it and then check
// its return value, the parsed request, ReplyArea or EmptyRequestCount; the reply functions are
// called directly.
class PartnerRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UnbindClipboard();
        platform::ClearClipboard();
        transfer::EmptyRequestCount = 0;
    }
    void TearDown() override { platform::ClearClipboard(); }
};

TEST_F(PartnerRequestTest, WordsInAnyCaseAndByTheirLeadingCharacters) {
    using transfer::RequestWord;
    // Only leading characters of the word decide: "printfil" is enough for kPrintFile and the
    // extra s of "MAILFILEs" does no harm, but "print" is too short. It gives kNone while the read
    // still returns true, because the "zq:" line alone makes the text a request.
    const std::pair<const char*, RequestWord> cases[] = {
        {"ZQ:\nLoadFile\n/a/b.tif\n\n/a/c.tif\n", RequestWord::kLoadFile},
        {"zQ:x\nprintfil\n/a/b.tif", RequestWord::kPrintFile},
        {"zq:\nMAILFILEs", RequestWord::kMailFile},
        {"zq:\nstitch", RequestWord::kStitch},
        {"zq:\nloadmess\nText", RequestWord::kLoadMess},
        {"zq:\nprint", RequestWord::kNone},
    };
    for (const auto& [text, word] : cases) {
        transfer::PartnerRequest request;
        platform::SetClipboardText(text);
        ASSERT_TRUE(transfer::ReadPartnerRequest(&request)) << text;
        EXPECT_EQ(request.word, word) << text;
        // Reading a request also leaves its whole text, unchanged in case and line breaks, in the
        // reply area.
        EXPECT_STREQ(transfer::ReplyArea, text);
    }
    transfer::PartnerRequest request;
    platform::SetClipboardText("zq:\nloadfile\n/a/b.tif\n\n/a/c.tif\n");
    transfer::ReadPartnerRequest(&request);
    // The blank line between the two paths yields no empty argument.
    EXPECT_EQ(request.arguments, (std::vector<std::string>{"/a/b.tif", "/a/c.tif"}));
}

TEST_F(PartnerRequestTest, TenNoticesForTextsThatAreNoRequestThenSilence) {
    transfer::PartnerRequest request;
    platform::SetClipboardText("hello");
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(transfer::ReadPartnerRequest(&request));
        EXPECT_EQ(transfer::EmptyRequestCount, i);
    }
    // The eleventh text in a row that is no request sets the count back to 0 instead of raising it
    // to 11.
    EXPECT_FALSE(transfer::ReadPartnerRequest(&request));
    EXPECT_EQ(transfer::EmptyRequestCount, 0);
    platform::SetClipboardText("zq:\nloadfile");
    // A count left over from earlier texts must be cleared by the next real request, here from 4
    // to 0.
    transfer::EmptyRequestCount = 4;
    EXPECT_TRUE(transfer::ReadPartnerRequest(&request));
    EXPECT_EQ(transfer::EmptyRequestCount, 0);
}

TEST_F(PartnerRequestTest, RepliesAndTheirRepetition) {
    transfer::PutReply(transfer::kDoneReply);
    platform::SetClipboardText("other");
    // The last reply is put on the clipboard again, over the text that had replaced it.
    transfer::RepeatReply();
    EXPECT_EQ(platform::GetClipboardText().value_or(""), "bs:\ngmhccvhzlnalyu");
}

TEST_F(PartnerRequestTest, QuestionsAboutTheOpenImages) {
    printtest::PrintEnvironment env;
    EXPECT_EQ(transfer::CurrentPathReply(nullptr), "zq:\nkolvantosyncfehler");
    EXPECT_EQ(transfer::OpenImagesReply(nullptr), "zq:\nkolvantosyncfehler");
    std::string expected = "zq:\n";
    CKolvan32Doc* first = nullptr;
    // 60 paths of 250 bytes: only the first 48 whole lines fit the reply area.
    for (int i = 0; i < 60; ++i) {
        imaging::ImageHandle image = 0;
        imaging::CreateImage(4, 4, 8, &image);
        CKolvan32Doc* doc = env.OpenDocument(image);
        if (!first) first = doc;
        std::string path = "/p/" + std::to_string(100 + i) + std::string(240, 'x') + ".tif";
        std::strcpy(doc->record.filePath, path.c_str());
        // Each line takes 251 bytes with its line break. After 48 lines the text has 4 + 48 * 251
        // = 12052 bytes; one more would make 12303, above the limit of 12287.
        if (expected.size() + path.size() + 1 <= 12287) expected += path + "\n";
    }
    EXPECT_EQ(transfer::CurrentPathReply(first), std::string("zq:\n") + first->record.filePath);
    const std::string list = transfer::OpenImagesReply(first);
    EXPECT_EQ(list, expected);
    EXPECT_EQ(list.back(), '\n');
    EXPECT_EQ(transfer::ArrangementReply(), "zq:\n2\n2");
}

}  // namespace
