/*
 * Loads two kinds of 16-bit X-ray picture into an ImageRecord: STOE files, plain or
 * gzip-compressed, and uncompressed grey TIFFs. Both loaders drop the record's former buffers,
 * check header and file size before making room, read and count the pixels, fit the window to the
 * value range and render the result through ShowLoadedPage. They share process-wide state: the
 * STOE path applies the loaded organ program and then marks it as used, and it takes keys from the
 * current patient, while the TIFF path uses fixed curve values and just clears the program. A
 * failure ends in one protocol line and a nonzero code for the caller.
 */
#include "xray/raw_readers.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/gzip_reader.h"
#include "document/kolvan32_doc.h"
#include "document/own_formats.h"
#include "imaging/image.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "processing/filter_history.h"
#include "processing/geometry.h"
#include "processing/organ_program.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "xray/raw_display.h"

namespace xray {

namespace {

// Hands the code straight back, so that a caller can log and leave in a single return statement; a
// null path is logged as an empty one.
int RawReaderFailure(const char* reader, int code, const char* what, const char* path) {
    kv::WriteProtocol((std::string(reader) + ": " + what + ": " + (path ? path : "")).c_str());
    return code;
}

// The display table and the shown image of the loaded page: a page that cannot be shown is no
// loaded image. 0 or the failure's code, written to the protocol.
int ShowLoadedPage(const char* reader, ImageRecord* record, const char* path) {
    // The table comes before the rendering and is built anew here, because the loaders change the
    // window after their first table.
    if (!view::BuildDisplayLut(record)) return RawReaderFailure(reader, kRawReaderMemoryCheck, "display table failed", path);
    if (const int rc = view::UpdateDisplayImage(record); rc != view::kRenderOk)
        return RawReaderFailure(reader, rc, "display image not rendered", path);
    return 0;
}

// Low byte first: 0x34 0x12 reads as 0x1234. The length in front of the patient block has the
// opposite order and is not read with this.
unsigned StoeU16(const unsigned char* at) { return at[0] | (at[1] << 8); }

// The source has no terminating zero, so the length decides; a negative one counts as 0 and a long
// one is cut to size - 1, which leaves room for the zero. The size must be at least 1.
void PutStoeText(char* destination, std::size_t size, const unsigned char* data, int length) {
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), size - 1);
    std::memcpy(destination, data, n);
    destination[n] = '\0';
}

// Copies at most count characters from offset, fewer when the text ends earlier: of a 6-character
// date the year part (offset 4, count 4) gets 2 characters, of a 4-character one it becomes empty.
void PutStoePart(char* destination, std::size_t size, const unsigned char* data, int length, int offset, int count) {
    const int n = std::clamp(length - offset, 0, count);
    PutStoeText(destination, size, data + offset, n);
}

// The digits of name[from, from + count) as a number; a character that is missing or no digit
// counts as 0.
int StoeNameField(const char* name, std::size_t length, std::size_t from, std::size_t count) {
    // The position keeps its weight even when the character is unusable: "1x" gives 10, not 1.
    // With length 0 the name is not touched, so it may then be null.
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const int digit = i < length && name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : 0;
        value = value * 10 + digit;
    }
    return value;
}

// Touches the key only where it exists already, so that no geometry key is added to a list that
// had none.
void ResetGeometryKey(ImageRecord* record, const char* key) {
    if (record && record->suffixList && kv::SuffixFindKey(record->suffixList, key) >= 0)
        kv::SuffixSet(record->suffixList, key, "0");
}

// The record's field keeps what it holds of the patient's text, and the key the same.
template <std::size_t N>
void SetPatientKeyAndText(ImageRecord* record, const char* key, char (&recordText)[N], const char* value) {
    // The key is set from the record's field and not from the value, so a text cut to N characters
    // is cut in both places.
    kv::CopyText(recordText, value);
    kv::SuffixSet(record->suffixList, key, recordText);
}

