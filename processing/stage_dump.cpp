#include "processing/stage_dump.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/shell_state.h"
#include "base/text_utils.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace processing {

namespace {

constexpr const char* kDumpFolder = "zwischenbild";
constexpr std::size_t kChunkPixels = 65536;

}  // namespace

void DumpZwischenbild(const char* tag, const char* comment, long width, long height, std::uint16_t* pixels) {
    const std::string name = tag ? tag : "";
    const std::string text = comment ? comment : "";
    const std::string folder = platform::JoinPath(app::RootFolder(), kDumpFolder);
    const std::string dataName = name + ".img";
    const std::size_t count =
        (pixels && width > 0 && height > 0) ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;

    if (std::FILE* f = platform::OpenFile(platform::JoinPath(folder, name + ".txt"), "wb")) {
        std::fprintf(f, "Komm: %s\r\n", text.c_str());
        std::fprintf(f, "dx= %ld\r\n", width);
        std::fprintf(f, "dy= %ld\r\n", height);
        std::fprintf(f, "data= 16 Bit\r\n");
        std::fprintf(f, "file= %s.img\r\n", name.c_str());
        std::fclose(f);
    }

    const std::string dataPath = platform::JoinPath(folder, dataName);
    if (std::FILE* f = platform::OpenFile(dataPath, "wb")) {
        std::vector<unsigned char> bytes;
        for (std::size_t done = 0; done < count; done += kChunkPixels) {
            const std::size_t n = std::min(kChunkPixels, count - done);
            bytes.resize(2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                bytes[2 * i] = static_cast<unsigned char>(pixels[done + i] & 0xFF);
                bytes[2 * i + 1] = static_cast<unsigned char>(pixels[done + i] >> 8);
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) break;
        }
        std::fclose(f);
    }

    platform::MessageBox(kv::FormatText("%s\nFile %s.img geschrieben.\nWiedereinlesen des Files nach dr\xfc"
                                          "cken von 'OK'.",
                                          text.c_str(), name.c_str()),
                         app::ProgramDisplayName, platform::MB_OK);

    std::FILE* f = platform::OpenFile(dataPath, "rb");
    if (!f) return;
    std::vector<unsigned char> bytes(2 * std::min(kChunkPixels, count));
    for (std::size_t done = 0; done < count; done += kChunkPixels) {
        const std::size_t n = std::min(kChunkPixels, count - done);
        const std::size_t got = std::fread(bytes.data(), 1, 2 * n, f);
        for (std::size_t i = 0; i + 1 < got; i += 2)
            pixels[done + i / 2] = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (got % 2) {  // half a pixel: its low byte
            std::uint16_t& p = pixels[done + got / 2];
            p = static_cast<std::uint16_t>((p & 0xFF00) | bytes[got - 1]);
        }
        if (got < 2 * n) break;
    }
    std::fclose(f);
}

}  // namespace processing
