#include "platform/ipc_endpoint.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registered_messages.h"
#include "platform/threads.h"
#include "platform/window_messages.h"

namespace platform::ipc {
namespace {

using Clock = std::chrono::steady_clock;

// This process's id, asked of the system once: every window handle the program makes or tests
// carries it, dozens of times an open and a paint, and each question was a call into the system
// (3 us on some machines). A child made by fork asks again.
pid_t OwnProcessId() {
    static std::atomic<pid_t> known{0};
    static std::once_flag forkHandler;
    std::call_once(forkHandler,
                   [] { pthread_atfork(nullptr, nullptr, [] { known.store(0, std::memory_order_relaxed); }); });
    pid_t pid = known.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        known.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// Requests other than sends are answered by the peer's own thread at once.
constexpr int kQuickBoundMs = 2000;
// A frame larger than this is refused (a window list is far smaller).
constexpr std::uint32_t kMaxFrame = 1 << 20;

// ---- window registry ----

struct WindowEntry {
    std::string windowClass;
    std::string title;
    bool topLevel = true;
};

struct Registry {
    std::mutex m;
    std::map<std::uint32_t, WindowEntry> windows;
    std::uint32_t next = 1;
};

Registry& Windows() {
    static Registry* r = new Registry;
    return *r;
}

// ---- delivery and sends waiting for the owner thread ----

struct PendingSend {
    IncomingMessage message;
    enum State { Pending, Running, Done, Abandoned } state = Pending;
    LRESULT result = 0;
    bool ok = false;
};

struct DeliveryState {
    std::mutex m;
    std::condition_variable cv;
    Delivery delivery;
    std::thread::id owner;
    std::deque<std::shared_ptr<PendingSend>> queue;
};

DeliveryState& Deliveries() {
    static DeliveryState* d = new DeliveryState;
    return *d;
}

Delivery CurrentDelivery() {
    DeliveryState& d = Deliveries();
    std::lock_guard lock(d.m);
    return d.delivery;
}

bool OnOwnerThread() {
    DeliveryState& d = Deliveries();
    std::lock_guard lock(d.m);
    return d.owner == std::this_thread::get_id();
}

// Hands a sent message to the owner thread and waits for its result up to the deadline.
bool RunSendOnOwner(const IncomingMessage& msg, LRESULT* result, Clock::time_point deadline, bool checkStopFlag) {
    DeliveryState& d = Deliveries();
    auto pending = std::make_shared<PendingSend>();
    pending->message = msg;
    std::function<void()> wake;
    {
        std::lock_guard lock(d.m);
        if (!d.delivery.runSend) return false;
        d.queue.push_back(pending);
        wake = d.delivery.wakeOwner;
    }
    if (wake) wake();
    std::unique_lock lock(d.m);
    while (pending->state != PendingSend::Done) {
        const bool giveUp = Clock::now() >= deadline || (checkStopFlag && CurrentThreadShouldStop());
        if (giveUp && pending->state == PendingSend::Pending) {
            pending->state = PendingSend::Abandoned;
            return false;
        }
        if (giveUp && Clock::now() >= deadline + std::chrono::seconds(1)) return false;  // stuck in the handler
        d.cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (result) *result = pending->result;
    return pending->ok;
}

// ---- wire format: a frame is a 32-bit length and fields, each a 32-bit length and bytes ----

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

std::string EncodeFrame(const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& f : fields) {
        PutU32(body, static_cast<std::uint32_t>(f.size()));
        body += f;
    }
    std::string out;
    PutU32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

bool DecodeFields(const std::string& body, std::vector<std::string>* fields) {
    fields->clear();
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (body.size() - pos < 4) return false;
        const std::uint32_t n = GetU32(body.data() + pos);
        pos += 4;
        if (n > body.size() - pos) return false;
        fields->push_back(body.substr(pos, n));
        pos += n;
    }
    return true;
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool WriteAll(int fd, const std::string& data, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = RemainingMs(deadline);
            if (left == 0 || ::poll(&p, 1, left) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads one frame. While waiting, `between` runs every few milliseconds and may end the wait
// by returning false.
bool ReadFrame(int fd, std::vector<std::string>* fields, Clock::time_point deadline,
               const std::function<bool()>& between = {}) {
    std::string buf;
    std::size_t want = 4;
    bool haveLength = false;
    while (buf.size() < want) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, want - buf.size()), 0);
        if (n > 0) {
            buf.append(chunk, static_cast<std::size_t>(n));
            if (!haveLength && buf.size() == 4) {
                const std::uint32_t len = GetU32(buf.data());
                if (len > kMaxFrame) return false;
                haveLength = true;
                want = 4 + len;
            }
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const int left = RemainingMs(deadline);
        if (left == 0) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, between ? std::min(left, 10) : left);
        if (between && !between()) return false;
    }
    return DecodeFields(buf.substr(4), fields);
}

bool PeerIsOwnUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'T', 'Z', ...); 0 when there is no such
// process.
char ProcessState(long pid) {
    if (pid <= 0) return 0;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? 'R' : 0;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    // "pid (name) S ...": the name may hold blanks and parentheses; the state follows the last ')'.
    const char* close = std::strrchr(buf, ')');
    return close && close[1] == ' ' ? close[2] : 0;
}

// A process that has ended but was not yet reaped is no longer alive.
bool ProcessAlive(long pid) {
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z' && state != 'X' && state != 'x';
}

// Stopped (by a signal or a debugger): it cannot answer until it goes on.
bool ProcessStopped(long pid) {
    const char state = ProcessState(pid);
    return state == 'T' || state == 't';
}

std::string RuntimeFolderNative() { return NativePath(RuntimeFolder()); }

void RemoveFilesOf(long pid) {
    ::unlink(PublishedPath(pid).c_str());
    ::unlink(EndpointPath(pid).c_str());
}

// How a request to a peer ended.
enum class Outcome { Answered, Gone, NoAnswer };

// Connects to a process's endpoint; -1 when it is absent (*gone set) or does not take the
// connection in time. The files left behind by a process that has died are removed.
int Connect(long pid, Clock::time_point deadline, bool* gone) {
    *gone = false;
    const std::string path = EndpointPath(pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && (errno == EAGAIN || errno == EINPROGRESS)) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (::poll(&p, 1, RemainingMs(deadline)) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
            err == 0)
            rc = 0;
    }
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        // Nobody listens there: the endpoint has ended (a stopped process still takes connections).
        if (err == ECONNREFUSED || err == ENOENT) {
            *gone = true;
            if (!ProcessAlive(pid)) RemoveFilesOf(pid);
        }
        return -1;
    }
    if (!PeerIsOwnUser(fd)) {
        ::close(fd);
        *gone = true;
        return -1;
    }
    return fd;
}

