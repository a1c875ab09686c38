#pragma once
// The one way the program and its outside programs write a file: the bytes go to a temporary
// name in the target's folder, every write, flush and close is checked (and the data synced
// where it is a patient's), the length on disk is compared with what was written, and only
// then is the temporary renamed over the final name. On any failure the old file stays as it
// was and the temporary is removed, so nothing cut is ever found under a final name.
//
// Appending logs (the protocol, a service's output) are the only files written in place.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

struct WholeFileOptions {
    int mode = 0666;       // a new file's, before the umask, as open() takes it
    bool durable = false;  // sync the data and the folder (patient data)
    bool keepExisting = false;  // the commit fails when the final name exists by then
    // A file that is there keeps its permissions, as a rewrite in place kept them; false gives
    // the new one mode whatever the old one had.
    bool keepMode = true;
    // When set, gives the file's modification time, set after its last write and before it is
    // renamed into place: a writer that orders its files by time gives each a later one.
    std::timespec (*modifiedAt)() = nullptr;
};

class WholeFileWriter {
public:
    WholeFileWriter() = default;
    ~WholeFileWriter();  // an uncommitted temporary is removed
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Makes the temporary beside path; false (errno set) when the folder refuses it.
    bool Open(std::string_view path, WholeFileOptions options = {});
    // The same for an on-disk name (UTF-8), as the platform's own file operations hold them.
    bool OpenNative(const std::string& native, WholeFileOptions options = {});
    bool IsOpen() const { return fd_ >= 0; }

    // Writes at the current position; false on any failure, and every later call fails too.
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    [[nodiscard]] bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Positions for writers that go back (a header filled in at the end); -1 on failure.
    std::int64_t Seek(std::int64_t offset, int whence);
    // Reads back what was written (libraries that read while they write); -1 on failure.
    long long Read(void* data, std::size_t size);

    // A buffered stream over the temporary for code written against stdio; its writes pass
    // through Write, so they are counted and checked like the others. Owned by the writer.
    std::FILE* Stream();
    // The temporary's descriptor, for locks; writes through it are not seen by the checks.
    int Descriptor() const { return fd_; }

    // Flushes, syncs when durable, closes, compares the file's length with the furthest byte
    // written (or expectedLength when given) and renames over the final name. False on any
    // failure, with the old file untouched and the temporary gone.
    [[nodiscard]] bool Commit(std::int64_t expectedLength = -1);
    void Abort();

    std::int64_t Written() const { return end_; }
    int Error() const { return error_; }  // errno of the first failure, 0 if none
    const std::string& FinalPath() const { return finalNative_; }

private:
    bool Fail(int error);

    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::string finalNative_;
    std::string temporaryNative_;
    WholeFileOptions options_;
    std::int64_t position_ = 0;
    std::int64_t end_ = 0;
    int error_ = 0;
    bool counted_ = true;  // the test seams count this file's writes
    int existingMode_ = -1;  // the permissions of the file replaced, -1 when there is none
    int holdFd_ = -1;        // keeps the temporary's lock until it is renamed or removed
};

// The whole content at once. false on failure, the old file kept.
[[nodiscard]] bool WriteWholeFile(std::string_view path, std::string_view content, WholeFileOptions options = {});

// A writer's temporary name ("~kv<name>.<random>.part", the random tag eight lower-case hex
// digits): folder listings pass over them.
bool IsWholeFileTemporary(std::string_view name);
// Removes from the folder (an on-disk name, not its sub-folders) the temporaries a writer that
// was killed left behind: plain files of the writer's exact name form, of this user, last
// written before `before`, and not held by a writer (each writer keeps a lock on its temporary
// until it is renamed or removed). The number removed.
int RemoveWholeFileTemporaries(const std::string& folderNative, std::time_t before);

// The time the durable commits of this process spent syncing, summed over every thread: a
// measurement that wants the write apart from the sync that makes it durable takes the
// difference over its run.
struct WholeFileSyncTime {
    std::int64_t wallNs = 0;
    std::int64_t processorNs = 0;  // the syncing threads' own processor time
};
WholeFileSyncTime WholeFileSyncTotals();

// Test seams, also read from the environment by child programs:
// KOLVANTO_TEST_WRITE_FAIL=N: from the Nth write on, every write fails with ENOSPC (a disk
// that filled); KOLVANTO_TEST_WRITE_KILL=N: at the Nth write the process writes half of it and
// is killed; KOLVANTO_TEST_WRITE_PATH=text: only writes of files whose final path contains the
// text count. 0 or empty: off.
void SetTestWriteFailure(int fromWrite, std::string_view pathPart = {});
void SetTestWriteKill(int atWrite, std::string_view pathPart = {});

}  // namespace platform
