// Windows across processes: registered message numbers, two real processes exchanging a
// posted command, a send (served both ways while it waits), a registered message and the quit;
// the endpoint of a killed process; what another program may send; a title found as the name
// of a program this process started and ended by SIGTERM.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registered_messages.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/ipc_binding.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/wnd.h"
#include "platform/window_lookup.h"

extern char** environ;

using namespace platform;
using namespace platform::ui;

namespace {

enum : UINT {
    kHello = 41001,      // parent → peer, posted, lParam = the parent's window
    kHelloBack = 41002,  // peer → parent, posted, lParam = the peer's window
    kAsk = 41003,        // parent → peer, sent; the peer sends kNested back while it runs
    kNested = 41004,     // peer → parent, sent, the parent answers 7
    kEcho = 41005,       // peer → parent: HIWORD = the registered message's wParam, lParam = its number there
    kRename = 41006,     // parent → peer, sent
    kAddress = 41007,    // lParam is an address inside the peer: only from the peer itself
};

constexpr const char* kTestMessage = "KvIpcTestMessage";

// The process id in a handle is kept once known; a child made by fork makes handles of its own.
TEST(IpcHandles, AForkedChildsHandlesCarryItsOwnProcessId) {
    const platform::WindowHandle parent = platform::ipc::OwnWindowHandle(7);
    ASSERT_EQ(platform::ipc::HandleProcessId(parent), ::getpid());
    ASSERT_TRUE(platform::ipc::IsOwnHandle(parent));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const platform::WindowHandle own = platform::ipc::OwnWindowHandle(7);
        const bool right = platform::ipc::HandleProcessId(own) == ::getpid() && platform::ipc::IsOwnHandle(own) &&
                           !platform::ipc::IsOwnHandle(parent);
        _exit(right ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RegisteredMessagesTest, PartnerNamesHaveFixedNumbersOthersFollowInOrder) {
    UINT n = kFirstPartnerMessage;
    for (const char* name : kPartnerMessageNames) {
        EXPECT_EQ(RegisterWindowMessage(name), n) << name;
        EXPECT_EQ(RegisteredMessageName(n), name);
        ++n;
    }
    EXPECT_EQ(RegisterWindowMessage("zqflagmessage"), RegisterWindowMessage("ZQFlagMessage"));
    const UINT a = RegisterWindowMessage("KvRegisteredA");
    const UINT b = RegisterWindowMessage("KvRegisteredB");
    EXPECT_GE(a, kFirstDynamicMessage);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(RegisterWindowMessage("KvRegisteredA"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisteredMessageName(0xBFFF), "");
}

// ---- the peer process ----

class PeerWnd : public CWnd {
public:
    WindowHandle parent = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            switch (LOWORD(wParam)) {
                case kHello:
                    parent = static_cast<WindowHandle>(lParam);
                    ui::PostMessage(parent, WM_COMMAND, kHelloBack, static_cast<LPARAM>(GetSafeHwnd()));
                    return 0;
                case kAsk: {
                    bool delivered = false;
                    const LRESULT r = ui::SendMessage(parent, WM_COMMAND, kNested, 5, &delivered);
                    return delivered ? 1000 + r : -1;
                }
                case kRename: SetWindowText("KV Peer renamed"); return 1;
                case kAddress: return static_cast<LRESULT>(std::strlen(reinterpret_cast<const char*>(lParam)));
                default: return 0;
            }
        }
        if (message == RegisterWindowMessage(kTestMessage)) {
            ui::PostMessage(parent, WM_COMMAND, MAKEWPARAM(kEcho, static_cast<unsigned>(wParam)), message);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(IpcPeer, Serve) {
    const char* title = std::getenv("KV_IPC_PEER");
    if (!title) GTEST_SKIP() << "runs as a peer only";
    // The parent's runtime folder; the private one of this run is not needed (and would be
    // left behind by a killed peer).
    if (const char* own = std::getenv("KOLVANTO_RUNTIME_DIR")) std::filesystem::remove_all(own);
    setenv("KOLVANTO_RUNTIME_DIR", std::getenv("KV_PEER_RUNTIME"), 1);
    RegisterWindowMessage("KvPeerOnly");  // numbers here differ from the parent's
    RegisterWindowMessage(kTestMessage);
    ipc::KeepCommandInProcess(kAddress);
    PeerWnd wnd;
    ASSERT_TRUE(wnd.Create("KvIpcPeer", title, 0, CRect(0, 0, 10, 10), nullptr));
    ASSERT_TRUE(OpenProcessEndpoint());
    QTimer::singleShot(60000, [] { QCoreApplication::exit(3); });
    const int code = QCoreApplication::exec();  // until WM_QUIT
    ipc::CloseEndpoint();
    wnd.DestroyWindow();
    EXPECT_EQ(code, 0);
}

// ---- the parent ----

class ParentWnd : public CWnd {
public:
    std::vector<std::tuple<UINT, unsigned, LPARAM>> commands;  // id, HIWORD, lParam
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam), lParam);
            return LOWORD(wParam) == kNested ? 7 : 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    bool Got(UINT id) const {
        for (const auto& c : commands)
            if (std::get<0>(c) == id) return true;
        return false;
    }
    std::tuple<UINT, unsigned, LPARAM> Last(UINT id) const {
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (std::get<0>(*it) == id) return *it;
        return {};
    }
};

class IpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenProcessEndpoint());
        ASSERT_TRUE(parent_.Create("KvIpcParent", "parent", 0, CRect(0, 0, 10, 10), nullptr));
    }
    void TearDown() override {
        parent_.DestroyWindow();
        ipc::CloseEndpoint();
        kvtest::FlushDeletes();
    }
    bool StartPeer(Process& peer, const std::string& title) {
        ProcessOptions options;
        options.argv = {kvtest::SelfExecutable(), "--gtest_filter=IpcPeer.Serve"};
        options.logFile = tmp_ / "peer.log";
        options.extraEnvironment = {"KV_IPC_PEER=" + title, "KV_PEER_RUNTIME=" + NativePath(RuntimeFolder())};
        return peer.Start(options);
    }
    WindowHandle WaitForWindow(const std::string& cls, const std::string& title) {
        WindowHandle h = 0;
        kvtest::WaitUntil([&] { return (h = FindWindow(cls, title)) != 0; }, 30000);
        return h;
    }
    // The peer's window once it is listed; 0 when it did not start or show up.
    WindowHandle StartPeerWindow(Process& peer, const std::string& title) {
        return StartPeer(peer, title) ? WaitForWindow("KvIpcPeer", title) : 0;
    }
    std::string PeerLog() { return kvtest::ReadFileBytes(tmp_ / "peer.log"); }

    kvtest::TempFolder tmp_;
    ParentWnd parent_;
};