// Peers that did not answer lately are asked with a short bound, so that a wait that asks
// again and again is not stretched by them.
constexpr int kUnansweredBoundMs = 250;
constexpr auto kUnansweredMemory = std::chrono::seconds(30);

std::mutex unansweredMutex;
std::map<long, Clock::time_point> unanswered;

int BoundFor(long pid, int boundMs) {
    std::lock_guard lock(unansweredMutex);
    auto it = unanswered.find(pid);
    if (it == unanswered.end() || Clock::now() - it->second > kUnansweredMemory) return boundMs;
    return std::min(boundMs, kUnansweredBoundMs);
}

void NoteAnswer(long pid, bool answered) {
    std::lock_guard lock(unansweredMutex);
    if (answered) unanswered.erase(pid);
    else unanswered[pid] = Clock::now();
}

// One request to a peer and the reply's fields.
Outcome Ask(long pid, const std::vector<std::string>& request, std::vector<std::string>* reply, int boundMs,
            const std::function<bool()>& between = {}) {
    reply->clear();
    if (ProcessStopped(pid)) return Outcome::NoAnswer;
    const auto deadline = Clock::now() + std::chrono::milliseconds(BoundFor(pid, boundMs));
    bool gone = false;
    const int fd = Connect(pid, deadline, &gone);
    if (fd < 0) {
        if (!gone) NoteAnswer(pid, false);
        return gone ? Outcome::Gone : Outcome::NoAnswer;
    }
    const bool sent = WriteAll(fd, EncodeFrame(request), deadline);
    const bool read = sent && ReadFrame(fd, reply, deadline, between);
    ::close(fd);
    if (!read) {
        if (!ProcessAlive(pid)) return Outcome::Gone;
        NoteAnswer(pid, false);
        return Outcome::NoAnswer;
    }
    NoteAnswer(pid, true);
    return Outcome::Answered;
}

