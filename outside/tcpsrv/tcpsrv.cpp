// Stand-in for the image receiving server: a DICOM storage service that writes every object it
// receives into a folder, where the workstation picks it up.
//   tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER
// -c names a DCMTK association profile file whose profile "Default" gives the accepted
// presentation contexts; -v and -d make the log more detailed. An object goes through the
// program's one writer (a synced temporary beside it, renamed once whole), so that a reader of
// the folder never meets half a file; a failed write is answered with Out of Resources (A700).
// The server accepts every connection itself and hands it to a process of its own, so that a
// peer that connects and then idles holds only that process, never the port: any number of
// senders are served at once up to a cap, with a lower cap for each peer address. A connection
// over either cap, or whose peer has gone again already, is closed at once. Every protocol data
// unit has to arrive whole within the socket time, every DICOM message within that and a time
// for its length, never beyond a whole-message deadline, a byte cap nor a cap on what the
// association holds in memory, nor beyond what all associations together may hold (there the one
// holding the most inside its message is ended, however it waits). Ending the server (SIGTERM)
// ends those processes, and a process ended while it writes an object removes its temporary.
// Exit code 0 at a normal end, 1 for a wrong call or when the service cannot be set up or listen.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"
#include "dcmtk/dcmnet/dstorscp.h"
#include "dcmtk/dcmnet/dul.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/layout.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"
#include "document/dicom_file_save.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/test_seams.h"
#include "platform/whole_file.h"

