// rur2uro -f FPS [-v] -pattern PATTERN TARGET
// Reads the numbered 24-bit BMP frames PATTERN (printf-style, counted from 0) from the working
// folder at FPS frames per second and writes them as an MJPEG film in AVI to TARGET. The film is
// written under a temporary name and renamed, so a failed run leaves no target. Exit 0, else
// one code per failure.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// WriteFilm, Open and Encode return these, and main hands them back as the exit code. kOk has to
// stay 0, because the callers treat every nonzero result as a failure.
enum Exit { kOk = 0, kUsage = 1, kNoFrames = 2, kBadFrame = 3, kEncoder = 4, kOutput = 5, kWrite = 6, kRename = 7 };

bool verbose = false;

// The format must hold exactly one %s, which takes the value.
void Say(const char* format, const std::string& value) {
    if (verbose) std::fprintf(stderr, format, value.c_str());
}

struct Bmp {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bgr;  // top row first, width * 3 bytes a row
};

// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 would not
// fit an int. The bytes 36 00 00 00 give 54.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// An uncompressed 24-bit BMP; false for anything else.
bool ReadBmp(const std::string& path, Bmp* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<std::uint8_t> data;
    std::uint8_t block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) data.insert(data.end(), block, block + n);
    std::fclose(f);
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed offsets read
    // below lie inside the data.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t offset = Le32(&data[10]);
    const std::int32_t width = static_cast<std::int32_t>(Le32(&data[18]));
    std::int32_t height = static_cast<std::int32_t>(Le32(&data[22]));
    const int bits = data[28] | data[29] << 8;
    if (bits != 24 || Le32(&data[30]) != 0 || width <= 0 || height == 0 || width > 16384) return false;
    // A positive height means the bottom row is stored first, a negative one the top row.
    const bool bottomUp = height > 0;
    if (!bottomUp) height = -height;
    if (height > 16384) return false;
    // Stored rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    // The offset is compared first, so the unsigned subtraction cannot wrap.
    if (offset > data.size() || data.size() - offset < stride * height) return false;
    out->width = width;
    out->height = height;
    out->bgr.resize(static_cast<std::size_t>(width) * 3 * height);
    for (int y = 0; y < height; ++y) {
        // With height 4 and bottom-up storage, output row 0 comes from stored row 3. Only the
        // pixels are copied, which drops the padding.
        const std::uint8_t* row = &data[offset + stride * (bottomUp ? height - 1 - y : y)];
        std::memcpy(&out->bgr[static_cast<std::size_t>(y) * width * 3], row, static_cast<std::size_t>(width) * 3);
    }
    return true;
}

// The pattern must have passed OneNumberPattern, as it is used as a format with a single int. A
// name beyond 4095 characters is cut.
std::string FrameName(const std::string& pattern, int index) {
    char name[4096];
    std::snprintf(name, sizeof name, pattern.c_str(), index);
    return name;
}

