// The organ-program converter, started in the root folder when "rntorgan.ini" has no layout
// version: "rkonvert". It marks the file as of layout 100 ([Fileinfo] "Version") and keeps
// every other key as it is. The file is found as the program finds it (".\ini" first), so
// the file converted is the one the program reads.
// Exit code: 0 converted, 1 the file cannot be read or written.
#include <cstdio>
#include <string>

#include "base/settings_file.h"

int main() {
    std::string path;
    if (!kv::IniResolvePath("rntorgan.ini", &path)) {
        std::fprintf(stderr, "rkonvert: rntorgan.ini not found\n");
        return 1;
    }
    const int handle = kv::IniOpen(path.c_str());
    if (handle < 0) {
        std::fprintf(stderr, "rkonvert: %s cannot be read\n", path.c_str());
        return 1;
    }
    const bool set = kv::IniSetString(handle, "Fileinfo", "Version", "100", 0, 0) >= 0;
    if (kv::IniClose(handle) != 0 || !set) {
        std::fprintf(stderr, "rkonvert: %s cannot be written\n", path.c_str());
        return 1;
    }
    return 0;
}
