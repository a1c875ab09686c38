#pragma once
// SANE with only its test backend for the scanning tests.
#include <dlfcn.h>

#include <fstream>
#include <string>

#include "platform/testsupport/test_support.h"

namespace capturetest {

// SANE with only its test backend, configured in a folder of the test program's own: SANE keeps
// the configuration folder it found first for the whole process, so the folder stays and only
// the backend list is rewritten (none: no scanner at all).
class SaneTestScanner {
public:
    explicit SaneTestScanner(bool withDevices = true) {
        static kvtest::TempFolder folder;
        static kvtest::ScopedEnv env("SANE_CONFIG_DIR", folder.Path().c_str());
        // The test backend's reader can lose a buffer when a transfer ends; held loaded here, the
        // loss is attributed to the backend (and suppressed as a system library's) instead of to
        // an unloaded module.
        static void* backend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        (void)backend;
        folder_ = folder.Path();
        Write(withDevices);
    }
    ~SaneTestScanner() { Write(true); }
    SaneTestScanner(const SaneTestScanner&) = delete;
    SaneTestScanner& operator=(const SaneTestScanner&) = delete;

private:
    void Write(bool withDevices) const {
        std::ofstream(folder_ + "/dll.conf") << (withDevices ? "test\n" : "");
        std::ofstream(folder_ + "/test.conf") << "number_of_devices 1\ngeometry_max 300.0\nbr_x 300.0\nbr_y 300.0\n";
    }
    std::string folder_;
};

}  // namespace capturetest
