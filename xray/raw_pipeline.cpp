/*
 * Loads a raw exposure whose keys sit in a suffix block of the same file and runs it through
 * stages: keys, organ program, pixels, grid suppression, field edges, exposure index, value
 * stages, window and bookkeeping. RunRawPipeline drives three variants; the processed one burns
 * text lines, stores the image and deletes its input, while the two inspection variants end with
 * the display. The stages hand data on through the record's raw buffer, histogram, value range and
 * window, and share the global organ program, settings, contexts and pixel offset. Their order
 * matters, since later stages overwrite values that earlier ones measure.
 */
#include "xray/raw_pipeline.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "base/translatable.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "processing/burn_in.h"
#include "processing/filter_history.h"
#include "processing/grid_suppression.h"
#include "processing/organ_program.h"
#include "processing/raw_window.h"
#include "processing/spatial_filters.h"
#include "processing/stage_dump.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "xray/raw_display.h"
#include "xray/raw_loaders.h"
#include "xray/raw_readers.h"
#include "xray/store_image.h"

namespace xray {

// Offset subtracted from both the reference and the mean value in ComputeSValue.
// ReadPipelineValues replaces it when the file has a "pixoff" key; otherwise the present value
// stays in force. ComputeSValue sets it to 0 when it does not fit the values.
std::int32_t pixoff = 0;

namespace {

// State of NextRawRandom, shared by the whole process, so calls from two threads at once would
// race on it.
std::uint32_t RawRandomState = 1;

// Picks the front part and the end of RunRawPipeline: kProcessed goes on to storing, the other two
// stop at showing the image.
enum class RawVariant { kProcessed, kCalibration, kUnprocessed };

// 65535 / 255, the width of one of the 256 bins in Window256. Dividing a value by it gives a bin
// from 0 to 255, and a bin times it gives back a value: 514 falls in bin 1, as 514 / 257.0039 is
// just below 2.
constexpr double kBin256 = 257.00392156862745;

struct PipelineLoader {
    const char* name;
    bool protocol;  // the processed loader writes its failures; the others stay silent
};

// Hands the code back unchanged, so a caller can log and return in one statement. The size checks
// in ReadPipelinePixels pass a loader with protocol set, so those failures are written for the
// inspection loaders too.
int PipelineFailure(const PipelineLoader& loader, int code, const char* what, const std::string& path) {
    if (loader.protocol) kv::WriteProtocol((std::string(loader.name) + ": " + what + ": " + path).c_str());
    return code;
}

void PipelineLine(const char* text, const std::string& path) {
    kv::WriteProtocol((std::string("IG_load_RawAufnahme: ") + text + path).c_str());
}

// The value of a key cut to the length the loader takes (terminator included).
std::string PipelineKey(const ImageRecord* record, const char* key, int length, bool* present = nullptr) {
    // The buffer starts as zeros, so a missing key or a record without a suffix list reads as
    // empty text. A caller that must tell a missing key from an empty one asks through present.
    std::vector<char> value(static_cast<std::size_t>(length), '\0');
    const int found = record->suffixList ? kv::SuffixGet(record->suffixList, key, value.data(), length) : 0;
    if (present) *present = found != 0;
    return std::string(value.data());
}

// The text can be cut twice: by the length asked of the suffix list and by the size of the
// destination, which snprintf keeps terminated.
template <std::size_t N>
void PutKeyText(char (&destination)[N], const ImageRecord* record, const char* key, int length) {
    std::snprintf(destination, N, "%s", PipelineKey(record, key, length).c_str());
}

void PutText(char* destination, std::size_t size, const std::string& text) {
    std::snprintf(destination, size, "%s", text.c_str());
}

// The input held against writers from reading until it is deleted.
struct InputLock {
    int fd = -1;
    platform::FileLock lock;
    ~InputLock() { Release(); }
    // Unlocks before the descriptor is closed. StoreProcessedExposure calls it ahead of deleting
    // the input, and the destructor calls it again, on early returns as well; the -1 keeps the
    // descriptor from being closed twice.
    void Release() {
        lock.Unlock();
        if (fd >= 0) platform::CloseDescriptor(fd);
        fd = -1;
    }
    // A few tries 20 ms apart, like the open; a lock held elsewhere for longer is not waited for.
    void Take(const std::string& path) {
        // Five tries with four pauses of 20 ms, so about 80 ms of waiting at most. A descriptor
        // whose lock failed is closed at once, so after the last failure fd is -1 and a protocol
        // line is all that remains.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt) platform::Sleep(20);
            fd = platform::OpenDescriptor(path, platform::OpenFlags::Read);
            if (fd < 0) continue;
            if (lock.TryLock(fd, 0, 1)) return;
            platform::CloseDescriptor(fd);
            fd = -1;
        }
        PipelineLine("input not locked, going on without lock: ", path);
    }
};

// The input under a name the station does not write to.
std::string WorkingName(const std::string& path) {
    // With either reader switch set the file keeps its name. Otherwise "p" and the first free
    // number are appended: "a.raw" becomes "a.rawp0", or "a.rawp1" when the former exists. After a
    // failed move the search goes on from the same number 100 ms later; after three failures the
    // loader works with the delivered name.
    if (shell::ReaderVROEND || shell::ReaderVROENN) return path;
    static const char* const failures[] = {"1st rename failed: ", "2nd rename failed: "};
    int n = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) platform::Sleep(100);
        while (platform::PathExists(path + "p" + std::to_string(n))) ++n;
        const std::string target = path + "p" + std::to_string(n);
        if (platform::MoveFile(path, target)) return target;
        if (attempt < 2) PipelineLine(failures[attempt], target);
    }
    PipelineLine("3rd rename failed use original name: ", path);
    return path;
}

// The copy ring below "rohbild", kept at maxtestpic entries.
void KeepRawCopy(const std::string& input, const std::string& imageName) {
    // A copy is kept where the folder already exists and the limit is above 0; the folder is not
    // created here.
    const int limit = shell::StorageLimits.maxTestPic;
    const std::string folder = platform::JoinPath(platform::ProgramFolder(), "rohbild");
    if (!platform::FolderExists(folder) || limit <= 0) return;
    // The name comes from the file's "digi_name" key and is joined to a folder path, so one that
    // is not plain is refused. The pruning below runs in both cases.
    if (platform::IsPlainName(imageName))
        kv::CopyFileRobust(input.c_str(), platform::JoinPath(folder, imageName).c_str(), 0);
    else
        PipelineLine("no raw copy, image name refused: ", imageName);
    PruneImageFolder(folder, limit, "IG_load_RawAufnahme: raw copy not deleted: ");
}

// The three corners as their bounding box; any unset value unsets all.
void ReadCollimationCorners(ImageRecord* record) {
    static const char* const keys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1",
                                                         "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};
    std::int32_t v[kCollimationValues];
    bool unset = false;
    // Missing text counts as -1. One such value discards the other five, since the bounding box
    // needs three complete points.
    for (int i = 0; i < kCollimationValues; ++i) {
        const std::string text = PipelineKey(record, keys[i], 1024);
        v[i] = text.empty() ? -1 : std::atoi(text.c_str());
        unset = unset || v[i] == -1;
    }
    std::int32_t* c = record->collimation;
    if (unset) {
        std::fill(c, c + kCollimationValues, -1);
        return;
    }
    const std::int32_t x0 = std::min({v[0], v[2], v[4]}), x1 = std::max({v[0], v[2], v[4]});
    const std::int32_t y0 = std::min({v[1], v[3], v[5]}), y1 = std::max({v[1], v[3], v[5]});
    // The order is top left, top right, bottom left, the one ApplyCollimationField uses as well.
    // Points (900,700), (100,50) and (500,300) become 100,50, 900,50, 100,700.
    c[0] = x0, c[1] = y0, c[2] = x1, c[3] = y0, c[4] = x0, c[5] = y1;
}

void UnsetCollimation(ImageRecord* record) {
    // -1 is the mark ApplyCollimationField looks for to fill in the found edges instead.
    std::fill(record->collimation, record->collimation + kCollimationValues, -1);
    record->collimationValid = 0;
}

int IntegerKey(const ImageRecord* record, const char* key, int length) {
    // atoi gives 0 for a missing key and for text that does not begin with a number; the checks on
    // image size and gains catch both through their test for values above 0.
    return std::atoi(PipelineKey(record, key, length).c_str());
}

// One run of the loader: its variant, name and protocol, the record and the working name.
struct PipelineRun {
    RawVariant variant;
    bool processed;
    // Copy of the reader switch taken at the start: with it the processed loader skips the grid
    // suppression of PreviewAndGrid and the three filter stages of RunFilterStages.
    bool vroenn;
    PipelineLoader loader;
    ImageRecord* record;
    // The working name for the processed loader, the delivered name for the other two.
    std::string path;
};

