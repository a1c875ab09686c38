/*
 * Turns a palette command into a file path and a palette file into 256 colours, and computes grey
 * negatives that need no file. Both kinds end in the same table of RgbEntry.
 */
#include "processing/palettes.h"

#include <cmath>
#include <cstdio>

#include "base/protocol_log.h"
#include "platform/paths.h"
#include "shell/command_ids.h"

namespace processing {
namespace {

// Indexed by command minus kFirstFilePaletteCommand, so the order must follow the command ids, and
// the id range must not exceed these 13 names.
constexpr const char* kPaletteFiles[] = {"blackbdy.lut", "cardiac.lut",  "flow.lut",     "ge_color.lut", "gold.lut",
                                         "hotiron.lut",  "nih.lut",      "nih_fire.lut", "nih_ice.lut",  "rainramp.lut",
                                         "spectrum.lut", "x_hot.lut",    "x_rain.lut"};

}  // namespace

const char* PaletteFileName(unsigned command) {
    if (command < shell::kFirstFilePaletteCommand || command > shell::kLastFilePaletteCommand) return nullptr;
    return kPaletteFiles[command - shell::kFirstFilePaletteCommand];
}

std::string PaletteFilePath(unsigned command) {
    const char* name = PaletteFileName(command);
    return name ? platform::JoinPath(platform::ProgramFolder(), name) : std::string();
}

bool ReadPaletteFile(const std::string& path, RgbEntry (&table)[256]) {
    std::FILE* f = std::fopen(platform::NativePath(path).c_str(), "rb");
    if (!f) return false;
    // Read here first so that a short file leaves the table untouched; bytes beyond 768 are
    // ignored.
    unsigned char bytes[kPaletteFileSize];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    if (got < sizeof bytes) {
        kv::WriteProtocol(("Palette file " + path + " is shorter than 768 bytes, palette unchanged").c_str());
        return false;
    }
    // The planes lie one after another: entry 1 takes bytes 1, 257 and 513.
    for (int i = 0; i < 256; ++i) table[i] = RgbEntry{bytes[i], bytes[256 + i], bytes[512 + i]};
    return true;
}

int GreyNegativeValue(GreyNegative kind, int i) {
    switch (kind) {
    case GreyNegative::Linear: return 255 - i;
    case GreyNegative::Logarithmic: return 255 - static_cast<int>(45.99 * std::log(i + 1.0));
    // At i = 255 this gives 255 - 254 = 1, whereas the other two kinds reach 0.
    case GreyNegative::Exponential: return 255 - static_cast<int>(std::exp(i / 46.0) - 1.0);
    }
    return 0;
}

void GreyNegativeTable(GreyNegative kind, RgbEntry (&table)[256]) {
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(GreyNegativeValue(kind, i));
        table[i] = RgbEntry{g, g, g};
    }
}

}  // namespace processing