// kModeXray and kModeManualXray: the acquisition's keys with the current patient and organ program.
void SetStoeAcquisitionKeys(ImageRecord* record) {
    // Runs after ReadStoePatientBlock, so for the texts set here the current patient replaces what
    // the record held. The organ program's values are taken whether or not OrganLoaded is set.
    const context::PatientContextRecord& p = context::PatientContext;
    context::PutPatientNamesInto(record);
    kv::SuffixList* list = record->suffixList;
    char text[256];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(processing::OrganProgram.kV));
    kv::SuffixSet(list, "KV_1", text);
    // The program keeps mAs in tenths: 125 becomes "12.5".
    std::snprintf(text, sizeof text, "%0.1f", processing::OrganProgram.mAs / 10.0);
    kv::SuffixSet(list, "MAS1", text);
    // An empty check text leaves the CHECK key as it is instead of writing an empty one.
    if (context::ExposureContext.checkText[0]) {
        std::snprintf(text, sizeof text, "%.254s", context::ExposureContext.checkText);
        kv::SuffixSet(list, "CHECK", text);
    }
    kv::SuffixSet(list, "BODYPART", processing::OrganProgram.DCMORG);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(processing::OrganProgram.APrae));
    kv::SuffixSet(list, "PRAE", text);
    kv::SuffixSet(list, "FILTER0", processing::BuildOrganFilterString(processing::OrganProgram.APrae));

    SetPatientKeyAndText(record, "ZUSNAME", record->nameAddition, p.nameAddition);
    SetPatientKeyAndText(record, "TITEL", record->title, p.title);
    SetPatientKeyAndText(record, "ORT", record->place, p.place);
    for (int i = 0; i < context::kAnimalFieldCount; ++i)
        SetPatientKeyAndText(record, context::kAnimalKeys[i], record->animalTexts[i], p.animal[i]);
    // The member number has no field of its own in the record; it uses the last slot of
    // animalTexts.
    SetPatientKeyAndText(record, "Mitgliedsnummer", record->animalTexts[kAnimalTextCount - 1], p.memberNumber);
    SetPatientKeyAndText(record, "KIS-ID", record->hospitalId, p.hospitalId);
    for (int i = 0; i < context::kOwnerFieldCount; ++i)
        SetPatientKeyAndText(record, context::kOwnerKeys[i], record->ownerTexts[i], p.owner[i]);
    SetPatientKeyAndText(record, "Study-ID", record->studyId, p.studyId);
    SetPatientKeyAndText(record, "Accession-No", record->accessionNumber, p.accessionNumber);
    SetPatientKeyAndText(record, "ref-physician", record->referringPhysician, p.referringPhysician);
}

