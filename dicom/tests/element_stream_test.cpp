/*
 * Checks the DICOM element writers by the exact bytes they put on a stream. The encoding tests
 * pass a lambda to Written, which runs it on an in-memory stream, and then compare the result as
 * hex text or raw bytes. The size test calls the functions directly, and the failure tests look
 * only at return values: 1 for a write that worked, 0 for a null or refusing stream. Expected
 * headers are little endian, so group 0x7FE0 reads E0 7F.
 */
#include "dicom/element_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs fn on a memory-backed stream and returns the bytes written.
template <typename Fn>
std::string Written(Fn fn, int* result) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    *result = fn(f);
    // Closing must come before the copy: open_memstream guarantees data and size only after a
    // flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(f);
    std::string bytes(data, size);
    std::free(data);
    return bytes;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    // Two digits, a blank and the terminating zero fill the four bytes exactly.
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    // Drops the blank after the last byte; empty input stays empty, which is what a case without
    // padding expects as its tail.
    if (!out.empty()) out.pop_back();
    return out;
}

struct ElementCase {
    const char* name;
    std::uint16_t group, element;
    const char* vr;
    std::string value;
    const char* expectedHead;  // everything before the value bytes
    const char* expectedTail;  // after the value bytes
};

TEST(ElementStream, ElementsAreEncodedByteForByte) {
    const ElementCase cases[] = {
        {"odd UI gets a zero pad", 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1", "02 00 10 00 55 49 14 00", "00"},
        {"odd LO gets a zero, not a blank", 0x0008, 0x0070, "LO", "ABC", "08 00 70 00 4C 4F 04 00", "00"},
        {"US short form", 0x0028, 0x0010, "US", std::string("\x10\x00", 2), "28 00 10 00 55 53 02 00", ""},
        {"OW long form", 0x7FE0, 0x0010, "OW", std::string(2048, 'x'), "E0 7F 10 00 4F 57 00 00 00 08 00 00", ""},
        {"OB odd long form", 0x0002, 0x0001, "OB", std::string("\x00\x01\x02", 3), "02 00 01 00 4F 42 00 00 04 00 00 00", "00"},
        {"UN and SQ long form", 0x0009, 0x0001, "UN", "", "09 00 01 00 55 4E 00 00 00 00 00 00", ""},
        {"only two characters of the VR count", 0x0010, 0x0010, "PNX", "AB", "10 00 10 00 50 4E 02 00", ""},
        {"empty value", 0x0018, 0x1050, "DS", "", "18 00 50 10 44 53 00 00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        const std::string bytes = Written(
            [&](std::FILE* f) {
                return dicom::WriteDicomElement(f, c.group, c.element, c.vr, static_cast<std::uint32_t>(c.value.size()),
                                                c.value.empty() ? nullptr : c.value.data());
            },
            &result);
        EXPECT_EQ(result, 1);
        // Each byte takes three characters but the last has no blank: 23 characters give (23 + 1)
        // / 3 = 8 header bytes, 35 give 12.
        const std::size_t headSize = (std::string(c.expectedHead).size() + 1) / 3;
        // Stops here on short output, because substr throws when its start lies past the end.
        ASSERT_GE(bytes.size(), headSize + c.value.size());
        EXPECT_EQ(Hex(bytes.substr(0, headSize)), c.expectedHead);
        EXPECT_EQ(bytes.substr(headSize, c.value.size()), c.value);
        EXPECT_EQ(Hex(bytes.substr(headSize + c.value.size())), c.expectedTail);
    }
}

TEST(ElementStream, SequenceAndItemHeadersRoundOnlyDefinedOddLengths) {
    // A length of 9 is written as 0A and 7 as 08, while 0xFFFFFFFF, though odd too, marks an
    // undefined length and must stay unchanged.
    const struct {
        bool sequence;
        std::uint32_t length;
        const char* expected;
    } cases[] = {
        {true, 0xFFFFFFFFu, "28 00 10 30 53 51 00 00 FF FF FF FF"},
        {true, 0, "28 00 10 30 53 51 00 00 00 00 00 00"},
        {true, 9, "28 00 10 30 53 51 00 00 0A 00 00 00"},
        {false, 7, "FE FF 00 E0 08 00 00 00"},
        {false, 0xFFFFFFFFu, "FE FF 00 E0 FF FF FF FF"},
        {false, 0, "FE FF 00 E0 00 00 00 00"},
    };
    for (const auto& c : cases) {
        int result = 0;
        const std::string bytes = Written(
            [&](std::FILE* f) {
                return c.sequence ? dicom::WriteDicomSequenceHeader(f, 0x0028, 0x3010, c.length)
                                  : dicom::WriteDicomItemHeader(f, 0xFFFE, 0xE000, c.length);
            },
            &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Hex(bytes), c.expected);
    }
}

TEST(ElementStream, SizesAndNullStreams) {
    EXPECT_EQ(dicom::DicomElementSize(0), 8);
    // 19 value bytes are padded to 20 and the short header adds 8.
    EXPECT_EQ(dicom::DicomElementSize(19), 28);
    EXPECT_EQ(dicom::DicomElementSize(2), 10);
    EXPECT_EQ(dicom::WriteDicomElement(nullptr, 8, 8, "CS", 2, "AB"), 0);
    EXPECT_EQ(dicom::WriteDicomSequenceHeader(nullptr, 8, 8, 0), 0);
    EXPECT_EQ(dicom::WriteDicomItemHeader(nullptr, 0xFFFE, 0xE000, 0), 0);
}

TEST(ElementStream, FailedWriteReportsZero) {
    // A stream opened for reading refuses every write.
    std::FILE* f = std::fopen("/dev/null", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dicom::WriteDicomElement(f, 0x0008, 0x0060, "CS", 2, "OT"), 0);
    EXPECT_EQ(dicom::WriteDicomItemHeader(f, 0xFFFE, 0xE00D, 0), 0);
    std::fclose(f);
}

}  // namespace
