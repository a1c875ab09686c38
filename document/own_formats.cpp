/*
 * Reads PGM pictures, spool files of captured prints and the patient entries behind the pixels of
 * a STOE file, and works out an image's pixel size from its stored resolution. The two image
 * loaders compare the size a header claims with the bytes the file can hold, create the image,
 * then fill it row by row and report progress. The plain and the gzip path for PGM parse their own
 * headers and meet in one row reader, which gets its bytes through a callable. Until the last row
 * is written a guard owns the image, so an early return deletes it.
 */
#include "document/own_formats.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "document/gzip_reader.h"
#include "document/spool_format.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"

namespace document {
namespace {

// ---- shared by the loaders ----

constexpr std::uint64_t kSpoolDataAt = document::kSpoolHeaderSize;

// Deletes the image on every way out unless released.
struct ImageGuard {
    // Zero until the image creation writes a new handle through this member's address; the
    // destructor skips whatever is not a valid image.
    imaging::ImageHandle handle = 0;
    ~ImageGuard() {
        if (imaging::IsValidImage(handle)) imaging::DeleteImage(handle);
    }
    // Hands ownership to the caller: the guard keeps 0, so its destructor no longer sees the image
    // it would otherwise delete.
    imaging::ImageHandle Release() {
        const imaging::ImageHandle h = handle;
        handle = 0;
        return h;
    }
};

// Progress every hundredth of the rows; images of fewer than 100 rows report only the end.
void RowProgress(int row, int height) {
    // Integer division: 50 rows give a step of 0, which has to be tested before the remainder is
    // taken, as a remainder by 0 is undefined.
    const int step = height / 100;
    if (step > 0 && row % step == 0) shell::ShowProgress(row / step);
}

// The rectangle's edges are inclusive: row 7 of an image 512 wide is 0, 7, 511, 7. Returns the
// imaging layer's code for the caller to pass on.
int WriteRow(imaging::ImageHandle image, int row, int width, const unsigned char* pixels) {
    return imaging::WritePixelRect(image, imaging::Rect{0, row, width - 1, row}, pixels);
}

// A header number of the text formats; values no image can have become -1, so that the image
// creation refuses them and no size computation overflows.
long ParseDimension(const char* text) {
    // A number too large for long comes back from strtol as the largest or smallest long, so it
    // also lands outside the range and becomes -1; text without digits gives 0.
    const long value = std::strtol(text, nullptr, 10);
    return value > imaging::kMaxDimension || value < -imaging::kMaxDimension ? -1 : value;
}

// ---- PGM ----

struct PgmHeader {
    long width = 0;
    long height = 0;
    int bytesPerSample = 1;
};

// Width and height from "<width> <height>", the sample size from the largest value.
void ParseSizeLines(const char* sizeLine, const char* maximumLine, PgmHeader* header) {
    // strtol stops at the first character that is no digit, so "640 480" gives 640 here and 480
    // from behind the blank. Without a blank the height becomes -1 and the image creation refuses
    // it.
    header->width = ParseDimension(sizeLine);
    const char* blank = std::strchr(sizeLine, ' ');
    header->height = blank ? ParseDimension(blank + 1) : -1;
    header->bytesPerSample = std::atoi(maximumLine) == 255 ? 1 : 2;
}

// Compares two characters only, so the line end that fgets leaves in the buffer does not matter.
bool IsPgmMagic(const char* line) {
    return std::strncmp(line, "P5", 2) == 0 || std::strncmp(line, "P2", 2) == 0;
}

// The image from the rows that follow the header; 0 or a negative code.
template <typename ReadBytes>
int ReadPgmRows(const PgmHeader& header, ReadBytes read, imaging::ImageHandle* out) {
    // Declared before anything can fail: every return below that comes before the release deletes
    // the partly filled image.
    ImageGuard image;
    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    // Sizes of -1 have to be stopped here, before the row size is computed, where a negative width
    // would turn into a huge unsigned number.
    if (const int rc = imaging::CreateImage(width, height, 8, &image.handle); rc != imaging::kOk) return rc;
    imaging::SetGreyPalette(image.handle);

    const std::size_t rowBytes = static_cast<std::size_t>(width) * header.bytesPerSample;
    // The nothrow form turns a failed allocation into a null pointer and so into a load code
    // instead of an exception.
    std::unique_ptr<unsigned char[]> samples(new (std::nothrow) unsigned char[rowBytes]);
    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[static_cast<std::size_t>(width)]);
    if (!samples || !pixels) return kLoadNoMemory;
    for (int row = 0; row < height; ++row) {
        // Compared as signed numbers, so a short count and a negative error result both end the
        // load.
        if (read(samples.get(), rowBytes) != static_cast<long long>(rowBytes)) return kLoadDataShort;
        const unsigned char* row8 = samples.get();
        if (header.bytesPerSample == 2) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) pixels[x] = samples[2 * x + 1];
            row8 = pixels.get();
        }
        if (const int rc = WriteRow(image.handle, row, width, row8); rc != imaging::kOk) return rc;
        RowProgress(row, height);
    }
    // Reported separately because images of fewer than 100 rows have shown no progress so far. The
    // caller's handle is written only after this point; on a failure it keeps its old value.
    shell::ShowProgress(100);
    *out = image.Release();
    return 0;
}