// The patient block behind the pixels: names and birth date into the record and its keys.
void ReadStoePatientBlock(document::GzipReader& in, ImageRecord* record) {
    // The block is optional: when it is missing, or its length is out of range, the function
    // returns without an error and the image stays loaded. The read starts where the pixels ended,
    // so nothing else may read from the stream in between.
    unsigned char lengthBytes[2];
    if (in.ReadFull(lengthBytes, 2) != 2) return;
    // High byte first, unlike the header fields: 0x00 0x20 is a length of 32.
    const int length = (lengthBytes[0] << 8) | lengthBytes[1];
    // The upper limit is the size of the block buffer below; raising one without the other would
    // let the read run past it.
    if (length < 3 || length > 128) return;
    unsigned char block[128];
    const long long got = in.ReadFull(block, static_cast<std::size_t>(length));
    document::StoePatientItems items;
    // The parser gets both the declared length and the bytes really read, with a read error passed
    // as 0 bytes, so a block cut short can still be parsed.
    document::ParseStoePatientBlock(block, length, got < 0 ? 0 : static_cast<int>(got), &items);
    if (items.firstName) PutStoeText(record->firstName, sizeof record->firstName, items.firstName, items.firstNameLength);
    if (items.surname) PutStoeText(record->surname, sizeof record->surname, items.surname, items.surnameLength);
    // The date is day, month, year without separators: "24121970" is split into "24", "12" and
    // "1970".
    if (items.birthDate) {
        PutStoePart(record->birthDay, sizeof record->birthDay, items.birthDate, items.birthDateLength, 0, 2);
        PutStoePart(record->birthMonth, sizeof record->birthMonth, items.birthDate, items.birthDateLength, 2, 2);
        PutStoePart(record->birthYear, sizeof record->birthYear, items.birthDate, items.birthDateLength, 4, 4);
    }
    // The keys need at least one name and one date part above 0. Otherwise the function leaves
    // here: the texts read so far stay in the record, but its keys and the modified flag are not
    // touched.
    const bool named = record->firstName[0] || record->surname[0];
    const bool dated = std::atoi(record->birthMonth) > 0 || std::atoi(record->birthDay) > 0 ||
                       std::atoi(record->birthYear) > 0;
    if (!named || !dated) return;
    context::PatientContextRecord& p = context::PatientContext;
    // Fills only the parts that are missing, after the test above, so that placeholders cannot
    // make an empty block count as a named and dated patient.
    if (!shell::VeterinaryVersion) {
        if (!record->firstName[0]) std::snprintf(record->firstName, sizeof record->firstName, "???");
        if (!record->surname[0]) std::snprintf(record->surname, sizeof record->surname, "???");
        if (std::atoi(record->birthMonth) == 0) std::snprintf(record->birthMonth, sizeof record->birthMonth, "00");
        if (std::atoi(record->birthDay) == 0) std::snprintf(record->birthDay, sizeof record->birthDay, "00");
        if (std::atoi(record->birthYear) == 0) std::snprintf(record->birthYear, sizeof record->birthYear, "0000");
        // A short code of exactly 10 characters is kept; any other length has it built again from
        // the names and date, placeholders included. This changes the shared patient context, not
        // just this record.
        if (std::strlen(p.shortCode) != 10)
            context::MakePatientShortCode(p.shortCode, record->firstName, record->surname, record->birthMonth,
                                          record->birthYear);
    }
    kv::SuffixSet(record->suffixList, "T-FName", record->surname);
    kv::SuffixSet(record->suffixList, "T-VName", record->firstName);
    kv::SuffixSet(record->suffixList, "T-GTag", record->birthDay);
    kv::SuffixSet(record->suffixList, "T-GMon", record->birthMonth);
    kv::SuffixSet(record->suffixList, "T-GJhr", record->birthYear);
    kv::SuffixSet(record->suffixList, "PKZL", p.shortCode);
    if (record->selfLink) record->selfLink->SetModifiedFlag(true);
}

// The return value 1 tells libtiff that the message is dealt with, so its process-wide handlers
// are not called for this file.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Deleter of the unique_ptr in LoadTiff16Image, so that each early return there closes the file.
struct Tiff16Closer {
    void operator()(TIFF* tif) const {
        if (tif) TIFFClose(tif);
    }
};

// The pixel bytes the file really holds for its strips: each strip's count, cut at the end of
// the file.
std::uint64_t Tiff16StripBytes(TIFF* tif, std::int64_t fileSize) {
    // An unknown or failed file size counts as 0, which makes the total 0 and any image with
    // pixels too large for its file.
    const std::uint64_t end = fileSize > 0 ? static_cast<std::uint64_t>(fileSize) : 0;
    std::uint64_t total = 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < strips; ++i) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const std::uint64_t count = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        // A strip whose entry cannot be read or that starts behind the end adds nothing. One that
        // runs over the end adds its front part: in a file of 1000 bytes, offset 900 with count
        // 200 adds 100.
        if (failed || offset >= end) continue;
        total += std::min(count, end - offset);
    }
    return total;
}

}  // namespace

// The name is read as month, day, hour, minute (two digits each), one skipped character, a
// two-digit year and a single digit of seconds. Broken digits count as 0, and a null name gives 0.
unsigned long StoeNameSeconds(const char* name, int* year) {
    const std::size_t length = name ? std::strlen(name) : 0;
    const int month = StoeNameField(name, length, 0, 2);
    const int day = StoeNameField(name, length, 2, 2);
    const int hour = StoeNameField(name, length, 4, 2);
    const int minute = StoeNameField(name, length, 6, 2);
    if (year) *year = StoeNameField(name, length, 9, 2);
    const int second = StoeNameField(name, length, 11, 1);
    // Each month counts as 31 days, so the result orders exposures within a year but is no true
    // calendar time. The 2764800 are 32 days, which makes January 1, 00:00 come out as 0.
    // "03151230.247" gives 6611407 and the year 24. A month and day of 0 would go negative and are
    // held at 0.
    const long long n = second + minute * 60LL + hour * 3600LL + day * 86400LL + month * 2678400LL - 2764800LL;
    return n < 0 ? 0UL : static_cast<unsigned long>(n);
}

