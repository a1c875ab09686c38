#pragma once
// The files under resources/ (*.txt, *.rc, *.svg), compiled into the program at build time
// (cmake/resources.cmake). Paths are relative to resources/, with '/'.
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

struct EmbeddedFile {
    const char* path;
    const unsigned char* data;
    std::size_t size;

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

std::span<const EmbeddedFile> EmbeddedResourceFiles();

}  // namespace platform
