#pragma once
// The suffix block: metadata key lines behind the data of the program's image files, and the
// in-memory SuffixList every open image holds. Byte format:
//   for each entry with a value: key "=" value "\n"
//   trailer (20 bytes): "V001BILD_ENDE" + six-digit byte count of the key lines + "\n"
// A gzip-compressed file carries a plain block behind the compressed data (as written here)
// or a block inside the compressed data.
#include <cstdint>
#include <vector>

#include "base/ptr_list.h"

namespace kv {

struct SuffixEntry {
    char* key = nullptr;    // owned
    char* value = nullptr;  // owned; nullptr when empty
    int valueLength = 0;
};

// A PtrList of SuffixEntry. A zero-filled list is valid and empty; the suffix operations
// initialise it on first use.
using SuffixList = PtrList;

inline constexpr int kSuffixGrowthStep = 100;
inline constexpr int kSuffixTrailerSize = 20;
inline constexpr int kSuffixMaxLineBytes = 999999;

// Index of the entry whose key matches without regard to ASCII case, or -1.
int SuffixFindKey(const SuffixList* list, const char* key);
// 1 and the value (cut to size - 1) when present; 0 and an empty destination when absent.
int SuffixGet(const SuffixList* list, const char* key, char* destination, int destinationSize);
// Sets a value (trailing spaces removed, line feeds dropped); an empty value removes the key.
// 1, or 0 when list, key or value is missing or memory ran out.
int SuffixSet(SuffixList* list, const char* key, const char* value);
// 1 when the entry was removed, 0 when absent.
int SuffixDelete(SuffixList* list, const char* key);
// Frees every entry's texts and the list storage; count 0.
void SuffixFree(SuffixList* list);

// Appends the key lines of buffer[0, count) to the list in file order; 1 when every byte
// was consumed, 0 when a rest without '=' remains (the entries appended so far stay).
int ParseSuffixLines(const char* buffer, std::int64_t count, SuffixList* list);
// The key-line count from a trailer in the last 20 bytes of the buffer, or -1.
std::int64_t FindSuffixTrailer(const unsigned char* buffer, std::int64_t size);
// The key-line count of the trailer of a plain file of fileSize bytes, from its last 20 bytes
// (tail); -1 when there is none or it counts more bytes than the file holds.
std::int64_t FileTrailerCount(const unsigned char (&tail)[kSuffixTrailerSize], std::int64_t fileSize);

// Empties the list and fills it from the file's block; 1 when a block was parsed, else 0.
// *dataLength (when given): the length of the data before the block, -1 for a plain block
// behind gzip data, the whole (inflated) size when there is no block, 0 for unreadable files.
// Gzip data is inflated as a stream that keeps only the bytes a block can span; one that
// inflates beyond imaging::kMaxImageBytes has no block (0, data length 0).
// With inflated given, a gzip file whose block is not behind its compressed data leaves all
// its inflated bytes there (empty otherwise: plain files, a plain block behind the data, a
// file beyond the bound), for a reader that would inflate it again.
int ReadSuffixBlock(const char* path, SuffixList* list, std::int64_t* dataLength,
                    std::vector<unsigned char>* inflated = nullptr);
// The block at the end of inflated data, as ReadSuffixBlock finds it in a gzip file: last
// holds the last kept bytes of total inflated ones (all of them, or at least the most a block
// spans). Appends the keys; 1 when a block was parsed. *dataLength as ReadSuffixBlock gives it.
int ParseInflatedSuffixBlock(const unsigned char* last, std::int64_t kept, std::int64_t total, SuffixList* list,
                             std::int64_t* dataLength);
// Writes the list as the file's block, replacing an existing one and cutting the file
// behind the new trailer. 1, or 0 on failure (also when the key lines would exceed
// 999,999 bytes; the file is then left alone). Every failure is written to the protocol and
// leaves the file whole with its former block, so a caller whose next step does not depend on
// the block (keys brought up to date after an edit) may go on without looking.
int WriteSuffixBlock(const char* path, const SuffixList* list);
// The whole file, inflated when gzip-compressed. The byte count, -1 when the file cannot be
// opened, -2 when out of memory.
std::int64_t ReadWholeGzipFile(const char* path, std::vector<unsigned char>* buffer);

}  // namespace kv
