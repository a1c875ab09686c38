#pragma once
// The files under resources/ (*.txt, *.rc, *.svg), compiled into the program at build time
// (cmake/resources.cmake). Paths are relative to resources/, with '/'.
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct EmbeddedFile {
    const char* path;
    const unsigned char* data;
    std::size_t size;

    std::string_view Text() const { return {reinterpret_cast<const char*>(data), size}; }
};

std::span<const EmbeddedFile> EmbeddedResourceFiles();

// Hands the text of each resource file below `folder` ("menus/", "dialogs/", …) to
// parse(text, &error); a file it refuses is reported on stderr with its name. False when any
// file was refused.
template <typename Parse>
bool ParseEmbeddedFolder(std::string_view folder, Parse parse) {
    bool ok = true;
    for (const EmbeddedFile& f : EmbeddedResourceFiles()) {
        const std::string_view path = f.path ? f.path : "";
        if (path.substr(0, folder.size()) != folder) continue;
        std::string error;
        if (!parse(f.Text(), &error)) {
            std::fprintf(stderr, "resources/%s: %s\n", std::string(path).c_str(), error.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace platform
