/*
 * Writes, unpacks and counts collection files, and inflates single gzip files. A collection is
 * built by WriteCollectionHeader, one AppendToCollectionFile per member, then WriteCollectionEnd.
 * Each of these opens and closes the file itself, so the file alone carries the state between the
 * calls, and the caller must announce as many members as it appends. The readers go front to back
 * through GzipReader, with the count line and the size lines as their only guide to where a member
 * ends.
 */
#include "document/collection_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "document/gzip_reader.h"
#include "document/work_folders.h"
#include "imaging/image_file.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/shell_state.h"

namespace document {
namespace {

// Shown with code 12102 when unpacking a member and with 12101 when copying a gzip file.
constexpr const char* kWriteFailure =
    "Internal error when writing file!\nCheck the network and computer first and inform the service personnel "
    "if necessary!";
constexpr const char* kCollectionPrefixFailure =
    "Internal error when writing file(Coll-Pre)!\nCheck the network and computer first and inform the service "
    "personnel if necessary!";
constexpr const char* kCollectionCopyFailure =
    "Internal error when writing file(Coll-Cpy)!\nCheck the network and computer first and inform the service "
    "personnel if necessary!";

// Relative names of the callers resolve against RootFolder; buffered output of other streams
// reaches the disk before a collection is read or written.
void PrepareFileWork() {
    // The current folder belongs to the whole process, so the change outlasts the call. It is left
    // alone while RootFolder is not settled.
    if (shell::RootFolderSettled()) {
        const std::string& root = shell::RootFolder();
        if (platform::CurrentFolder() != platform::FullPath(root)) platform::SetCurrentFolder(root);
    }
    std::fflush(nullptr);
}

// Deletes what was being written; a read-only file is made writable first (a link is removed
// itself, never followed).
void DeleteWritten(const char* path) {
    std::error_code ec;
    const std::filesystem::path native = platform::NativePath(path);
    const auto status = std::filesystem::symlink_status(native, ec);
    // symlink_status looks at the link itself, so a link is no regular file here and its target
    // keeps its permissions. An error skips this step, and the delete is still tried.
    if (!ec && std::filesystem::is_regular_file(status))
        std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     ec);
    platform::DeleteFile(path);
}

// The length is compared first, as a view of n characters would reach past the end of a shorter
// line.
bool StartsWithNoCase(const char* line, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return std::strlen(line) >= n && platform::EqualNoCase1252(std::string_view(line, n), prefix);
}

void CutLineEnd(char* line) {
    std::size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

// The output path of a member kept under its stored name: only a plain file name inside the
// target folder is accepted.
bool MemberPathOfName(const char* folder, const char* name, std::string* path) {
    // Both separators are refused on every platform, before ConfinedPath judges the rest:
    // "a\b.dcm" is no member name here even where a backslash is an ordinary character.
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    return platform::ConfinedPath(folder, name, path);
}

}  // namespace

// The count is written as given and later appends do not correct it. With 3 announced and 2
// appended, UnpackCollectionFile writes two members, then finds "#*lastfile*#" where it needs a
// name line and returns 0.
int WriteCollectionHeader(const char* collectionPath, const char* magic, long count) {
    if (!collectionPath || !magic) return 0;
    PrepareFileWork();
    std::FILE* out = platform::OpenFile(collectionPath, "wb");
    if (!out) return 0;
    const bool written = std::fprintf(out, "%s\n#*count*#%ld\n", magic, count) > 0;
    // fclose stands first in the condition so that the stream is closed after a failed fprintf
    // too. It also reports buffered bytes that could not be written.
    if (std::fclose(out) != 0 || !written) {
        DeleteWritten(collectionPath);
        return 0;
    }
    return 1;
}

int WriteCollectionEnd(const char* collectionPath, long count) {
    if (!collectionPath) return 0;
    PrepareFileWork();
    // Append mode would create a missing collection, but without the magic line, and the readers
    // refuse such a file. The header has to be written first.
    std::FILE* out = platform::OpenFile(collectionPath, "ab");
    if (!out) return 0;
    const bool written = std::fprintf(out, "#*lastfile*#\n#*count*#%ld\n", count) > 0;
    if (std::fclose(out) != 0 || !written) {
        DeleteWritten(collectionPath);
        return 0;
    }
    return 1;
}

int AppendToCollectionFile(const char* memberPath, const char* collectionPath) {
    if (!memberPath || !collectionPath) return 0;
    PrepareFileWork();
    const std::int64_t size = platform::FileSize(memberPath);
    if (size < 0) return 0;
    // The size line holds 32 bits; a larger member would break the framing of all that follow.
    if (size > 0xFFFFFFFFLL) {
        kv::WriteProtocol((std::string("AppendToCollectionFile: member too large: ") + memberPath).c_str());
        return 0;
    }
    const std::string name = platform::FileNamePart(memberPath);
    // A line break in the name would end the name line early and break the framing.
    if (name.find_first_of("\r\n") != std::string::npos) {
        kv::WriteProtocol((std::string("AppendToCollectionFile: member name with a line break refused: ") + memberPath)
                              .c_str());
        return 0;
    }
    // The member is opened before the collection: if it cannot be read, the collection is
    // untouched, and append mode has not created an empty one.
    std::FILE* in = platform::OpenFile(memberPath, "rb");
    if (!in) return 0;
    std::FILE* out = platform::OpenFile(collectionPath, "ab");
    if (!out) {
        std::fclose(in);
        return 0;
    }

    // failure is both the message and the flag. The first step that fails sets it, and the common
    // end closes both streams before it deletes the collection and shows the message.
    const char* failure = nullptr;
    const char* failureCode = nullptr;
    if (std::fprintf(out, "#*name*#%s\n", name.c_str()) < 0) {
        failureCode = "11234";
        failure = kCollectionPrefixFailure;
    } else if (std::fprintf(out, "#*size*#%u\n", static_cast<unsigned>(size)) < 0) {
        failureCode = "12142";
        failure = kCollectionPrefixFailure;
    } else {
        // Exactly the announced bytes follow the size line: a member that reads shorter or
        // longer than its size (it changed meanwhile, or the file system does not know its
        // size) would put every later member in the wrong place.
        char block[kCollectionBlockSize];
        std::int64_t copied = 0;
        bool written = true;
        while (copied < size) {
            // A member of 20000 bytes is copied as 8192, 8192 and 3616. The cap at size - copied
            // keeps bytes beyond the announced size out of the collection.
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(sizeof block, size - copied));
            const std::size_t n = std::fread(block, 1, want, in);
            // End of file and a read error both end the loop here; the comparison of copied with
            // size below turns either into a failure.
            if (n == 0) break;
            if (std::fwrite(block, 1, n, out) != n) {
                written = false;
                break;
            }
            copied += static_cast<std::int64_t>(n);
        }
        // One more byte is asked for, to notice a member that grew after its size was taken. After
        // a short or failed copy the probe is skipped, as that is a failure already.
        const bool more = written && copied == size && std::fgetc(in) != EOF;
        // Buffered write failures show when the stream is flushed.
        if (!written || copied != size || more || std::ferror(in) || std::ferror(out) || std::fflush(out) != 0) {
            failureCode = "11235";
            failure = kCollectionCopyFailure;
        }
    }
    std::fclose(in);
    // Closing can fail too, but an earlier failure keeps its own code.
    if (std::fclose(out) != 0 && !failure) {
        failureCode = "11235";
        failure = kCollectionCopyFailure;
    }
    if (failure) {
        // Members appended earlier go as well: a half-written one cannot be skipped, since the
        // readers find the next member by the announced size. The caller has to begin again with
        // the header.
        DeleteWritten(collectionPath);
        kv::ShowCodedMessage(failureCode, failure, "Fatal internal error", platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    std::fflush(nullptr);
    return 1;
}

// Handles one member at a time: name line, size line, bytes, commit. Members committed before a
// failure stay in the target folder, so a result of 0 does not mean that nothing was written.
int UnpackCollectionFile(const char* collectionPath, const char* targetFolder, int numbered) {
    if (!collectionPath || !targetFolder) return 0;
    PrepareFileWork();
    GzipReader in(collectionPath);
    if (!in.IsOpen()) return 0;

    char line[kCollectionLineSize];
    if (!in.ReadLine(line, sizeof line)) return 0;
    // Just the start of the line is compared, so the line end or further text behind the magic
    // does not matter.
    if (!StartsWithNoCase(line, kDermaCollectionMagic) && !StartsWithNoCase(line, kDicomCollectionMagic)) return 0;
    if (!in.ReadLine(line, sizeof line) || !StartsWithNoCase(line, "#*count*#")) return 0;
    // The 9 skips "#*count*#". Text that is no number gives 0 and so passes for an empty
    // collection, which succeeds without output.
    const long count = std::strtol(line + 9, nullptr, 10);
    if (count < 1) return 1;

    char block[kCollectionBlockSize];
    for (long member = 0; member < count; ++member) {
        if (!in.ReadLine(line, sizeof line) || !StartsWithNoCase(line, "#*name*#")) return 0;
        CutLineEnd(line);
        std::string outputPath;
        // Member 12 becomes IMG00012. The stored name is not used at all, so one that would be
        // refused below is no obstacle here.
        if (numbered) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG%05u", static_cast<unsigned>(member));
            outputPath = platform::JoinPath(targetFolder, name);
        } else if (!MemberPathOfName(targetFolder, line + 8, &outputPath)) {
            kv::WriteProtocol((std::string("UnpackCollectionFile: member name refused: ") + (line + 8)).c_str());
            return 0;
        }

        if (!in.ReadLine(line, sizeof line) || !StartsWithNoCase(line, "#*size*#")) return 0;
        const char* digits = line + 8;
        char* end = nullptr;
        const unsigned long long size = std::strtoull(digits, &end, 10);
        // strtoull would take a minus sign and wrap the value, so the sign is refused separately;
        // end == digits means that no number was found. The upper bound is the one
        // AppendToCollectionFile keeps.
        if (end == digits || *digits == '-' || size > 0xFFFFFFFFULL) return 0;

        platform::WholeFileWriter out;
        if (!out.Open(outputPath, {0666, true})) return 0;
        bool writeFailed = false;
        unsigned long long remaining = size;
        while (remaining > 0) {
            // No read goes past the member's end, so the next ReadLine starts exactly at the
            // following name line. Read may give less than asked; remaining counts what really
            // came.
            const std::size_t step = static_cast<std::size_t>(std::min<unsigned long long>(remaining, sizeof block));
            const long long n = in.Read(block, step);
            if (n < 0) return 0;  // damaged compressed data: no member of it is left
            if (n == 0) break;  // the collection ends: the member stays short
            if (!out.Write(block, static_cast<std::size_t>(n))) {
                writeFailed = true;
                break;
            }
            remaining -= static_cast<unsigned long long>(n);
        }
        // A member cut short by the end of the collection is committed as well. If it was the last
        // one the result is still 1; otherwise the next name line is missing and the call returns
        // 0.
        if (writeFailed || !out.Commit()) {
            kv::ShowCodedMessage("12102", kWriteFailure, "Fatal internal error",
                                 platform::MB_OK | platform::MB_ICONERROR);
            return 0;
        }
        NoteInboxFileHeld(outputPath);  // the collection holds it
    }
    std::fflush(nullptr);
    return 1;
}

long CollectionMemberCount(const char* collectionPath) {
    if (!collectionPath) return -1;
    PrepareFileWork();
    GzipReader in(collectionPath);
    if (!in.IsOpen()) return -1;
    char line[kCollectionLineSize];
    if (!in.ReadLine(line, sizeof line)) return -1;
    if (!StartsWithNoCase(line, kDermaCollectionMagic) && !StartsWithNoCase(line, kDicomCollectionMagic)) return -1;
    if (!in.ReadLine(line, sizeof line) || !StartsWithNoCase(line, "#*count*#")) return -1;
    // A negative count becomes 0, which keeps -1 free to mean that the file is no collection.
    return std::max(0L, std::strtol(line + 9, nullptr, 10));
}

int CountFilePages(const char* path) {
    if (!path || !path[0]) return 0;
    // Asked first because it reads two lines at most; the whole file is inflated into memory only
    // when it is no collection.
    const long members = CollectionMemberCount(path);
    // The count is text from the file and long may be wider than int, so it is capped before the
    // cast.
    if (members >= 0) return static_cast<int>(std::min<long>(members, INT_MAX));
    std::vector<unsigned char> data;
    if (kv::ReadWholeGzipFile(platform::NativePath(path).c_str(), &data) <= 0) return 0;
    return imaging::CountPages(data.data(), data.size());
}

int CopyGzipToPlainFile(const char* inputPath, const char* outputPath) {
    if (!inputPath || !outputPath) return 0;
    PrepareFileWork();
    GzipReader in(inputPath);
    if (!in.IsOpen()) return 0;
    platform::WholeFileWriter out;
    if (!out.Open(outputPath, {0666, true})) return 0;

    char block[kCollectionBlockSize];
    bool readFailed = false, writeFailed = false;
    for (;;) {
        const long long n = in.Read(block, sizeof block);
        if (n < 0) {
            readFailed = true;
            break;
        }
        if (n == 0) {
            // A cut-short gzip file ends like a plain one; its copy would be incomplete.
            readFailed = in.CutShort();
            break;
        }
        if (!out.Write(block, static_cast<std::size_t>(n))) {
            writeFailed = true;
            break;
        }
    }
    // Commit runs only after a complete read and write, and its own failure counts as a write
    // failure. With either flag set the writer goes out of scope uncommitted and no output is
    // left.
    if (!readFailed && !writeFailed && !out.Commit()) writeFailed = true;
    if (readFailed || writeFailed) {
        if (writeFailed)
            kv::ShowCodedMessage("12101", kWriteFailure, "Fatal internal error",
                                 platform::MB_OK | platform::MB_ICONERROR);
        else kv::WriteProtocol((std::string("CopyGzipToPlainFile: damaged or incomplete file: ") + inputPath).c_str());
        return 0;
    }
    return 1;
}

}  // namespace document
