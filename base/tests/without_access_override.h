#pragma once
// Runs a test step on a thread of its own that lacks the capabilities to read, write and
// search past file permissions, so that permission cases hold when the tests run as root too.
// Capabilities belong to a thread on Linux: the rest of the test program keeps its own.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace kvtest {

// False when the capabilities could not be dropped (the step did not run).
inline bool RunWithoutAccessOverride(const std::function<void()>& step) {
    bool ran = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0) return;
        step();
        ran = true;
    });
    worker.join();
    return ran;
}

}  // namespace kvtest