TEST_F(IpcTest, TwoProcessesExchangePostsSendsAndRegisteredMessages) {
    Process peer;
    const std::string title = "KV Peer " + std::to_string(::getpid());
    const WindowHandle window = StartPeerWindow(peer, title);
    ASSERT_NE(window, 0u) << PeerLog();
    EXPECT_EQ(ipc::HandleProcessId(window), peer.Pid());

    // The window list names class and current title.
    bool listed = false;
    for (const auto& w : ipc::ListWindows()) listed = listed || (w.handle == window && w.windowClass == "KvIpcPeer" && w.title == title);
    EXPECT_TRUE(listed);

    // A posted command with a window handle as lParam, answered by a post.
    ASSERT_TRUE(PostMessageToWindow(window, WM_COMMAND, kHello, static_cast<std::int64_t>(parent_.GetSafeHwnd())));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return parent_.Got(kHelloBack); }));
    EXPECT_EQ(std::get<2>(parent_.Last(kHelloBack)), static_cast<LPARAM>(window));

    // A send that the peer answers after sending to us while we wait.
    bool delivered = false;
    EXPECT_EQ(ui::SendMessage(window, WM_COMMAND, kAsk, 0, &delivered), 1007);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(parent_.Last(kNested), (std::tuple<UINT, unsigned, LPARAM>{kNested, 0, 5}));

    // A registered message: the name travels, each side has its own number.
    const UINT here = RegisterWindowMessage(kTestMessage);
    ASSERT_TRUE(ui::PostMessage(window, here, 99, 0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return parent_.Got(kEcho); }));
    EXPECT_EQ(std::get<1>(parent_.Last(kEcho)), 99u);
    EXPECT_NE(static_cast<UINT>(std::get<2>(parent_.Last(kEcho))), here);

    // FindWindow sees the current title.
    EXPECT_EQ(ui::SendMessage(window, WM_COMMAND, kRename, 0), 1);
    EXPECT_EQ(FindWindow("", "kv peer RENAMED"), window);
    EXPECT_EQ(FindWindow("KvIpcPeer", title), 0u);

    // The quit message ends the peer normally.
    EXPECT_TRUE(PostQuit(window));
    EXPECT_EQ(peer.Wait(30000), 0) << PeerLog();
    EXPECT_FALSE(std::filesystem::exists(ipc::EndpointPath(peer.Pid())));
    EXPECT_EQ(FindWindow("", "KV Peer renamed"), 0u);
}