// The key values the later steps work with.
struct PipelineKeys {
    // From ReadSuffixBlock; at 0 or below, ReadPipelinePixels takes the file size instead.
    std::int64_t dataLength = 0;
    double currentGain = 0, referenceGain = 0, referencePixel = 0, referenceDose = 0, sensitivityFactor = 0;
    int bal = 0, bst = 0, bhi = 0, width = 0, height = 0, pixelSizeKey = 0;
    std::string imageName, timeStamp, exposureIndexText, settingsFile;
    // Filled by FormatTimeStamp from timeStamp, for the burnt top line.
    char exposureDate[16] = {};
};

// The two inspection loaders look at the matrix as it is: raw image and constancy switches,
// and for the unprocessed one no linearisation, border or defect pixels either.
void SetInspectionSwitches(RawVariant variant) {
    // These are global settings, so they outlast this load until something sets them again.
    // O_RAWIMG and CalibrationMode each switch off the defect-pixel removal and discard the
    // collimation corners, so they must be set before the first stage runs.
    processing::OrganProgram.O_RAWIMG = 1;
    processing::OrganProgram.O_KONSTANZ = 1;
    shell::CalibrationMode = 1;
    if (variant != RawVariant::kUnprocessed) return;
    processing::PipelineSettings.linearisierungstyp = 1;
    processing::PipelineSettings.bildrand = 0;
    processing::PipelineSettings.fehlerpixel = 0;
}

// The key values: gains, sizes, names, time and exposure index.
void ReadPipelineValues(const ImageRecord* record, PipelineKeys* k) {
    // The suffix block must be in the record's list by now. Gains, reference pixel and dose go on
    // to ComputeSValue unchecked, which refuses values not above 0.
    processing::OrganProgramData& organ = processing::OrganProgram;
    k->currentGain = IntegerKey(record, "aktgain", 8);
    k->referenceGain = IntegerKey(record, "refgain", 8);
    k->referencePixel = IntegerKey(record, "refpixel", 8);
    k->referenceDose = kv::IniParseDouble(PipelineKey(record, "refdos", 64).c_str());
    bool hasOffset = false;
    const std::string offsetText = PipelineKey(record, "pixoff", 64, &hasOffset);
    // An absent key leaves the offset as it is, while a key with empty text sets it to 0.
    if (hasOffset) pixoff = std::atoi(offsetText.c_str());
    k->bal = IntegerKey(record, "BAL", 64), k->bst = IntegerKey(record, "BST", 64), k->bhi = IntegerKey(record, "BHI", 64);
    k->width = IntegerKey(record, "IMGWIDTH", 256), k->height = IntegerKey(record, "IMGHEIGHT", 256);
    // LoadOrganAndPatient picks the organ program by this name, and PipelineValueStages writes the
    // organ name back under the same key.
    PutText(organ.ORGKENNUNG, sizeof organ.ORGKENNUNG, PipelineKey(record, "OKENN", 256));
    k->pixelSizeKey = IntegerKey(record, "T-Abs", 64);
    k->imageName = PipelineKey(record, "digi_name", 16);
    PutText(context::ExposureContext.imageName, sizeof context::ExposureContext.imageName, k->imageName);
    k->timeStamp = PipelineKey(record, "T-BTime", 16);
    PutText(context::ExposureContext.timeStamp, sizeof context::ExposureContext.timeStamp, k->timeStamp);
    k->exposureIndexText = PipelineKey(record, "EI-Value", 64);
}

// The key texts: patient, exposure, detector and institution into the record and the
// contexts that show them.
void ReadPipelineTexts(ImageRecord* record, bool processed, PipelineKeys* k) {
    processing::OrganProgramData& organ = processing::OrganProgram;
    PutKeyText(record->sensitivity, record, "SENSITIVITY", 8);
    k->sensitivityFactor = kv::IniParseDouble(PipelineKey(record, "ASENS", 8).c_str());
    PutKeyText(record->patientShortCode, record, "PKZL", 256);
    PutKeyText(record->surname, record, "T-FName", 64);
    PutKeyText(record->firstName, record, "T-VName", 64);
    PutKeyText(record->birthDay, record, "T-GTag", 4);
    PutKeyText(record->birthMonth, record, "T-GMon", 4);
    PutKeyText(record->birthYear, record, "T-GJhr", 6);
    PutKeyText(record->exposureName, record, "AUFN", 256);
    // Must come before the fallback below, which reads AUFNAHME when the study description is
    // empty.
    PutText(organ.AUFNAHME, sizeof organ.AUFNAHME, record->exposureName);
    PutKeyText(record->studyDescription, record, "Study-Desc", 256);
    PutText(context::ExposureContext.studyDescription, sizeof context::ExposureContext.studyDescription, record->studyDescription);
    if (!context::ExposureContext.studyDescription[0])
        PutText(context::ExposureContext.studyDescription, sizeof context::ExposureContext.studyDescription, organ.AUFNAHME);
    PutKeyText(record->source, record, "T-Quelle", 32);
    PutKeyText(record->device, record, "T-Geraet", 32);
    PutKeyText(record->practiceIdentifier, record, "PRAXISKENNUNG", 256);
    PutText(context::PatientContext.practiceId, sizeof context::PatientContext.practiceId, record->practiceIdentifier);
    PutKeyText(record->nameAddition, record, "ZUSNAME", 256);
    PutKeyText(record->title, record, "TITEL", 256);
    PutKeyText(record->place, record, "ORT", 256);
    for (int i = 0; i < context::kAnimalFieldCount; ++i)
        PutText(record->animalTexts[i], kRecordTextSize, PipelineKey(record, context::kAnimalKeys[i], 256));
    PutText(record->animalTexts[kAnimalTextCount - 1], kRecordTextSize, PipelineKey(record, "Mitgliedsnummer", 256));
    PutKeyText(record->hospitalId, record, "KIS-ID", 256);
    for (int i = 0; i < context::kOwnerFieldCount; ++i)
        PutText(record->ownerTexts[i], kRecordTextSize, PipelineKey(record, context::kOwnerKeys[i], 256));
    PutKeyText(record->studyId, record, "Study-ID", 256);
    PutKeyText(record->accessionNumber, record, "Accession-No", 256);
    PutKeyText(record->referringPhysician, record, "ref-physician", 256);
    PutKeyText(record->sex, record, "SEX", 16);
    PutKeyText(record->pregnancy, record, "GRAV", 4);
    PutKeyText(record->detectorType, record, "TYPE", 256);
    PutKeyText(record->manufacturer, record, "MANU", 256);
    PutKeyText(record->deviceNumber, record, "DVNR", 256);
    PutKeyText(record->serialNumber, record, "SNNR", 256);
    PutKeyText(record->lastCalibrationDate, record, "LASTCALD", 256);
    PutKeyText(record->lastCalibrationTime, record, "LASTCALT", 256);
    PutKeyText(record->detectorTemperature, record, "DTEMP", 256);
    PutKeyText(record->calibrationImage, record, "CIMG", 256);
    PutKeyText(record->institutionName, record, "InstitutionName", 1024);
    PutKeyText(record->institutionAddress, record, "InstitutionAddress", 1024);
    PutText(shell::Site.institutionName, sizeof shell::Site.institutionName, record->institutionName);
    PutText(shell::Site.institutionAddress, sizeof shell::Site.institutionAddress, record->institutionAddress);
    // The polygon buffer is optional in the record. The inspection loaders do not fill it, and
    // ResetPipelineRecord empties it in raw image or calibration mode.
    if (processed && record->shutterPolygon)
        PutText(record->shutterPolygon, kShutterPolygonSize, PipelineKey(record, "shutterPolygon", 4096));
    k->settingsFile = PipelineKey(record, "procini", 260);
    // The institution name also serves as the practice name: in the record, where the burnt top
    // line takes it from, in the site data and as a key of the suffix list.
    PutText(record->practiceName, sizeof record->practiceName, record->institutionName);
    PutText(shell::Site.practiceName, sizeof shell::Site.practiceName, record->institutionName);
    kv::SuffixSet(record->suffixList, "T-PraxName", record->institutionName);
}

// The organ program of the processed loader, the patient shown, the raw copy.
void LoadOrganAndPatient(const PipelineRun& run, const PipelineKeys& k) {
    ImageRecord* record = run.record;
    // A file without a "procini" key uses default.ini. With either reader switch set the organ is
    // "DEFAULT", whatever "OKENN" said. The inspection loaders load no organ program here.
    if (run.processed) {
        const std::string file = k.settingsFile.empty() ? std::string("default.ini") : k.settingsFile;
        const bool keepName = shell::ReaderVROEND || shell::ReaderVROENN;
        processing::GetOKennDat(file.c_str(), keepName ? "DEFAULT" : processing::OrganProgram.ORGKENNUNG);
    }
    record->xray = 1;
    context::PatientContextRecord& p = context::PatientContext;
    PutText(p.surname, sizeof p.surname, record->surname);
    PutText(p.firstName, sizeof p.firstName, record->firstName);
    PutText(p.birthDay, sizeof p.birthDay, record->birthDay);
    PutText(p.birthMonth, sizeof p.birthMonth, record->birthMonth);
    PutText(p.birthYear, sizeof p.birthYear, record->birthYear);
    // The names as the image keeps them typed or sent, where they still are its names.
    context::TakeRecordTextsUtf8(record);
    // Copied before the pixels are read or checked, so the copy is the untouched input and can be
    // there even when the load fails later on.
    if (run.variant != RawVariant::kUnprocessed) KeepRawCopy(run.path, k.imageName);
}