// Turns the pixels themselves, then clears whatever still describes a turn, so that it is not
// applied twice. The record must not be null.
void ApplyOrganOrientation(ImageRecord* record) {
    if (processing::OrganProgram.OrganLoaded) {
        // The two low bits of DREH are quarter turns, the next two the mirror: 9 means one turn of
        // 90 degrees and then the horizontal flip. The turn has to come before the mirror, as
        // swapping them gives another picture for odd turns. A mirror value of 3 does nothing.
        const int turn = processing::OrganProgram.DREH & 3;
        if (turn) processing::RotateImage(record, 90 * turn, 1);
        const int mirror = (processing::OrganProgram.DREH >> 2) & 3;
        if (mirror == 1) processing::FlipImageVertical(record, 1);
        else if (mirror == 2) processing::FlipImageHorizontal(record, 1);
    }
    record->rotation = 0;
    record->verticalMirror = 0;
    record->horizontalMirror = 0;
    // The pixels are turned now: keys still naming the turn would turn them again on opening.
    for (const char* key : {"DCM_GRD", "DCM_SPX", "DCM_SPY"}) {
        ResetGeometryKey(record, key);
        // The record on display may be a different one from the record being loaded, and its keys
        // are reset too.
        if (shell::pVData && shell::pVData != record) ResetGeometryKey(shell::pVData, key);
    }
    // Cleared after use, so that a second call does not turn the image again.
    processing::OrganProgram.DREH = 0;
}

