#pragma once
// The fuzzer's bytes as a file, for the readers that take a path: one file per process and
// name, rewritten for every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

inline std::string InputFile(const std::uint8_t* data, std::size_t size, const char* name) {
    const std::string path = "/tmp/kv-fuzz-" + std::to_string(getpid()) + "-" + name;
    WriteFile(path, data, size);
    return path;
}

}  // namespace fuzz