// Corners, record reset, gradation and bit depths.
void ResetPipelineRecord(const PipelineRun& run, const PipelineKeys& k) {
    // The organ program must be loaded first, as its O_RAWIMG and curve values are read here. In
    // raw image or calibration mode the corners just read and the polygon are dropped again.
    ImageRecord* record = run.record;
    const processing::OrganProgramData& organ = processing::OrganProgram;
    if (run.processed) ReadCollimationCorners(record);
    else UnsetCollimation(record);
    if (shell::CalibrationMode || organ.O_RAWIMG) {
        if (record->shutterPolygon) record->shutterPolygon[0] = '\0';
        UnsetCollimation(record);
    }
    // The buffers of an earlier image go before AllocatePipelineBuffers overwrites the pointers;
    // otherwise they would leak.
    ReleaseRawImageBuffers(record);
    const bool organLoaded = organ.OrganLoaded != 0;
    // Curve 0, slope 10000 and shift 0 are the values used without a loaded organ program and for
    // the inspection loaders.
    record->curveType = run.processed && organLoaded ? organ.KURVE : 0;
    record->slope = run.processed && organLoaded ? organ.STEIL : 10000;
    record->shift = run.processed && organLoaded ? organ.SHIFT : 0;
    record->bitsAllocated = static_cast<std::int16_t>(k.bal);
    record->highBit = static_cast<std::int16_t>(k.bhi);
    record->bitsStored = static_cast<std::uint16_t>(k.bst);
}

// The organ's window, size and flags of the matrix inside the border.
void StartPipelineImage(const PipelineRun& run, const PipelineKeys& k, int w, int h) {
    ImageRecord* record = run.record;
    const processing::OrganProgramData& organ = processing::OrganProgram;
    // The organ's bounds count as unset at MIN 0 and MAX 65535: MIN 200 with MAX 65535 gives 200
    // to 65535. MIN is held to 65534 so that a maximum above it still fits in 16 bits, and a
    // crossed pair such as 3000 and 2000 becomes 3000 to 3001.
    std::int32_t windowMin = 0, windowMax = 65535;
    if (run.variant != RawVariant::kUnprocessed && organ.OrganLoaded) {
        if (organ.MIN != 0) windowMin = std::min<std::int32_t>(organ.MIN, 65534);
        if (organ.MAX < 65535) windowMax = organ.MAX;
        if (windowMax <= windowMin) windowMax = windowMin + 1;
    }
    record->windowMinimum = windowMin;
    record->windowMaximum = windowMax;
    record->pixelSize = k.pixelSizeKey;
    SetRawImageSize(record, w, h);
    // The working buffer's size: the writer stores it as the acquisition behind a field image.
    record->rawWidth = w;
    record->rawHeight = h;
    record->xray = 1;
    record->inversionWord = 0;
}

// Table, display image, raw and working buffers and histogram; a failure releases them all.
int AllocatePipelineBuffers(const PipelineRun& run, int w, int h) {
    ImageRecord* record = run.record;
    // Each failure in this function returns through here, so no half-allocated record stays
    // behind. The input buffer belongs to the caller and is not touched.
    auto fail = [&](int code, const char* what) {
        ReleaseRawImageBuffers(record);
        return PipelineFailure(run.loader, code, what, run.path);
    };
    // Comes after StartPipelineImage has set window and size; RawPreviewPass later refuses to run
    // without the display table.
    if (!view::BuildDisplayLut(record)) return fail(-1000, "LUT couldn't allocated");
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    // Five bytes a pixel cover the raw buffer (2), the working buffer (2) and the display image
    // (1), plus a fixed reserve. A matrix of 3000 x 3000 asks for 45,262,144 bytes. The caller's
    // input buffer is already allocated at this point and not part of the sum.
    if (!kv::CheckFreeMemory(pixels * 5 + 262144)) return fail(-1000, "Memory test failed");
    record->rawBuffer = static_cast<std::uint16_t*>(std::malloc(pixels * 2));
    if (!record->rawBuffer) return fail(kRawReaderNoMemory, "Bitmap16Buffer couldn't allocated");
    if (const int rc = CreateRawDisplayImage(record, w, h); rc != 0) return fail(rc, "DIB couldn't craeated");
    record->workingBuffer = static_cast<std::uint16_t*>(std::malloc(pixels * 2));
    if (!record->workingBuffer) return fail(kRawReaderNoMemory, "SBitmap16Buffer couldn't allocated");
    record->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    if (!record->histogram) return fail(kRawReaderNoMemory, "HistogramBuffer couldn't allocated");
    return 0;
}

// The little-endian input without its border into the raw buffer.
void CopyPipelinePixels(ImageRecord* record, std::FILE* file, std::uint16_t* input, std::uint64_t inputBytes, int width,
                        int height, int border) {
    const int w = width - 2 * border;
    // A short read cannot happen after the length check but leaves zeros, never old memory.
    const std::size_t got = std::fread(input, 1, inputBytes, file);
    if (got < inputBytes) std::memset(reinterpret_cast<char*>(input) + got, 0, inputBytes - got);
    for (int y = border; y < height - border; ++y) {
        // Skips the border above and on the left. With width 1000 and border 10 a row keeps 980
        // values, and the first one kept is input value 10010, which becomes raw value 0.
        const std::uint16_t* from = input + std::size_t(y) * width + border;
        std::uint16_t* to = record->rawBuffer + std::size_t(y - border) * w;
        for (int x = 0; x < w; ++x) {
            // Put together byte by byte, so the result does not depend on the host's byte order:
            // bytes 0x34 0x12 give 0x1234.
            const unsigned char* b = reinterpret_cast<const unsigned char*>(from + x);
            to[x] = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        }
    }
}

// The pixels from the file, after the size from the suffix was checked.
int ReadPipelinePixels(const PipelineRun& run, const PipelineKeys& k) {
    ImageRecord* record = run.record;
    const std::string& path = run.path;
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return PipelineFailure(run.loader, kRawReaderCannotOpen, "Image file couldn't be opened", path);
    // Closes the file on the early returns. It refers to the variable itself, so setting that to
    // null after the regular close prevents a second one.
    struct FileCloser {
        std::FILE*& f;
        ~FileCloser() {
            if (f) std::fclose(f);
        }
    } closer{file};
    const int border = processing::PipelineSettings.bildrand;
    const int width = k.width, height = k.height;
    // The size comes from the suffix alone: refuse what cannot be an image before room is made.
    if (width <= 0 || height <= 0 || border < 0 || 2 * std::int64_t(border) >= width ||
        2 * std::int64_t(border) >= height)
        return PipelineFailure({run.loader.name, true}, kRawReaderHeaderUnreadable, "image size invalid", path);
    // Computed in 64 bits, because the product of two int sizes can exceed 32 bits.
    const std::uint64_t inputBytes = std::uint64_t(width) * std::uint64_t(height) * 2;
    const std::int64_t available = k.dataLength > 0 ? k.dataLength : platform::FileSize(path);
    if (available < 0 || std::uint64_t(available) < inputBytes)
        return PipelineFailure({run.loader.name, true}, kRawReaderDataShort, "file shorter than its pixels", path);
    // Size inside the border: 1000 x 800 with border 10 becomes 980 x 780. The record, its buffers
    // and the later stages use this size, while the sizes in k stay those of the file, which the
    // copy still needs.
    const int w = width - 2 * border, h = height - 2 * border;
    if (run.processed) {
        kv::SuffixSet(record->suffixList, "IMGWIDTH", std::to_string(w).c_str());
        kv::SuffixSet(record->suffixList, "IMGHEIGHT", std::to_string(h).c_str());
    }
    std::unique_ptr<std::uint16_t, decltype(&std::free)> input(
        static_cast<std::uint16_t*>(std::malloc(inputBytes)), &std::free);
    if (!input) return PipelineFailure(run.loader, kRawReaderNoMemory, "PixelInputBuffer couldn't allocated", path);
    StartPipelineImage(run, k, w, h);
    if (const int rc = AllocatePipelineBuffers(run, w, h); rc != 0) return rc;
    shell::ShowProgress(0);
    CopyPipelinePixels(record, file, input.get(), inputBytes, width, height, border);
    // The input copy has no further use once the raw buffer is filled; giving it back now lowers
    // the memory in use during the stages.
    input.reset();
    // Stands before RawPreviewPass, so that histogram, value range and preview already show the
    // replaced values.
    ReplaceSaturatedPixels(record->rawBuffer, std::uint64_t(w) * std::uint64_t(h), processing::PipelineSettings.maxpix);
    std::fclose(file);
    file = nullptr;
    return 0;
}

