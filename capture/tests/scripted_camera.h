#pragma once
// A VISCA camera on the other side of a pseudo-terminal: reads commands up to 0xFF from the
// master side and answers each with what the script returns (nothing: silence). Started and
// stopped by the test.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/tests/capture_fixture.h"

namespace capturetest {

using ViscaBytes = std::vector<std::uint8_t>;

// A healthy camera: the address reply, acknowledge and completion.
inline ViscaBytes HealthyViscaReply(const ViscaBytes& command) {
    if (command == ViscaBytes{0x88, 0x30, 0x01, 0xFF}) return {0x88, 0x30, 0x02, 0xFF};
    if (command == ViscaBytes{0x81, 0x01, 0x00, 0x01, 0xFF}) return {0x90, 0x50, 0xFF};
    return {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
}

class ScriptedCamera {
public:
    using Script = std::function<ViscaBytes(const ViscaBytes& command)>;
    explicit ScriptedCamera(Script script = HealthyViscaReply) : script_(std::move(script)), master_(pty_.Master()) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedCamera() {
        stop_ = true;
        thread_.join();
    }
    const std::string& Path() const { return pty_.Path(); }
    std::vector<ViscaBytes> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void Serve() {
        ViscaBytes command;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
            std::uint8_t byte = 0;
            if (read(master_, &byte, 1) != 1) continue;
            command.push_back(byte);
            if (byte != 0xFF) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(command);
            }
            const ViscaBytes reply = script_(command);
            if (!reply.empty()) (void)!write(master_, reply.data(), reply.size());
            command.clear();
        }
    }
    Script script_;
    PtyPair pty_;
    int master_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<ViscaBytes> received_;
    std::thread thread_;
};

}  // namespace capturetest