bool Request(long pid, const std::vector<std::string>& request, std::vector<std::string>* reply, int boundMs,
             const std::function<bool()>& between = {}) {
    return Ask(pid, request, reply, boundMs, between) == Outcome::Answered && !reply->empty() &&
           (*reply)[0] == "ok";
}

// The processes that have an endpoint file, ascending.
std::vector<long> EndpointProcesses() {
    std::vector<long> pids;
    const std::string folder = RuntimeFolderNative();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return pids;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        const std::string digits = name.substr(0, name.size() - 5);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        pids.push_back(std::stol(digits));
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<WindowInfo> OwnWindows() {
    std::vector<WindowInfo> out;
    const std::string scope = InstanceScope();
    Registry& r = Windows();
    std::lock_guard lock(r.m);
    for (const auto& [id, w] : r.windows)
        if (w.topLevel) out.push_back({OwnWindowHandle(id), w.windowClass, w.title, scope});
    return out;
}

// The answer to "list": "ok", the process's instance scope, then id, class and title of each
// top-level window.
std::vector<std::string> ListAnswer() {
    std::vector<std::string> fields{"ok", InstanceScope()};
    for (const WindowInfo& w : OwnWindows()) {
        fields.push_back(std::to_string(HandleWindowId(w.handle)));
        fields.push_back(w.windowClass);
        fields.push_back(w.title);
    }
    return fields;
}

// The window list a process published in the runtime folder, as the fields of a "list"
// answer; empty when there is none.
std::vector<std::string> PublishedList(long pid) {
    std::vector<std::string> fields;
    const int fd = ::open(PublishedPath(pid).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fields;
    struct stat st;
    std::string data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= static_cast<off_t>(kMaxFrame)) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        data.resize(done);
    }
    ::close(fd);
    if (data.size() < 4 || GetU32(data.data()) != data.size() - 4 || !DecodeFields(data.substr(4), &fields))
        fields.clear();
    return fields;
}

std::vector<WindowInfo> PeerWindows(long pid) {
    std::vector<WindowInfo> out;
    std::vector<std::string> reply;
    const Outcome outcome = Ask(pid, {"list"}, &reply, kQuickBoundMs);
    if (outcome == Outcome::Gone) return out;
    // A process that is alive but does not answer (stopped, or too busy) still has its windows:
    // the list it published last stands for them.
    if (outcome == Outcome::NoAnswer) reply = PublishedList(pid);
    if (reply.size() < 2 || reply[0] != "ok") return out;
    for (std::size_t i = 2; i + 3 <= reply.size(); i += 3) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(reply[i].c_str(), &end, 10);
        if (id == 0 || id > 0xFFFFFFFFul || *end) continue;
        out.push_back({MakeWindowHandle(pid, static_cast<std::uint32_t>(id)), reply[i + 1], reply[i + 2], reply[1]});
    }
    return out;
}

bool Matches(const WindowInfo& w, const std::string& cls, const std::string& title) {
    return (cls.empty() || EqualNoCase1252(w.windowClass, cls)) && (title.empty() || EqualNoCase1252(w.title, title));
}

// A title no endpoint has: a process this program started under that name (never one of
// another program that happens to have it).
WindowHandle FindProcessByName(const std::string& title) {
    for (long pid : StartedProcessesNamed(title))
        if (pid != OwnProcessId()) return MakeWindowHandle(pid, 0);
    return 0;
}

// ---- the endpoint ----

// The endpoint's files, kept in plain buffers so that removing them at the end of the process
// needs nothing that may have gone already.
char socketFile[256];
char publishedFile[256];

void RemoveOwnFiles() {
    if (publishedFile[0]) ::unlink(publishedFile);
    if (socketFile[0]) ::unlink(socketFile);
}

std::mutex publishMutex;

// Writes the top-level windows (as a "list" answer) beside the endpoint, for the time this
// process cannot answer. Replaced as a whole, so that a reader never sees half of it.
void Publish() {
    std::lock_guard lock(publishMutex);
    if (!publishedFile[0]) return;
    const std::string data = EncodeFrame(ListAnswer());
    const std::string temporary = std::string(publishedFile) + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != data.size() || ::rename(temporary.c_str(), publishedFile) != 0) ::unlink(temporary.c_str());
}

struct Endpoint {
    std::mutex m;
    std::condition_variable cv;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread listener;
    int connections = 0;
    std::string path;
};

Endpoint& TheEndpoint() {
    static Endpoint* e = new Endpoint;
    return *e;
}

