/*
 * Checks the two text copies on length limits, control characters and null arguments.
 */
#include "base/dicom_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CopyCase {
    const char* source;
    const char* before;
    // Counts the terminator too: size 4 leaves room for three characters, so "abcdef" becomes
    // "abc" with length 3.
    int size;
    const char* expected;
    int length;
};

TEST(CopyDicomString, CutsTerminatesAndBlanksControlCharacters) {
    const CopyCase cases[] = {
        {"Doe^John", "", 64, "Doe^John", 8},
        {"abcdef", "", 4, "abc", 3},
        {"a\tb\nc\x1F", "", 64, "a b c ", 6},
        {"M\xFCller", "", 64, "M\xFCller", 6},  // characters from 128 up stay
        {nullptr, "keep\x01", 64, "keep ", 5},   // a missing value leaves the text
        {"", "old", 64, "", 0},
    };
    for (const CopyCase& c : cases) {
        char out[64];
        std::strcpy(out, c.before);
        EXPECT_EQ(kv::CopyDicomString(c.source, out, c.size), c.length) << c.expected;
        EXPECT_STREQ(out, c.expected);
    }
    EXPECT_EQ(kv::CopyDicomString("x", nullptr, 10), 0);
}

TEST(CopyDicomStringOem, NullSourceOnlyTerminates) {
    char out[8] = "abcdefg";
    // With size 4 the terminator lands in out[3], so the old "abcdefg" reads "abc" although there
    // is no source to copy.
    kv::CopyDicomStringOem(nullptr, out, 4);
    EXPECT_STREQ(out, "abc");
    kv::CopyDicomStringOem("x\ty", out, 8);
    EXPECT_STREQ(out, "x y");
}

}  // namespace
