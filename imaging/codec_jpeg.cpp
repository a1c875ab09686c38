// JPEG through libjpeg(-turbo): grey, colour and CMYK files read; grey or colour written.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "imaging/codecs.h"

namespace imaging::detail {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: we jump back into the
// function that started the work. Everything that lives across the jump sits on the heap
// behind a pointer set before setjmp, so no local changes value after it.
struct JpegError {
    // Must stay the first member: the handlers get a pointer to the manager and cast it to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Set by OnMessage and polled by RunDecode, because a warning returns to libjpeg instead of
    // jumping.
    bool truncated = false;
};

void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

void OnMessage(j_common_ptr c, int level) {
    // A file that ends early is decoded with grey filling by libjpeg; we refuse it instead.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(c->err)->truncated = true;
}

// Replaces the default handler, which prints to the standard error stream.
void Silent(j_common_ptr) {}

// The defaults go in first, since jpeg_std_error would overwrite handlers set before it.
void InstallHandlers(JpegError* e) {
    jpeg_std_error(&e->manager);
    e->manager.error_exit = OnError;
    e->manager.emit_message = OnMessage;
    e->manager.output_message = Silent;
}

constexpr long kJpegMemory = 512L << 20;

// Everything one decode needs, owned in one heap block so that it survives the jump and is
// released when DecodeJpeg returns.
struct DecodeState {
    JpegError error;
    jpeg_decompress_struct info{};
    ImagePtr image;
    std::vector<std::uint8_t> cmyk;
    int code = kErrorCorruptData;
};

// Runs inside the setjmp of DecodeJpeg, so a fatal libjpeg error leaves it through the jump. It
// may return at any stage without cleaning up, because the caller destroys the decompressor.
int RunDecode(DecodeState* s, const std::uint8_t* d, std::size_t size) {
    jpeg_decompress_struct* c = &s->info;
    jpeg_read_header(c, TRUE);
    if (c->image_width < 1 || c->image_height < 1 || c->image_width > static_cast<unsigned>(kMaxDimension) ||
        c->image_height > static_cast<unsigned>(kMaxDimension))
        return kErrorCorruptData;
    // Huffman coding spends at least one bit on every 8 x 8 block of the first scan, so a file
    // holds at most 512 pixels per byte; arithmetic coding is given far more room. A header
    // that claims more than its file can hold is refused before the image is made.
    const std::uint64_t pixelsPerByte = c->arith_code ? std::uint64_t{1} << 15 : 512;
    // A Huffman file of 1000 bytes may claim 512000 pixels, such as 800 x 640, but no more.
    if (std::uint64_t{c->image_width} * c->image_height > std::uint64_t{size} * pixelsPerByte)
        return kErrorCorruptData;
    const bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    const bool grey = c->jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so those files are converted
    // by hand below. JCS_EXT_BGR matches the byte order of the image rows, which lets other colour
    // files decode straight into them.
    c->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const int w = static_cast<int>(c->image_width);
    const int h = static_cast<int>(c->image_height);
    if (int rc = NewImage(w, h, grey ? 8 : 24, &s->image); rc != kOk) return rc;
    jpeg_start_decompress(c);
    if (cmyk) s->cmyk.resize(static_cast<std::size_t>(w) * 4);
    while (c->output_scanline < c->output_height && !s->error.truncated) {
        const int y = static_cast<int>(c->output_scanline);
        JSAMPROW row = cmyk ? s->cmyk.data() : s->image->Row(y);
        jpeg_read_scanlines(c, &row, 1);
        if (!cmyk) continue;
        std::uint8_t* out = s->image->Row(y);
        // Files with an Adobe marker are taken as inverted, with 255 meaning no ink. Others are
        // complemented to that form first: cyan 0 and black 55 become 255 and 200, and red is 255
        // * 200 / 255 = 200.
        const bool inverted = c->saw_Adobe_marker;
        for (int x = 0; x < w; ++x) {
            int k = s->cmyk[4 * x + 3];
            int ch[3] = {s->cmyk[4 * x], s->cmyk[4 * x + 1], s->cmyk[4 * x + 2]};
            if (!inverted) {
                k = 255 - k;
                for (int& v : ch) v = 255 - v;
            }
            out[3 * x + 2] = static_cast<std::uint8_t>(ch[0] * k / 255);
            out[3 * x + 1] = static_cast<std::uint8_t>(ch[1] * k / 255);
            out[3 * x] = static_cast<std::uint8_t>(ch[2] * k / 255);
        }
    }
    if (s->error.truncated) return kErrorCorruptData;
    jpeg_finish_decompress(c);
    // Finishing reads on to the end marker and can itself meet the end of the data, hence the
    // second check.
    if (s->error.truncated) return kErrorCorruptData;
    if (c->density_unit == 1) {
        s->image->resolution = PerInchResolution(c->X_density, c->Y_density);
    } else if (c->density_unit == 2) {
        // Unit 2 counts dots per centimetre: 118 becomes 11800 per metre.
        s->image->resolution = PerMetreResolution(100L * c->X_density, 100L * c->Y_density);
    }
    (void)d;
    return kOk;
}

// Compressed data goes straight into the caller's buffer.
struct VectorDestination {
    // Must stay first, as the callbacks cast the manager pointer back to VectorDestination.
    jpeg_destination_mgr manager{};
    Bytes* out = nullptr;
    std::uint8_t chunk[1 << 16];
};

void DestinationStart(j_compress_ptr c) {
    auto* d = reinterpret_cast<VectorDestination*>(c->dest);
    d->manager.next_output_byte = d->chunk;
    d->manager.free_in_buffer = sizeof d->chunk;
}

// libjpeg calls this when the chunk is full and expects the whole chunk to be taken, whatever
// free_in_buffer says at that moment. Returning TRUE lets compression go on with the emptied
// chunk.
boolean DestinationFull(j_compress_ptr c) {
    auto* d = reinterpret_cast<VectorDestination*>(c->dest);
    d->out->insert(d->out->end(), d->chunk, d->chunk + sizeof d->chunk);
    DestinationStart(c);
    return TRUE;
}

// Appends only the used part of the last chunk: with 65000 bytes free, 536 are written.
void DestinationEnd(j_compress_ptr c) {
    auto* d = reinterpret_cast<VectorDestination*>(c->dest);
    d->out->insert(d->out->end(), d->chunk, d->chunk + (sizeof d->chunk - d->manager.free_in_buffer));
}

struct EncodeState {
    JpegError error;
    jpeg_compress_struct info{};
    VectorDestination destination;
    std::vector<std::uint8_t> row;
};

}  // namespace