int LoadPlainPgm(std::FILE* file, imaging::ImageHandle* out) {
    // The caller has already read the first bytes to recognise the kind, so the position must go
    // back to the start before the lines are read.
    if (std::fseek(file, 0, SEEK_SET) != 0) return kLoadPositionLost;
    char magic[64], sizeLine[64], maximumLine[64];
    if (!std::fgets(magic, sizeof magic, file)) return kLoadHeaderShort;
    if (!IsPgmMagic(magic)) return kLoadWrongKind;
    if (!std::fgets(sizeLine, sizeof sizeLine, file) || !std::fgets(maximumLine, sizeof maximumLine, file))
        return kLoadHeaderShort;
    PgmHeader header;
    ParseSizeLines(sizeLine, maximumLine, &header);

    // The position behind the three header lines is where the pixels begin. The end is sought only
    // to measure what is left, and the position must then return here for the first row.
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return kLoadPositionLost;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, start, SEEK_SET) != 0) return kLoadPositionLost;
    // Computed in 64 bits from the first factor on: 640 by 480 with 2 bytes per sample needs
    // 614400 bytes.
    const std::int64_t needed = std::int64_t{header.width} * header.height * header.bytesPerSample;
    // Sizes of zero or below skip this test and go on to the image creation, whose code then
    // reports them.
    if (header.width > 0 && header.height > 0 && end - start < needed) return kLoadDataShort;

    const auto read = [file](void* data, std::size_t size) {
        return static_cast<long long>(std::fread(data, 1, size, file));
    };
    return ReadPgmRows(header, read, out);
}

// The header lines of a gzip PGM lie within its first 128 inflated bytes.
int LoadGzipPgm(const char* path, imaging::ImageHandle* out) {
    GzipReader gz(path);
    if (!gz.IsOpen()) return kLoadCannotOpen;
    // One byte more than is read, and zeroed, so the text ends in a zero and the searches for line
    // ends stop inside the buffer.
    char head[129] = {};
    if (gz.ReadFull(head, 128) != 128) return kLoadHeaderShort;
    if (std::strncmp(head, "P5\n", 3) != 0 && std::strncmp(head, "P2\n", 3) != 0) return kLoadWrongKind;
    const char* sizeLine = head + 3;
    const char* sizeEnd = std::strchr(sizeLine, '\n');
    if (!sizeEnd) return kLoadHeaderShort;
    const char* maximumLine = sizeEnd + 1;
    const char* maximumEnd = std::strchr(maximumLine, '\n');
    if (!maximumEnd) return kLoadHeaderShort;
    PgmHeader header;
    ParseSizeLines(sizeLine, maximumLine, &header);

    // For "P5", "640 480" and "255", each with its line feed, this is 3 + 8 + 4 = 15, the offset
    // of the first pixel.
    const std::size_t headerBytes = static_cast<std::size_t>(maximumEnd + 1 - head);
    // Rows the compressed file cannot hold are refused before the image is made.
    if (header.width > 0 && header.height > 0 &&
        headerBytes + std::uint64_t(header.width) * std::uint64_t(header.height) * header.bytesPerSample >
            gz.ContentBound())
        return kLoadDataShort;
    // The 128 bytes read above usually reach into the pixels, so the reader starts again and skips
    // exactly the header.
    if (!gz.Rewind() || !gz.Skip(headerBytes)) return kLoadPositionLost;
    return ReadPgmRows(header, [&gz](void* data, std::size_t size) { return gz.ReadFull(data, size); }, out);
}

