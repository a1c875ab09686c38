#include "base/suffix_block.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "base/protocol_log.h"
#include "imaging/image.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/whole_file.h"

namespace kv {

namespace {

constexpr char kTrailerTag[] = "V001BILD_ENDE";
constexpr int kTrailerTagSize = 13;
constexpr unsigned kGzipChunk = 2097152;
constexpr std::size_t kCopyChunk = 1 << 20;

bool EnsureList(SuffixList* list) {
    if (list->elementSize != 0) return true;
    return ListInit(list, kSuffixGrowthStep, static_cast<int>(sizeof(SuffixEntry))) == 1;
}

SuffixEntry* EntryAt(const SuffixList* list, int index) {
    return static_cast<SuffixEntry*>(list->items[index]);
}

char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool SameKey(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = FoldAscii(static_cast<unsigned char>(*a));
        unsigned char y = FoldAscii(static_cast<unsigned char>(*b));
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

void FreeEntryTexts(SuffixEntry* entry) {
    std::free(entry->key);
    std::free(entry->value);
    entry->key = nullptr;
    entry->value = nullptr;
    entry->valueLength = 0;
}

void RemoveEntry(SuffixList* list, int index) {
    FreeEntryTexts(EntryAt(list, index));
    ListRemove(list, index);
}

// Empties the list but keeps its storage for the entries to come.
void ClearEntries(SuffixList* list) {
    while (list->count > 0) RemoveEntry(list, list->count - 1);
}

bool AppendEntry(SuffixList* list, const char* key, size_t keyLength, const char* value,
                 size_t valueLength) {
    SuffixEntry entry;
    entry.key = CopyText(key, keyLength);
    if (!entry.key) return false;
    if (valueLength > 0) {
        entry.value = CopyText(value, valueLength);
        if (!entry.value) {
            std::free(entry.key);
            return false;
        }
        entry.valueLength = static_cast<int>(valueLength);
    }
    if (!ListAppend(list, &entry)) {
        FreeEntryTexts(&entry);
        return false;
    }
    return true;
}

void LogWriteFailure(const char* format, const char* path) {
    std::string text(format);
    std::string::size_type at = text.find("%s");
    text.replace(at, 2, path);
    WriteLibraryLog(2, text.c_str());
}

long FileLength(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    return std::ftell(file);
}

// The key-line count of a trailer at the end of an open file (-1 when there is none or it
// counts more bytes than the file holds). statedInflated (when given): the size a gzip file
// gives for its inflated data (modulo 2^32) in its last four bytes, 0 when unread.
long TrailerCountOfFile(std::FILE* file, long size, std::uint64_t* statedInflated = nullptr) {
    if (statedInflated) *statedInflated = 0;
    if (size < kSuffixTrailerSize) return -1;
    unsigned char tail[kSuffixTrailerSize];
    if (std::fseek(file, size - kSuffixTrailerSize, SEEK_SET) != 0 ||
        std::fread(tail, 1, sizeof tail, file) != sizeof tail)
        return -1;
    if (statedInflated) {
        const unsigned char* stated = tail + kSuffixTrailerSize - 4;
        *statedInflated = stated[0] | stated[1] << 8 | stated[2] << 16 | std::uint64_t{stated[3]} << 24;
    }
    return static_cast<long>(FileTrailerCount(tail, size));
}

// The end of a gzip file's inflated content: as many of its last bytes as a block and its
// trailer can span, and the inflated length.
struct InflatedTail {
    std::vector<unsigned char> bytes;
    std::int64_t total = 0;
    bool whole = false;  // bytes holds all the inflated data
};

// Inflates the file as a stream, keeping only its last bytes, or all of them with keepAll (a
// block found in them is found alike, since a block never spans more than the last bytes;
// stated, the size the file gives for its inflated data, makes room for them at once).
// False when it inflates beyond the largest image the imaging layer makes (the reading stops
// there) or memory runs out.
bool InflateTail(const char* path, InflatedTail* out, bool keepAll, std::uint64_t stated) {
    constexpr std::size_t kKeep = static_cast<std::size_t>(kSuffixMaxLineBytes) + kSuffixTrailerSize;
    constexpr std::size_t kRead = 256 * 1024;
    out->bytes.clear();
    out->total = 0;
    gzFile gz = gzopen(platform::NativePath(path).c_str(), "rb");
    if (!gz) return true;
    std::vector<unsigned char>& buffer = out->bytes;
    std::size_t used = 0;
    bool ok = true;
    if (keepAll && stated > kKeep && stated <= imaging::kMaxImageBytes) {
        try {
            buffer.resize(static_cast<std::size_t>(stated) + kRead);
        } catch (const std::bad_alloc&) {
            keepAll = false;
        }
    }
    try {
        if (buffer.empty()) buffer.resize(kKeep + kRead);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    while (ok) {
        if (buffer.size() - used < kRead) {
            if (keepAll) {
                try {
                    buffer.resize(buffer.size() * 2);
                } catch (const std::bad_alloc&) {
                    keepAll = false;  // the tail is enough for the block
                }
            }
            if (!keepAll) {
                // Only the last kKeep bytes can still hold a block.
                std::memmove(buffer.data(), buffer.data() + used - kKeep, kKeep);
                used = kKeep;
            }
        }
        const int n = gzread(gz, buffer.data() + used, static_cast<unsigned>(kRead));
        if (n <= 0) break;  // the end, or damaged data: what came so far counts
        used += static_cast<std::size_t>(n);
        out->total += n;
        if (static_cast<std::uint64_t>(out->total) > imaging::kMaxImageBytes) ok = false;
    }
    gzclose(gz);
    if (!ok) {
        buffer.clear();
        return false;
    }
    buffer.resize(used);
    out->whole = keepAll;
    return true;
}

}  // namespace

int SuffixFindKey(const SuffixList* list, const char* key) {
    if (!list || !key) return -1;
    for (int i = 0; i < list->count; ++i) {
        const SuffixEntry* entry = EntryAt(list, i);
        if (entry->key && SameKey(entry->key, key)) return i;
    }
    return -1;
}

int SuffixGet(const SuffixList* list, const char* key, char* destination, int destinationSize) {
    if (destination && destinationSize > 0) destination[0] = '\0';
    int index = SuffixFindKey(list, key);
    if (index < 0) return 0;
    const SuffixEntry* entry = EntryAt(list, index);
    if (destination && destinationSize > 0 && entry->value) {
        size_t n = static_cast<size_t>(entry->valueLength);
        if (n > static_cast<size_t>(destinationSize - 1)) n = static_cast<size_t>(destinationSize - 1);
        std::memcpy(destination, entry->value, n);
        destination[n] = '\0';
    }
    return 1;
}

int SuffixSet(SuffixList* list, const char* key, const char* value) {
    if (!list || !key || !value) return 0;
    if (!EnsureList(list)) return 0;
    // A line feed would end the key line early and let the rest of the value pose as keys
    // of their own; the format has no escape, so line feeds are dropped.
    std::string clean;
    for (const char* p = value; *p; ++p)
        if (*p != '\n') clean.push_back(*p);
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();

    int index = SuffixFindKey(list, key);
    if (index >= 0) {
        if (clean.empty()) {
            RemoveEntry(list, index);
            return 1;
        }
        char* copy = CopyText(clean.data(), clean.size());
        if (!copy) return 0;
        SuffixEntry* entry = EntryAt(list, index);
        std::free(entry->value);
        entry->value = copy;
        entry->valueLength = static_cast<int>(clean.size());
        return 1;
    }
    if (clean.empty()) return 1;
    return AppendEntry(list, key, std::strlen(key), clean.data(), clean.size()) ? 1 : 0;
}

int SuffixDelete(SuffixList* list, const char* key) {
    int index = SuffixFindKey(list, key);
    if (index < 0) return 0;
    RemoveEntry(list, index);
    return 1;
}

void SuffixFree(SuffixList* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) FreeEntryTexts(EntryAt(list, i));
    ListFree(list);
}

int ParseSuffixLines(const char* buffer, std::int64_t count, SuffixList* list) {
    if (!list || !EnsureList(list)) return 0;
    if (count <= 0) return 1;
    if (!buffer) return 0;
    const char* end = buffer + count;
    const char* p = buffer;
    while (p < end) {
        // The key runs to the next '=', across line feeds.
        const char* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
        if (!equals) return 0;
        const char* value = equals + 1;
        const char* lineEnd =
            static_cast<const char*>(std::memchr(value, '\n', static_cast<size_t>(end - value)));
        const char* valueEnd = lineEnd ? lineEnd : end;
        if (!AppendEntry(list, p, static_cast<size_t>(equals - p), value,
                         static_cast<size_t>(valueEnd - value)))
            return 0;
        p = lineEnd ? lineEnd + 1 : end;
    }
    return 1;
}

std::int64_t FindSuffixTrailer(const unsigned char* buffer, std::int64_t size) {
    if (!buffer || size < kSuffixTrailerSize) return -1;
    const unsigned char* tail = buffer + size - kSuffixTrailerSize;
    if (std::memcmp(tail, kTrailerTag, kTrailerTagSize) != 0) return -1;
    std::int64_t count = 0;
    for (int i = kTrailerTagSize; i < kTrailerTagSize + 6; ++i) {
        if (tail[i] < '0' || tail[i] > '9') return -1;
        count = count * 10 + (tail[i] - '0');
    }
    return count;
}

std::int64_t FileTrailerCount(const unsigned char (&tail)[kSuffixTrailerSize], std::int64_t fileSize) {
    const std::int64_t count = FindSuffixTrailer(tail, kSuffixTrailerSize);
    return count < 0 || count > fileSize - kSuffixTrailerSize ? -1 : count;
}

std::int64_t ReadWholeGzipFile(const char* path, std::vector<unsigned char>* buffer) {
    if (!path || !buffer) return -1;
    buffer->clear();
    gzFile gz = gzopen(platform::NativePath(path).c_str(), "rb");
    if (!gz) return -1;
    std::int64_t total = 0;
    for (;;) {
        try {
            buffer->resize(static_cast<size_t>(total) + kGzipChunk);
        } catch (const std::bad_alloc&) {
            gzclose(gz);
            buffer->clear();
            return -2;
        }
        int n = gzread(gz, buffer->data() + total, kGzipChunk);
        if (n <= 0) break;
        total += n;
    }
    gzclose(gz);
    buffer->resize(static_cast<size_t>(total));
    return total;
}

int ReadSuffixBlock(const char* path, SuffixList* list, std::int64_t* dataLength,
                    std::vector<unsigned char>* inflated) {
    if (dataLength) *dataLength = 0;
    if (inflated) inflated->clear();
    if (!list || !EnsureList(list)) return 0;
    ClearEntries(list);
    if (!path) return 0;

    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return 0;
    unsigned char head[kSuffixTrailerSize];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) {
        std::fclose(file);
        return 0;
    }
    const bool gzip = head[0] == 0x1F && head[1] == 0x8B;
    long size = FileLength(file);
    std::uint64_t statedInflated = 0;
    long count = TrailerCountOfFile(file, size, &statedInflated);
    if (count >= 0) {
        std::string block(static_cast<size_t>(count), '\0');
        long start = size - kSuffixTrailerSize - count;
        bool read = std::fseek(file, start, SEEK_SET) == 0 &&
                    std::fread(block.data(), 1, block.size(), file) == block.size();
        std::fclose(file);
        if (!read) return 0;
        if (dataLength) *dataLength = gzip ? -1 : start;
        return ParseSuffixLines(block.data(), count, list);
    }
    std::fclose(file);
    if (!gzip) {
        if (dataLength) *dataLength = size < 0 ? 0 : size;
        return 0;
    }