// Another program may post or send only what programs exchange: commands, close, quit, the show
// and z-order requests and registered messages known here. Messages whose parameters the window
// takes for addresses (its text, a device context, creation data, a menu) are refused and the
// program keeps running; so is a command whose lParam is an address inside the program.
TEST_F(IpcTest, MessagesWithAddressesFromAnotherProgramAreRefusedAndThePeerRuns) {
    Process peer;
    const std::string title = "KV Guarded " + std::to_string(::getpid());
    const WindowHandle window = StartPeerWindow(peer, title);
    ASSERT_NE(window, 0u) << PeerLog();
    const UINT unknownHere = RegisterWindowMessage("KvNotRegisteredByThePeer");
    struct Refused {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } refused[] = {
        {WM_SETTEXT, 0, 16},          {WM_ERASEBKGND, 16, 0},  {WM_NCPAINT, 16, 0},
        {WM_CREATE, 0, 16},           {0x0117, 16, 0},         {WM_GETTEXT, 64, 16},
        {WM_PAINT, 0, 0},             {WM_TIMER, 1, 16},       {WM_LBUTTONDOWN, 0, 0},
        {WM_COMMAND, kAddress, 16},   {WM_REGISTERED_FIRST + 0x3000, 0, 16}, {unknownHere, 0, 16},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        EXPECT_FALSE(PostMessageToWindow(window, r.message, r.wParam, r.lParam));
        LRESULT result = 0;
        EXPECT_FALSE(ipc::SendMessage(window, r.message, r.wParam, r.lParam, &result));
        ASSERT_TRUE(peer.Running()) << PeerLog();
    }
    // The protocol's messages still arrive: a command with a window handle, a send, a
    // registered message, the show and z-order requests, and the quit.
    ASSERT_TRUE(PostMessageToWindow(window, WM_COMMAND, kHello, static_cast<std::int64_t>(parent_.GetSafeHwnd())));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return parent_.Got(kHelloBack); }));
    EXPECT_EQ(ui::SendMessage(window, WM_COMMAND, kRename, 0), 1);
    ASSERT_TRUE(ui::PostMessage(window, RegisterWindowMessage(kTestMessage), 5, 0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return parent_.Got(kEcho); }));
    EXPECT_TRUE(ipc::ShowWindowAsync(window, SW_SHOWNA));
    EXPECT_TRUE(RequestWindowOrder(window, kOrderForeground));
    EXPECT_TRUE(peer.Running()) << PeerLog();
    EXPECT_TRUE(PostQuit(window));
    EXPECT_EQ(peer.Wait(30000), 0) << PeerLog();
}