// Preview, dumps and the grid suppression on the read pixels.
int PreviewAndGrid(const PipelineRun& run) {
    ImageRecord* record = run.record;
    const processing::OrganProgramData& organ = processing::OrganProgram;
    // Sets the histogram and the value range that the following steps start from.
    if (const int rc = RawPreviewPass(record); rc != 0) {
        ReleaseRawImageBuffers(record);
        return PipelineFailure(run.loader, rc,
                               rc == kRawReaderNoMemory ? "Bitmap8Buffer couldn't allocated" : "DIB couldn't craeated",
                               run.path);
    }
    // The table from AllocatePipelineBuffers dates from before the value range was known, so it is
    // built again.
    if (!view::BuildDisplayLut(record)) {
        ReleaseRawImageBuffers(record);
        return PipelineFailure(run.loader, -1000, "LUT couldn't allocated", run.path);
    }
    DumpRawStage(processing::kDumpAfterReading, record);
    // Raster 1 works here on the values as read; Raster 2 waits for RunLinearisationStage. Source
    // and target are the same buffer. The histogram can be out of date afterwards, so
    // EdgesAndExposureIndex counts again.
    if (organ.Raster == 1 && !(run.processed && run.vroenn)) {
        DumpRawStage(processing::kDumpBeforeGrid, record);
        processing::SuppressRaster(record->rawBuffer, record->rawBuffer, static_cast<std::uint16_t>(record->width),
                                   static_cast<std::uint16_t>(record->height), organ.rmodus, organ.rpfa,
                                   organ.rcmodus, organ.rcleanf);
        DumpRawStage(processing::kDumpAfterGrid, record);
    }
    return 0;
}

// Field edges (processed only), exposure window and exposure index.
CollimationEdges EdgesAndExposureIndex(const PipelineRun& run, const PipelineKeys& k) {
    // Must run ahead of PipelineValueStages: the defect removal moves the values down to 0 and the
    // linearisation can change them further, while the S value compares the mean with the
    // detector's reference pixel value.
    ImageRecord* record = run.record;
    // The inspection loaders hand back the default edges, which RunRawPipeline does not use for
    // them.
    CollimationEdges edges;
    if (run.processed)
        edges = FindCollimationEdges(record->rawBuffer, record->width, record->height, record->pixelSize,
                                     record->smallestPixelValue, record->largestPixelValue,
                                     processing::PipelineSettings.shuttertyp);
    CountHistogram(record, false);
    const bool rangeFilled = record->largestPixelValue > record->smallestPixelValue;
    const HistogramWindow exposure =
        SearchHistogramWindow(record->histogram, record->smallestPixelValue, record->largestPixelValue);
    // Three sources: without a key, the S value computed from the window's mean; with a key
    // beginning with "-1", that mean itself under the unit "EI"; with other text, the key as sent,
    // even for an image of one value. The first two leave the index alone when the image has no
    // spread of values.
    if (k.exposureIndexText.empty()) {
        if (rangeFilled) {
            const long s = ComputeSValue(exposure.mean, k.referencePixel, k.currentGain, k.referenceGain,
                                         k.referenceDose, k.sensitivityFactor);
            // -1 from ComputeSValue means that a gain or reference is not above 0; the record then
            // keeps its present index.
            if (s >= 0) SetExposureIndex(record, std::to_string(s).c_str(), "S");
        }
    } else if (strncasecmp(k.exposureIndexText.c_str(), "-1", 2) == 0) {
        if (rangeFilled) SetExposureIndex(record, std::to_string(exposure.mean).c_str(), "EI");
    } else {
        SetExposureIndex(record, k.exposureIndexText.c_str(), "EI");
    }
    return edges;
}

// Defect pixels, working copy, linearisation, trimmed pass, format, the filter stages of the
// processed loader and the window of the inspection loaders.
void PipelineValueStages(const PipelineRun& run) {
    ImageRecord* record = run.record;
    processing::OrganProgramData& organ = processing::OrganProgram;
    const processing::PipelineSettingsData& settings = processing::PipelineSettings;
    CountHistogram(record, false);
    // Skipped for constancy, calibration and raw images, whose values are to stay as they were
    // read.
    if (settings.fehlerpixel && !organ.O_KONSTANZ && !shell::CalibrationMode && !organ.O_RAWIMG)
        RemoveDefectPixels(record);
    // Taken after the defect removal but before linearisation and filters, so the working buffer
    // holds the values these stages start from.
    std::memcpy(record->workingBuffer, record->rawBuffer, std::size_t(record->width) * record->height * 2);
    processing::ComputeOriginalWindow(record, &record->windowMinimum, &record->windowMaximum);
    // For a raw image the stage has no effect whatever the linearisation type: type 1 is excluded
    // here, and for other types RunLinearisationStage returns before its main pass.
    if (run.processed && !shell::CalibrationMode && !(settings.linearisierungstyp == 1 && organ.O_RAWIMG))
        RunLinearisationStage(record, organ.O_RAWIMG != 0, &record->windowMinimum, &record->windowMaximum);
    TrimmedRawPass(record, false);
    if (organ.FORMAT[0]) SetFormatKeys(record, organ.FORMAT);
    // 0 turns off the multiscale branch in RunFilterStages, so this must stand before that call.
    // An image without a spread of values is among the cases.
    if (shell::CalibrationMode || record->largestPixelValue <= record->smallestPixelValue || organ.O_RAWIMG)
        organ.APrae = 0;
    if (run.processed && !organ.O_RAWIMG) RunFilterStages(record, run.vroenn);
    if (!run.processed) {
        organ.APrae = 0;
        // Note the targets: the computed limits replace the value range, not the display window.
        processing::ComputeRawWindow(record, &record->smallestPixelValue, &record->largestPixelValue);
    }
    // Replaces whatever the input carried under these keys: an empty filter entry, PRAE 0 and the
    // organ name now in use.
    kv::SuffixSet(record->suffixList, "FILTER0", "");
    kv::SuffixSet(record->suffixList, "PRAE", "0");
    kv::SuffixSet(record->suffixList, "OKENN", organ.ORGKENNUNG);
}

// The processed loader's collimation field when the smart shutter runs, else no field and the
// 256-bin window where it is wide enough.
void FieldOrWindow256(ImageRecord* record, const CollimationEdges& edges) {
    const processing::OrganProgramData& organ = processing::OrganProgram;
    // The 256-bin window is a candidate while the shutter, constancy and raw image switches are
    // all off. With O_SHUTTER set but the smart shutter inactive there is neither a field nor a
    // candidate: the corners are unset and the window stays as the earlier stages left it.
    const bool candidate = !organ.O_SHUTTER && !organ.O_KONSTANZ && !organ.O_RAWIMG;
    std::int32_t candidateMin = 0, candidateMax = 0;
    if (candidate) Window256(record->rawBuffer, record->width, record->height, &candidateMin, &candidateMax);
    static const char* const keys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1",
                                                         "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};
    if (organ.O_SHUTTER == 1 && shell::SmartShutterActive && !organ.O_RAWIMG) {
        ApplyCollimationField(record, edges);
        return;
    }
    UnsetCollimation(record);
    for (const char* key : keys) kv::SuffixSet(record->suffixList, key, "-1");
    if (!candidate) return;
    // Neighbouring bins are about 257 values apart, so a difference of 100 or less means that
    // Window256 found both ends in the same bin or crossed; ComputeRawWindow then decides. Bins 5
    // and 80 give 1285 to 20560, which is taken.
    if (candidateMax - candidateMin <= 100)
        processing::ComputeRawWindow(record, &record->windowMinimum, &record->windowMaximum);
    else
        record->windowMinimum = candidateMin, record->windowMaximum = candidateMax;
}

// Bookkeeping, orientation, final bounds and placeholders.
void PipelineBookkeeping(const PipelineRun& run, const PipelineKeys& k) {
    ImageRecord* record = run.record;
    PutText(record->acquiredName, sizeof record->acquiredName, k.imageName);
    PutText(record->imageTimeStamp, sizeof record->imageTimeStamp, k.timeStamp);
    record->rawXray = 1;
    // The pipeline wrote the exposure's keys: a record with keys, as the archiving asks.
    record->keysRead = 1;
    if (record->selfLink) record->selfLink->SetModifiedFlag(true);
    SetRawDisplayWidth(record, 0);
    ApplyOrganOrientation(record);
    // Needs OrganLoaded, which is cleared right after; in the other order the organ's MIN and MAX
    // would be ignored. Once cleared, a later load does not take this organ program for its own
    // without loading one.
    if (run.processed) ApplyOrganWindowBounds(record);
    processing::OrganProgram.OrganLoaded = 0;
    if (!run.processed) UnsetCollimation(record);
    // Comes before the burnt text lines, so a missing birth date shows there as 00.00.0000 outside
    // the veterinary version.
    FillPatientPlaceholders(record);
}

// The end of the inspection loaders: the image shown as it is.
int ShowInspectionImage(ImageRecord* record) {
    // An image that cannot be shown is no loaded image.
    const int rc = view::BuildDisplayLut(record) ? view::UpdateDisplayImage(record) : view::kRenderNoMemory;
    shell::ShowProgress(100);
    return rc;
}

