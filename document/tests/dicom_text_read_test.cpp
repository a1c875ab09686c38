// Values in the Japanese sets through ISO 2022, which the DICOM library here cannot convert:
// half-width katakana, JIS X 0208 and JIS X 0212 read as the characters they are; a code the
// station cannot convert reads as '?' and is told apart from a value not valid in its set.
#include "document/dicom_text_read.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DicomTextReadTest, JapaneseThroughIso2022) {
    const std::string kanjiSet = "ISO 2022 IR 13\\ISO 2022 IR 87";
    const struct {
        const char* what;
        std::string set, bytes;
        bool personName;
        std::string utf8;  // "" : read as 1252
        bool notConverted;
    } cases[] = {
        {"katakana, kanji and their groups", kanjiSet,
         "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:\x1B(J=\x1B$B$d$^$@\x1B(J^\x1B$B$?$m$&\x1B(J", true,
         "\uFF94\uFF8F\uFF80\uFF9E^\uFF80\uFF9B\uFF73=\u5C71\u7530^\u592A\u90CE=\u3084\u307E\u3060^\u305F\u308D\u3046",
         false},
        // 0x30 0x5E is one kanji: its second byte is no component delimiter.
        {"a kanji whose second byte is '^'", "\\ISO 2022 IR 87", "\x1B$B0^\x1B(B^Jiro", true, "\u7DEF^Jiro", false},
        {"JIS X 0212", "\\ISO 2022 IR 159", "\x1B$(D0!\x1B(B", true, "\u4E02", false},
        {"katakana designated anew after each delimiter", "\\ISO 2022 IR 13", "\x1B)I\xB1^\xB1", true, "", false},
        {"a code JIS X 0208 does not hold", kanjiSet, "Yamada^\x1B$B/!;3\x1B(J", true, "Yamada^?\u5C71", true},
        {"a byte of no set", kanjiSet, "Yamada\x80", true, "", false},
        {"an escape of another set", kanjiSet, "\x1B$)C\xB1\xE8", true, "", false},
        // JIS X 0201 has the yen sign where ASCII has the backslash, which still parts the values.
        {"two values of katakana", "ISO_IR 13", "\xB1\xB2\\\xB3", false, "\uFF71\uFF72\\\uFF73", false},
        {"a name's groups in katakana", "ISO_IR 13", "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3", true,
         "\uFF94\uFF8F\uFF80\uFF9E^\uFF80\uFF9B\uFF73", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const document::DicomTextValue v = document::DecodeDicomText(c.bytes, c.set, c.personName, false);
        EXPECT_EQ(v.asStationCodePage, c.utf8.empty());
        if (!c.utf8.empty()) {
            EXPECT_EQ(v.utf8, c.utf8);
        }
        EXPECT_EQ(v.notConverted, c.notConverted);
    }
}

}  // namespace