TEST_F(IpcTest, EndpointOfAKilledProcessReadsAsAbsent) {
    Process peer;
    const std::string title = "KV Stale " + std::to_string(::getpid());
    const WindowHandle window = StartPeerWindow(peer, title);
    ASSERT_NE(window, 0u) << PeerLog();
    const long pid = peer.Pid();
    ASSERT_TRUE(peer.Terminate(0));  // killed: it leaves its endpoint behind
    EXPECT_TRUE(std::filesystem::exists(ipc::EndpointPath(pid)));
    EXPECT_EQ(FindWindow("KvIpcPeer", title), 0u);
    for (const auto& w : ipc::ListWindows()) EXPECT_NE(ipc::HandleProcessId(w.handle), pid);
    EXPECT_FALSE(PostMessageToWindow(window, WM_COMMAND, kHello, 0));
    bool delivered = true;
    EXPECT_EQ(ui::SendMessage(window, WM_COMMAND, kAsk, 0, &delivered), 0);
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(std::filesystem::exists(ipc::EndpointPath(pid)));  // removed on the way
}

// A title no endpoint has names a process this program started under that name; its quit is
// SIGTERM. A process of that name that this program did not start, or one that no longer runs
// the program it was started with, is neither found nor ended.
TEST_F(IpcTest, TitleOfAProgramThisProcessStartedIsItsNameAndItsQuitIsSigterm) {
    // A program of a name of its own, so that no other process of the user can match.
    const std::string name = "KvSleeper" + std::to_string(::getpid());
    const std::string program = tmp_ / name;
    const std::string sleep = std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    std::filesystem::copy_file(sleep, program);

    // A stranger of the same name, started past the process functions.
    pid_t stranger = 0;
    char* strangerArgv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("120"), nullptr};
    ASSERT_EQ(::posix_spawn(&stranger, program.c_str(), nullptr, nullptr, strangerArgv, environ), 0);
    EXPECT_EQ(FindWindow("", name), 0u);
    EXPECT_FALSE(PostQuit(ipc::MakeWindowHandle(stranger, 0)));

    // One started here that has since become another program.
    const std::string shell = (tmp_ / ("KvChanger" + std::to_string(::getpid())));
    std::filesystem::copy_file(std::filesystem::exists("/usr/bin/bash") ? "/usr/bin/bash" : "/bin/bash", shell);
    Process changer;
    ProcessOptions changerOptions;
    changerOptions.argv = {shell, "-c", "sleep 0.3; exec " + sleep + " 120"};
    ASSERT_TRUE(changer.Start(changerOptions));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ProcessProgramFile(changer.Pid()) == sleep; }, 30000));
    EXPECT_EQ(FindWindow("", shell.substr(shell.rfind('/') + 1)), 0u);
    EXPECT_FALSE(PostQuit(ipc::MakeWindowHandle(changer.Pid(), 0)));

    Process outside;
    ProcessOptions options;
    options.argv = {program, "120"};
    ASSERT_TRUE(outside.Start(options));
    const WindowHandle found = FindWindow("", name);
    EXPECT_EQ(ipc::HandleProcessId(found), outside.Pid());
    EXPECT_EQ(ipc::HandleWindowId(found), 0u);
    EXPECT_EQ(FindWindow("", "kvsleeper" + std::to_string(::getpid())), found);  // case does not matter
    EXPECT_EQ(FindWindow("SomeClass", name), 0u);  // a class is a window's, never a process's
    EXPECT_FALSE(PostMessageToWindow(found, WM_COMMAND, 1, 0));  // it has no windows
    EXPECT_TRUE(PostQuit(found));
    EXPECT_EQ(outside.Wait(30000), 128 + 15);
    EXPECT_EQ(FindWindow("", name), 0u);  // the stranger is still not one of ours

    EXPECT_EQ(::kill(stranger, 0), 0);  // untouched
    EXPECT_TRUE(changer.Running());
    ::kill(stranger, SIGKILL);
    int status = 0;
    ::waitpid(stranger, &status, 0);
    EXPECT_TRUE(changer.Terminate(2000));
}

}  // namespace