// The processed loader's end: stored for the station, the input deleted, the run ended.
int StoreProcessedExposure(const PipelineRun& run, InputLock* inputLock) {
    ImageRecord* record = run.record;
    const std::string& path = run.path;
    // Set before StoreRawImage, so that the suffix list it is given with the record already has
    // them.
    kv::SuffixSet(record->suffixList, "BEFU", "nein");
    kv::SuffixSet(record->suffixList, "ZUORD", "automatisch");
    // The record keeps its path with backslashes. Without a separator find_last_of gives npos,
    // npos + 1 is 0, and the whole text is the file name.
    std::string stored = path;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    PutText(record->filePath, sizeof record->filePath, stored);
    PutText(record->fileName, sizeof record->fileName, stored.substr(stored.find_last_of('\\') + 1));
    std::fflush(nullptr);
    const std::string target = platform::ProgramFolder() + "\\proc";
    // On failure the input is left where it is, since its deletion comes further down, and the
    // main frame is closed with false.
    if (StoreRawImage(target.c_str(), record, 0, 0) != 0) {
        PipelineLine("Unable to save file after preprocessing: ", path);
        kv::ShowCodedMessage("11353", kv::N_("Unable to save file after preprocessing"), kv::ShownCaption{record->filePath});
        shell::CloseMainFrame(false);
        return kRawReaderHeaderUnreadable;
    }
    // The lock is held until the image is stored and must go before the delete, because on some
    // platforms an open descriptor keeps a file from being deleted.
    inputLock->Release();
    // A write-protected input may refuse deletion, so the owner's write permission is added first.
    // An error there is ignored through ec. A failed delete is logged but does not fail the load,
    // because the exposure is stored already.
    std::error_code ec;
    std::filesystem::permissions(platform::NativePath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    if (!platform::DeleteFile(path)) PipelineLine("Unable to delete input file after preprocessing: ", path);
    shell::CloseMainFrame(true);
    return 0;
}

// The whole loader; the variant picks the front part and the fixed switches of the two
// inspection loaders.
int RunRawPipeline(const char* pathArgument, ImageRecord* record, RawVariant variant) {
    const bool processed = variant == RawVariant::kProcessed;
    const PipelineLoader loader{processed                               ? "IG_load_RawAufnahme"
                                : variant == RawVariant::kCalibration ? "LoadRawForCalibration"
                                                                        : "LoadRawUnprocessed",
                                processed};
    const std::string delivered = pathArgument ? pathArgument : "";
    // Checked before WorkingName, so that nothing is renamed when there is no record to load into.
    if (!record) return PipelineFailure(loader, kRawReaderCannotOpen, "Image file couldn't be opened", delivered);
    if (!processed) SetInspectionSwitches(variant);

    // Name, keys, organ program, record reset.
    const bool vroenn = shell::ReaderVROENN != 0;
    // For the processed loader this renames the input. From here on run.path is the file to read,
    // lock and delete; when a later step fails, the input stays under that name.
    const PipelineRun run{variant, processed, vroenn, loader, record, processed ? WorkingName(delivered) : delivered};
    if (!record->suffixList) return PipelineFailure(loader, kRawReaderNoMemory, "no suffix list", run.path);
    PipelineKeys keys;
    // A missing suffix block does not stop the loader here. With no keys in the list, width and
    // height read as 0, and ReadPipelinePixels refuses the image for its size.
    if (!kv::ReadSuffixBlock(run.path.c_str(), record->suffixList, &keys.dataLength) && processed)
        PipelineLine("can't read suffix: ", run.path);
    ReadPipelineValues(record, &keys);
    ReadPipelineTexts(record, processed, &keys);
    kv::FormatTimeStamp(keys.timeStamp.c_str(), keys.exposureDate, nullptr);
    LoadOrganAndPatient(run, keys);
    ResetPipelineRecord(run, keys);

    // The pixels, preview and grid, field edges and exposure index.
    if (const int rc = ReadPipelinePixels(run, keys); rc != 0) return rc;
    // Taken after ReadPipelinePixels has closed its own file. Declared at this level, the lock is
    // held through the stages and released by StoreProcessedExposure or, on an early return, by
    // its destructor.
    InputLock inputLock;
    if (processed) inputLock.Take(run.path);
    if (const int rc = PreviewAndGrid(run); rc != 0) return rc;
    const CollimationEdges edges = EdgesAndExposureIndex(run, keys);

    // The value stages, field and window, bookkeeping.
    PipelineValueStages(run);
    // The edges were measured before the value stages, but field and window are applied after
    // them, since RunFilterStages sets the window as well and would overwrite this one.
    if (processed) FieldOrWindow256(record, edges);
    PipelineBookkeeping(run, keys);
    if (!processed) return ShowInspectionImage(record);

    // The burnt text lines, storing and the end of the run.
    BurnAcquisitionTextLines(record, keys.exposureDate, true);
    return StoreProcessedExposure(run, &inputLock);
}

// The column (or row) means of a band, truncated as the edge tests compare them.
std::vector<std::int64_t> BandMeans(const std::uint16_t* raw, int width, int height, bool columns, int from, int to) {
    // Gives one mean for each column when columns is true, else one for each row. The pixels are
    // walked row by row in memory order in both cases.
    const int lines = columns ? width : height;
    std::vector<std::int64_t> sums(static_cast<std::size_t>(std::max(lines, 0)), 0);
    const int n = to - from + 1;
    // An empty band gives -1 for every line. Equal means never pass FirstEdge's test with a
    // threshold of 0 or more, so the edges keep their fallback.
    if (n <= 0) return std::vector<std::int64_t>(sums.size(), -1);
    if (columns) {
        for (int y = std::max(from, 0); y <= std::min(to, height - 1); ++y) {
            const std::uint16_t* row = raw + std::size_t(y) * width;
            for (int x = 0; x < width; ++x) sums[x] += row[x];
        }
    } else {
        for (int y = 0; y < height; ++y) {
            const std::uint16_t* row = raw + std::size_t(y) * width;
            std::int64_t s = 0;
            for (int x = std::max(from, 0); x <= std::min(to, width - 1); ++x) s += row[x];
            sums[y] = s;
        }
    }
    // The truncation matters for small thresholds: 1003 / 4 counts as 250, not 250.75.
    for (std::int64_t& s : sums) s = static_cast<std::int64_t>(static_cast<double>(s) / n);
    return sums;
}

// The first line from start in direction step (while inside the half) whose neighbour at offset
// is brighter by more than t; the fallback when none.
int FirstEdge(const std::vector<std::int64_t>& means, int start, int step, int offset, std::int64_t t, bool upward,
              int half, int fallback) {
    const int count = static_cast<int>(means.size());
    for (int x = start; upward ? x < half : x > half; x += step) {
        const int other = x + offset;
        // Lines or neighbours outside the image are skipped rather than ending the search, as the
        // start can lie outside a small image.
        if (x < 0 || x >= count || other < 0 || other >= count) continue;
        if (means[other] > means[x] + t) return x;
    }
    return fallback;
}

}  // namespace

// With StageDumps off a call does nothing, so the stages can call it without a test of their own.
void DumpRawStage(const processing::StageDump& dump, ImageRecord* record) {
    if (shell::StageDumps)
        processing::DumpZwischenbild(dump.tag, dump.comment, record->width, record->height, record->rawBuffer);
}

// Counts the whole raw buffer afresh but leaves the value range alone; code that changed the
// pixels must see to smallest and largest itself.
void CountHistogram(ImageRecord* record, bool progress) {
    std::fill(record->histogram, record->histogram + kDisplayTableEntries, 0u);
    const std::size_t n = std::size_t(record->width) * record->height;
    const std::uint16_t* raw = record->rawBuffer;
    for (int k = 0; k < 20; ++k) {
        // The twenty slices join without gaps and the last ends at n, so progress is reported
        // between them and not for each pixel.
        const std::size_t begin = n * k / 20, end = n * (k + 1) / 20;
        for (std::size_t i = begin; i < end; ++i) ++record->histogram[raw[i]];
        if (progress) shell::ShowProgress(5 * k);
    }
}