// What the process holds on the heap, counted by its own allocation operators: the toolkit keeps
// a data set it receives as parsed elements, which for small elements costs many times their
// bytes, so an association's memory is bounded by what it holds, not by what arrived.
namespace {
std::atomic<std::size_t> heldBytes{0};

void* Held(void* p) {
    if (p) heldBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
    return p;
}
void Release(void* p) noexcept {
    if (!p) return;
    heldBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
void* Take(std::size_t size) {
    if (void* p = Held(std::malloc(size ? size : 1))) return p;
    throw std::bad_alloc();
}
void* TakeAligned(std::size_t size, std::align_val_t align) {
    void* p = nullptr;
    if (::posix_memalign(&p, std::max(sizeof(void*), static_cast<std::size_t>(align)), size ? size : 1) != 0)
        throw std::bad_alloc();
    return Held(p);
}
}  // namespace

void* operator new(std::size_t size) { return Take(size); }
void* operator new[](std::size_t size) { return Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Held(std::malloc(size ? size : 1)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Held(std::malloc(size ? size : 1)); }
void* operator new(std::size_t size, std::align_val_t align) { return TakeAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return TakeAligned(size, align); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return TakeAligned(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& n) noexcept {
    return operator new(size, align, n);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// Each object's modification time, strictly later than that of the one written before it by any
// association: the workstation takes the files it finds together in the order they came, which
// neither the clock's resolution nor a clock set back may blur.
std::timespec NextReceiptTime();

class ReceivingServer : public DcmStorageSCP {
protected:
    // An object is only answered with success once it lies whole under its final name; a write
    // that fails (a full disk) leaves nothing there and the sender keeps its image.
    Uint16 checkAndProcessSTORERequest(const T_DIMSE_C_StoreRQ& request, DcmFileFormat& fileformat) override {
        DcmDataset* dataset = fileformat.getDataset();
        if (!dataset || dataset->isEmpty()) return STATUS_STORE_Error_CannotUnderstand;
        OFString filename, folder;
        OFString sopClass = request.AffectedSOPClassUID, sopInstance = request.AffectedSOPInstanceUID;
        if (generateDirAndFilename(filename, folder, sopClass, sopInstance, dataset).bad())
            return STATUS_STORE_Error_CannotUnderstand;
        // The writer takes program paths: DCMTK's name is the file system's.
        const std::string target = platform::FromNativePath(filename.c_str());
        const platform::WholeFileOptions options{.mode = 0666, .durable = true, .modifiedAt = NextReceiptTime};
        const OFCondition saved = document::SaveDicomFile(fileformat, target, EXS_Unknown, EET_UndefinedLength,
                                                          EGL_recalcGL, EPD_noChange, options, EWM_fileformat);
        if (saved.bad()) {
            std::fprintf(stderr, "tcpsrv: %s cannot be written (%s)\n", filename.c_str(), std::strerror(errno));
            return STATUS_STORE_Refused_OutOfResources;
        }
        notifyInstanceStored(filename, sopClass, sopInstance, dataset);
        return STATUS_Success;
    }
    // Each process serves the one association it was handed.
    OFBool stopAfterCurrentAssociation() override { return OFTrue; }
};

// Associations served at once, and from one peer address: generous for the modalities of a
// site, and a quarter each, so that no two peers (nor three) can hold every one.
constexpr std::size_t kMaxAssociations = 64;
constexpr long kMaxAssociationsPerPeer = 16;
// Connections the system keeps waiting for the server, as DCMTK's own network layer has it: a
// peer that connects and closes at once, as fast as it can, keeps tens ahead of a sender, not
// thousands.
constexpr int kListenBacklog = 50;
// The store service's usual timeouts: 30 s for the association request and its answer, no DIMSE
// timeout of its own (messages are read blocking), and 60 s for each read and write on the
// connection, which also ends an association whose peer falls silent, and for each protocol
// data unit to arrive whole; each DICOM message has that and a second for each 16 KB it holds.
// Tests may run them faster.
constexpr Uint32 kAssociationTimeout = 30;
constexpr Sint32 kSocketTimeout = 60;
// The slowest a DICOM message may come in beyond the socket time: a modality's slowest link
// keeps far above it.
constexpr std::uint64_t kFloorBytesPerSecond = 16 * 1024;
// What one DICOM message may hold, and the longest it may take whatever its rate: an association
// holds its message in memory until it is whole, so a peer that keeps sending would otherwise hold
// ever more for ever. Far above a modality's largest object, and its time at a slow link's rate.
constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{512} << 20;
constexpr Sint32 kMaxMessageSocketTimes = 10;
// What one association's process may hold on the heap: a message at the byte cap and the
// toolkit's own share beside it.
constexpr std::size_t kMaxHeldBytes = std::size_t{768} << 20;
// What all associations together may hold beyond what their processes were handed at their
// start: several at the cap above, far below a workstation's memory, which 64 associations at
// that cap would exceed. Tests may set a smaller one.
constexpr std::size_t kMaxServiceHeldBytes = std::size_t{4} << 30;

// What each association's process holds of its own, one slot each in memory the server shares
// with its processes, with the process's id, whether it is inside a message and whether it was
// told to end. When all together would hold more than the service's bound, the association holding
// the most inside its message is ended: one that fills the bound and then pauses inside its
// message would otherwise have every other association's next image refused, and one writing its
// whole message is not to be ended for the memory it is about to give back. The server empties a slot once its process has ended,
// however that ended, and before the process id can be another's.
struct ServiceHeld {
    std::atomic<std::size_t> slots[kMaxAssociations];
    std::atomic<pid_t> pids[kMaxAssociations];
    std::atomic<bool> ending[kMaxAssociations];
    std::atomic<bool> receiving[kMaxAssociations];
    std::atomic<std::int64_t> lastReceivedNs;  // the modification time given to the last object
};
ServiceHeld* serviceHeld = nullptr;
std::size_t serviceBound = kMaxServiceHeldBytes;
std::size_t ownSlot = 0;
std::size_t heldAtStart = 0;  // what the process was handed by the server (the dictionary)
sigset_t waitingMask;         // an association's signals while it waits for its peer: all taken

std::timespec NextReceiptTime() {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    std::int64_t last = serviceHeld->lastReceivedNs.load();
    std::int64_t next = 0;
    do next = std::max(nowNs, last + 1);
    while (!serviceHeld->lastReceivedNs.compare_exchange_weak(last, next));
    return {static_cast<std::time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
}

// Tells the others what this association holds now. While all together hold more than the
// service may, the association holding the most inside a message is to end: true when that is
// this one (or none is); another is told (its flag, and a signal that wakes it where it waits for its peer) and no longer counted,
// as what it holds is as good as gone.
bool ServiceHoldsTooMuch() {
    const std::size_t held = heldBytes.load(std::memory_order_relaxed);
    serviceHeld->slots[ownSlot].store(held > heldAtStart ? held - heldAtStart : 0, std::memory_order_relaxed);
    for (;;) {
        std::size_t total = 0, most = kMaxAssociations, mostBytes = 0;
        for (std::size_t i = 0; i < kMaxAssociations; ++i) {
            if (serviceHeld->ending[i].load()) continue;
            const std::size_t bytes = serviceHeld->slots[i].load(std::memory_order_relaxed);
            total += bytes;
            if (!serviceHeld->receiving[i].load()) continue;
            if (most == kMaxAssociations || bytes > mostBytes || (bytes == mostBytes && i == ownSlot)) {
                most = i;
                mostBytes = bytes;
            }
        }
        if (total <= serviceBound) return false;
        if (most == kMaxAssociations || most == ownSlot) return true;
        bool told = false;
        if (serviceHeld->ending[most].compare_exchange_strong(told, true))
            if (const pid_t pid = serviceHeld->pids[most].load(); pid > 0) ::kill(pid, SIGUSR1);
    }
}

// Only interrupts an association's wait for its peer, so that it sees it was told to end.
void OnToldToEnd(int) {}

Sint32 Scaled(Sint32 seconds) { return std::max<Sint32>(1, seconds / static_cast<Sint32>(platform::TimeScale())); }

// An association's connection on which every protocol data unit (a 6-byte header giving the
// length of its body) arrives whole within the socket time from its first byte, and every DICOM
// message (a command or a data set: the fragments of data units up to the one marked last)
// within the socket time and a time for its length at a floor rate. The socket's own timeout
// bounds each read alone, which a peer trickling a byte at a time never meets, and a data unit
// bounds only itself: a peer sending one small whole unit per socket time, a command that never
// ends, would hold its process for ever.
class BoundedConnection : public DcmTCPConnection {
public:
    BoundedConnection(DcmNativeSocketType socket, std::chrono::milliseconds bound, std::uint64_t bytesPerSecond)
        : DcmTCPConnection(socket), bound_(bound), bytesPerSecond_(bytesPerSecond) {}

    ssize_t read(void* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = ReadOnce(buffer, size);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // One read; -1 with EINTR when the wait was interrupted (told to end, or any signal).
    ssize_t ReadOnce(void* buffer, size_t size) {
        // Once ended, what it holds is as good as gone: the others need not wait for its end.
        const bool told = serviceHeld->ending[ownSlot].load();
        if (!serviceCut_ && (told || (ServiceHoldsTooMuch() && message_))) {
            if (!cut_)
                std::fprintf(stderr,
                             "tcpsrv: a DICOM message made the associations together hold more than %llu bytes in "
                             "memory, association ended (it held the most, %llu bytes)\n",
                             static_cast<unsigned long long>(serviceBound),
                             static_cast<unsigned long long>(serviceHeld->slots[ownSlot].load()));
            cut_ = serviceCut_ = true;
            serviceHeld->ending[ownSlot].store(true);
            serviceHeld->slots[ownSlot].store(0, std::memory_order_relaxed);
        }
        if (serviceCut_) {
            errno = ENOMEM;
            return -1;
        }
        if (message_ && heldBytes.load(std::memory_order_relaxed) > kMaxHeldBytes) {
            if (!cut_)
                std::fprintf(stderr,
                             "tcpsrv: a DICOM message made the association hold more than %llu bytes in memory, "
                             "association ended\n",
                             static_cast<unsigned long long>(kMaxHeldBytes));
            cut_ = true;
            errno = ENOMEM;
            return -1;
        }
        if (message_ && messageBytes_ > kMaxMessageBytes) {
            if (!cut_)
                std::fprintf(stderr, "tcpsrv: a DICOM message held more than %llu bytes, association ended\n",
                             static_cast<unsigned long long>(kMaxMessageBytes));
            cut_ = true;
            errno = EFBIG;
            return -1;
        }
        if (header_ > 0 || message_) {
            // Inside a unit or a message: the wait is what is left of its time.
            Clock::time_point deadline = header_ > 0 ? unitDeadline_ : MessageDeadline();
            if (message_) deadline = std::min(deadline, MessageDeadline());
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            pollfd ready = {getSocket(), POLLIN, 0};
            // The signal that tells it to end is taken only while it waits here, so that none falls
            // between the look at its flag and the wait.
            const timespec wait = {static_cast<time_t>(left.count() / 1000000000),
                                   static_cast<long>(left.count() % 1000000000)};
            const int found = left.count() > 0 ? ::ppoll(&ready, 1, &wait, &waitingMask) : 0;
            if (found < 0) return -1;
            if (found == 0) {
                if (!cut_ && message_) {
                    std::fprintf(stderr,
                                 "tcpsrv: a DICOM message did not arrive whole within %lld s and 1 s for "
                                 "each %llu bytes (%lld s at most), association ended\n",
                                 static_cast<long long>(bound_.count() / 1000),
                                 static_cast<unsigned long long>(bytesPerSecond_),
                                 static_cast<long long>(bound_.count() / 1000 * kMaxMessageSocketTimes));
                } else if (!cut_) {
                    std::fprintf(stderr, "tcpsrv: a message did not arrive whole within %lld s, association ended\n",
                                 static_cast<long long>(bound_.count() / 1000));
                }
                cut_ = true;
                errno = ETIMEDOUT;
                return -1;
            }
        }
        const ssize_t n = DcmTCPConnection::read(buffer, size);
        if (n > 0) Count(static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(n));
        serviceHeld->receiving[ownSlot].store(message_);
        return n;
    }

    // Grows with what arrived, up to a whole-message deadline: a peer sending at the floor rate or
    // faster is still cut.
    Clock::time_point MessageDeadline() const {
        const std::chrono::milliseconds forLength(messageBytes_ * 1000 / bytesPerSecond_);
        return messageStart_ + std::min(bound_ + forLength, bound_ * kMaxMessageSocketTimes);
    }

    // Follows the units and the messages through the bytes read.
    void Count(const unsigned char* bytes, std::size_t size) {
        while (size > 0) {
            if (header_ == 0) {
                unitDeadline_ = Clock::now() + bound_;
                type_ = *bytes;
            }
            if (header_ < kHeader) {
                if (header_ >= 2) length_ = (length_ << 8) | *bytes;
                ++header_;
                ++bytes;
                --size;
                if (header_ == kHeader) {
                    body_ = std::exchange(length_, 0);
                    item_ = 0;
                }
            } else if (type_ == kDataUnit) {
                const std::size_t taken = DataUnitBody(bytes, size);
                messageBytes_ += taken;
                bytes += taken;
                size -= taken;
            } else {
                const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size, body_));
                body_ -= taken;
                bytes += taken;
                size -= taken;
            }
            if (header_ == kHeader && body_ == 0) header_ = 0;
        }
    }

    // A data unit's body: items of a 4-byte length, the context, a control byte (bit 1: the last
    // fragment of a command or data set) and the fragment. The bytes taken, at least one.
    std::size_t DataUnitBody(const unsigned char* bytes, std::size_t size) {
        if (item_ == 0 && !message_) {
            message_ = true;
            messageStart_ = Clock::now();
            messageBytes_ = 0;
        }
        if (item_ < kItemHeader) {
            if (item_ < 4) itemLength_ = (item_ == 0 ? 0 : itemLength_ << 8) | *bytes;
            if (item_ == 5) last_ = (*bytes & 0x02) != 0;
            ++item_;
            --body_;
            if (item_ == kItemHeader || body_ == 0) {
                fragment_ = itemLength_ >= 2 ? std::min<std::uint64_t>(itemLength_ - 2, body_) : 0;
                if (item_ == kItemHeader) EndOfItem();
            }
            return 1;
        }
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size, fragment_));
        fragment_ -= taken;
        body_ -= taken;
        EndOfItem();
        return taken;
    }

    void EndOfItem() {
        if (fragment_ > 0 && body_ > 0) return;
        if (last_) message_ = false;
        last_ = false;
        item_ = 0;
    }

    static constexpr int kHeader = 6;
    static constexpr int kItemHeader = 6;
    static constexpr unsigned char kDataUnit = 0x04;
    const std::chrono::milliseconds bound_;
    const std::uint64_t bytesPerSecond_;
    Clock::time_point unitDeadline_;
    int header_ = 0;  // header bytes of the current unit read; 0 between units
    unsigned char type_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t body_ = 0;  // body bytes still to come
    int item_ = 0;            // header bytes of the current data item read
    std::uint64_t itemLength_ = 0;
    std::uint64_t fragment_ = 0;  // fragment bytes of the current item still to come
    bool last_ = false;
    bool message_ = false;  // a command or data set has begun and not ended
    Clock::time_point messageStart_;
    std::uint64_t messageBytes_ = 0;
    bool cut_ = false;
    bool serviceCut_ = false;  // ended for what all associations held
};

class BoundedTransport : public DcmTransportLayer {
public:
    BoundedTransport(std::chrono::milliseconds bound, std::uint64_t bytesPerSecond)
        : bound_(bound), bytesPerSecond_(bytesPerSecond) {}
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override {
        return new BoundedConnection(socket, bound_, bytesPerSecond_);
    }

private:
    const std::chrono::milliseconds bound_;
    const std::uint64_t bytesPerSecond_;
};

// What one association's process may write into the log: a sender's data set can make the
// toolkit warn many times over its size (an element repeated), and the log's disk is the images'.
constexpr std::size_t kAssociationLogBytes = 256 * 1024;

// The toolkit's log lines of one association, as its console output has them, up to the bound;
// further lines are only counted, and the count is written when the association ends.
class AssociationLog : public dcmtk::log4cplus::Appender {
public:
    explicit AssociationLog(std::size_t limit) : limit_(limit) {
        setLayout(OFunique_ptr<dcmtk::log4cplus::Layout>(new dcmtk::log4cplus::PatternLayout("%P: %m%n")));
    }
    ~AssociationLog() override { destructorImpl(); }
    void close() override {}
    void Summarize() const {
        if (dropped_ > 0)
            std::fprintf(stderr,
                         "tcpsrv: %llu further log lines of this association dropped (it logs at most %zu "
                         "bytes)\n",
                         static_cast<unsigned long long>(dropped_), limit_);
    }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
        dcmtk::log4cplus::tostringstream text;
        layout->formatAndAppend(text, event);
        const std::string line = text.str();
        if (dropped_ == 0 && written_ + line.size() <= limit_) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            written_ += line.size();
            return;
        }
        // Said at once: an association ended by force writes no count at its end.
        if (dropped_ == 0)
            std::fprintf(stderr, "tcpsrv: this association's log reached %zu bytes, further lines are dropped\n",
                         limit_);
        dropped_ += std::max<std::size_t>(1, static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n')));
    }

private:
    const std::size_t limit_;
    std::size_t written_ = 0;
    unsigned long long dropped_ = 0;
};

volatile sig_atomic_t Stopping = 0;
void OnEnd(int) { Stopping = 1; }

// An association's process ended (SIGTERM, also sent when the server ends however it ended)
// removes the temporary of the object it may be writing, which it holds open, before it goes:
// "tomoin" is left with nothing half-written. Only calls safe in a signal handler.
void RemoveOwnTemporariesAndEnd(int) {
    char link[32] = "/proc/self/fd/";
    constexpr std::size_t kHead = 14;
    char target[4096];
    for (int fd = 0; fd < 1024; ++fd) {
        std::size_t at = kHead;
        char digits[8];
        int count = 0;
        for (int n = fd; count == 0 || n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0) link[at++] = digits[--count];
        link[at] = '\0';
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        const char* name = target;
        for (const char* c = target; *c; ++c)
            if (*c == '/') name = c + 1;
        if (target[0] == '/' && platform::IsWholeFileTemporary(name)) ::unlink(target);
    }
    ::_exit(1);
}

// Only interrupts the wait for connections, so that ended associations are counted out.
void OnChildEnded(int) {}

struct Association {
    pid_t pid;
    in_addr_t peer;
    std::size_t slot;  // in ServiceHeld
};

// Serves the association on the connection in this process, then ends it. It also ends with
// the server, however that ended.
[[noreturn]] void ServeAssociation(ReceivingServer& server, int listener, int connection, pid_t parent,
                                   std::size_t slot) {
    ::close(listener);
    ownSlot = slot;
    serviceHeld->pids[slot].store(::getpid());
    heldAtStart = heldBytes.load(std::memory_order_relaxed);
    for (int sig : {SIGINT, SIGCHLD}) ::signal(sig, SIG_DFL);
    struct sigaction ending = {};
    ::sigemptyset(&ending.sa_mask);
    ending.sa_handler = RemoveOwnTemporariesAndEnd;
    ::sigaction(SIGTERM, &ending, nullptr);
    struct sigaction told = {};
    ::sigemptyset(&told.sa_mask);
    told.sa_handler = OnToldToEnd;
    ::sigaction(SIGUSR1, &told, nullptr);
    ::sigemptyset(&waitingMask);
    sigset_t onlyWhileWaiting;
    ::sigemptyset(&onlyWhileWaiting);
    ::sigaddset(&onlyWhileWaiting, SIGUSR1);
    ::sigprocmask(SIG_SETMASK, &onlyWhileWaiting, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    auto* log = new AssociationLog(kAssociationLogBytes);
    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(log));
    // The network layer takes the accepted connection in place of one it would accept itself.
    // The port is bound already, and DCMTK would refuse a number below 1024 to a user who is not
    // root, whatever the system lets that user bind: here it is only a number.
    dcmExternalSocketHandle.set(connection);
    server.setPort(0xFFFF);
    OFCondition status = server.openListenPort();
    if (status.good()) status = server.acceptAssociations();
    log->Summarize();
    if (status.bad() && status != NET_EC_StopAfterAssociation) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        ::_exit(1);
    }
    ::_exit(0);
}