int DecodeJpeg(const std::uint8_t* d, std::size_t size, ImagePtr* out) {
    auto state = std::make_unique<DecodeState>();
    DecodeState* const s = state.get();
    InstallHandlers(&s->error);
    // The error manager must be in place before the decompressor is created, since creation can
    // already report an error.
    s->info.err = &s->error.manager;
    // setjmp returns 0 at first and 1 after OnError jumps. It comes before creation so that a
    // failure there also lands here; info starts zeroed, which jpeg_destroy_decompress accepts.
    if (setjmp(s->error.jump)) {
        jpeg_destroy_decompress(&s->info);
        return kErrorCorruptData;
    }
    jpeg_create_decompress(&s->info);
    s->info.mem->max_memory_to_use = kJpegMemory;
    // The source reads directly from d, which must stay valid until decoding ends.
    jpeg_mem_src(&s->info, d, static_cast<unsigned long>(size));
    const int rc = RunDecode(s, d, size);
    jpeg_destroy_decompress(&s->info);
    if (rc != kOk) return rc;
    *out = std::move(s->image);
    return kOk;
}

// Encodes from the top row down and returns kErrorWriteFile on a libjpeg error. The output buffer
// is cleared at the start and filled chunk by chunk, so its contents count only when kOk is
// returned.
int EncodeJpeg(const Image& image, int quality, Bytes* out) {
    auto state = std::make_unique<EncodeState>();
    EncodeState* const s = state.get();
    const bool grey = image.bits == 16 || (image.bits <= 8 && PaletteIsGrey(image));
    const int w = image.width;
    InstallHandlers(&s->error);
    s->info.err = &s->error.manager;
    // Three bytes per pixel cover colour rows; grey rows use the first third.
    s->row.resize(static_cast<std::size_t>(w) * 3);
    out->clear();
    s->destination.out = out;
    s->destination.manager.init_destination = DestinationStart;
    s->destination.manager.empty_output_buffer = DestinationFull;
    s->destination.manager.term_destination = DestinationEnd;
    if (setjmp(s->error.jump)) {
        jpeg_destroy_compress(&s->info);
        return kErrorWriteFile;
    }
    jpeg_create_compress(&s->info);
    jpeg_compress_struct* c = &s->info;
    c->dest = &s->destination.manager;
    c->image_width = static_cast<JDIMENSION>(w);
    c->image_height = static_cast<JDIMENSION>(image.height);
    c->input_components = grey ? 1 : 3;
    c->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // Needs in_color_space set beforehand, and resets the density fields, so the resolution is
    // written after it.
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    const Resolution& r = image.resolution;
    if (r.unit == 3 || r.unit == 5) {
        c->density_unit = 1;
        c->X_density = static_cast<UINT16>(std::min(ResolutionPerInch(r, true), 65535L));
        c->Y_density = static_cast<UINT16>(std::min(ResolutionPerInch(r, false), 65535L));
    } else if (r.unit == 2 || r.unit == 4 || r.unit == 6) {
        c->density_unit = 2;
        // Rounds dots per metre to dots per centimetre, (11811 + 50) / 100 = 118, capped to fit
        // the 16-bit field.
        c->X_density = static_cast<UINT16>(std::min((ResolutionPerMetre(r, true) + 50) / 100, 65535L));
        c->Y_density = static_cast<UINT16>(std::min((ResolutionPerMetre(r, false) + 50) / 100, 65535L));
    }
    // A density that comes out as 0 is replaced by unit 0 with 1:1, which states only square
    // pixels.
    if (c->X_density == 0 || c->Y_density == 0) {
        c->density_unit = 0;
        c->X_density = c->Y_density = 1;
    }
    jpeg_start_compress(c, TRUE);
    while (c->next_scanline < c->image_height) {
        const std::uint8_t* src = image.Row(static_cast<int>(c->next_scanline));
        JSAMPROW row = s->row.data();
        if (image.bits == 24) {
            // The row type of libjpeg is not const, but compression only reads the samples.
            row = const_cast<std::uint8_t*>(src);
        } else {
            for (int x = 0; x < w; ++x) {
                const PaletteEntry e = ColourAt(image, src, x);
                if (grey) {
                    s->row[x] = e.red;
                } else {
                    s->row[3 * x] = e.blue;
                    s->row[3 * x + 1] = e.green;
                    s->row[3 * x + 2] = e.red;
                }
            }
        }
        jpeg_write_scanlines(c, &row, 1);
    }
    // Flushes the last partial chunk through DestinationEnd, so the output is complete only after
    // this call.
    jpeg_finish_compress(c);
    jpeg_destroy_compress(c);
    return kOk;
}

}  // namespace imaging::detail
