// Copying image files that other programs and workstations may still be writing, and the
// readiness tests built on the lock of an image file's first 1024 bytes.
#include <zlib.h>

#include <cerrno>
#include <string>

#include <fcntl.h>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/whole_file.h"

namespace kv {
namespace {

// Every open is non-blocking, so that a path naming a pipe cannot hang the caller.

using namespace file_detail;

constexpr int kSourceLockTries = 6;
constexpr int kDestinationOpenRetries = 6;
// Failed copy passes (a write refused, a full disk) before the copy gives up.
constexpr int kCopyPasses = 6;
constexpr unsigned kCopyPause = 1000;
constexpr int kBlockSize = 8192;

struct CopyReport {
    const char* code;
    std::string text;  // translated and filled
};

// Logs each coded text and, when asked, shows it, in the order given.
void Report(bool show, std::initializer_list<CopyReport> reports) {
    for (const CopyReport& r : reports) {
        WriteProtocol(kProtocolPath, CodedBoxText(r.code, r.text).c_str());
        if (show) ShowCodedText(r.code, r.text, "ERROR", platform::MB_OK | platform::MB_ICONERROR);
    }
}

// The source as opened for the copy: its descriptor carries the image lock, the gzip reader
// reads through it and closes it.
class Source {
public:
    ~Source() { Close(); }
    bool Open(const char* path) {
        if (!platform::FileExists(path)) return false;
        fd_ = platform::OpenDescriptor(path, platform::OpenFlags::Read | platform::OpenFlags::NoWait);
        return fd_ >= 0;
    }
    bool Lock() { return lock_.TryLock(fd_, 0, kImageLockBytes); }
    bool StartReader() {
        gz_ = gzdopen(fd_, "rb");
        return gz_ != nullptr;
    }
    // Bytes read, 0 at the end, -1 on a read or inflate error.
    int Read(char* buffer, unsigned size) { return gzread(gz_, buffer, size); }
    // The reader ends a cut gzip stream like a whole one and only notes the error.
    bool EndedEarly() {
        int error = Z_OK;
        gzerror(gz_, &error);
        return error != Z_OK;
    }
    bool Rewind() { return gzrewind(gz_) == 0; }
    void Close() {
        lock_.Unlock();
        if (gz_) gzclose(gz_);
        else if (fd_ >= 0) platform::CloseDescriptor(fd_);
        gz_ = nullptr;
        fd_ = -1;
    }

private:
    int fd_ = -1;
    gzFile gz_ = nullptr;
    platform::FileLock lock_;
};

// An existing destination, held with its image lock until the copy has taken its place.
class HeldDestination {
public:
    ~HeldDestination() { Release(); }
    // False when a writer holds the file; true also when there is none to hold.
    bool Hold(const std::string& path) {
        Release();
        fd_ = platform::OpenDescriptor(path, platform::OpenFlags::Read | platform::OpenFlags::NoWait);
        return fd_ < 0 || lock_.TryLock(fd_, 0, kImageLockBytes);
    }
    void Release() {
        lock_.Unlock();
        if (fd_ >= 0) platform::CloseDescriptor(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    platform::FileLock lock_;
};

// The copy is written beside the destination and takes its name only when whole; a patient's
// image, so it is synced first. An existing destination that a writer holds is left to that
// writer. False when the destination is held or its folder refuses the copy.
bool OpenDestination(const std::string& path, platform::WholeFileWriter* writer, HeldDestination* held) {
    return held->Hold(path) && writer->Open(path, {0666, true});
}

enum class Pass { Complete, Retry, ReadFailed };

Pass CopyPass(Source* source, platform::WholeFileWriter* out) {
    char buffer[kBlockSize];
    for (;;) {
        const int n = source->Read(buffer, sizeof buffer);
        if (n < 0) return Pass::ReadFailed;
        if (n == 0) {
            if (source->EndedEarly()) return Pass::ReadFailed;
            break;
        }
        if (!out->Write(buffer, static_cast<std::size_t>(n))) return Pass::Retry;
    }
    // The commit compares the length on disk with the bytes copied before the rename.
    return out->Commit() ? Pass::Complete : Pass::Retry;
}

}  // namespace

int CopyFileRobust(const char* source, const char* destination, int showErrors) {
    const bool show = showErrors != 0;
    if (!source || !destination) return 0;
    ChangeToRootFolder();

    const auto failed = [&] {
        Report(show, {{"12138", FormatText(Translate("Error during file copy %s OutputFileOpen"), destination)},
                      {"12139", FormatText(Translate("Error during file copy from: %s\n\nto  : %s"), source,
                                           destination)}});
        return 0;
    };
    // A file copied onto itself would be overwritten while it is read.
    if (platform::IsSameFile(source, destination)) return failed();
    Source in;
    if (!in.Open(source)) {
        Report(show,
               {{"12140", FormatText(Translate("Error during file copy %s InputFileOpenRAW"), source)},
                {"12141", FormatText(Translate("Error during file copy from: %s\n\nto  : %s"), source, destination)}});
        return 0;
    }
    for (int attempt = 1; !in.Lock(); ++attempt) {
        if (attempt == kSourceLockTries) {
            Report(show,
                   {{"11233", FormatText(Translate("Error during file copy FileOpenInLock ErrorCnt=%d"), attempt)}});
            return 0;
        }
        platform::Sleep(kCopyPause);
    }
    if (!in.StartReader()) {
        Report(show, {{"12135", Translate("Error during file copy InputFileOpenGZ")}});
        return 0;
    }

    for (int pass = 1;; ++pass) {
        platform::WholeFileWriter out;
        HeldDestination held;
        bool open = OpenDestination(destination, &out, &held);
        for (int retry = 0; !open && retry < kDestinationOpenRetries; ++retry) {
            platform::Sleep(kCopyPause);
            open = OpenDestination(destination, &out, &held);
        }
        if (!open) return failed();
        const Pass result = CopyPass(&in, &out);
        if (result == Pass::Complete) return 1;
        out.Abort();
        if (result == Pass::ReadFailed) {
            // A damaged or cut gzip source: no pass would give the whole file.
            Report(show, {{"12135", Translate("Error during file copy InputFileOpenGZ")}});
            return 0;
        }
        // A full disk: nothing was left under the destination's name; another pass may find
        // room that was freed meanwhile.
        if (pass == kCopyPasses || !in.Rewind()) return failed();
        platform::Sleep(kCopyPause);
    }
}

int IsFileReady(const char* path) {
    if (!path) return 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (platform::FileExists(path)) {
            const int fd = platform::OpenDescriptor(path, platform::OpenFlags::Read | platform::OpenFlags::NoWait);
            if (fd >= 0) {
                platform::FileLock lock;
                const bool locked = lock.TryLock(fd, 0, kImageLockBytes);
                lock.Unlock();
                platform::CloseDescriptor(fd);
                if (locked) return 1;
            }
        }
        platform::Sleep(100);
    }
    return 0;
}

int CanLockFile(const char* path) {
    if (!path || !platform::FileExists(path)) return 0;
    const int fd = platform::OpenDescriptor(path, platform::OpenFlags::ReadWrite | platform::OpenFlags::NoWait);
    if (fd < 0) return 0;
    platform::FileLock lock;
    const bool locked = lock.TryLock(fd, 0, kImageLockBytes);
    lock.Unlock();
    platform::CloseDescriptor(fd);
    return locked ? 1 : 0;
}

}  // namespace kv
