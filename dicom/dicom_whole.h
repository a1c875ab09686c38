#pragma once
// Whether a DICOM file is whole: what every taker of a received or pending file asks first.
// A sender's storage program may report success for a file the full disk cut short, so a file
// in a receive or send folder proves nothing by being there.
#include <cstdint>
#include <string>
#include <vector>

namespace dicom {

// True when the file reads as DICOM to its end (every element, item and sequence complete, no
// value longer than the bytes left) and, for an image, its pixel data hold at least what Rows,
// Columns, Samples per Pixel, Bits Allocated and Number of Frames call for (one fragment per
// frame when encapsulated). Values stay on disk while the file is read.
bool IsDicomFileWhole(const std::string& path);

// A file in a receive folder: a whole image, a whole object that holds no image (a dose report,
// a structured report, a presentation state: nothing to show however whole it is), not whole
// while a process still holds it open for writing (its writer is at it, however long it
// pauses), or cut (not whole and no longer written). A writer may be one that cannot be seen
// (another user's, another machine writing a share, a sandbox): a file without a writer seen
// counts as still written while it changed within the settling time. With a settling time of 0 a
// file is judged by its content alone.
enum class ReceivedFile { Whole, NoImage, Unfinished, Cut };
inline constexpr std::int64_t kReceivedSettleSeconds = 10;
ReceivedFile JudgeReceivedFile(const std::string& path, std::int64_t settleSeconds = kReceivedSettleSeconds);
// The same for many files, with one look through the processes for the writers of them all.
std::vector<ReceivedFile> JudgeReceivedFiles(const std::vector<std::string>& paths,
                                             std::int64_t settleSeconds = kReceivedSettleSeconds);

// The folder below the root where cut received files are kept: "received-cut", beside
// "tomoin-failed".
inline constexpr const char* kCutFilesFolder = "received-cut";

// Moves cut received files into kCutFilesFolder of the root (a number added to a name that is
// there already), writes a protocol line for each and shows one box naming the folder. The
// number of files moved; a file that cannot be moved is named in the protocol and left.
int SetCutFilesAside(const std::vector<std::string>& paths);

// The folder below the root where whole received objects that hold no image are kept.
inline constexpr const char* kNoImageFilesFolder = "received-no-image";

// The same for whole received objects without an image: kept in kNoImageFilesFolder, and the
// box says what they are and that they arrived complete, so that nobody sends them again.
int SetNoImageFilesAside(const std::vector<std::string>& paths);

}  // namespace dicom
