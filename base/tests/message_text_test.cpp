/*
 * Pins down how a message code and its text become one string, what the text lookups return for
 * unknown or null input, and what reaches a message box. The joined string lives in a buffer kept
 * per thread, so a returned pointer shows that text only until the next call on the same thread.
 * Boxes go to a recorder that supplies the answer and keeps each text, caption and type.
 */
#include "base/coded_message.h"
#include "base/message_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

TEST(MessageText, FormatMessageCode) {
    // A missing part, null or empty, takes the line break with it; two missing parts give an empty
    // string, not null. The %s in the last row must come out unchanged.
    struct Case {
        const char* code;
        const char* message;
        const char* expected;
    } cases[] = {
        {"11229", "Delete failed", "11229\nDelete failed"},
        {"11229", "", "11229"},
        {"11229", nullptr, "11229"},
        {"", "Delete failed", "Delete failed"},
        {nullptr, "Delete failed", "Delete failed"},
        {"", "", ""},
        {nullptr, nullptr, ""},
        {"12140", "Error during file copy %s InputFileOpenRAW", "12140\nError during file copy %s InputFileOpenRAW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.code ? c.code : "null") << " / " << (c.message ? c.message : "null"));
        EXPECT_STREQ(kv::FormatMessageCode(c.code, c.message), c.expected);
    }
}

TEST(MessageText, LongTextsAreCutToTheBuffer) {
    const std::string message(3000, 'm');
    const char* result = kv::FormatMessageCode("11776", message.c_str());
    // The cut falls at the end, so code and line break survive; the last byte is left for the
    // terminator.
    EXPECT_EQ(std::strlen(result), kv::kMessageBufferSize - 1);
    EXPECT_EQ(std::string(result, 6), "11776\n");
}

TEST(MessageText, EachThreadHasItsOwnBuffer) {
    const char* mine = kv::FormatMessageCode("1", "main");
    std::string other;
    std::thread t([&] { other = kv::FormatMessageCode("2", "worker"); });
    // Joining first ensures the worker's call has happened, so a shared buffer would show its text
    // through mine.
    t.join();
    EXPECT_STREQ(mine, "1\nmain");
    EXPECT_EQ(other, "2\nworker");
    // The next call on the same thread overwrites the result.
    kv::FormatMessageCode("3", "again");
    EXPECT_STREQ(mine, "3\nagain");
}

TEST(MessageText, WithoutACatalogueTheEnglishTextIsShown) {
    EXPECT_STREQ(kv::Translate("ERROR"), "ERROR");
    EXPECT_STREQ(kv::Translate(""), "");
    // Null comes back as null here, whereas FormatMessageCode turns it into an empty string.
    EXPECT_EQ(kv::Translate(nullptr), nullptr);
}

TEST(MessageText, StringTable) {
    struct Case {
        unsigned id;
        const char* expected;  // nullptr: no text
    } cases[] = {{10074, "_en"}, {57344, "KOLVANTO"}, {1, nullptr}, {10075, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const char* text = kv::LoadResString(c.id);
        if (!c.expected) EXPECT_EQ(text, nullptr);
        else EXPECT_STREQ(text, c.expected);
    }
}

TEST(MessageText, CodedBoxesShowCodeTextCaptionAndAnswer) {
    platform::MessageBoxRecorder boxes;
    boxes.Answer({platform::IDNO});
    EXPECT_EQ(kv::ShowCodedMessage("11252", "Images differ", "ERROR", platform::MB_YESNO), platform::IDNO);
    kv::ShowCodedText("11655", "already filled 7", "");
    // Stops the test before the indexing below if a box is missing.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11252\nImages differ");
    EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");
    EXPECT_EQ(boxes.Boxes()[0].type, unsigned(platform::MB_YESNO));
    EXPECT_EQ(boxes.Boxes()[1].text, "11655\nalready filled 7");
    EXPECT_EQ(boxes.Boxes()[1].caption, "");
}