// ---- STOE patient trailer ----

void OemToCapitals(char* text) {
    // The capitals come from a 1252 table, so the text goes from the OEM code page to ANSI and
    // back, in place.
    kv::OemToAnsiText(text, text);
    for (char* p = text; *p; ++p) *p = static_cast<char>(platform::Cp1252ToUpper(static_cast<unsigned char>(*p)));
    kv::AnsiToOemText(text, text);
}

// Copies at most size - 1 bytes and terminates the result, since the source need not end in a
// zero. A null destination or a size of 0 is left alone, which lets callers pass null for items
// they do not want.
void CopyBounded(char* destination, std::size_t size, const unsigned char* source, std::size_t count) {
    if (!destination || size == 0) return;
    const std::size_t n = count < size - 1 ? count : size - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

void CopyText(char* destination, std::size_t size, const char* text) {
    CopyBounded(destination, size, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

// Up to count bytes of the entry data from offset on, as far as the data reaches.
void CopyPart(char* destination, std::size_t size, const unsigned char* data, int dataSize, int offset, int count) {
    // Data that ends at or before the offset leaves the destination as it was, so callers clear it
    // first. With 6 bytes of data, offset 4 and count 4, only the last 2 bytes are copied.
    if (dataSize <= offset) return;
    CopyBounded(destination, size, data + offset, static_cast<std::size_t>(std::min(count, dataSize - offset)));
}

void ClearText(char* text, std::size_t size) {
    if (text && size > 0) text[0] = '\0';
}

}  // namespace

// Walks up to three entries of tag byte, size byte and data. The items point into the block, are
// not terminated and last only as long as it does. `length` is what the file declares, `available`
// what was really read; no byte beyond the smaller of the two is used.
void ParseStoePatientBlock(const unsigned char* block, int length, int available, StoePatientItems* items) {
    *items = StoePatientItems{};
    if (!block) return;
    available = std::min(available, length);
    // Byte 0 is not part of an entry. An entry at 1 with size 5 has its data at 3 to 7, and the
    // next one starts at 8.
    int at = 1;
    for (int entry = 0; entry < 3 && at < length - 2 && at + 2 <= available; ++entry) {
        const unsigned char tag = block[at];
        const int size = block[at + 1];
        const unsigned char* data = block + at + 2;
        // An entry cut off by the end of the data is dropped whole, while the entries before it
        // stay.
        if (at + 2 + size > available) break;
        if (tag == kStoeTagFirstName) {
            items->firstName = data;
            items->firstNameLength = size;
        } else if (tag == kStoeTagSurname) {
            items->surname = data;
            items->surnameLength = size;
        } else if (tag == kStoeTagBirthDate) {
            items->birthDate = data;
            items->birthDateLength = size;
        } else {
            // An unknown tag ends the walk; whatever follows it is not looked at.
            break;
        }
        at += 2 + size;
    }
}

// Returns 1 only when the first name, surname and birth date entries were all found. The texts are
// filled either way, so a result of 0 can still come with some of them. The three date buffers
// must have the sizes kStoeDayMonthSize and kStoeYearSize, as no sizes are passed for them.
int ReadStoePatientTrailer(const char* path, char* firstName, std::size_t firstNameSize, char* surname,
                           std::size_t surnameSize, char* birthDay, char* birthMonth, char* birthYear) {
    // Cleared before the file is opened: a file that cannot be opened or is no STOE file leaves
    // empty texts, without the placeholders set further down.
    ClearText(firstName, firstNameSize);
    ClearText(surname, surnameSize);
    ClearText(birthDay, kStoeDayMonthSize);
    ClearText(birthMonth, kStoeDayMonthSize);
    ClearText(birthYear, kStoeYearSize);

    GzipReader gz(path);
    if (!gz.IsOpen()) return 0;
    unsigned char header[kStoeHeaderSize];
    if (gz.ReadFull(header, sizeof header) != kStoeHeaderSize) return 0;
    if (std::memcmp(header + kStoeMagicOffset, "STOE", 4) != 0) return 0;

    // Low byte first: the bytes 0x00 0x04 mean 1024. The trailer's length further down has its
    // high byte first.
    const unsigned width = header[kStoeWidthOffset] | (header[kStoeWidthOffset + 1] << 8);
    const unsigned height = header[kStoeHeightOffset] | (header[kStoeHeightOffset + 1] << 8);
    bool haveFirstName = false, haveSurname = false, haveBirthDate = false;

    unsigned char lengthBytes[2];
    // Pixels the file cannot hold are not inflated through to find a trailer that is not there.
    const std::uint64_t pixelBytes = std::uint64_t{width} * height * 2;
    // The order matters: the bound is tested first, then the skip over 2 bytes per pixel puts the
    // reader on the length bytes.
    if (kStoeHeaderSize + pixelBytes + 2 <= gz.ContentBound() && gz.Skip(pixelBytes) && gz.ReadFull(lengthBytes, 2) == 2) {
        const int length = (lengthBytes[0] << 8) | lengthBytes[1];
        // The upper limit is the size of the trailer buffer below.
        if (length >= 3 && length <= 128) {
            unsigned char trailer[128];
            const long long got = gz.ReadFull(trailer, static_cast<std::size_t>(length));
            StoePatientItems items;
            // A trailer cut short is still parsed as far as it was read; a read error counts as 0
            // bytes and yields no items.
            ParseStoePatientBlock(trailer, length, got < 0 ? 0 : static_cast<int>(got), &items);
            if (items.firstName) {
                CopyBounded(firstName, firstNameSize, items.firstName, static_cast<std::size_t>(items.firstNameLength));
                haveFirstName = true;
            }
            if (items.surname) {
                CopyBounded(surname, surnameSize, items.surname, static_cast<std::size_t>(items.surnameLength));
                haveSurname = true;
            }
            if (items.birthDate) {
                // The date is day, month, year without separators: "24121958" gives "24", "12" and
                // "1958".
                CopyPart(birthDay, kStoeDayMonthSize, items.birthDate, items.birthDateLength, 0, 2);
                CopyPart(birthMonth, kStoeDayMonthSize, items.birthDate, items.birthDateLength, 2, 2);
                CopyPart(birthYear, kStoeYearSize, items.birthDate, items.birthDateLength, 4, 4);
                haveBirthDate = true;
            }
        }
    }

    if (firstName && firstNameSize > 0) OemToCapitals(firstName);
    if (surname && surnameSize > 0) OemToCapitals(surname);
    // The placeholders come after the conversion to capitals and replace only what is empty or,
    // for the date parts, has no number other than 0. The veterinary version keeps the texts as
    // read.
    if (!shell::VeterinaryVersion) {
        if (firstName && firstNameSize > 0 && !*firstName) CopyText(firstName, firstNameSize, "???");
        if (surname && surnameSize > 0 && !*surname) CopyText(surname, surnameSize, "???");
        if (birthDay && std::atoi(birthDay) == 0) CopyText(birthDay, kStoeDayMonthSize, "00");
        if (birthMonth && std::atoi(birthMonth) == 0) CopyText(birthMonth, kStoeDayMonthSize, "00");
        if (birthYear && std::atoi(birthYear) == 0) CopyText(birthYear, kStoeYearSize, "0000");
    }
    return haveFirstName && haveSurname && haveBirthDate ? 1 : 0;
}

// Tells a packed file by the two gzip signature bytes, not by its name. The gzip path opens the
// file again by its path, so this handle is closed first.
int LoadPgmImage(const char* path, imaging::ImageHandle* image) {
    if (!path || !image) return kLoadCannotOpen;
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return kLoadCannotOpen;
    unsigned char head[128];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    int rc;
    if (got >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        std::fclose(file);
        rc = LoadGzipPgm(path, image);
    } else {
        rc = LoadPlainPgm(file, image);
        std::fclose(file);
    }
    return rc;
}

// The handle is both input and output: a valid image in it is deleted first, and it stays 0 on
// every failure after that.
int LoadPrintCaptureImage(const char* path, imaging::ImageHandle* image) {
    if (!image) return kLoadCannotOpen;
    if (imaging::IsValidImage(*image)) imaging::DeleteImage(*image);
    *image = 0;

    GzipReader gz(path);
    if (!gz.IsOpen()) return kLoadCannotOpen;
    unsigned char bytes[document::kSpoolHeaderSize];
    document::SpoolFileHeader header;
    const long long got = gz.ReadFull(bytes, sizeof bytes);
    if (got < 0 || !document::DecodeSpoolFileHeader(bytes, static_cast<std::size_t>(got), &header))
        return kLoadHeaderShort;

    const document::SpoolMagic magic = document::SpoolMagicOf(header);
    if (magic == document::SpoolMagic::kUnknown) return kLoadWrongKind;
    // A file still being written gives the same code as an unknown kind; only the message tells
    // the user to try again.
    if (magic == document::SpoolMagic::kWriting) {
        kv::ShowCodedMessage("11250", "Printed file is still being written. Repeat at a later time!", "");
        return kLoadWrongKind;
    }

    const int bits = magic == document::SpoolMagic::kComplete24 ? 24 : 8;
    const int width = header.imageWidth;
    const int height = header.imageRows;
    // Rows the file cannot hold are refused before the image is made.
    if (kSpoolDataAt + std::uint64_t{document::SpoolRowBytes(bits, width)} * std::uint64_t(height) > gz.ContentBound())
        return kLoadDataShort;
    ImageGuard created;
    if (const int rc = imaging::CreateImage(width, height, bits, &created.handle); rc != imaging::kOk) return rc;
    if (bits == 8) imaging::SetGreyPalette(created.handle);

    const std::size_t rowBytes = document::SpoolRowBytes(bits, width);
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rowBytes]);
    if (!row) return kLoadNoMemory;
    // The header read above has left the reader on the first row, so the rows follow without a
    // skip.
    for (int y = 0; y < height; ++y) {
        if (gz.ReadFull(row.get(), rowBytes) != static_cast<long long>(rowBytes)) return kLoadDataShort;
        if (const int rc = WriteRow(created.handle, y, width, row.get()); rc != imaging::kOk) return rc;
        RowProgress(y, height);
    }
    shell::ShowProgress(100);
    *image = created.Release();
    return 0;
}

// Uses the horizontal resolution only, and returns 0.0 when there is no usable value or the unit
// is not listed.
double GetImagePixelSizeUm(imaging::ImageHandle image) {
    imaging::Resolution resolution;
    if (imaging::GetResolution(image, &resolution) != imaging::kOk || resolution.xDenominator == 0) return 0.0;
    // Whole-number division drops the fraction: 300/1 in unit 3 gives 25400 / 300, about 84.7,
    // while 1/2 becomes 0 and is rejected by the next line before it could be divided by.
    const std::int64_t x = std::int64_t{resolution.xNumerator} / resolution.xDenominator;
    if (x <= 0) return 0.0;
    switch (resolution.unit) {
    case 2: return 1000000.0 / static_cast<double>(x);
    case 3: return 25400.0 / static_cast<double>(x);
    case 4: return 10000.0 / static_cast<double>(x);
    case 5: return 254000.0 / static_cast<double>(x);
    case 6: return 100000.0 / static_cast<double>(x);
    default: return 0.0;
    }
}

}  // namespace document