std::mutex inProcessMutex;
std::set<unsigned> inProcessCommands;

bool CommandKeptInProcess(unsigned id) {
    std::lock_guard lock(inProcessMutex);
    return inProcessCommands.count(id) != 0;
}

// This process's number for a message from another program; 0 when it is not taken from there.
// A registered message travels by name: one this process never registered has nobody here to
// handle it (and registering it would let other programs use up the numbers).
UINT LocalMessageNumber(UINT message, const std::string& name, WPARAM wParam) {
    if (!name.empty()) return RegisteredMessageNumber(name);
    if (!AcceptedFromOtherProgram(message)) return 0;
    if (message == WM_COMMAND && CommandKeptInProcess(static_cast<unsigned>(wParam & 0xFFFF))) return 0;
    return message;
}

std::vector<std::string> Answer(const std::vector<std::string>& req) {
    if (req.empty()) return {"no"};
    if (req[0] == "list") return ListAnswer();
    if ((req[0] == "post" || req[0] == "send") && req.size() >= 6) {
        IncomingMessage msg;
        try {
            msg.windowId = static_cast<std::uint32_t>(std::stoul(req[1]));
            msg.wParam = std::stoull(req[3]);
            msg.lParam = std::stoll(req[4]);
            const unsigned long number = std::stoul(req[2]);
            if (number > 0xFFFFFFFFul) return {"no"};
            msg.message = LocalMessageNumber(static_cast<UINT>(number), req[5], msg.wParam);
        } catch (const std::exception&) {
            return {"no"};
        }
        if (msg.message == 0 || !WindowRegistered(msg.windowId)) return {"no"};
        if (req[0] == "post") {
            const Delivery d = CurrentDelivery();
            return {d.post && d.post(msg) ? "ok" : "no"};
        }
        LRESULT result = 0;
        if (!RunSendOnOwner(msg, &result, Clock::now() + std::chrono::milliseconds(5000), false)) return {"no"};
        return {"ok", std::to_string(result)};
    }
    return {"no"};
}

void ServeConnection(int fd) {
    std::vector<std::string> req;
    if (ReadFrame(fd, &req, Clock::now() + std::chrono::milliseconds(kQuickBoundMs)))
        WriteAll(fd, EncodeFrame(Answer(req)), Clock::now() + std::chrono::milliseconds(kQuickBoundMs));
    ::close(fd);
}

