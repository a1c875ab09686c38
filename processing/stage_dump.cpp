/*
 * Puts one pipeline stage's pixels on disk as a text header and a raw data file, waits at a
 * message box, then loads the data file back over the same pixel buffer. Both directions share one
 * byte buffer and move the image in chunks, so no second full copy is held in memory. A failed
 * write is only logged and the box still appears, but the read-back runs only after the data file
 * was committed.
 */
#include "processing/stage_dump.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/shell_state.h"

namespace processing {

namespace {

constexpr const char* kDumpFolder = "zwischenbild";
constexpr std::size_t kChunkPixels = 65536;

}  // namespace

void DumpZwischenbild(const char* tag, const char* comment, long width, long height, std::uint16_t* pixels) {
    // A std::string cannot be built from a null pointer, so null texts become empty here.
    const std::string name = tag ? tag : "";
    const std::string text = comment ? comment : "";
    const std::string folder = platform::JoinPath(shell::RootFolder(), kDumpFolder);
    const std::string dataName = name + ".img";
    // Each side is widened before multiplying, because long may have only 32 bits. A null buffer
    // or a non-positive side gives 0, and then neither pixel loop touches the buffer.
    const std::size_t count =
        (pixels && width > 0 && height > 0) ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;

    const std::string headerPath = platform::JoinPath(folder, name + ".txt");
    if (!platform::WriteWholeFile(headerPath,
                                  kv::FormatText("Komm: %s\r\ndx= %ld\r\ndy= %ld\r\ndata= 16 Bit\r\nfile= %s.img\r\n",
                                                 text.c_str(), width, height, name.c_str())))
        kv::WriteProtocol(("Stage dump not written: " + headerPath).c_str());

    const std::string dataPath = platform::JoinPath(folder, dataName);
    platform::WholeFileWriter out;
    bool written = out.Open(dataPath);
    std::vector<unsigned char> bytes;
    // 100000 pixels go out as chunks of 65536 and 34464; the first failed write ends the loop.
    for (std::size_t done = 0; written && done < count; done += kChunkPixels) {
        const std::size_t n = std::min(kChunkPixels, count - done);
        bytes.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            // Splitting by value fixes the order as low byte first on any host: 0x1234 is stored
            // as 0x34, 0x12.
            bytes[2 * i] = static_cast<unsigned char>(pixels[done + i] & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>(pixels[done + i] >> 8);
        }
        written = out.Write(bytes.data(), bytes.size());
    }
    // A dump that is not whole is never read back into the image.
    written = written && out.Commit();
    if (!written) kv::WriteProtocol(("Stage dump not written: " + dataPath).c_str());

    platform::MessageBox(kv::FormatText("%s\nFile %s.img geschrieben.\nWiedereinlesen des Files nach dr\xfc"
                                          "cken von 'OK'.",
                                          text.c_str(), name.c_str()),
                         shell::ProgramDisplayName, platform::MB_OK);

    std::FILE* f = written ? platform::OpenFile(dataPath, "rb") : nullptr;
    if (!f) return;
    // The last chunk written may have shrunk the buffer, so it is sized again for the largest
    // chunk to be read.
    bytes.assign(2 * std::min(kChunkPixels, count), 0);
    for (std::size_t done = 0; done < count; done += kChunkPixels) {
        const std::size_t n = std::min(kChunkPixels, count - done);
        // An element size of 1 makes the result a byte count, so a file ending inside a pixel can
        // be noticed.
        const std::size_t got = std::fread(bytes.data(), 1, 2 * n, f);
        for (std::size_t i = 0; i + 1 < got; i += 2)
            pixels[done + i / 2] = static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8));
        // With 5 bytes read, the loop above sets pixels 0 and 1, and byte 4 replaces the low half
        // of pixel 2.
        if (got % 2) {  // half a pixel: its low byte
            std::uint16_t& p = pixels[done + got / 2];
            p = static_cast<std::uint16_t>((p & 0xFF00) | bytes[got - 1]);
        }
        if (got < 2 * n) break;
    }
    std::fclose(f);
}

}  // namespace processing