// Owns the libav objects of one film. The free functions accept null, so a return from the middle
// of Open needs no cleanup of its own. The stream belongs to the format context and goes with it.
struct Film {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scale = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool opened = false;
    ~Film() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(scale);
        avcodec_free_context(&codec);
        if (format && opened) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

// The container is named outright because the path ends in ".part", which says nothing about the
// format. The output file is opened only after the encoder is ready, so an encoder failure creates
// none.
int Open(Film* film, const std::string& path, int width, int height, int fps) {
    if (avformat_alloc_output_context2(&film->format, nullptr, "avi", path.c_str()) < 0) return kOutput;
    const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!mjpeg) return kEncoder;
    film->stream = avformat_new_stream(film->format, nullptr);
    film->codec = avcodec_alloc_context3(mjpeg);
    if (!film->stream || !film->codec) return kEncoder;
    AVCodecContext* c = film->codec;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // One tick is one frame, which lets WriteFilm use the frame number as the timestamp.
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
    c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    if (avcodec_open2(c, mjpeg, nullptr) < 0) return kEncoder;
    if (avcodec_parameters_from_context(film->stream->codecpar, c) < 0) return kEncoder;
    film->stream->time_base = c->time_base;
    film->stream->avg_frame_rate = c->framerate;
    film->scale = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
    film->frame = av_frame_alloc();
    film->packet = av_packet_alloc();
    if (!film->scale || !film->frame || !film->packet) return kEncoder;
    film->frame->format = c->pix_fmt;
    film->frame->width = width;
    film->frame->height = height;
    // The buffer is sized from the format, width and height set just above.
    if (av_frame_get_buffer(film->frame, 0) < 0) return kEncoder;
    if (avio_open(&film->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return kOutput;
    film->opened = true;
    if (avformat_write_header(film->format, nullptr) < 0) return kWrite;
    return kOk;
}

// Sends a frame (nullptr: the end) and writes what the encoder gives back.
int Encode(Film* film, AVFrame* frame) {
    // The encoder may answer a frame with no packet or several, so packets are drained until it
    // wants more input (EAGAIN) or is finished (EOF).
    if (avcodec_send_frame(film->codec, frame) < 0) return kEncoder;
    for (;;) {
        const int got = avcodec_receive_packet(film->codec, film->packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return kOk;
        if (got < 0) return kEncoder;
        // Writing the header may change the stream's time base, so the encoder's ticks are
        // converted for each packet.
        av_packet_rescale_ts(film->packet, film->codec->time_base, film->stream->time_base);
        film->packet->stream_index = film->stream->index;
        if (av_interleaved_write_frame(film->format, film->packet) < 0) return kWrite;
    }
}

int WriteFilm(const std::string& pattern, const std::string& path, int fps) {
    Bmp bmp;
    // Frame 0 sets the film's size. If it is missing or unreadable, the run ends before an output
    // file exists.
    if (!ReadBmp(FrameName(pattern, 0), &bmp)) return kNoFrames;
    Film film;
    if (int rc = Open(&film, path, bmp.width, bmp.height, fps)) return rc;
    const int width = bmp.width, height = bmp.height;
    for (int i = 0;; ++i) {
        const std::string name = FrameName(pattern, i);
        if (i > 0) {
            // A missing number ends the film, while a file that exists but is damaged or of
            // another size fails the run. With frames 0, 1 and 3 present, the film has two frames.
            std::FILE* probe = std::fopen(name.c_str(), "rb");
            if (!probe) break;
            std::fclose(probe);
            if (!ReadBmp(name, &bmp) || bmp.width != width || bmp.height != height) return kBadFrame;
        }
        Say("rur2uro: %s\n", name);
        // The encoder may still hold the previous picture's buffer; in that case the frame gets a
        // new one before it is overwritten.
        if (av_frame_make_writable(film.frame) < 0) return kEncoder;
        const std::uint8_t* source[1] = {bmp.bgr.data()};
        const int stride[1] = {width * 3};
        sws_scale(film.scale, source, stride, 0, height, film.frame->data, film.frame->linesize);
        film.frame->pts = i;
        if (int rc = Encode(&film, film.frame)) return rc;
    }
    // Packets still held by the encoder must be written before the trailer, which completes the
    // file.
    if (int rc = Encode(&film, nullptr)) return rc;
    if (av_write_trailer(film.format) < 0) return kWrite;
    // Closing flushes the buffered bytes, so a late write error shows up here.
    if (avio_closep(&film.format->pb) < 0) return kWrite;
    film.opened = false;
    return kOk;
}

// The pattern is handed to printf: exactly one integer conversion ("%05d") and nothing else.
bool OneNumberPattern(const std::string& pattern) {
    const std::size_t percent = pattern.find('%');
    if (percent == std::string::npos || pattern.find('%', percent + 1) != std::string::npos) return false;
    const std::size_t conversion = pattern.find_first_not_of("0123456789", percent + 1);
    // At most three digits may stand between "%" and the letter: "%05d" gives a distance of 3.
    return conversion != std::string::npos && conversion - percent <= 4 &&
           (pattern[conversion] == 'd' || pattern[conversion] == 'i');
}

}  // namespace

int main(int argc, char** argv) {
    int fps = 0;
    std::string pattern, target;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-f" && i + 1 < argc) {
            fps = std::atoi(argv[++i]);
        } else if (a == "-v") {
            verbose = true;
        } else if (a == "-pattern" && i + 1 < argc) {
            pattern = argv[++i];
        } else if (target.empty() && !a.empty() && a[0] != '-') {
            target = a;
        } else {
            return kUsage;
        }
    }
    // atoi yields 0 for text that is no number, so such a rate is refused here too.
    if (fps < 1 || target.empty() || !OneNumberPattern(pattern)) return kUsage;
    if (!verbose) av_log_set_level(AV_LOG_QUIET);
    const std::string temp = target + ".part";
    const int rc = WriteFilm(pattern, temp, fps);
    // The film is already destroyed and its file closed when WriteFilm returns, so the partial
    // file can be removed.
    if (rc != kOk) {
        std::remove(temp.c_str());
        Say("rur2uro: %s not written\n", target);
        return rc;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return kRename;
    }
    return kOk;
}