    InflatedTail tail;
    // Beyond what any image may hold: no block.
    if (!InflateTail(path, &tail, inflated != nullptr, statedInflated)) return 0;
    const int parsed = ParseInflatedSuffixBlock(tail.bytes.data(), static_cast<std::int64_t>(tail.bytes.size()),
                                                tail.total, list, dataLength);
    if (inflated && tail.whole) inflated->swap(tail.bytes);
    return parsed;
}

int ParseInflatedSuffixBlock(const unsigned char* last, std::int64_t kept, std::int64_t total, SuffixList* list,
                             std::int64_t* dataLength) {
    if (!list || !EnsureList(list)) return 0;
    if (total < kSuffixTrailerSize) return 0;
    std::int64_t inner = FindSuffixTrailer(last, kept);
    if (inner < 0 || inner > kept - kSuffixTrailerSize) {
        if (dataLength) *dataLength = total;
        return 0;
    }
    const std::int64_t start = total - kSuffixTrailerSize - inner;
    if (dataLength) *dataLength = start;
    return ParseSuffixLines(reinterpret_cast<const char*>(last) + (kept - kSuffixTrailerSize - inner), inner, list);
}

int WriteSuffixBlock(const char* path, const SuffixList* list) {
    if (!path || !list) return 0;
    std::string lines;
    for (int i = 0; i < list->count; ++i) {
        const SuffixEntry* entry = EntryAt(list, i);
        if (entry->valueLength <= 0 || !entry->value) continue;
        lines.append(entry->key ? entry->key : "");
        lines.push_back('=');
        lines.append(entry->value, static_cast<size_t>(entry->valueLength));
        lines.push_back('\n');
        // The six trailer digits cannot count more; a block that could not be found again
        // would lose every key, so the file is left as it is.
        if (lines.size() > static_cast<size_t>(kSuffixMaxLineBytes)) {
            LogWriteFailure("Suffix schreiben: Kann Suffix nicht schreiben, Datei %s", path);
            return 0;
        }
    }

    // The file is written anew beside the old one and takes its name only when whole: a full
    // disk or a kill leaves the old file with its old block, never one without a block.
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) {
        LogWriteFailure("Suffix schreiben: Kann Datei zum Schreiben nicht oeffnen, Datei %s", path);
        return 0;
    }
    const long size = FileLength(file);
    const long count = TrailerCountOfFile(file, size);
    const long start = count >= 0 ? size - kSuffixTrailerSize - count : size;

