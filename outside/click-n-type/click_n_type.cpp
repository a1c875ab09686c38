// Stand-in for the on-screen keyboard program: it publishes the keyboard's two windows, the
// main window "Click-N-Type" and the form "Click-N-Type (Deutsch)" of class
// "ThunderRT6FormDC", and obeys the show, hide, minimise and restore requests and WM_CLOSE
// posted to them. Each request obeyed is written to stdout as one line ("<window> <state>",
// window "main" or "form"); WM_CLOSE to the main window (or WM_QUIT) ends it with 0. It types
// nothing: the keys are outside the program.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "platform/ipc_endpoint.h"
#include "platform/window_messages.h"

namespace {

std::mutex queueLock;
std::condition_variable queueReady;
std::deque<platform::ipc::IncomingMessage> queue;

const char* StateName(unsigned long command) {
    switch (command) {
        case platform::SW_HIDE: return "hidden";
        case platform::SW_MINIMIZE: case platform::SW_SHOWMINIMIZED: case platform::SW_SHOWMINNOACTIVE: return "minimised";
        case platform::SW_RESTORE: return "restored";
        default: return "shown";
    }
}

}  // namespace

int main() {
    namespace ipc = platform::ipc;
    const std::uint32_t mainWindow = ipc::RegisterWindow("ThunderRT6Main", "Click-N-Type");
    const std::uint32_t form = ipc::RegisterWindow("ThunderRT6FormDC", "Click-N-Type (Deutsch)");
    ipc::Delivery delivery;
    delivery.post = [](const ipc::IncomingMessage& m) {
        {
            std::lock_guard lock(queueLock);
            queue.push_back(m);
        }
        queueReady.notify_one();
        return true;
    };
    delivery.runSend = [](const ipc::IncomingMessage&) { return platform::LRESULT{0}; };
    delivery.wakeOwner = [] {};
    ipc::SetDelivery(delivery);
    if (!ipc::OpenEndpoint()) {
        std::fprintf(stderr, "click-n-type: no endpoint\n");
        return 1;
    }
    for (;;) {
        std::unique_lock lock(queueLock);
        queueReady.wait(lock, [] { return !queue.empty(); });
        const ipc::IncomingMessage m = queue.front();
        queue.pop_front();
        lock.unlock();
        const char* window = m.windowId == form ? "form" : "main";
        if (m.message == ipc::kShowWindowRequest) {
            std::printf("%s %s\n", window, StateName(static_cast<unsigned long>(m.wParam)));
        } else if (m.message == platform::WM_CLOSE || m.message == platform::WM_QUIT) {
            std::printf("%s closed\n", window);
            if (m.windowId == mainWindow || m.message == platform::WM_QUIT) break;
        }
        std::fflush(stdout);
    }
    std::fflush(stdout);
    ipc::CloseEndpoint();
    return 0;
}