// Spikes at the ends of the histogram are cut off and the values moved down to 0.
void RemoveDefectPixels(ImageRecord* record) {
    // Needs a histogram and a value range that match the raw buffer. A width setting below 1
    // leaves that end untrimmed.
    const std::uint32_t* count = record->histogram;
    const std::int32_t smallest = record->smallestPixelValue, largest = record->largestPixelValue;
    // Values outside the table count as empty, so the searches may look past its ends.
    auto at = [&](std::int64_t v) { return v >= 0 && v < kDisplayTableEntries ? count[v] : 0u; };
    std::int32_t lo = smallest, hi = largest;
    if (const int n = processing::PipelineSettings.spikebreite_untergrenze; n >= 1) {
        // Looks for the first filled value followed by n more filled ones; shorter runs are spikes
        // and are jumped over. With n 2, smallest 10, largest 900 and counts at 10, 11 and from 50
        // on, the run at 10 is too short, x goes to 13, passes the empty values and stops at 50,
        // which becomes lo.
        for (std::int64_t x = smallest; x < std::int64_t(largest) - n - 1;) {
            lo = static_cast<std::int32_t>(x);
            if (!at(x)) {
                ++x;
                continue;
            }
            int j = 1;
            while (j <= n && at(x + j)) ++j;
            if (j > n) break;
            x += j + 1;
        }
    }
    if (const int n = processing::PipelineSettings.spikebreite_obergrenze; n >= 1 && largest >= std::int64_t(smallest) + n) {
        // The same from the top, but here a value stands when n + 1 filled values lie directly
        // below it. With n 2 and counts at 900, 899 and from 500 down, 900 has a single filled
        // neighbour, so x jumps to 898 and walks down to 500, which becomes hi.
        for (std::int64_t x = largest; x >= std::int64_t(smallest) + n;) {
            hi = static_cast<std::int32_t>(x);
            if (!at(x)) {
                --x;
                continue;
            }
            int j = 0;
            while (j <= n && at(x - 1 - j)) ++j;
            if (j > n) break;
            x = x - 1 - j;
        }
    }
    DumpRawStage(processing::kDumpBeforeDefects, record);
    std::uint16_t* raw = record->rawBuffer;
    const std::size_t total = std::size_t(record->width) * record->height;
    for (std::size_t i = 0; i < total; ++i) {
        const std::int32_t v = raw[i];
        // Values below lo are set to 0 apart, as the subtraction would make them wrap in 16 bits.
        // With lo 50 and hi 500, value 10 becomes 0, 60 becomes 10 and 900 becomes 450, the new
        // largest value.
        raw[i] = static_cast<std::uint16_t>(v < lo ? 0 : std::min(v, hi) - lo);
    }
    record->smallestPixelValue = 0;
    record->largestPixelValue = hi - lo;
    DumpRawStage(processing::kDumpAfterDefects, record);
}

// "FRMX" and "FRMY" from the runs of digits of the format text.
void SetFormatKeys(ImageRecord* record, const char* format) {
    // The first 12 characters are searched. "24x30" gives FRMX 24 and FRMY 30; "18" gives FRMX 18
    // and deletes FRMY, so no old size stays behind.
    const std::string text = std::string(format).substr(0, 12);
    std::size_t at = 0;
    for (const char* key : {"FRMX", "FRMY"}) {
        while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > at) kv::SuffixSet(record->suffixList, key, text.substr(at, end - at).c_str());
        else kv::SuffixDelete(record->suffixList, key);
        at = end;
    }
}

void SetExposureIndex(ImageRecord* record, const char* value, const char* unit) {
    // The suffix list and the context take their text from the record's fields, after the cut to
    // the size of those, so they do not hold a longer text than the record.
    PutText(record->SWERT, sizeof record->SWERT, value);
    PutText(record->EUNIT, sizeof record->EUNIT, unit);
    kv::SuffixSet(record->suffixList, "SWERT", record->SWERT);
    kv::SuffixSet(record->suffixList, "EUNIT", record->EUNIT);
    PutText(context::ExposureContext.manufacturer, sizeof context::ExposureContext.manufacturer, record->manufacturer);
    PutText(context::ExposureContext.exposureIndex, sizeof context::ExposureContext.exposureIndex, record->SWERT);
}

int PruneImageFolder(const std::string& folder, int limit, const char* failureLine) {
    // The result is the number of files in the first listing, before a deletion, with folders not
    // counted. Each round lists the folder anew and deletes one file.
    int first = -1;
    for (;;) {
        int count = 0;
        std::string oldest;
        for (const platform::FileEntry& e : platform::ListFolder(folder)) {
            if (e.folder) continue;
            ++count;
            // A true result from CompareImageNames makes the later entry the new candidate for
            // deletion.
            if (oldest.empty() || kv::CompareImageNames(oldest.c_str(), e.name.c_str())) oldest = e.name;
        }
        if (first < 0) first = count;
        if (count <= limit) return first;
        const std::string victim = platform::JoinPath(folder, oldest);
        std::error_code ec;
        std::filesystem::permissions(platform::NativePath(victim), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ec);
        // A file that stays would be found again as the oldest: stop rather than loop.
        if (!platform::DeleteFile(victim)) {
            kv::WriteProtocol((failureLine + victim).c_str());
            return first;
        }
        // This deletion brought the folder down to the limit, so another listing is saved. With
        // limit 10 and 12 files, the first round deletes one; the second finds 11, deletes one and
        // returns 12.
        if (count <= limit + 1) return first;
    }
}

void RunLinearisationStage(ImageRecord* record, bool rawImage, std::int32_t* windowMinimum,
                           std::int32_t* windowMaximum) {
    const processing::OrganProgramData& organ = processing::OrganProgram;
    // Type 1 adds a pass with linear mode 0 before the organ's own, and the window then takes over
    // the record's value range.
    if (processing::PipelineSettings.linearisierungstyp == 1) {
        processing::LinearizeRawImage(record, 0, organ.O_KONSTANZ);
        *windowMinimum = record->smallestPixelValue;
        *windowMaximum = record->largestPixelValue;
    }
    if (rawImage) return;
    DumpRawStage(processing::kDumpBeforeLinearisation, record);
    processing::LinearizeRawImage(record, organ.O_LINEAR, organ.O_KONSTANZ);
    DumpRawStage(processing::kDumpAfterLinearisation, record);
    // The counterpart of Raster 1 in PreviewAndGrid: the same suppression with the same settings,
    // but on linearised values and without regard to the reader switch.
    if (organ.Raster == 2) {
        DumpRawStage(processing::kDumpBeforeGridLinearised, record);
        processing::SuppressRaster(record->rawBuffer, record->rawBuffer, static_cast<std::uint16_t>(record->width),
                                   static_cast<std::uint16_t>(record->height), organ.rmodus, organ.rpfa,
                                   organ.rcmodus, organ.rcleanf);
        DumpRawStage(processing::kDumpAfterGridLinearised, record);
    }
}

void TrimmedRawPass(ImageRecord* record, bool preview) {
    const std::uint16_t* raw = record->rawBuffer;
    const int w = record->width;
    const std::int64_t pixels = std::int64_t(w) * record->height;
    // The first and last 16 rows are left out. At 1000 x 100 the pass covers values 16000 to 83999
    // of 100000; with 32 rows or fewer it covers nothing and the value range stays as it was.
    const std::int64_t first = 16LL * w, last = pixels - 16LL * w;
    imaging::ImageBits bits;
    std::uint8_t high[kDisplayTableEntries];
    // The preview is dropped without an error when the display table is missing or the display
    // image is not 8-bit or too small; the counting goes on.
    preview = preview && record->displayTable &&
              imaging::GetImageBits(record->displayImage, &bits) == imaging::kOk && bits.bitsPerPixel == 8 &&
              bits.width >= w && bits.height >= record->height;
    if (preview) view::DisplayHighBytes(record->displayTable, high);
    // Starts from the record's range, so this pass can widen it but not narrow it. The counts are
    // likewise added to those already in the histogram.
    std::int32_t smallest = record->smallestPixelValue, largest = record->largestPixelValue;
    for (int k = 0; k < 20; ++k) {
        // The slices are laid over the whole image and then cut to the covered part, so the first
        // and last ones can be empty, with begin at or above end.
        const std::int64_t begin = std::max<std::int64_t>(first, pixels * k / 20);
        const std::int64_t end = std::min<std::int64_t>(last, pixels * (k + 1) / 20);
        for (std::int64_t i = begin; i < end; ++i) {
            const std::int32_t v = raw[i];
            ++record->histogram[v];
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
        }
        if (preview)
            for (std::int64_t i = begin; i < end;) {
                const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
                // Splits the slice at row ends, as display rows are addressed one by one. With
                // width 1000, a slice starting at 16500 maps 500 values in row 16 and goes on at
                // column 0 of row 17.
                const int n = static_cast<int>(std::min<std::int64_t>(end - i, w - x));
                view::MapRawRow(raw + i, high, bits.Row(y) + x, n);
                i += n;
            }
        shell::ShowProgress(5 * k);
    }
    record->smallestPixelValue = smallest;
    record->largestPixelValue = largest;
    ClampWindowToValueRange(record);
}