void Listen(Endpoint* e) {
    for (;;) {
        pollfd p[2] = {{e->listenFd, POLLIN, 0}, {e->wakePipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(e->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        if (!PeerIsOwnUser(fd)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard lock(e->m);
            ++e->connections;
        }
        std::thread([e, fd] {
            ServeConnection(fd);
            std::lock_guard lock(e->m);
            --e->connections;
            e->cv.notify_all();
        }).detach();
    }
}

}  // namespace

// ---- registry ----

std::uint32_t RegisterWindow(const std::string& windowClass, const std::string& title, bool topLevel) {
    Registry& r = Windows();
    std::uint32_t id = 0;
    {
        std::lock_guard lock(r.m);
        id = r.next++;
        r.windows[id] = {windowClass, title, topLevel};
    }
    if (topLevel) Publish();
    return id;
}

void UnregisterWindow(std::uint32_t id) {
    Registry& r = Windows();
    bool listed = false;
    {
        std::lock_guard lock(r.m);
        auto it = r.windows.find(id);
        if (it == r.windows.end()) return;
        listed = it->second.topLevel;
        r.windows.erase(it);
    }
    if (listed) Publish();
}

void SetWindowTitle(std::uint32_t id, const std::string& title) {
    Registry& r = Windows();
    bool changed = false;
    {
        std::lock_guard lock(r.m);
        if (auto it = r.windows.find(id); it != r.windows.end() && it->second.title != title) {
            it->second.title = title;
            changed = it->second.topLevel;
        }
    }
    if (changed) Publish();
}

std::string WindowTitle(std::uint32_t id) {
    Registry& r = Windows();
    std::lock_guard lock(r.m);
    auto it = r.windows.find(id);
    return it == r.windows.end() ? std::string() : it->second.title;
}

bool WindowRegistered(std::uint32_t id) {
    Registry& r = Windows();
    std::lock_guard lock(r.m);
    return r.windows.count(id) != 0;
}

WindowHandle MakeWindowHandle(long pid, std::uint32_t windowId) {
    return (static_cast<WindowHandle>(static_cast<std::uint32_t>(pid)) << 32) | windowId;
}
long HandleProcessId(WindowHandle handle) { return static_cast<long>(handle >> 32); }
std::uint32_t HandleWindowId(WindowHandle handle) { return static_cast<std::uint32_t>(handle & 0xFFFFFFFFu); }
bool IsOwnHandle(WindowHandle handle) { return HandleProcessId(handle) == OwnProcessId(); }
WindowHandle OwnWindowHandle(std::uint32_t windowId) { return MakeWindowHandle(OwnProcessId(), windowId); }

bool AcceptedFromOtherProgram(UINT message) {
    switch (message) {
        case WM_COMMAND:
        case WM_CLOSE:
        case WM_QUIT:
        case kShowWindowRequest:
        case WM_WINDOWORDER: return true;
        default: return false;
    }
}

void KeepCommandInProcess(unsigned commandId) {
    std::lock_guard lock(inProcessMutex);
    inProcessCommands.insert(commandId);
}

// ---- delivery ----

void SetDelivery(Delivery delivery) {
    DeliveryState& d = Deliveries();
    std::lock_guard lock(d.m);
    d.delivery = std::move(delivery);
    d.owner = std::this_thread::get_id();
}

void ServeIncomingSends() {
    DeliveryState& d = Deliveries();
    for (;;) {
        std::shared_ptr<PendingSend> p;
        std::function<LRESULT(const IncomingMessage&)> run;
        {
            std::lock_guard lock(d.m);
            if (d.queue.empty()) return;
            p = d.queue.front();
            d.queue.pop_front();
            if (p->state != PendingSend::Pending) continue;
            p->state = PendingSend::Running;
            run = d.delivery.runSend;
        }
        LRESULT result = 0;
        const bool ok = static_cast<bool>(run);
        if (ok) result = run(p->message);
        std::lock_guard lock(d.m);
        p->result = result;
        p->ok = ok;
        p->state = PendingSend::Done;
        d.cv.notify_all();
    }
}

// ---- endpoint ----

std::string EndpointPath(long pid) { return RuntimeFolderNative() + "/" + std::to_string(pid) + ".sock"; }
std::string PublishedPath(long pid) { return RuntimeFolderNative() + "/" + std::to_string(pid) + ".windows"; }

bool OpenEndpoint() {
    Endpoint& e = TheEndpoint();
    std::lock_guard lock(e.m);
    if (e.listenFd >= 0) return true;
    const std::string path = EndpointPath(OwnProcessId());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(path.c_str());  // a left-over of an earlier process with this id
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(e.wakePipe, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    ::chmod(path.c_str(), 0600);
    e.listenFd = fd;
    e.path = path;
    {
        std::lock_guard publishLock(publishMutex);
        const std::string published = PublishedPath(OwnProcessId());
        if (published.size() < sizeof publishedFile) std::memcpy(publishedFile, published.c_str(), published.size() + 1);
        std::memcpy(socketFile, path.c_str(), path.size() + 1);
    }
    // However the process ends (a return from main, exit(), ExitProcess), its endpoint goes.
    static const bool removedAtExit = std::atexit(RemoveOwnFiles) == 0;
    (void)removedAtExit;
    e.listener = std::thread(Listen, &e);
    Publish();
    return true;
}

void CloseEndpoint() {
    Endpoint& e = TheEndpoint();
    std::thread listener;
    {
        std::lock_guard lock(e.m);
        if (e.listenFd < 0) return;
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(e.wakePipe[1], &c, 1);
        listener = std::move(e.listener);
    }
    if (listener.joinable()) listener.join();
    std::unique_lock lock(e.m);
    // Connections in progress end within their own bounds.
    e.cv.wait_for(lock, std::chrono::milliseconds(6000), [&e] { return e.connections == 0; });
    ::close(e.listenFd);
    ::close(e.wakePipe[0]);
    ::close(e.wakePipe[1]);
    e.listenFd = e.wakePipe[0] = e.wakePipe[1] = -1;
    std::lock_guard publishLock(publishMutex);
    RemoveOwnFiles();
    publishedFile[0] = socketFile[0] = '\0';
}

void RemoveEndpointFiles() { RemoveOwnFiles(); }

bool EndpointOpen() {
    Endpoint& e = TheEndpoint();
    std::lock_guard lock(e.m);
    return e.listenFd >= 0;
}

// ---- all processes ----

std::vector<WindowInfo> ListWindows() {
    std::vector<WindowInfo> out = OwnWindows();
    for (long pid : EndpointProcesses()) {
        if (pid == OwnProcessId()) continue;
        auto peer = PeerWindows(pid);
        out.insert(out.end(), peer.begin(), peer.end());
    }
    return out;
}

WindowHandle FindWindow(const std::string& windowClass, const std::string& title) {
    for (const WindowInfo& w : OwnWindows())
        if (Matches(w, windowClass, title)) return w.handle;
    for (long pid : EndpointProcesses()) {
        if (pid == OwnProcessId()) continue;
        for (const WindowInfo& w : PeerWindows(pid))
            if (Matches(w, windowClass, title)) return w.handle;
    }
    if (windowClass.empty() && !title.empty()) return FindProcessByName(title);
    return 0;
}

WindowHandle FindWindowInScope(const std::string& windowClass, const std::string& scope) {
    for (const WindowInfo& w : OwnWindows())
        if (w.scope == scope && Matches(w, windowClass, "")) return w.handle;
    for (long pid : EndpointProcesses()) {
        if (pid == OwnProcessId()) continue;
        for (const WindowInfo& w : PeerWindows(pid))
            if (w.scope == scope && Matches(w, windowClass, "")) return w.handle;
    }
    return 0;
}

bool PostMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam) {
    const long pid = HandleProcessId(window);
    const std::uint32_t id = HandleWindowId(window);
    if (pid <= 0 || id == 0) return false;
    if (pid == OwnProcessId()) {
        const Delivery d = CurrentDelivery();
        return WindowRegistered(id) && d.post && d.post({id, message, wParam, lParam});
    }
    std::vector<std::string> reply;
    return Request(pid,
                   {"post", std::to_string(id), std::to_string(message), std::to_string(wParam), std::to_string(lParam),
                    RegisteredMessageName(message)},
                   &reply, kQuickBoundMs);
}

bool SendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                 unsigned boundMs) {
    const long pid = HandleProcessId(window);
    const std::uint32_t id = HandleWindowId(window);
    if (pid <= 0 || id == 0) return false;
    const bool owner = OnOwnerThread();
    if (pid == OwnProcessId()) {
        if (!WindowRegistered(id)) return false;
        if (owner) {
            const Delivery d = CurrentDelivery();
            if (!d.runSend) return false;
            const LRESULT r = d.runSend({id, message, wParam, lParam});
            if (result) *result = r;
            return true;
        }
        return RunSendOnOwner({id, message, wParam, lParam}, result,
                              Clock::now() + std::chrono::milliseconds(boundMs), true);
    }
    // While the peer runs the message it may send to us: the owner thread serves those.
    std::function<bool()> between = [owner] {
        if (owner) ServeIncomingSends();
        return owner || !CurrentThreadShouldStop();
    };
    std::vector<std::string> reply;
    if (!Request(pid,
                 {"send", std::to_string(id), std::to_string(message), std::to_string(wParam), std::to_string(lParam),
                  RegisteredMessageName(message)},
                 &reply, static_cast<int>(boundMs), between))
        return false;
    if (result) *result = reply.size() > 1 ? std::strtoll(reply[1].c_str(), nullptr, 10) : 0;
    return true;
}

bool PostQuit(WindowHandle window) {
    const long pid = HandleProcessId(window);
    if (pid <= 0) return false;
    if (HandleWindowId(window) != 0) return PostMessage(window, WM_QUIT, 0, 0);
    // A plain process found by its name: only one this program started and still runs as started.
    return AskStartedProcessToEnd(pid);
}

bool ShowWindowAsync(WindowHandle window, int command) {
    return PostMessage(window, kShowWindowRequest, static_cast<WPARAM>(command), 0);
}

void BindWindowLookup() {
    platform::BindWindowLookup({
        [](const std::string& cls, const std::string& title) { return FindWindow(cls, title); },
        [](WindowHandle w, unsigned msg, std::uint64_t wp, std::int64_t lp) { return PostMessage(w, msg, wp, lp); },
        [](WindowHandle w) { return PostQuit(w); },
        [](const std::string& cls, const std::string& scope) { return FindWindowInScope(cls, scope); },
    });
}

}  // namespace platform::ipc