// Expects the header, then the pixels, then the optional patient block, all read in this order
// from one stream. Returns 0 or the code of the step that failed.
int LoadStoeImage(const char* path, ImageRecord* record) {
    constexpr const char* kReader = "LoadStoeImage";
    if (!record) return RawReaderFailure(kReader, kRawReaderCannotOpen, "no record", path);
    ReleaseRawImageBuffers(record);
    // Remembered at the start, because OrganLoaded is cleared near the end; without a program the
    // fixed curve values below apply.
    const bool organ = processing::OrganProgram.OrganLoaded != 0;
    record->curveType = organ ? processing::OrganProgram.KURVE : 0;
    record->slope = organ ? processing::OrganProgram.STEIL : 10000;
    record->shift = organ ? processing::OrganProgram.SHIFT : 500;

    document::GzipReader in(path);
    if (!in.IsOpen()) return RawReaderFailure(kReader, kRawReaderCannotOpen, "Image file couldn't be opened", path);
    unsigned char header[document::kStoeHeaderSize];
    if (in.ReadFull(header, sizeof header) != document::kStoeHeaderSize)
        return RawReaderFailure(kReader, kRawReaderHeaderUnreadable, "header unreadable", path);
    if (std::memcmp(header + document::kStoeMagicOffset, "STOE", 4) != 0)
        return RawReaderFailure(kReader, kRawReaderWrongKind, "not a STOE file", path);

    std::int32_t minimum = static_cast<std::int32_t>(StoeU16(header + document::kStoeWindowMinimumOffset));
    // A program MIN of 0 and a MAX of 65535 or more count as not set, and the header's bound is
    // used instead.
    if (organ && processing::OrganProgram.MIN != 0) minimum = processing::OrganProgram.MIN;
    // Leaves room for the maximum to be at least one higher and still fit 16 bits: a header with
    // 65535 for both gives the window 65534 ... 65535.
    if (minimum > 65534) minimum = 65534;
    std::int32_t maximum = organ && processing::OrganProgram.MAX < 65535
                               ? processing::OrganProgram.MAX
                               : static_cast<std::int32_t>(StoeU16(header + document::kStoeWindowMaximumOffset));
    if (maximum <= minimum) maximum = minimum + 1;
    record->windowMinimum = minimum;
    record->windowMaximum = maximum;
    const int width = static_cast<int>(StoeU16(header + document::kStoeWidthOffset));
    const int height = static_cast<int>(StoeU16(header + document::kStoeHeightOffset));
    record->pixelSize = StoeU16(header + document::kStoePixelSizeOffset);
    std::snprintf(record->source, sizeof record->source, "%s", "ROENTGEN");
    std::snprintf(record->device, sizeof record->device, "%s", "CR");
    record->xray = 1;
    if (!view::BuildDisplayLut(record)) return RawReaderFailure(kReader, kRawReaderMemoryCheck, "display table failed", path);

    // A file, plain or compressed, that cannot hold its pixels is refused before room is made.
    const std::uint64_t pixelBytes = std::uint64_t{static_cast<unsigned>(width)} * static_cast<unsigned>(height) * 2;
    // The product is formed in 64 bits, since the largest header size, 65535 x 65535, needs
    // 8589672450 bytes. ReadFull checks again below whether the pixels really arrive.
    if (in.ContentBound() < document::kStoeHeaderSize + pixelBytes)
        return RawReaderFailure(kReader, kRawReaderDataShort, "file shorter than its pixels", path);

    // Three bytes per pixel, two for the raw value and one for the shown one, plus a fixed
    // reserve: 2000 x 2500 pixels ask for 15262144 bytes.
    if (!kv::CheckFreeMemory(pixelBytes / 2 * 3 + 262144))
        return RawReaderFailure(kReader, kRawReaderMemoryCheck, "memory check failed", path);
    if (const int rc = CreateRawDisplayImage(record, width, height); rc != 0)
        return RawReaderFailure(kReader, rc, "display image not created", path);
    // From here on the record owns a display image, so a failure has to release the buffers as
    // well as log; the returns above need only the log.
    auto fail = [&](int code, const char* what) {
        ReleaseRawImageBuffers(record);
        return RawReaderFailure(kReader, code, what, path);
    };
    // At least 2 bytes, because malloc(0) may return null, which the test below would take for a
    // lack of memory.
    record->rawBuffer = static_cast<std::uint16_t*>(std::malloc(std::max<std::uint64_t>(pixelBytes, 2)));
    record->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    if (!record->rawBuffer || !record->histogram) return fail(kRawReaderNoMemory, "out of memory");
    SetRawImageSize(record, width, height);

    shell::ShowProgress(0);
    // The bytes go into the buffer unchanged, so the file's order, low byte first, has to be that
    // of the machine.
    if (in.ReadFull(record->rawBuffer, static_cast<std::size_t>(pixelBytes)) != static_cast<long long>(pixelBytes))
        return fail(kRawReaderDataShort, "file shorter than its pixels");
    // Has to come before the clamping, which needs the value range of these pixels.
    if (const int rc = RawPreviewPass(record); rc != 0) return fail(rc, "preview failed");
    ClampWindowToValueRange(record);

    ReadStoePatientBlock(in, record);

    std::string name = path;
    // Either kind of separator may occur in the path; with one kind left, a single search finds
    // the file name.
    std::replace(name.begin(), name.end(), '/', '\\');
    const std::size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    int year = 0;
    const unsigned long seconds = StoeNameSeconds(name.c_str(), &year);
    // Eight digits hold every valid date of the year, the last second of December 31 being
    // 32140799. The example of StoeNameSeconds gives "06611407.24r".
    std::snprintf(record->acquiredName, sizeof record->acquiredName, "%08lu.%02dr", seconds, year);
    std::snprintf(record->imageTimeStamp, sizeof record->imageTimeStamp, "%08lu%02d", seconds, year % 100);
    // Set even when the patient block was missing or incomplete, and after reading it, as that may
    // have built a new short code.
    kv::SuffixSet(record->suffixList, "PKZL", context::PatientContext.shortCode);

    record->rawXray = 1;
    record->stoe = 1;
    record->keysRead = 1;
    SetRawDisplayWidth(record, 0);

    if (shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) SetStoeAcquisitionKeys(record);

    ApplyOrganOrientation(record);
    // The program counts for one image only; the next load falls back to the fixed curve values
    // unless a program is loaded again.
    processing::OrganProgram.OrganLoaded = 0;
    record->bitsAllocated = 16;
    record->highBit = 15;
    record->bitsStored = 16;
    return ShowLoadedPage(kReader, record, path);
}

