#include "xray/rraw_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/gzip_reader.h"
#include "document/suffix_keys.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "processing/organ_program.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "xray/raw_display.h"

namespace xray {

namespace {

constexpr const char* kRrawWriteError =
    "Internal error when writing file!\nCheck the network and computer first and inform the service personnel "
    "if necessary!";
constexpr const char* kRrawSuffixError = kv::N_("The suffix data of the image are incorrect or not available!");

void PutRrawU16(unsigned char* at, unsigned v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

unsigned GetRrawU16(const unsigned char* at) { return at[0] | (at[1] << 8); }

int RrawLoadFailure(int code, const char* what, const char* path) {
    kv::WriteProtocol(("LoadRrawImage: " + std::string(what) + ": " + (path ? path : "")).c_str());
    return code;
}

void ShowRrawWriteError(const char* code) {
    const std::string text = kv::Translate(kRrawWriteError);
    kv::WriteProtocol(("WriteRrawFile: " + kv::CodedBoxText(code, text)).c_str());
    kv::ShowCodedText(code, text, "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The name of a path after its last separator, either kind.
const char* RrawFileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void CopyRrawKey(const ImageRecord* record, const char* key, char* destination, int size) {
    kv::SuffixGet(record->suffixList, key, destination, size);
}

// kModeXrayService: the image's exposure data become the current patient and exposure, for the
// journal that edits them.
void TakeRrawJournalValues(ImageRecord* record) {
    context::PatientContextRecord& p = context::PatientContext;
    CopyRrawKey(record, "T-VName", p.firstName, 64);
    CopyRrawKey(record, "T-FName", p.surname, 64);
    CopyRrawKey(record, "T-GTag", p.birthDay, 4);
    CopyRrawKey(record, "T-GMon", p.birthMonth, 4);
    CopyRrawKey(record, "T-GJhr", p.birthYear, 8);
    CopyRrawKey(record, "PKZL", p.shortCode, 256);
    CopyRrawKey(record, "AUFN", processing::OrganProgram.AUFNAHME, processing::kOrganTextSize);
    std::snprintf(processing::OrganProgram.AUFTEXT, sizeof processing::OrganProgram.AUFTEXT, "%s", processing::OrganProgram.AUFNAHME);
    CopyRrawKey(record, "Study-Desc", context::ExposureContext.studyDescription, context::kExposureTextSize);
    if (!context::ExposureContext.studyDescription[0])
        std::snprintf(context::ExposureContext.studyDescription, sizeof context::ExposureContext.studyDescription, "%s",
                      processing::OrganProgram.AUFNAHME);
    CopyRrawKey(record, "BEMK", context::ExposureContext.remark, context::kExposureTextSize);
    processing::OrganProgram.groupName[0] = '\0';
    CopyRrawKey(record, "ARPL", processing::OrganProgram.APLATZ, processing::kWorkstationTextSize);
    CopyRrawKey(record, "PRAXISKENNUNG", p.practiceId, 256);
    char text[256];
    for (int i = 0; i < context::kPartialImageCount; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "KV_%d", i + 1);
        CopyRrawKey(record, key, text, 256);
        // Values the exposure record cannot hold are left unset.
        context::ExposureContext.kv[i] = kv::IntegerFromOutside<std::uint8_t>(text, kv::OutOfRange::kAbsent).value_or(0);
        std::snprintf(key, sizeof key, "MAS%d", i + 1);
        CopyRrawKey(record, key, text, 256);
        context::ExposureContext.mas[i] =
            kv::IntegerFromOutside<std::uint16_t>(kv::IniParseDouble(text) * 10, kv::OutOfRange::kAbsent).value_or(0);
        std::snprintf(key, sizeof key, "DAP%d", i + 1);
        CopyRrawKey(record, key, context::ExposureContext.dap[i], context::kExposureValueSize);
        std::snprintf(key, sizeof key, "PCM%d", i + 1);
        CopyRrawKey(record, key, context::ExposureContext.thickness[i], context::kExposureValueSize);
    }
    // Exposure 1 is the organ program's.
    processing::OrganProgram.kV = context::ExposureContext.kv[0];
    processing::OrganProgram.mAs = context::ExposureContext.mas[0];
    char x[16], y[16];
    CopyRrawKey(record, "FRMX", x, sizeof x);
    CopyRrawKey(record, "FRMY", y, sizeof y);
    kv::CopyText(processing::OrganProgram.FORMAT, kv::FormatText("%s x %s", x, y));
    CopyRrawKey(record, "AUTO", text, 256);
    processing::OrganProgram.AUTOMAT = std::strncmp(text, "ja", 2) == 0 ? 1 : 0;
    CopyRrawKey(record, "SEX", p.sex, 2);
    context::ExposureContext.pregnancy = 0;
    CopyRrawKey(record, "GRAV", text, 256);
    context::ExposureContext.pregnancy = static_cast<std::uint8_t>(std::atoi(text));
    CopyRrawKey(record, "LEBM", context::ExposureContext.lebm, 20);
    CopyRrawKey(record, "LGOA", context::ExposureContext.lgoa, 20);
    CopyRrawKey(record, "T-Quelle", record->source, 32);
    CopyRrawKey(record, "T-Geraet", record->device, 32);
}

// The suffix block at the end of a gzip stream whose pixels were just read, from the rest of
// that stream, so that the file is not inflated a second time. False when the rest does not
// end in a block that parses whole; the caller then reads the block the usual way.
bool ReadRrawStreamSuffix(const char* path, document::GzipReader& gz, kv::SuffixList* list) {
    constexpr std::size_t kMostBytes = std::size_t{32} << 20;
    // A plain block behind the compressed data is the one that counts.
    if (std::FILE* file = platform::OpenFile(path, "rb")) {
        unsigned char tail[kv::kSuffixTrailerSize];
        const bool plainBlock = std::fseek(file, -kv::kSuffixTrailerSize, SEEK_END) == 0 &&
                                std::fread(tail, 1, sizeof tail, file) == sizeof tail &&
                                kv::FindSuffixTrailer(tail, sizeof tail) >= 0;
        std::fclose(file);
        if (plainBlock) return false;
    }
    std::vector<unsigned char> rest;
    unsigned char chunk[65536];
    for (;;) {
        const long long n = gz.Read(chunk, sizeof chunk);
        if (n < 0 || gz.CutShort()) return false;
        if (n == 0) break;
        rest.insert(rest.end(), chunk, chunk + n);
        if (rest.size() > kMostBytes) return false;
    }
    const std::int64_t size = static_cast<std::int64_t>(rest.size());
    const std::int64_t count = kv::FindSuffixTrailer(rest.data(), size);
    if (count < 0 || count + kv::kSuffixTrailerSize > size) return false;
    kv::SuffixFree(list);
    return kv::ParseSuffixLines(reinterpret_cast<const char*>(rest.data()) + size - kv::kSuffixTrailerSize - count,
                                count, list) == 1;
}

}  // namespace

void EncodeRrawHeader(const RrawHeader& header, unsigned char* bytes) {
    std::memset(bytes, 0, kRrawHeaderSize);
    bytes[0] = 0xF5;
    bytes[1] = 0x05;
    std::memcpy(bytes + 2, "RRAW", 4);
    PutRrawU16(bytes + 52, header.windowMinimum);
    PutRrawU16(bytes + 54, header.windowMaximum);
    PutRrawU16(bytes + 60, header.width);
    PutRrawU16(bytes + 62, header.height);
}

bool DecodeRrawHeader(const unsigned char* bytes, RrawHeader* header) {
    if (std::memcmp(bytes + 2, "RRAW", 4) != 0) return false;
    header->windowMinimum = static_cast<std::uint16_t>(GetRrawU16(bytes + 52));
    header->windowMaximum = static_cast<std::uint16_t>(GetRrawU16(bytes + 54));
    header->width = static_cast<std::uint16_t>(GetRrawU16(bytes + 60));
    header->height = static_cast<std::uint16_t>(GetRrawU16(bytes + 62));
    return true;
}

bool UsesFieldImage(const ImageRecord* record) {
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    return record->collimationValid && shell::SmartShutterActive && mode != shell::kModeXrayService &&
           !(shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
             shell::ModeIn(sub, {shell::kSubModeCrStations, shell::kSubModeHandedOverRaw}));
}

int WriteRrawFile(const char* path, ImageRecord* record, int working) {
    if (!record || !record->rawBuffer) {
        platform::MessageBox(kv::Translate("Image"), kv::Translate("No raw data."), platform::MB_OK);
        return kRrawNoRawData;
    }
    const std::string target = path ? path : "";

    const std::uint16_t* pixels = record->rawBuffer;
    long long width = record->width, height = record->height;
    if (working || UsesFieldImage(record)) {
        // Without a working buffer the raw buffer is written at its own size: the working
        // size would read past it.
        if (record->workingBuffer) {
            pixels = record->workingBuffer;
            width = record->rawWidth;
            height = record->rawHeight;
        }
    }

    // An existing file that may not be written stays as it is.
    if (platform::FileExists(target)) {
        const int fd = platform::OpenDescriptor(target, platform::OpenFlags::Write);
        if (fd < 0) {
            platform::MessageBox(target, kv::Translate("File can't be created."), platform::MB_OK);
            return kRrawCannotCreate;
        }
        platform::CloseDescriptor(fd);
    }
    if (width < 0 || height < 0 || width > 65535 || height > 65535) {
        ShowRrawWriteError("12103");
        return kRrawWriteFailed;
    }

    platform::WholeFileWriter file;
    if (target.empty() || !file.Open(target, {0666, true})) {
        platform::MessageBox(target, kv::Translate("File can't be created."), platform::MB_OK);
        return kRrawCannotCreate;
    }
    // Readers anywhere wait while the first bytes are locked.
    platform::FileLock lock;
    lock.TryLock(file.Descriptor(), 0, kv::kImageLockBytes);

    auto fail = [&](const char* code) {
        lock.Unlock();
        file.Abort();
        ShowRrawWriteError(code);
        return kRrawWriteFailed;
    };

    RrawHeader header;
    header.windowMinimum = static_cast<std::uint16_t>(record->windowMinimum & 0xFFFF);
    header.windowMaximum = static_cast<std::uint16_t>(record->windowMaximum & 0xFFFF);
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    unsigned char bytes[kRrawHeaderSize];
    EncodeRrawHeader(header, bytes);
    if (!file.Write(bytes, sizeof bytes)) return fail("12103");

    // Rows go out in runs from one progress report to the next.
    const long long step = height / 100;
    const long long run = step == 0 ? 1 : step;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
    for (long long i = 0; i < height; i += run) {
        shell::ShowProgress(static_cast<int>(step == 0 ? i * 100 / height : i / step));
        const long long rows = std::min(run, height - i);
        const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
        if (bytes && !file.Write(pixels + i * width, bytes)) return fail("12104");
    }
    shell::ShowProgress(100);
    lock.Unlock();
    if (!file.Commit()) return fail("12104");
    return 0;
}

namespace {

// One load of an RRAW file into a record: the input (the plain file, or the gzip data through
// the reader or from what the caller inflated already), the part of the image that shows (the
// collimation box or the whole), and the values counted while the pixels come in.
class RrawLoad {
public:
    RrawLoad(const char* path, ImageRecord* record, const std::vector<unsigned char>* inflated)
        : path_(path), record_(record), inflated_(inflated), held_(inflated && !inflated->empty()) {}
    ~RrawLoad() { CloseInput(); }
    RrawLoad(const RrawLoad&) = delete;
    RrawLoad& operator=(const RrawLoad&) = delete;

    int Run() {
        if (!record_) return RrawLoadFailure(kRrawCannotOpen, "no record", path_);
        TakeCollimationBox();
        ReleaseRawImageBuffers(record_);
        if (const int rc = OpenAndReadHeader(); rc != 0) return rc;
        if (const int rc = ChooseShownPart(); rc != 0) return rc;
        if (const int rc = MakeRoom(); rc != 0) return rc;
        if (const int rc = ReadPixels(); rc != 0) return rc;
        SetRawImageSize(record_, shownWidth_, shownHeight_);
        ReadSuffix();
        FillMissingKeys();
        return FinishDisplay();
    }

private:
    const char* path_;
    ImageRecord* record_;
    const std::vector<unsigned char>* inflated_;
    const bool held_;  // a gzip file's data came inflated already
    std::size_t heldAt_ = 0;
    std::FILE* plain_ = nullptr;
    std::unique_ptr<document::GzipReader> gz_;
    bool gzip_ = false;
    RrawHeader header_;
    int width_ = 0, height_ = 0;
    int x0_ = 0, y0_ = 0, boxWidth_ = 0, boxHeight_ = 0;
    bool mode16_ = false;
    bool showBox_ = false;
    int shownWidth_ = 0, shownHeight_ = 0;
    std::uint64_t pixelBytes_ = 0;
    std::optional<RawValueCounter> counter_;
    bool suffixParsed_ = false;
    // The shown image's table as the early mapping used it, null when the pixels were not mapped.
    std::unique_ptr<std::uint8_t[]> early_;
    imaging::ImageBits earlyBits_;
    std::uint16_t* whole_ = nullptr;  // the whole image's values as read
    std::mutex countLock_;
    std::atomic<bool> noRoom_{false}, cutShort_{false};

    // The box is taken before the record's buffers go, as the record held it.
    void TakeCollimationBox() {
        const std::int32_t* c = record_->collimation;
        x0_ = std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        y0_ = std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
        boxWidth_ = std::max({c[kZevoX0], c[kZevoX1], c[kZevoX2]}) - x0_;
        boxHeight_ = std::max({c[kZevoY0], c[kZevoY1], c[kZevoY2]}) - y0_;
    }

    long long ReadInflated(void* into, std::size_t n) {
        if (!held_) return gz_->ReadFull(into, n);
        const std::size_t count = std::min(n, inflated_->size() - heldAt_);
        std::memcpy(into, inflated_->data() + heldAt_, count);
        heldAt_ += count;
        return static_cast<long long>(count);
    }

    void CloseInput() {
        if (plain_) std::fclose(plain_);
        plain_ = nullptr;
        gz_.reset();
    }

    int Fail(int code, const char* what) {
        CloseInput();
        return RrawLoadFailure(code, what, path_);
    }

    int FailLoaded(int code, const char* what) {
        CloseInput();
        ReleaseRawImageBuffers(record_);
        return RrawLoadFailure(code, what, path_);
    }

    // A header that does not decode may be that of a gzip file, whose data then come inflated.
    int OpenAndReadHeader() {
        plain_ = platform::OpenFile(path_ ? path_ : "", "rb");
        if (!plain_) return RrawLoadFailure(kRrawCannotOpen, "Image file couldn't be opened", path_);
        unsigned char bytes[kRrawHeaderSize];
        if (std::fread(bytes, 1, sizeof bytes, plain_) != sizeof bytes)
            return Fail(kRrawHeaderUnreadable, "header unreadable");
        if (DecodeRrawHeader(bytes, &header_)) return 0;
        const bool compressed = bytes[0] == 0x1F && bytes[1] == 0x8B;
        CloseInput();
        if (!compressed) return RrawLoadFailure(kRrawWrongKind, "not an RRAW file", path_);
        gzip_ = true;
        gz_ = std::make_unique<document::GzipReader>(path_);
        if (!gz_->IsOpen()) return RrawLoadFailure(kRrawCannotOpen, "Image file couldn't be opened", path_);
        if (ReadInflated(bytes, sizeof bytes) != kRrawHeaderSize)
            return RrawLoadFailure(kRrawHeaderUnreadable, "header unreadable", path_);
        if (!DecodeRrawHeader(bytes, &header_)) return RrawLoadFailure(kRrawWrongKind, "not an RRAW file", path_);
        return 0;
    }

    // The collimation box shows when it is valid, fits and the shutter is on; otherwise the
    // whole image does. The file must hold all the pixels.
    int ChooseShownPart() {
        width_ = header_.width;
        height_ = header_.height;
        const int W = width_, H = height_;
        if (W == 0 || H == 0) return Fail(kRrawHeaderUnreadable, "image without pixels");
        record_->rawWidth = W;
        record_->rawHeight = H;
        std::int32_t* corners = record_->collimation;
        if (corners[kZevoX0] > W - 1 || corners[kZevoX1] > W - 1 || corners[kZevoX2] > W - 1 ||
            corners[kZevoY0] > H - 1 || corners[kZevoY1] > H - 1 || corners[kZevoY2] > H - 1) {
            for (int i = 0; i < kCollimationValues; ++i) corners[i] = -1;
            record_->collimationValid = 0;
        }
        mode16_ = shell::OperatingMode == shell::kModeXrayService;
        // A corner left at -1 or a field without area cannot be shown: the whole image is.
        const bool boxUsable = x0_ >= 0 && y0_ >= 0 && boxWidth_ > 0 && boxHeight_ > 0;
        showBox_ = record_->collimationValid && shell::SmartShutterActive && !mode16_ && boxUsable;
        shownWidth_ = showBox_ ? boxWidth_ : W;
        shownHeight_ = showBox_ ? boxHeight_ : H;

        // The pixels must be there before room is made for them.
        pixelBytes_ = std::uint64_t{static_cast<unsigned>(W)} * static_cast<unsigned>(H) * 2;
        const std::uint64_t available = gzip_ ? gz_->ContentBound()
                                              : static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                    platform::DescriptorSize(platform::FileDescriptorOf(plain_)), 0));
        if (available < kRrawHeaderSize + pixelBytes_) return Fail(kRrawDataShort, "file shorter than its pixels");
        return 0;
    }

    // The display image, the buffers, the counters, and the early mapping where it can be made.
    int MakeRoom() {
        if (!kv::CheckFreeMemory(std::uint64_t{static_cast<unsigned>(shownWidth_)} * static_cast<unsigned>(shownHeight_) *
                                     5 +
                                 262144))
            return Fail(kRrawMemoryCheck, "memory check failed");
        if (const int rc = CreateRawDisplayImage(record_, shownWidth_, shownHeight_); rc != 0)
            return Fail(rc, "display image not created");
        const std::size_t fullCount = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const std::size_t shownCount = static_cast<std::size_t>(shownWidth_) * static_cast<std::size_t>(shownHeight_);
        const bool needWorking = (record_->collimationValid && shell::SmartShutterActive) || mode16_;
        if (needWorking) record_->workingBuffer = static_cast<std::uint16_t*>(std::malloc(fullCount * 2));
        record_->rawBuffer = static_cast<std::uint16_t*>(std::malloc(shownCount * 2));
        record_->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
        if ((needWorking && !record_->workingBuffer) || !record_->rawBuffer || !record_->histogram)
            return FailLoaded(kRrawNoMemory, "out of memory");

        counter_.emplace();
        if (!counter_->Ready()) return FailLoaded(kRrawNoMemory, "out of memory");
        if (!gzip_) PrepareEarlyMapping();
        return 0;
    }

    // A plain file's suffix block gives the window before the pixels are read, so that each
    // band is mapped into the shown image by the thread that read it. The mapping counts only
    // when the table built at the end is the one it used; otherwise the page is rendered anew.
    void PrepareEarlyMapping() {
        SetRawImageSize(record_, shownWidth_, shownHeight_);
        suffixParsed_ = kv::ReadSuffixBlock(path_, record_->suffixList, nullptr);
        if (suffixParsed_) document::ReadImageSuffixKeys(record_);
        const std::int32_t minimum = std::min<std::int32_t>(record_->windowMinimum, 65534);
        if (minimum < record_->windowMaximum && view::RendersWithoutShutter(record_) &&
            imaging::GetImageBits(record_->displayImage, &earlyBits_) == imaging::kOk &&
            earlyBits_.bitsPerPixel == 8 && earlyBits_.width >= shownWidth_ && earlyBits_.height >= shownHeight_ &&
            view::BuildDisplayLut(record_)) {
            early_.reset(new (std::nothrow) std::uint8_t[kDisplayTableEntries]);
            if (early_) view::DisplayHighBytes(record_->displayTable, early_.get());
        }
    }

    // The shown rows of a band of the whole image: the box's rows are cut out, and the shown
    // values are counted on the thread that has them in its cache, into counters of its own.
    void ShowRows(int first, int last) {
        RawValueCounter band;
        if (!band.Ready()) {
            noRoom_ = true;
            return;
        }
        const std::size_t rowValues = static_cast<std::size_t>(width_);
        if (showBox_) {
            for (int y = std::max(first, y0_); y < std::min(last, y0_ + boxHeight_); ++y) {
                std::uint16_t* row = record_->rawBuffer + static_cast<std::size_t>(y - y0_) * boxWidth_;
                std::memcpy(row, whole_ + y * rowValues + x0_, static_cast<std::size_t>(boxWidth_) * 2);
                band.Add(row, static_cast<std::size_t>(boxWidth_));
                if (early_) view::MapRawRow(row, early_.get(), earlyBits_.Row(y - y0_), boxWidth_);
            }
        } else {
            const std::size_t at = static_cast<std::size_t>(first) * rowValues;
            const std::size_t count = static_cast<std::size_t>(last - first) * rowValues;
            band.Add(whole_ + at, count);
            if (mode16_) std::memcpy(record_->workingBuffer + at, whole_ + at, count * 2);
            if (early_)
                for (int y = first; y < last; ++y)
                    view::MapRawRow(whole_ + static_cast<std::size_t>(y) * rowValues, early_.get(), earlyBits_.Row(y),
                                    width_);
        }
        const std::lock_guard lock(countLock_);
        counter_->Merge(band);
    }

    int ReadPixels() {
        whole_ = showBox_ ? record_->workingBuffer : record_->rawBuffer;
        const std::size_t rowValues = static_cast<std::size_t>(width_);
        auto showRows = [this](int first, int last) { ShowRows(first, last); };
        shell::ShowProgress(0);
        if (gzip_) {
            constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
            for (std::size_t done = 0; done < pixelBytes_;) {
                const std::size_t n = std::min<std::size_t>(kPieceBytes, static_cast<std::size_t>(pixelBytes_) - done);
                if (ReadInflated(reinterpret_cast<unsigned char*>(whole_) + done, n) != static_cast<long long>(n))
                    return FailLoaded(kRrawDataShort, "file shorter than its pixels");
                done += n;
            }
            imaging::ParallelRows(height_, showRows);
        } else {
            // A plain file is read by the worker threads, each band at its own place in the file.
            const int fd = platform::FileDescriptorOf(plain_);
            imaging::ParallelRows(height_, [&](int first, int last) {
                const std::size_t bytes = static_cast<std::size_t>(last - first) * rowValues * 2;
                const std::int64_t offset = kRrawHeaderSize + static_cast<std::int64_t>(first) * width_ * 2;
                if (platform::ReadDescriptorAt(fd, whole_ + static_cast<std::size_t>(first) * rowValues, bytes,
                                               offset) != static_cast<long long>(bytes)) {
                    cutShort_ = true;
                    return;
                }
                ShowRows(first, last);
            });
        }
        if (cutShort_) return FailLoaded(kRrawDataShort, "file shorter than its pixels");
        if (noRoom_) return FailLoaded(kRrawNoMemory, "out of memory");
        return 0;
    }

    // A gzip file's suffix block follows its pixels in the stream (or the data in hand); a
    // plain file's was read before them.
    void ReadSuffix() {
        const bool streamSuffix = gzip_ && !held_ && ReadRrawStreamSuffix(path_, *gz_, record_->suffixList);
        CloseInput();
        if (gzip_ && held_) {
            // The block as ReadSuffixBlock finds it, from the data in hand.
            kv::SuffixFree(record_->suffixList);
            const auto size = static_cast<std::int64_t>(inflated_->size());
            if (!kv::ParseInflatedSuffixBlock(inflated_->data(), size, size, record_->suffixList, nullptr))
                kv::ShowCodedMessage("11240", kRrawSuffixError);
            document::ReadImageSuffixKeys(record_);
        } else if (gzip_) {
            if (!streamSuffix) kv::SuffixFree(record_->suffixList);
            if (!streamSuffix && !kv::ReadSuffixBlock(path_, record_->suffixList, nullptr))
                kv::ShowCodedMessage("11240", kRrawSuffixError);
            document::ReadImageSuffixKeys(record_);
        } else if (!suffixParsed_) {
            kv::ShowCodedMessage("12154", kRrawSuffixError);
        }
    }

    // Time stamp (from the file name), source and device where the suffix left them empty.
    void FillMissingKeys() {
        ImageRecord* record = record_;
        if (!record->imageTimeStamp[0]) {
            const char* name = RrawFileNamePart(path_);
            const std::size_t n = std::strlen(name);
            if (n >= 12)
                std::snprintf(record->imageTimeStamp, sizeof record->imageTimeStamp, "%.8s%.2s", name + n - 12,
                              name + n - 3);
        }
        kv::SuffixSet(record->suffixList, "T-BTime", record->imageTimeStamp);
        if (!record->source[0]) std::snprintf(record->source, sizeof record->source, "%s", "ROENTGEN");
        kv::SuffixSet(record->suffixList, "T-Quelle", record->source);
        if (!record->device[0]) std::snprintf(record->device, sizeof record->device, "%s", "CR");
        kv::SuffixSet(record->suffixList, "T-Geraet", record->device);
    }

    // The window within the value range, and the shown image: kept from the early mapping when
    // the final table is the one it used, else rendered anew.
    int FinishDisplay() {
        ImageRecord* record = record_;
        record->xray = 1;
        record->rraw = 1;
        record->keysRead = 1;
        if (record->windowMinimum > 65534) record->windowMinimum = 65534;
        if (record->windowMaximum <= record->windowMinimum) record->windowMaximum = record->windowMinimum + 1;
        if (!view::BuildDisplayLut(record)) return FailLoaded(kRrawMemoryCheck, "display table failed");

        // Histogram and value range with the progress of the one pass; the render at the end fills
        // the whole display image before anything shows it.
        counter_->FinishPass(record);

        const std::int32_t p = RawValuePower(record->largestPixelValue);
        if (record->windowMinimum < -p / 2) record->windowMinimum = -p / 2;
        if (record->windowMaximum > p + p / 2) record->windowMaximum = p + p / 2;
        if (record->windowMaximum - record->windowMinimum > p - 1) record->windowMaximum = record->windowMinimum + p - 1;
        SetRawDisplayWidth(record, 0);

        if (mode16_) TakeRrawJournalValues(record);

        if (!view::BuildDisplayLut(record)) return FailLoaded(kRrawMemoryCheck, "display table failed");
        bool mapped = false;
        if (early_ && record->displayTable && view::RendersWithoutShutter(record)) {
            std::unique_ptr<std::uint8_t[]> final(new (std::nothrow) std::uint8_t[kDisplayTableEntries]);
            if (final) {
                view::DisplayHighBytes(record->displayTable, final.get());
                mapped = std::memcmp(final.get(), early_.get(), kDisplayTableEntries) == 0;
            }
        }
        const int shown = mapped ? view::FinishMappedDisplayImage(record) : view::UpdateDisplayImage(record);
        if (shown != view::kRenderOk) return FailLoaded(shown, "display image not rendered");
        shell::ShowProgress(100);
        return 0;
    }
};

}  // namespace

int LoadRrawImage(const char* path, ImageRecord* record, const std::vector<unsigned char>* inflated) {
    return RrawLoad(path, record, inflated).Run();
}

}  // namespace xray