    std::error_code ec;
    const auto status = std::filesystem::status(platform::NativePath(path), ec);
    platform::WholeFileOptions options;
    options.durable = true;  // a patient's image
    if (!ec) {
        // The image stays writable for its owner, as the suffix writer always made it.
        options.mode = static_cast<int>((status.permissions() | std::filesystem::perms::owner_write) &
                                        std::filesystem::perms::all);
        options.keepMode = false;
    }
    platform::WholeFileWriter writer;
    if (start < 0 || !writer.Open(path, options)) {
        std::fclose(file);
        LogWriteFailure("Suffix schreiben: Kann Datei zum Schreiben nicht oeffnen, Datei %s", path);
        return 0;
    }
    bool copied = std::fseek(file, 0, SEEK_SET) == 0;
    std::vector<char> chunk(kCopyChunk);
    for (long left = start; copied && left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<long>(left, static_cast<long>(chunk.size())));
        copied = std::fread(chunk.data(), 1, want, file) == want && writer.Write(chunk.data(), want);
        left -= static_cast<long>(want);
    }
    std::fclose(file);

    char trailer[kSuffixTrailerSize + 1];
    std::snprintf(trailer, sizeof trailer, "%s%.6d\n", kTrailerTag, static_cast<int>(lines.size()));
    lines.append(trailer, kSuffixTrailerSize);
    if (!copied || !writer.Write(lines) ||
        !writer.Commit(static_cast<std::int64_t>(start) + static_cast<std::int64_t>(lines.size()))) {
        LogWriteFailure("Suffix schreiben: Kann Suffix nicht schreiben, Datei %s", path);
        return 0;
    }
    return 1;
}

}  // namespace kv
