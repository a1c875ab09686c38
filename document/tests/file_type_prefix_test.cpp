// DICOM is told by its file head alone, where DCMTK reads it: "DICM" behind the 128-byte
// preamble, a meta header without its preamble, or a data set without meta header whose first
// elements chain in ascending order with lengths that fit the file. Detection reads a bounded
// prefix, so a large file of another kind costs no more than a small one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/dicom_file_load.h"
#include "document/file_type.h"
#include "document/tests/own_file_fixtures.h"
#include "platform/testsupport/test_support.h"

namespace {

using fixtures::Padded;

using namespace document;

// A count of this process's reading so far: "rchar:" the bytes, "syscr:" the calls of read()
// and its kin.
std::uint64_t ReadSoFar(const char* what = "rchar:") {
    // Walks the "name: value" pairs until the key matches. It returns 0 if the file cannot be
    // opened or lacks the key, so two failed calls differ by 0. A call's own reading is counted
    // only after its value is produced, and therefore shows up in the next call's result.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == what) return value;
    return 0;
}

// The low byte comes first: 0x7FE0 gives E0 7F. Only the low 16 bits of the argument are kept.
std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// The low half goes first, so 100000 (0x000186A0) becomes A0 86 01 00. The big-endian twin below
// swaps both the halves and the bytes in each.
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be32(std::uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// An implicit little-endian element.
std::string Implicit(unsigned group, unsigned element, const std::string& value) {
    // Tag, 32-bit length, value, with no value representation between them. The length is the
    // value's size as passed, without padding, so a 12-byte name makes an element of 20 bytes.
    return Le16(group) + Le16(element) + Le32(static_cast<std::uint32_t>(value.size())) + value;
}

// An explicit little-endian element of a short value representation.
std::string Explicit(unsigned group, unsigned element, const char* vr, const std::string& value) {
    // The length has 16 bits here, so a value may hold at most 65535 bytes. "OB" has two reserved
    // bytes and a 32-bit length instead, which is why the cases spell such elements out by hand.
    return Le16(group) + Le16(element) + vr + Le16(static_cast<unsigned>(value.size())) + value;
}

// Sets heads that must be taken for DICOM beside near misses that differ in one property: order of
// tags, a length beyond the file, an odd group, or what follows an open length. An open length
// (0xFFFFFFFF) in group 0008 passes when an item or an empty sequence end follows, and fails when
// another element does. A 6000-byte value passes as the second element but not as the first.
TEST(FileTypePrefix, OnlyADicomHeadIsDicom) {
    // 25 characters: the explicit cases append a zero byte and declare 26, while the implicit ones
    // declare 25.
    const std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
    const std::string name = "Test^Patient";
    // Three elements in ascending order, 33 + 20 + 72 = 125 bytes, with the last ending exactly at
    // the end of the file. That is shorter than a preamble, so only the chain of elements can
    // identify it.
    const std::string implicitStream = Implicit(0x0008, 0x0016, sopClass) + Implicit(0x0010, 0x0010, name) +
                                       Implicit(0x7FE0, 0x0010, std::string(64, '\x10'));
    struct Case {
        const char* what;
        // A std::string, since the heads contain zero bytes; literals with a zero inside need
        // their length given, or they would end at it.
        std::string bytes;
        ImageFileType expected;
    } cases[] = {
        {"64 zero bytes", std::string(64, '\0'), kFileTypeNone},
        {"4 KB of zero bytes", std::string(4096, '\0'), kFileTypeNone},
        {"DICM behind the preamble", Padded(std::string(128, '\0') + "DICM", 300), kFileTypeDicom},
        {"DICM at another place", Padded(std::string(120, '\0') + "DICM", 300), kFileTypeNone},
        {"ACR-NEMA, implicit little endian", implicitStream, kFileTypeDicom},
        {"ACR-NEMA, group length first", Implicit(0x0008, 0x0000, Le32(34)) + implicitStream, kFileTypeDicom},
        {"ACR-NEMA, explicit little endian",
         Le16(0x0008) + Le16(0x0016) + "UI" + Le16(26) + sopClass + '\0' + Le16(0x0010) + Le16(0x0010) + "PN" +
             Le16(12) + name + std::string(40, ' '),
         kFileTypeDicom},
        {"ACR-NEMA, explicit big endian",
         Be16(0x0008) + Be16(0x0016) + "UI" + Be16(26) + sopClass + '\0' + Be16(0x0010) + Be16(0x0010) + "PN" +
             Be16(12) + name + std::string(40, ' '),
         kFileTypeDicom},
        {"ACR-NEMA, a long explicit value first",
         Le16(0x0008) + Le16(0x0001) + "OB" + std::string(2, '\0') + Le32(4) + "abcd" + Implicit(0x0010, 0x0010, name) +
             std::string(40, ' '),
         kFileTypeDicom},
        {"group 0008 longer than the file", Padded(Le16(0x0008) + Le16(0x0016) + Le32(100000), 200), kFileTypeNone},
        {"group 0008 of undefined length", Padded(Le16(0x0008) + Le16(0x0016) + Le32(0xFFFFFFFF), 200),
         kFileTypeNone},
        {"group 0008 followed by a smaller tag",
         Implicit(0x0008, 0x0016, sopClass) + Implicit(0x0008, 0x0005, "ISO_IR 100") + std::string(40, 'x'),
         kFileTypeNone},
        {"group 0008 followed by group 0000", Padded(Implicit(0x0008, 0x0016, sopClass), 200), kFileTypeNone},
        {"another first group", Padded(Implicit(0x0010, 0x0010, name), 200), kFileTypeNone},
        {"a data set beginning with group 0010",
         Implicit(0x0010, 0x0010, name) + Implicit(0x0010, 0x0020, "P4711 ") + Implicit(0x0028, 0x0010, Le16(8)) +
             Implicit(0x7FE0, 0x0010, std::string(64, '\x10')),
         kFileTypeDicom},
        {"a data set beginning with group 0028, explicit",
         Explicit(0x0028, 0x0002, "US", Le16(1)) + Explicit(0x0028, 0x0004, "CS", "MONOCHROME2 ") +
             Explicit(0x0028, 0x0010, "US", Le16(8)) + std::string(40, ' '),
         kFileTypeDicom},
        {"a meta header without its preamble",
         Le16(0x0002) + Le16(0x0001) + "OB" + std::string(2, '\0') + Le32(2) + std::string("\0\1", 2) +
             Explicit(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20)) +
             Explicit(0x0008, 0x0016, "UI", sopClass + '\0') + std::string(40, ' '),
         kFileTypeDicom},
        {"a data set whose second element runs on past the head",
         Implicit(0x0010, 0x0010, name) + Implicit(0x0010, 0x4000, std::string(6000, 'c')) +
             Implicit(0x0028, 0x0010, Le16(8)) + Implicit(0x7FE0, 0x0010, std::string(64, '\x10')),
         kFileTypeDicom},
        {"a data set whose first element runs on past the head",
         Implicit(0x0010, 0x4000, std::string(6000, 'c')) + Implicit(0x0028, 0x0010, Le16(8)) +
             Implicit(0x7FE0, 0x0010, std::string(64, '\x10')),
         kFileTypeNone},
        {"group 0010 followed by a smaller tag",
         Implicit(0x0010, 0x0020, "P4711 ") + Implicit(0x0010, 0x0010, name) + std::string(40, 'x'), kFileTypeNone},
        {"an odd first group", Implicit(0x0009, 0x0010, name) + Implicit(0x0009, 0x0020, name) + std::string(40, ' '),
         kFileTypeNone},
        {"a meta group read implicitly", Implicit(0x0002, 0x0010, std::string("1.2.840.10008.1.2\0", 18)) + std::string(60, ' '),
         kFileTypeNone},
        {"implicit, a sequence of open length with one item first",
         Le16(0x0008) + Le16(0x1110) + Le32(0xFFFFFFFF) + Le16(0xFFFE) + Le16(0xE000) + Le32(0xFFFFFFFF) +
             Implicit(0x0008, 0x1150, sopClass) + Le16(0xFFFE) + Le16(0xE00D) + Le32(0) + Le16(0xFFFE) +
             Le16(0xE0DD) + Le32(0) + Implicit(0x0010, 0x0010, name) + Implicit(0x7FE0, 0x0010, std::string(64, '\x10')),
         kFileTypeDicom},
        {"implicit, an empty sequence of open length first",
         Le16(0x0008) + Le16(0x1110) + Le32(0xFFFFFFFF) + Le16(0xFFFE) + Le16(0xE0DD) + Le32(0) +
             Implicit(0x0010, 0x0010, name) + std::string(40, ' '),
         kFileTypeDicom},
        {"implicit, a sequence of open length whose item of given length runs past the file",
         Padded(Le16(0x0008) + Le16(0x1110) + Le32(0xFFFFFFFF) + Le16(0xFFFE) + Le16(0xE000) + Le32(100000), 200),
         kFileTypeNone},
        {"implicit, an open length with a sequence's end of a length",
         Padded(Le16(0x0008) + Le16(0x1110) + Le32(0xFFFFFFFF) + Le16(0xFFFE) + Le16(0xE0DD) + Le32(4), 200),
         kFileTypeNone},
        {"implicit, an open length followed by another element",
         Padded(Le16(0x0008) + Le16(0x1110) + Le32(0xFFFFFFFF) + Implicit(0x0008, 0x1150, sopClass), 200),
         kFileTypeNone},
        {"implicit, an open length and an item in an odd group",
         Padded(Le16(0x0009) + Le16(0x1110) + Le32(0xFFFFFFFF) + Le16(0xFFFE) + Le16(0xE0DD) + Le32(0), 200),
         kFileTypeNone},
        {"big-endian group 0008 without a value representation",
         Padded(Be16(0x0008) + Be16(0x0016) + Be32(26) + sopClass, 200), kFileTypeNone},
    };
    kvtest::TempFolder dir;
    int index = 0;
    for (const Case& c : cases) {
        // The names are case0, case1 and so on, without an extension, so the bytes have to decide
        // the type.
        const std::string path = dir / ("case" + std::to_string(index++));
        kvtest::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(DetectImageFileType(path.c_str()), c.expected) << c.what;
    }
}

TEST(FileTypePrefix, ALargeFileIsToldFromABoundedPrefix) {
    kvtest::TempFolder dir;
    const std::string path = dir / "zeros.img";
    {
        // 16 MB of zero bytes, written as a hole: nothing of it needs the disk.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking to 16777215 and writing one byte there makes the file exactly 16777216 bytes
        // long.
        ASSERT_EQ(std::fseek(f, 16 * 1024 * 1024 - 1, SEEK_SET), 0);
        ASSERT_EQ(std::fputc(0, f), 0);
        // Closing flushes the buffered byte; until then the file on disk could still be empty when
        // it is classified.
        std::fclose(f);
    }
    const std::uint64_t before = ReadSoFar();
    EXPECT_EQ(DetectImageFileType(path.c_str()), kFileTypeNone);
    const std::uint64_t read = ReadSoFar() - before;
    // Shows that the counter works: if /proc/self/io could not be read, both samples would be 0
    // and the upper bound below would hold without proving anything.
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, 256u * 1024u) << "bytes read to classify a 16 MB file";
}