namespace {

// The pixel size (micrometres) by a TIFF's resolution, and the pixels per metre the display image
// keeps as a 32-bit number: a resolution beyond that is no calibration (size 0, none kept).
struct Tiff16Calibration {
    // In micrometres; 0 means that the image has no calibration.
    double pixelSize = 0.0;
    std::optional<std::int32_t> perMetre;
};

// 254 pixels per inch give 25400 / 254 = 100 micrometres and 10000 pixels per metre; 100 per
// centimetre give the same. A missing resolution or a unit that is neither inch nor centimetre
// gives no calibration.
Tiff16Calibration Tiff16CalibrationOf(std::uint16_t unit, float xResolution) {
    Tiff16Calibration c;
    if (xResolution > 0.0f) {
        if (unit == RESUNIT_INCH)
            c.pixelSize = 25400.0 / xResolution;
        else if (unit == RESUNIT_CENTIMETER)
            c.pixelSize = 10000.0 / xResolution;
    }
    if (c.pixelSize > 0.0)
        c.perMetre = kv::IntegerFromOutside<std::int32_t>(1000000.0 / c.pixelSize, kv::OutOfRange::kAbsent, 1);
    // Keeps the two fields in step: either both hold a calibration or neither does.
    if (!c.perMetre) c.pixelSize = 0.0;
    return c;
}

}  // namespace

