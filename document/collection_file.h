#pragma once
// Collection files: a whole series of image files packed into one file, so that it travels,
// is archived and opens like one image. Text lines end with a line feed:
//   "ZQDERM" (dermatology series) or "ZQDCMS" (DICOM series)
//   "#*count*#<members>"
//   per member: "#*name*#<file name>", "#*size*#<bytes>", then exactly that many bytes
//   "#*lastfile*#", "#*count*#<members>" again (not read back)
// followed, like any image file of the program, by a thumbnail and the suffix block. The whole
// file may be gzip-compressed. Readers compare the magic and the markers without regard to
// case; a line is at most 255 characters with its line feed.
//
// Each operation first makes RootFolder the current folder and flushes all open streams.
#include <cstdint>

namespace document {

inline constexpr char kDermaCollectionMagic[] = "ZQDERM";
inline constexpr char kDicomCollectionMagic[] = "ZQDCMS";
inline constexpr int kCollectionLineSize = 256;
inline constexpr int kCollectionBlockSize = 8192;

// Creates (or empties) the collection with its magic line and count line. 1, or 0 when it
// cannot be written (a partly written file is deleted).
int WriteCollectionHeader(const char* collectionPath, const char* magic, long count);
// Appends the end lines. 1, or 0 when they cannot be written (the file is then deleted).
int WriteCollectionEnd(const char* collectionPath, long count);

// Appends one member (its file name without folder, its size, its bytes in 8 KB blocks). 0
// without a message when the member or the collection cannot be opened, the member is too
// large for the size line (4 GiB or more) or its name holds a CR or LF; 0 after a failed
// write, or when the member's bytes are not exactly its size, which deletes the collection
// and shows message 11234, 12142 or 11235. 1 when appended.
int AppendToCollectionFile(const char* memberPath, const char* collectionPath);

// Writes every member into the target folder, under its stored name (numbered 0) or as
// "IMG%05u" counted from 0 (numbered set). A stored name with a folder part, "." or ".."
// is refused (0 and a protocol line; nothing written outside the folder). A member cut short
// by the end of the collection stays short and the next one is read. 1 when all members were
// written (also for a count below 1); 0 for a file that is no collection, a missing line, a
// refused name, damaged compressed data, or a failed write (the partly written member is
// deleted and message 12102 shown).
int UnpackCollectionFile(const char* collectionPath, const char* targetFolder, int numbered);

// The members a collection announces in its count line (none below 1); -1 for a file that is no
// collection of either kind, plain or gzip.
long CollectionMemberCount(const char* collectionPath);

// The pages of an image file as it is archived and sent: a collection's members (a DICOM
// series is one page per member file), otherwise the pages the imaging library finds in the
// inflated data; 0 when it holds none or cannot be read.
int CountFilePages(const char* path);

// Writes the inflated content of a gzip file (a plain file is copied unchanged) to the output.
// 1; 0 when the input cannot be read to its end (damaged or cut-short compressed data) or the
// output cannot be written (message 12101); a failure deletes the output.
int CopyGzipToPlainFile(const char* inputPath, const char* outputPath);

}  // namespace document