// A file that is no DICOM goes to the DICOM library's reader at no more cost than its head,
// however it is opened: an 8-bit grey BMP of 5010 x 5000 of black pixels, which the reader would
// walk as two million empty elements, warning of each on standard error.
TEST(FileTypePrefix, TheDicomReaderReadsOnlyTheHeadOfAnotherFile) {
    kvtest::TempFolder dir;
    const std::string path = dir / "black.bmp";
    // BMP rows are padded to a multiple of four bytes, so 5010 becomes 5012. The pixels begin
    // after the file header (14), the info header (40) and 256 palette entries of 4 bytes, at
    // 1078, which makes the file 25061078 bytes long.
    const std::uint32_t stride = 5012, offset = 14 + 40 + 1024, size = offset + stride * 5000;
    std::string head = "BM" + Le32(size) + Le32(0) + Le32(offset) + Le32(40) + Le32(5010) + Le32(5000) +
                       std::string("\1\0\x08\0", 4) + Le32(0) + Le32(stride * 5000) + Le32(0) + Le32(0) + Le32(256) +
                       Le32(256);
    // Each palette entry maps index i to grey i, so the zero pixels are black. The 1024 bytes
    // bring the head to the declared pixel offset.
    for (int i = 0; i < 256; ++i)
        head += std::string{static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), '\0'};
    kvtest::WriteFileBytes(path, head);
    // Has to follow the write of the head: growing the file keeps those bytes and makes the rest
    // read as zeros.
    std::filesystem::resize_file(path, size);  // the pixels a hole of zeros
    for (const bool withStart : {false, true}) {
        SCOPED_TRACE(withStart ? "with the file's start" : "alone");
        // Fresh objects in each round, so the second way of loading finds nothing left by the
        // first.
        DcmFileFormat file;
        DicomFileStart start;
        testing::internal::CaptureStderr();
        const std::uint64_t before = ReadSoFar();
        const bool read = withStart ? LoadDicomFileFormat(&file, path, &start) : LoadDicomFileFormat(&file, path);
        // Sampled before the captured text is fetched, because gtest reads that back from a file
        // and those bytes would count too.
        const std::uint64_t bytes = ReadSoFar() - before;
        // Fetched ahead of the checks, which ends the capture and lets the next round begin its
        // own.
        const std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read);
        EXPECT_LT(bytes, 256u * 1024u) << "bytes read of a 25 MB file";
        EXPECT_LT(warned.size(), 1024u) << warned.substr(0, 1024);
    }
}