// Takes only single-sample, uncompressed, strip-based 16-bit grey images. The organ program has no
// influence on the result, but its loaded state is cleared on success.
int LoadTiff16Image(const char* path, ImageRecord* record) {
    constexpr const char* kReader = "LoadTiff16Image";
    if (!record) return RawReaderFailure(kReader, kRawReaderCannotOpen, "no record", path);
    ReleaseRawImageBuffers(record);
    record->curveType = 0;
    record->slope = 10000;
    record->shift = 0;

    {
        // Looks at the first bytes before libtiff does, so that a very short or gzip-compressed
        // file gets its own message; the file is closed again before libtiff opens it.
        std::FILE* file = platform::OpenFile(path ? path : "", "rb");
        if (!file) return RawReaderFailure(kReader, kRawReaderCannotOpen, "Image file couldn't be opened", path);
        unsigned char head[64];
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        if (got != sizeof head) return RawReaderFailure(kReader, kRawReaderHeaderUnreadable, "header unreadable", path);
        if (head[0] == 0x1F && head[1] == 0x8B)
            return RawReaderFailure(kReader, kRawReaderHeaderUnreadable, "compressed file", path);
    }

    // Handlers given through the options hold for this file alone and leave the process-wide
    // libtiff handlers as they are. The options may be freed once the file is open.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffHandler, nullptr);
    // The "m" turns memory mapping off, so the file is read by ordinary reads.
    std::unique_ptr<TIFF, Tiff16Closer> tif(TIFFOpenExt(platform::NativePath(path).c_str(), "rm", options));
    TIFFOpenOptionsFree(options);
    if (!tif) return RawReaderFailure(kReader, kRawReaderWrongKind, "not a TIFF file", path);

    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, compression = 0, photometric = 0, samples = 1, unit = 0;
    float xResolution = 0.0f;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    // A missing tag is taken as 0, white is zero, and so passes the test below.
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xResolution)) xResolution = 0.0f;
    // More than one sample per pixel would not fit the row of one value per pixel.
    if (compression != COMPRESSION_NONE || bits != 16 || photometric > 1 || samples != 1)
        return RawReaderFailure(kReader, kRawReaderWrongKind, "not an uncompressed 16-bit grey TIFF", path);
    // A row must be exactly width values long, because TIFFReadScanline writes a whole row
    // straight into the raw buffer. Zero sizes end here, so the allocation below is never empty.
    if (TIFFScanlineSize64(tif.get()) != static_cast<std::uint64_t>(width) * 2 || width == 0 || height == 0)
        return RawReaderFailure(kReader, kRawReaderWrongKind, "rows of an unexpected size", path);
    // The header's size is trusted only as far as the file holds the pixels (nothing is reserved
    // for a small file declaring a huge image), and only within what the imaging layer can show.
    const std::uint64_t pixelBytes = std::uint64_t{width} * height * 2;
    // Tiled files are refused along with short ones, since the row-by-row reading below works on
    // strips only.
    if (TIFFIsTiled(tif.get()) || Tiff16StripBytes(tif.get(), platform::FileSize(path)) < pixelBytes)
        return RawReaderFailure(kReader, kRawReaderDataShort, "file shorter than its pixels", path);
    // Also makes the later casts of width and height to int lossless.
    if (width > static_cast<std::uint32_t>(imaging::kMaxDimension) ||
        height > static_cast<std::uint32_t>(imaging::kMaxDimension))
        return RawReaderFailure(kReader, imaging::kErrorArgument, "image larger than the imaging layer allows", path);

    const Tiff16Calibration calibration = Tiff16CalibrationOf(unit, xResolution);
    const std::optional<std::int32_t> perMetre = calibration.perMetre;
    record->pixelSize = calibration.pixelSize;
    record->windowMinimum = 0;
    record->windowMaximum = 65535;
    // Photometric 1, black is zero, gets the full inversion mask; 0, white is zero, gets none.
    record->inversionWord = photometric == 1 ? 0xFFFF : 0;
    record->tiff = 1;
    record->tiff16 = 1;

    if (!view::BuildDisplayLut(record)) return RawReaderFailure(kReader, kRawReaderMemoryCheck, "display table failed", path);
    const std::uint64_t count = std::uint64_t{width} * height;
    if (!kv::CheckFreeMemory(count * 3 + 262144))
        return RawReaderFailure(kReader, kRawReaderMemoryCheck, "memory check failed", path);
    if (const int rc = CreateRawDisplayImage(record, static_cast<int>(width), static_cast<int>(height)); rc != 0)
        return RawReaderFailure(kReader, rc, "display image not created", path);
    auto fail = [&](int code, const char* what) {
        ReleaseRawImageBuffers(record);
        return RawReaderFailure(kReader, code, what, path);
    };
    record->rawBuffer = static_cast<std::uint16_t*>(std::malloc(pixelBytes));
    record->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    if (!record->rawBuffer || !record->histogram) return fail(kRawReaderNoMemory, "out of memory");
    SetRawImageSize(record, static_cast<int>(width), static_cast<int>(height));

    // The one pass for histogram and value range counts each row right after it was read,
    // while it is in the cache; no preview bytes, as the render at the end fills the whole
    // display image.
    RawValueCounter counter;
    if (!counter.Ready()) return fail(kRawReaderNoMemory, "out of memory");
    shell::ShowProgress(0);
    for (std::uint32_t row = 0; row < height; ++row) {
        // The index is widened before the multiplication, so that a large image does not overflow
        // 32 bits.
        std::uint16_t* values = record->rawBuffer + std::size_t{row} * width;
        // libtiff delivers the values in the machine's byte order, whichever the file has. One
        // unreadable row gives up the whole image.
        if (TIFFReadScanline(tif.get(), values, row, 0) < 0) return fail(kRawReaderDataShort, "row unreadable");
        counter.Add(values, width);
    }
    tif.reset();
    // Hands histogram and value range to the record, so it must follow the last row and come
    // before ClampWindowToValueRange and the use of largestPixelValue.
    counter.FinishPass(record);

    if (perMetre) {
        imaging::Resolution resolution;
        // Only the horizontal resolution was read, so it stands for both directions.
        resolution.xNumerator = resolution.yNumerator = *perMetre;
        resolution.xDenominator = resolution.yDenominator = 1;
        resolution.unit = 2;
        imaging::SetResolution(record->displayImage, resolution);
    }

    ClampWindowToValueRange(record);
    const std::int32_t p = RawValuePower(record->largestPixelValue);
    // Finds the highest bit set in p, but not below 7, so at least 8 bits are stored: 4095 gives
    // high bit 11 and 12 bits stored, 4096 gives 12 and 13, and 200 stays at 7 and 8.
    int highBit = 7;
    for (int bit = 15; bit >= 8; --bit)
        if (p >= (1 << bit)) {
            highBit = bit;
            break;
        }
    record->bitsAllocated = 16;
    record->highBit = static_cast<std::int16_t>(highBit);
    record->bitsStored = static_cast<std::uint16_t>(highBit + 1);
    SetRawDisplayWidth(record, 1);
    record->rotation = 0;
    record->verticalMirror = record->horizontalMirror = 0;
    // No turn is applied to a TIFF; a waiting one is dropped together with the program, so that it
    // cannot reach the next image.
    processing::OrganProgram.DREH = 0;
    processing::OrganProgram.OrganLoaded = 0;
    return ShowLoadedPage(kReader, record, path);
}

}  // namespace xray