// A peer that has gone again before its connection was taken (a probe, a connect-and-close
// flood) needs no process: nothing but its end waits on the connection.
bool AlreadyEnded(int connection) {
    char first;
    const ssize_t n = ::recv(connection, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Each ended process is looked at before it is reaped: its slot no longer names its id, which
// another process may have once it is reaped.
void CountOutEnded(std::vector<Association>& running) {
    for (;;) {
        siginfo_t ended = {};
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid <= 0) return;
        const pid_t pid = ended.si_pid;
        std::erase_if(running, [pid](const Association& a) {
            if (a.pid != pid) return false;
            serviceHeld->pids[a.slot].store(0);
            serviceHeld->slots[a.slot].store(0, std::memory_order_relaxed);
            serviceHeld->ending[a.slot].store(false);
            serviceHeld->receiving[a.slot].store(false);
            return true;
        });
        ::waitpid(pid, nullptr, 0);
    }
}

// A slot no running association has; there is one while fewer than the cap run.
std::size_t FreeSlot(const std::vector<Association>& running) {
    std::size_t slot = 0;
    while (std::any_of(running.begin(), running.end(), [slot](const Association& a) { return a.slot == slot; })) ++slot;
    return slot;
}

// Accepts connections until the server is ended; each goes to a process of its own.
int Serve(ReceivingServer& server, int listener) {
    struct sigaction action = {};
    ::sigemptyset(&action.sa_mask);
    action.sa_handler = OnEnd;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnChildEnded;
    ::sigaction(SIGCHLD, &action, nullptr);
    // The signals are taken only while waiting, so that none falls between a check and the wait.
    sigset_t blocked, waiting;
    ::sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD}) ::sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (int sig : {SIGTERM, SIGINT, SIGCHLD}) ::sigdelset(&waiting, sig);

    const pid_t parent = ::getpid();
    std::vector<Association> running;
    int status = 0;
    while (!Stopping) {
        CountOutEnded(running);
        pollfd ready = {listener, POLLIN, 0};
        if (::ppoll(&ready, 1, nullptr, &waiting) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "tcpsrv: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        sockaddr_in from = {};
        socklen_t length = sizeof from;
        const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (connection < 0) {
            // Out of descriptors or memory: a pause instead of a busy loop until some are back.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::fprintf(stderr, "tcpsrv: no connection taken (%s)\n", std::strerror(errno));
                const timespec pause = {0, 100 * 1000 * 1000};
                ::ppoll(nullptr, 0, &pause, &waiting);
            }
            continue;
        }
        if (AlreadyEnded(connection)) {
            ::close(connection);
            continue;
        }
        CountOutEnded(running);
        const in_addr_t peer = from.sin_addr.s_addr;
        const long fromPeer = std::count_if(running.begin(), running.end(), [peer](const Association& a) { return a.peer == peer; });
        if (running.size() >= kMaxAssociations || fromPeer >= kMaxAssociationsPerPeer) {
            char address[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            std::fprintf(stderr, "tcpsrv: connection from %s closed: %s\n", address,
                         fromPeer >= kMaxAssociationsPerPeer ? "too many associations from that address"
                                                             : "too many associations");
            ::close(connection);
            continue;
        }
        const std::size_t slot = FreeSlot(running);
        const pid_t pid = ::fork();
        if (pid == 0) ServeAssociation(server, listener, connection, parent, slot);
        ::close(connection);
        if (pid < 0) {
            std::fprintf(stderr, "tcpsrv: no process for an association (%s)\n", std::strerror(errno));
            continue;
        }
        running.push_back({pid, peer, slot});
    }
    // The port is free once the server has ended.
    ::close(listener);
    for (const Association& a : running) ::kill(a.pid, SIGTERM);
    for (const Association& a : running) ::waitpid(a.pid, nullptr, 0);
    return status;
}