void RunFilterStages(ImageRecord* record, bool skipStages) {
    processing::OrganProgramData& organ = processing::OrganProgram;
    const std::size_t bytes = std::size_t(record->width) * record->height * 2;
    // Moves a filter result into the raw buffer and frees its own buffer. When a chain left no
    // processed buffer, the raw values stay as they are.
    auto intoRaw = [&] {
        if (record->processedBuffer) {
            std::memcpy(record->rawBuffer, record->processedBuffer, bytes);
            std::free(record->processedBuffer);
            record->processedBuffer = nullptr;
        }
    };
    if (organ.VFlt && !skipStages) {
        DumpRawStage(processing::kDumpBeforePrefilter, record);
        processing::ApplyFilterChain(record, organ.vu0enbl, organ.vu0kern, organ.vu0mult, organ.vu1enbl,
                                     organ.vu1kern, organ.vu1mult, organ.vaenbl, organ.vakern, organ.vamult,
                                     organ.vmenbl, organ.vmkern);
        intoRaw();
        DumpRawStage(processing::kDumpAfterPrefilter, record);
        // Each of the two filter chains is followed by a linearisation pass in mode 0 and a new
        // window, since the window from before may not fit the filtered values.
        processing::LinearizeRawImage(record, 0, 0);
        DumpRawStage(processing::kDumpAfterPrefilterExpansion, record);
        processing::ComputeRawWindow(record, &record->windowMinimum, &record->windowMaximum);
    }
    if (!shell::NoMultiscale && !skipStages && (organ.APrae == 5 || organ.APrae >= 50)) {
        DumpRawStage(processing::kDumpBeforeMultiscale, record);
        processing::ApplyFilterHistory(record, processing::BuildOrganFilterString(5), organ.O_MINMAX);
        // What lies above 50 remains: 55 becomes 5 and 53 becomes 3, while 5 and 50 become 0.
        organ.APrae = organ.APrae <= 50 ? 0 : static_cast<std::uint8_t>(organ.APrae - 50);
        DumpRawStage(processing::kDumpAfterMultiscale, record);
    }
    if (organ.NFlt && !skipStages) {
        DumpRawStage(processing::kDumpBeforePostfilter, record);
        processing::ApplyFilterChain(record, organ.nu0enbl, organ.nu0kern, organ.nu0mult, organ.nu1enbl,
                                     organ.nu1kern, organ.nu1mult, organ.naenbl, organ.nakern, organ.namult,
                                     organ.nmenbl, organ.nmkern);
        intoRaw();
        DumpRawStage(processing::kDumpAfterPostfilter, record);
        processing::LinearizeRawImage(record, 0, 0);
        DumpRawStage(processing::kDumpAfterPostfilterExpansion, record);
        processing::ComputeRawWindow(record, &record->windowMinimum, &record->windowMaximum);
    }
    // Here the computed limits become the value range, also when the stages were skipped. An image
    // left without a spread of values keeps its histogram and window.
    processing::ComputeRawWindow(record, &record->smallestPixelValue, &record->largestPixelValue);
    if (record->largestPixelValue > record->smallestPixelValue) {
        CountHistogram(record, true);
        // Overrides the window the filter chains computed and opens it to the value range just
        // found.
        if (!organ.O_KONSTANZ && processing::PipelineSettings.denoise == 1 && !shell::CalibrationMode) {
            record->windowMinimum = record->smallestPixelValue;
            record->windowMaximum = record->largestPixelValue;
        }
    }
}

void ApplyCollimationField(ImageRecord* record, const CollimationEdges& edges) {
    static const char* const keys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1",
                                                         "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};
    const int w = record->width, h = record->height;
    std::int32_t* c = record->collimation;
    record->collimationValid = 1;
    // One unset corner value replaces all six with the found edges; corners that came complete
    // from the file take precedence over the edges.
    if (std::find(c, c + kCollimationValues, -1) != c + kCollimationValues) {
        c[0] = edges.left, c[1] = edges.top, c[2] = edges.right, c[3] = edges.top;
        c[4] = edges.left, c[5] = edges.bottom;
    }
    // Into the image on both sides: a small image leaves no negative edge behind.
    const std::int32_t limits[kCollimationValues] = {w - 2, h - 2, w - 1, h - 2, w - 2, h - 1};
    // At 1000 x 800 the limits are 998, 798, 999, 798, 998 and 799, so left and top can reach at
    // most one pixel less than right and bottom. The keys get the clamped values and so agree with
    // the record.
    for (int i = 0; i < kCollimationValues; ++i) {
        c[i] = std::clamp(c[i], 0, std::max(limits[i], 0));
        kv::SuffixSet(record->suffixList, keys[i], std::to_string(static_cast<unsigned>(c[i])).c_str());
    }
    processing::ComputeRawWindow(record, &record->windowMinimum, &record->windowMaximum);
}

void BoundWindowByOrgan(std::int32_t* lo, std::int32_t* hi, std::int32_t largest) {
    const processing::OrganProgramData& organ = processing::OrganProgram;
    // Organ programs written for the detectors' 12-bit values keep their window in those
    // numbers; on a buffer the pipeline spread over 16 bits such a window would lie below every
    // value and show black, so it is carried over to the buffer's scale.
    std::int64_t minimum = organ.MIN, maximum = organ.MAX;
    // MIN 200 and MAX 3000 on a buffer reaching 60000 become 3200 and 48010 by whole-number
    // division; on a buffer reaching 4095 or less they stay as they are.
    if (organ.MAX <= 4095 && largest > 4095) {
        minimum = minimum * 65535 / 4095;
        maximum = maximum * 65535 / 4095;
    }
    // The tests look at the organ's own numbers, not the scaled ones: MIN 0 and MAX 65535 leave
    // that end of the caller's window alone. A crossed window ends up 1 wide.
    if (organ.MIN != 0) *lo = static_cast<std::int32_t>(std::min<std::int64_t>(minimum, 65534));
    if (organ.MAX < 65535) *hi = static_cast<std::int32_t>(maximum);
    if (*hi <= *lo) *hi = *lo + 1;
}

void ApplyOrganWindowBounds(ImageRecord* record) {
    std::int32_t lo = record->windowMinimum, hi = record->windowMaximum;
    if (processing::OrganProgram.OrganLoaded) BoundWindowByOrgan(&lo, &hi, record->largestPixelValue);
    // The lower end is held to 65534 and the upper end kept above it even without an organ
    // program, so the window leaves here at least 1 wide.
    record->windowMinimum = std::min<std::int32_t>(lo, 65534);
    record->windowMaximum = hi <= record->windowMinimum ? record->windowMinimum + 1 : hi;
}

void FillPatientPlaceholders(ImageRecord* record) {
    if (shell::VeterinaryVersion) return;
    if (!record->firstName[0]) PutText(record->firstName, sizeof record->firstName, "???");
    if (!record->surname[0]) PutText(record->surname, sizeof record->surname, "???");
    // atoi treats "0", empty and non-numeric text alike, so all of them are replaced by the zeros.
    if (std::atoi(record->birthMonth) == 0) PutText(record->birthMonth, sizeof record->birthMonth, "00");
    if (std::atoi(record->birthDay) == 0) PutText(record->birthDay, sizeof record->birthDay, "00");
    if (std::atoi(record->birthYear) == 0) PutText(record->birthYear, sizeof record->birthYear, "0000");
}

void BurnAcquisitionTextLines(ImageRecord* record, const char* date, bool show) {
    std::string top = kv::FormatText("%s %s", record->practiceName, date);
    // The two lines differ in encoding: the top line goes from OEM to ANSI, the bottom line is
    // assembled in UTF-8.
    processing::BurnTextLine(record, kv::OemToAnsiText(top).c_str(), 1);
    // The patient line in UTF-8: the name and the owner as sent or typed.
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(record);
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    std::string birth = utf8(record->birthDay);
    birth.append(".").append(utf8(record->birthMonth)).append(".").append(utf8(record->birthYear));
    std::string bottom;
    // Veterinary: "Place, Surname   01.02.2015". Otherwise "Surname,First name,addition,title,
    // 01.02.1980", where addition and title are left out together with their comma when empty.
    if (shell::VeterinaryVersion) {
        bottom = sent.place;
        bottom.append(", ").append(sent.surname).append("   ").append(birth);
    } else {
        bottom = sent.surname;
        bottom.append(",").append(sent.firstName);
        if (record->nameAddition[0]) bottom.append(",").append(utf8(record->nameAddition));
        if (record->title[0]) bottom.append(",").append(sent.title);
        bottom.append(", ").append(birth);
    }
    processing::BurnTextLineUtf8(record, bottom, 0);
    processing::BurnExposureIndex(record);
    // The lines are in the image by now; show decides about the redraw alone.
    if (!show) return;
    view::ShowChangedWindow(record);
}

void SeedRawRandom(std::uint32_t seed) { RawRandomState = seed; }

int NextRawRandom() {
    // The unsigned product wraps at 32 bits, which the generator relies on. Bits 16 to 30 are the
    // result, 0 to 32767: from state 1 the new state is 2745024 and the result 41.
    RawRandomState = RawRandomState * 214013u + 2531011u;
    return static_cast<int>((RawRandomState >> 16) & 0x7FFF);
}

void ReplaceSaturatedPixels(std::uint16_t* pixels, std::size_t count, long maxpix) {
    // A 16-bit value cannot exceed a limit of 65535 or more, so there is nothing to replace then.
    if (!pixels || maxpix >= 65535) return;
    // Seeded from the clock, so two loads of one file can differ in the replaced pixels.
    SeedRawRandom(static_cast<std::uint32_t>(platform::Now()));
    for (std::size_t i = 0; i < count; ++i)
        if (pixels[i] > maxpix) {
            // Spreads the pixels above the limit over the 20 values up to it: with maxpix 4000,
            // random 0 gives 4000, 16384 gives 3989 and 32767 gives 3980. With a limit below 20
            // the result can turn negative and is clamped to 0.
            const double v = static_cast<double>(maxpix) - NextRawRandom() / 32767.0 * 20.0;
            pixels[i] = static_cast<std::uint16_t>(std::clamp(static_cast<long>(v), 0L, 65535L));
        }
}