// A file of no kind but its suffix block is told from three reads (its head, the trailer and
// the key lines behind the data); the reading of the /proc file counts one more.
TEST(FileTypePrefix, AFileIsReadOnceForItsHeadAndOnceForItsEnd) {
    kvtest::TempFolder dir;
    const std::string path = dir / "suffixed.bin";
    const std::string lines = "T-PICTYP=KOLVANTO PICTURE 1.00\n";
    // The trailer ends in the length of the key lines, here 31, written as 000031. The four fixed
    // zeros make six digits only while the lines are 10 to 99 bytes long. The 'z' bytes ahead of
    // them match no known head, so the type has to come from the end.
    kvtest::WriteFileBytes(path, std::string(100000, 'z') + lines + "V001BILD_ENDE0000" +
                                     std::to_string(lines.size()) + "\n");
    // The result is dropped: whatever a first call reads just once is spent before the count
    // starts.
    ReadSoFar("syscr:");
    const std::uint64_t before = ReadSoFar("syscr:");
    EXPECT_EQ(DetectImageFileType(path.c_str()), kFileTypeWithSuffix);
    // Three reads by the detection and one by the sample taken before it, whose own read was not
    // yet in its value.
    EXPECT_LE(ReadSoFar("syscr:") - before, 4u);
}

}  // namespace