// The listening port on every address, as DCMTK's network layer opens it; -1 on failure.
int Listen(long port) {
    // Not blocking, so that a connection gone between the wait and its accept stops nothing.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const int reuse = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, kListenBacklog) != 0) {
        const int error = errno;
        ::close(s);
        errno = error;
        return -1;
    }
    return s;
}

struct Arguments {
    const char* profileFile = nullptr;
    const char* title = nullptr;
    const char* folder = nullptr;
    long port = -1;
    bool verbose = false, debug = false;
};

bool Parse(int argc, char** argv, Arguments* a) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "-v") a->verbose = true;
        else if (option == "-d") a->debug = true;
        else if (!value) return false;
        else if (option == "-c") a->profileFile = argv[++i];
        else if (option == "-aet") a->title = argv[++i];
        else if (option == "-dp") a->folder = argv[++i];
        else if (option == "-p") {
            char* end = nullptr;
            a->port = std::strtol(argv[++i], &end, 10);
            if (*end || a->port < 1 || a->port > 65535) return false;
        } else return false;
    }
    return a->profileFile && a->title && a->folder && a->port > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!Parse(argc, argv, &a)) {
        std::fprintf(stderr, "usage: tcpsrv [-v] [-d] -c FILE -p PORT -aet TITLE -dp FOLDER\n");
        return 1;
    }
    OFLog::configure(a.debug ? OFLogger::DEBUG_LOG_LEVEL : a.verbose ? OFLogger::INFO_LOG_LEVEL
                                                                      : OFLogger::WARN_LOG_LEVEL);
    ReceivingServer server;
    server.setPort(static_cast<Uint16>(a.port));
    server.setAETitle(a.title);
    server.setVerbosePCMode(a.verbose || a.debug);
    server.setACSETimeout(static_cast<Uint32>(Scaled(kAssociationTimeout)));
    server.setDIMSEBlockingMode(DIMSE_BLOCKING);
    server.setDIMSETimeout(0);
    const Sint32 socketTimeout = Scaled(kSocketTimeout);
    dcmSocketReceiveTimeout.set(socketTimeout);
    dcmSocketSendTimeout.set(socketTimeout);
    BoundedTransport transport{std::chrono::seconds(socketTimeout), kFloorBytesPerSecond * platform::TimeScale()};
    server.getConfig().setTransportLayer(&transport);
    OFCondition status = server.setOutputDirectory(a.folder);
    if (status.good()) status = server.loadAssociationConfiguration(a.profileFile, "Default");
    if (status.bad()) {
        std::fprintf(stderr, "tcpsrv: %s\n", status.text());
        return 1;
    }
    void* shared = ::mmap(nullptr, sizeof(ServiceHeld), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::fprintf(stderr, "tcpsrv: %s\n", std::strerror(errno));
        return 1;
    }
    serviceHeld = new (shared) ServiceHeld{};
    if (const char* bound = platform::TestSeamValue(platform::TestSeam::ReceiverMemory))
        serviceBound = std::strtoull(bound, nullptr, 10);
    // Loaded once here rather than in every association's process.
    if (!dcmDataDict.isDictionaryLoaded()) std::fprintf(stderr, "tcpsrv: no DICOM data dictionary loaded\n");
    const int listener = Listen(a.port);
    if (listener < 0) {
        std::fprintf(stderr, "tcpsrv: port %ld cannot be opened (%s)\n", a.port, std::strerror(errno));
        return 1;
    }
    return Serve(server, listener);
}