CollimationEdges FindCollimationEdges(const std::uint16_t* raw, int w, int h, double pixelSize,
                                      std::int32_t smallest, std::int32_t largest, int shutterType) {
    CollimationEdges e;
    const int p = static_cast<int>(pixelSize);
    // The margin is 10000 / p lines and the compare distance d below is 1000 / p: a pixel size of
    // 150 gives 66 and 6, an unknown one 100 and 10. The margin keeps the rim of the image out of
    // the means and the searches.
    const int m = p > 0 ? 10000 / p : 100;
    // Column tests over the rows m to rowTo, row tests over the columns m to w - m - 1; a find
    // replaces the edge, a search that finds nothing leaves it.
    auto search = [&](int rowTo, int bottomStart, int offset, std::int64_t t, CollimationEdges* out) {
        const std::vector<std::int64_t> cols = BandMeans(raw, w, h, true, m, rowTo);
        const std::vector<std::int64_t> rows = BandMeans(raw, w, h, false, m, w - m - 1);
        // The right and bottom searches mirror the left and top ones: they start at the far side,
        // step down and look at the neighbour nearer the centre. All four stop at the middle of
        // the image.
        out->left = FirstEdge(cols, m, 1, offset, t, true, w / 2, out->left);
        out->right = FirstEdge(cols, w - m, -1, -offset, t, false, w / 2, out->right);
        out->top = FirstEdge(rows, m, 1, offset, t, true, h / 2, out->top);
        out->bottom = FirstEdge(rows, bottomStart, -1, -offset, t, false, h / 2, out->bottom);
    };
    if (largest > smallest) {
        e = {16, 20, w - 16, h - 52};
        const int d = p > 0 ? 1000 / p : 10;
        // Two rounds on the same edges: threshold 4 takes weak steps, then threshold 16 overrides
        // each side where it finds a stronger one.
        search(h - m - 2, h - m, d, 4, &e);
        search(h - m - 2, h - m, d, 16, &e);
    } else {
        e = {0, 0, w - 1, h - 1};
    }
    if (shutterType == 0) {
        // Type 0 discards the result above and searches anew between direct neighbours, from its
        // own fallback edges and with 16 more lines left out at the bottom. The threshold is 0.15
        // percent of the value range: a range of 40000 gives 60.
        const int edge = m + 16;
        CollimationEdges b{16, 20, w - 16, h - 52};
        const auto t = static_cast<std::int64_t>((static_cast<double>(largest) - smallest) * 0.0015);
        search(h - edge - 2, h - edge, 1, t, &b);
        e = b;
    }
    return e;
}

HistogramWindow SearchHistogramWindow(const std::uint32_t* histogram, std::int32_t smallest, std::int32_t largest) {
    HistogramWindow r{smallest, largest, 0};
    if (largest <= smallest) return r;
    // The window length is a 120th of the value range, at least 2, and the search moves by half of
    // it: a range of 0 to 12000 gives 100 and steps of 50.
    const std::int64_t e = std::max<std::int64_t>((largest - smallest) / 120, 2);
    auto count = [&](std::int64_t v) -> std::int64_t {
        return v >= 0 && v < kDisplayTableEntries ? histogram[v] : 0;
    };
    // Takes its bounds in either order, as the search from the top passes the higher one first.
    auto sum = [&](std::int64_t from, std::int64_t to) {
        std::int64_t s = 0;
        for (std::int64_t v = std::min(from, to); v <= std::max(from, to); ++v) s += count(v);
        return s;
    };
    for (std::int64_t x = smallest; x < largest - e; x += std::max<std::int64_t>(e / 2, 1)) {
        // Compares the window with the same window moved on by one value, so the two sums differ
        // by one count gained and one lost. Both averages are whole numbers: 10.9 against 10.1 is
        // no rise. Without a rise lo stays at smallest.
        if (sum(x + 1, x + e) / e > sum(x, x + e - 1) / e) {
            r.lo = static_cast<std::int32_t>(x + 1);
            break;
        }
    }
    for (std::int64_t x = largest; x >= smallest + e; x -= std::max<std::int64_t>(e / 2, 1)) {
        // The mirror image from the top; hi stays at largest when no rise is found.
        if (sum(x - 1, x - e) / e > sum(x, x - e + 1) / e) {
            r.hi = static_cast<std::int32_t>(x - 1);
            break;
        }
    }
    std::int64_t weighted = 0, total = 0;
    for (std::int64_t v = r.lo; v <= r.hi; ++v) {
        weighted += v * count(v);
        total += count(v);
    }
    // Mean weighted by the counts, truncated. A window without counts, or with lo above hi, gives
    // 0 instead of a division by zero.
    r.mean = weighted / (total ? total : 1);
    return r;
}

long ComputeSValue(std::int64_t mean, double referencePixel, double currentGain, double referenceGain,
                   double referenceDose, double sensitivity) {
    // Without a reference dose the formula divides by zero: no S value then.
    if (!(currentGain > 0 && referenceGain > 0 && referencePixel > 0 && referenceDose > 0)) return -1;
    const double f = mean < 1 ? 1.0 : static_cast<double>(mean);
    // The offset is dropped when it exceeds the reference or leaves less than 1 of the mean, so
    // the divisor below stays at least 1. It is the global that changes, so the 0 holds for later
    // calls too.
    if (referencePixel - pixoff < 0) pixoff = 0;
    if (f - pixoff < 1) pixoff = 0;
    // With reference pixel 2000, mean 1000, offset 0, dose 5 and equal gains, k is 2 x 400 = 800;
    // a sensitivity of 400 keeps 800 and one of 200 halves it. A lower mean raises the S value, a
    // higher reference dose lowers it.
    const double k = std::trunc(((referencePixel - pixoff) / (f - pixoff)) * ((5.0 / referenceDose) * 400.0) *
                                (currentGain / referenceGain));
    // Clamped as a double: a huge quotient must not wrap in the conversion.
    const double s = std::clamp(std::trunc(k * (sensitivity / 400.0)), 2.0, 20000.0);
    return static_cast<long>(s);
}

void Window256(const std::uint16_t* raw, int w, int h, std::int32_t* minimum, std::int32_t* maximum) {
    // The margins are left out of the count: 5 percent of the width on each side, and above and
    // below 5 percent of the height less 16 rows. An image of 1000 x 1000 gives 50 and 34.
    const int mx = static_cast<int>(w * 0.05);
    const int my = std::max(static_cast<int>(h * 0.05) - 16, 0);
    std::int32_t bins[256] = {}, smoothed[256] = {};
    for (int y = my; y < h - my; ++y) {
        const std::uint16_t* row = raw + std::size_t(y) * w;
        for (int x = mx; x < w - mx; ++x) ++bins[static_cast<int>(row[x] / kBin256)];
    }
    // The median takes narrow peaks out of the profile, so a single overfilled bin does not set an
    // end of the window.
    processing::MedianFilterProfile(bins, smoothed, 256, 19);
    double total = 0;
    for (std::int32_t v : smoothed) total += v;
    int a = 0, b = 255;
    // Sums bins from the bottom until 0.01 percent of the total is reached. With a total of
    // 1,000,000 the goal is 100: bins 5 and 6 holding 60 and 80 get there, and a is 7, the bin
    // after the last one summed. An empty profile leaves bins 0 and 255, the full range.
    if (total * 0.0001 > 0) {
        double run = 0;
        a = 0;
        while (a < 256 && run < total * 0.0001) run += smoothed[a++];
    }
    // From the top the goal is 0.1 percent, ten times as much. If bin 200 reaches it, b is 199, so
    // both ends lie one bin inside the part summed.
    if (total * 0.001 > 0) {
        double run = 0;
        int bin = 256;
        while (bin > 0 && run < total * 0.001) run += smoothed[--bin];
        b = bin - 1;
    }
    *minimum = static_cast<std::int32_t>(a * kBin256);
    *maximum = static_cast<std::int32_t>(b * kBin256);
}

// This entry also ends the run: after the attempt to store, the main frame is closed whether or
// not it worked.
int IG_load_RawAufnahme(const char* path, ImageRecord* record) {
    return RunRawPipeline(path, record, RawVariant::kProcessed);
}

int LoadRawForCalibration(const char* path, ImageRecord* record) {
    // The warning comes before the file is read; a controlled operation gets no dialog.
    if (!shell::ControlledOperation)
        platform::MessageBox(kv::Translate(kv::N_("Caution!!! The application is in calibration mode. Don't scan "
                                                  "images for patients.")),
                             shell::ProgramDisplayName, platform::MB_OK);
    return RunRawPipeline(path, record, RawVariant::kCalibration);
}

int LoadRawUnprocessed(const char* path, ImageRecord* record) {
    return RunRawPipeline(path, record, RawVariant::kUnprocessed);
}

}  // namespace xray
