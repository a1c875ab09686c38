/*
 * Turns the file of a detector or plate reader into a finished X-ray record with pixels,
 * histogram, window, exposure value, texts and suffix keys. ImportDetectorImage gathers the
 * hand-over arguments and settings, then takes one of two routes by shell::CrReader.newReader.
 * ImportThroughPipeline picks a detector kind, reads through detector_formats and runs a fixed
 * chain of stages, in which each works on what the one before left in the record. ImportSinglePass
 * reads a headerless file itself and inverts and counts it in one sweep. Both share the text and
 * key helpers, and both depend on global state: the organ program, the patient and exposure
 * contexts and DetectorHandOver.
 */
#include "xray/detector_import.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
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
#include "dicom/dicom_write.h"
#include "document/dicom_uid.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "orders/xray_journal.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "processing/filter_history.h"
#include "processing/grid_suppression.h"
#include "processing/organ_program.h"
#include "processing/raw_window.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "xray/detector_formats.h"
#include "xray/raw_display.h"
#include "xray/raw_pipeline.h"
#include "xray/raw_readers.h"
#include "xray/store_image.h"

namespace xray {

namespace {

constexpr const char* kImportName = "ImportDetectorImage";
constexpr const char* kNoPixelSize =
    kv::N_("The image file contains no data on pixel size!!\n\nSection measurements in the image are impossible!");
constexpr const char* kTransmissionIncorrect =
    kv::N_("The image transmission was incorrect and the image has to be repeated if necessary.!\nTest the system "
           "with a test image first.\nStop working at this work station if the error occurs repeatedly and inform "
           "the service personnel!");

// Hands the code back unchanged, so that a caller can log and return in one statement. A null path
// is logged as empty text, because %s must not be given a null pointer.
int ImportFailure(int code, const char* what, const char* path) {
    kv::WriteProtocol(kv::FormatText("%s: %s: %s", kImportName, what, path ? path : "").c_str());
    return code;
}

const char* Text(const char* text) { return text ? text : ""; }

// The decimal integer a hand-over text starts with, as the reference values are given.
double HandOverNumber(const char* text) { return static_cast<double>(std::atoi(Text(text))); }

// What every path of the import needs from its arguments.
struct ImportArguments {
    // The pointers are borrowed from the caller and must stay valid for the whole import.
    // ImportDetectorImage checks path alone; the other texts may be null and are therefore read
    // through Text.
    const char* path;
    // Width and height matter only to the raw kinds; for a file kind the size comes from what the
    // loader put into the record.
    std::int32_t width, height, pixelSize;
    const char* imageName;
    const char* timeStamp;
    const char* date;
    const char* detectorType;
    const char* deviceNumber;
    const char* serialNumber;
    const char* sensitivity;
    // The first three are parsed with atoi, so "12.7" counts as 12 and a null or non-numeric text
    // as 0. The reference dose is parsed as a double and comes from DetectorHandOver, not from the
    // caller's arguments.
    double referenceGain, referencePixel, currentGain, referenceDose;
};

void SetDetectorTexts(ImageRecord* record, const ImportArguments& a, const char* manufacturer, const char* modality,
                      bool handOverTexts) {
    kv::CopyText(record->manufacturer, manufacturer);
    kv::CopyText(record->device, modality);
    kv::CopyText(record->source, "ROENTGEN");
    // False for the file kinds, whose type and number texts stay as LoadDetectorFile left them;
    // true for raw pixels, where the hand-over is the source.
    if (handOverTexts) {
        kv::CopyText(record->detectorType, Text(a.detectorType));
        kv::CopyText(record->deviceNumber, Text(a.deviceNumber));
        kv::CopyText(record->serialNumber, Text(a.serialNumber));
    }
    kv::CopyText(record->sensitivity, Text(a.sensitivity));
    record->xray = 1;
}

// The window an organ program starts with; without one the whole range.
void StartWindow(ImageRecord* record, bool organWindow) {
    const processing::OrganProgramData& organ = processing::OrganProgram;
    std::int32_t lo = 0, hi = 65535;
    if (organWindow && organ.OrganLoaded) {
        // The lower bound stops at 65534 so that the upper one, raised to lo + 1 where needed,
        // still fits in 16 bits. MIN 65535 with MAX 65535 gives 65534 to 65535; MIN 500 with MAX
        // 300 gives 500 to 501.
        if (organ.MIN > 0) lo = std::min<std::int32_t>(organ.MIN, 65534);
        if (organ.MAX < 65535) hi = organ.MAX;
        if (hi <= lo) hi = lo + 1;
    }
    record->windowMinimum = lo;
    record->windowMaximum = hi;
}

// Practice name, the patient's names and their placeholders, and (the first time) the
// patient's short code.
void PracticeAndPatientTexts(ImageRecord* record, bool shortCode) {
    kv::CopyText(record->practiceName, kv::AnsiToOemText(context::GetPraxName()));
    // The names must be in the record before the next steps, because the placeholders are filled
    // from the record alone and the short code is made from its name and birth fields.
    context::PutPatientNamesInto(record);
    FillPatientPlaceholders(record);
    // A reference, not a copy: the short code is written into the global context, where
    // PatientAndDetectorKeys picks it up. A code that is already there is kept.
    context::PatientContextRecord& p = context::PatientContext;
    if (shortCode && !shell::VeterinaryVersion && !p.shortCode[0])
        context::MakePatientShortCode(p.shortCode, record->firstName, record->surname, record->birthMonth,
                                      record->birthYear);
}

// A remaining image taken again after the program ended is allotted by hand from its keys:
// it offers its own order, which the station's parameter file kept, not the organ's name.
bool OffersOwnOrder() {
    return shell::OperatingMode == shell::kModeManualAllocation && context::PatientContext.order[0];
}

// The patient's further texts into the record, then the keys of patient, exposure and
// detector in the order the stored suffix carries them.
void PatientAndDetectorKeys(ImageRecord* record, const char* timeStamp) {
    // Needs PracticeAndPatientTexts to have run first, since the name and birth keys below come
    // from the record and the short code from the context.
    const context::PatientContextRecord& p = context::PatientContext;
    kv::CopyText(record->imageTimeStamp, Text(timeStamp));
    kv::CopyText(record->nameAddition, p.nameAddition);
    kv::CopyText(record->title, p.title);
    kv::CopyText(record->place, p.place);
    for (int i = 0; i < context::kAnimalFieldCount; ++i) kv::CopyText(record->animalTexts[i], p.animal[i]);
    // animalTexts has one slot beyond the animal fields. The member number lives there, and its
    // key is written from the same index further down.
    kv::CopyText(record->animalTexts[context::kAnimalFieldCount], p.memberNumber);
    kv::CopyText(record->hospitalId, p.hospitalId);
    for (int i = 0; i < context::kOwnerFieldCount; ++i) kv::CopyText(record->ownerTexts[i], p.owner[i]);
    kv::CopyText(record->studyId, p.studyId);
    kv::CopyText(record->accessionNumber, p.accessionNumber);
    kv::CopyText(record->referringPhysician, p.referringPhysician);
    kv::CopyText(record->sex, p.sex);
    kv::CopyText(record->patientShortCode, p.shortCode);

    kv::SuffixList* list = record->suffixList;
    auto set = [list](const char* key, const char* value) { kv::SuffixSet(list, key, value); };
    set("T-FName", record->surname);
    set("T-VName", record->firstName);
    set("T-GTag", record->birthDay);
    set("T-GMon", record->birthMonth);
    set("T-GJhr", record->birthYear);
    set("T-BTime", Text(timeStamp));
    set("T-Quelle", record->source);
    set("T-Geraet", record->device);
    set("ZUSNAME", record->nameAddition);
    set("TITEL", record->title);
    set("ORT", record->place);
    // Keys and texts are matched by index alone, so kAnimalKeys and the patient's animal fields
    // must be kept in the same order, or a value lands under another key. The owner tables follow
    // the same rule.
    for (int i = 0; i < context::kAnimalFieldCount; ++i) set(context::kAnimalKeys[i], record->animalTexts[i]);
    set("Mitgliedsnummer", record->animalTexts[context::kAnimalFieldCount]);
    set("KIS-ID", record->hospitalId);
    for (int i = 0; i < context::kOwnerFieldCount; ++i) set(context::kOwnerKeys[i], record->ownerTexts[i]);
    set("Study-ID", record->studyId);
    set("Accession-No", record->accessionNumber);
    set("ref-physician", record->referringPhysician);
    set("SEX", p.sex);
    set("PKZL", p.shortCode);
    set("AUFN", OffersOwnOrder() ? p.order : processing::OrganProgram.AUFNAHME);
    set("Study-Desc", context::ExposureContext.studyDescription);
    set("LEBM", context::ExposureContext.lebm);
    set("LGOA", context::ExposureContext.lgoa);
    set("BEMK", "");
    set("ARPL", processing::OrganProgram.APLATZ);
    set("TYPE", record->detectorType);
    set("MANU", record->manufacturer);
    set("DVNR", record->deviceNumber);
    set("SNNR", record->serialNumber);
}

// An exposure sent before the program ended unsaved comes in again with the study the PACS
// holds: the record keeps that study and its series' description from the start, so that the
// journal stores them too and a later send from another mode stays in the one series as it was
// described.
void KeptStudyKey(ImageRecord* record, const char* imageName) {
    // The image name alone decides which study is found. Without a valid UID the early return
    // leaves the study key unset.
    const char* kept = context::ExposureStudyUid(imageName);
    if (!document::IsValidUid(kept)) {
        // Not sent yet: its first send describes the series by the organ, as it would have
        // before the program ended, though the journal offers the order's text.
        if (OffersOwnOrder() && processing::OrganProgram.AUFNAHME[0])
            kv::SuffixSet(record->suffixList, dicom::kSeriesDescriptionKey, processing::OrganProgram.AUFNAHME);
        return;
    }
    kv::SuffixSet(record->suffixList, dicom::kStudyUidKey, kept);
    const char* description = context::ExposureSeriesDescription(imageName);
    if (description[0]) kv::SuffixSet(record->suffixList, dicom::kSeriesDescriptionKey, description);
}

// The keys after the detector's: sensitivity, exposure index, exposure values, format, check
// text and body part. The single pass sets only its own S value.
void ExposureKeys(ImageRecord* record, const ImportArguments& a, long sValue, DetectorKind kind, bool singlePass) {
    kv::SuffixList* list = record->suffixList;
    // Compared as a number but stored as the text came: "200" is written unchanged, while "80"
    // writes no key.
    if (kv::IniParseDouble(Text(a.sensitivity)) >= 100) kv::SuffixSet(list, "SENSITIVITY", Text(a.sensitivity));
    if (singlePass) {
        // Cleared first so that no index from an earlier step remains when there is no S value.
        // SinglePassSValue gives either -1 or 2 to 20000, so the test for 2 separates exactly
        // these two cases.
        record->SWERT[0] = '\0';
        if (sValue >= 2) SetExposureIndex(record, std::to_string(sValue).c_str(), "S");
    } else {
        // The value is still -1 for XCAN and for an image whose pixels are all alike; SWERT is
        // then left as it is, apart from the index that XCAN hands over itself.
        if (sValue >= 1) {
            // With the reader's own exposure index the Kodak kind's SWERT and EUNIT are written.
            const std::string value = shell::CrReader.expoIndex ? std::string(record->SWERT) : std::to_string(sValue);
            // Value and unit are copied into strings of their own, so that the arguments do not
            // point into the record that SetExposureIndex is given to change.
            const std::string unit = shell::CrReader.expoIndex ? std::string(record->EUNIT) : std::string("S");
            SetExposureIndex(record, value.c_str(), unit.c_str());
        }
        if (kind == DetectorKind::Xcan) SetExposureIndex(record, DetectorHandOver.xcanExposure, "X");
    }
    const processing::OrganProgramData& organ = processing::OrganProgram;
    kv::SuffixSet(list, "AUTO", organ.AUTOMAT == 1 ? "ja" : "nein");
    kv::SuffixSet(list, "KV_1", std::to_string(static_cast<unsigned>(organ.kV)).c_str());
    // The organ program holds mAs in tenths: 125 is written as "12.5".
    kv::SuffixSet(list, "MAS1", kv::FormatText("%0.1f", organ.mAs / 10.0).c_str());
    if (organ.FORMAT[0]) SetFormatKeys(record, organ.FORMAT);
    char check[256] = {};
    // At most 255 characters of the check text are taken, which leaves the last byte of the array
    // for the terminator.
    std::snprintf(check, sizeof check, "%.255s", context::ExposureContext.checkText);
    if (check[0]) kv::SuffixSet(list, "CHECK", check);
    kv::SuffixSet(list, "BODYPART", organ.DCMORG);
}

// The detector's raw buffer, working buffer and histogram; the display image is made new.
int PrepareImportBuffers(ImageRecord* record, bool working) {
    // Widened before the multiplication, so that a large image does not overflow 32-bit
    // arithmetic.
    const std::size_t pixels = std::size_t(record->width) * record->height;
    // The handle is set to 0 straight after the deletion. If making the new image fails, the
    // record would otherwise still name a deleted one.
    if (imaging::IsValidImage(record->displayImage)) imaging::DeleteImage(record->displayImage);
    record->displayImage = 0;
    if (const int rc = CreateRawDisplayImage(record, record->width, record->height); rc != 0) return rc;
    // An existing buffer is kept and not resized. For the file kinds it already holds the loader's
    // pixels, so the caller must make sure that it fits the record's present size.
    if (!record->rawBuffer) record->rawBuffer = static_cast<std::uint16_t*>(std::malloc(pixels * 2));
    if (working && !record->workingBuffer)
        record->workingBuffer = static_cast<std::uint16_t*>(std::malloc(pixels * 2));
    // A new table starts at zero, but one that was already there keeps its counts;
    // ImportSinglePass therefore clears it itself.
    if (!record->histogram)
        record->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    // Nothing is freed here. Both callers release the record's buffers through their own fail
    // step, including those that could be allocated.
    if (!record->rawBuffer || (working && !record->workingBuffer) || !record->histogram) return kRawReaderNoMemory;
    return 0;
}

// Steps of reading: the kind's input into the record's raw buffer, with its texts, window and
// bit depths. 0 or the import's failure code; buffers of a failure are released.
int ReadDetectorInput(ImageRecord* record, const ImportArguments& a, DetectorKind kind, bool zevoHeader,
                      bool* sixteenBit) {
    const char* manufacturer = DetectorManufacturer(kind, zevoHeader, shell::CrReader.expoIndex != 0);
    const char* modality = DetectorModality(kind);
    auto fail = [&](int code, const char* what) {
        ReleaseRawImageBuffers(record);
        return ImportFailure(code, what, a.path);
    };
    if (IsFileKind(kind)) {
        // The loader fills the patient from the file; the hand-over patient wins.
        const context::PatientContextRecord kept = context::PatientContext;
        // The loaded flag of the organ program is put back together with the patient, so that the
        // stages after the reading see the organ state the import began with.
        const std::int32_t organLoaded = processing::OrganProgram.OrganLoaded;
        if (const int rc = LoadDetectorFile(kind, a.path, record, a.pixelSize, Text(a.sensitivity), sixteenBit,
                                           DetectorHandOver.kodakExposureIndex);
            rc != 0)
            return ImportFailure(rc, "file not loaded", a.path);
        // Drops the keys that the loader took from the file. The import writes its own set later,
        // and old entries would otherwise stand among them.
        kv::SuffixFree(record->suffixList);
        // Whatever loader the pixels came through, the record counts as an X-ray from here on, so
        // the marks for other image sources are taken off before SetDetectorTexts sets xray.
        record->stillVideo = record->opticalScanner = record->tomography = record->dermatology = 0;
        record->dicomSeries = record->tiff = record->tiff16 = record->stoe = record->rraw = 0;
        context::PatientContext = kept;
        processing::OrganProgram.OrganLoaded = organLoaded;
        SetDetectorTexts(record, a, manufacturer, modality, false);
        // free accepts a null pointer, and setting both pointers to null afterwards keeps a later
        // release from freeing them a second time.
        std::free(record->processedBuffer);
        record->processedBuffer = nullptr;
        std::free(record->pixelPlane);
        record->pixelPlane = nullptr;
        SetRawImageSize(record, record->width, record->height);
        record->rawWidth = record->width;
        record->rawHeight = record->height;
        if (!view::BuildDisplayLut(record)) return fail(-1000, "LUT couldn't allocated");
        // Replaces the loader's display image, which still has the size before the border cut,
        // while the raw buffer with the pixels stays. If the step fails, the loader's buffers are
        // released too.
        if (const int rc = PrepareImportBuffers(record, true); rc != 0) return fail(rc, "buffers couldn't allocated");
        // A file kind starts with the whole range even when an organ program is loaded; only the
        // raw kinds take the organ's window at this point.
        StartWindow(record, false);
        return 0;
    }
    RawDetectorLayout layout;
    if (const int rc = ReadRawDetectorLayout(kind, a.path, a.width, a.height, a.pixelSize, zevoHeader, &layout);
        rc != 0)
        return ImportFailure(rc, "file not read", a.path);
    *sixteenBit = layout.sixteenBit;
    // The size after the border cut is set before any buffer is made, because PrepareImportBuffers
    // allocates by the record's size and ReadRawDetectorPixels writes exactly this many pixels.
    SetRawImageSize(record, layout.width, layout.height);
    record->rawWidth = layout.width;
    record->rawHeight = layout.height;
    record->pixelSize = layout.pixelSize;
    record->bitsAllocated = static_cast<std::int16_t>(layout.bitsAllocated);
    record->highBit = static_cast<std::int16_t>(layout.highBit);
    record->bitsStored = static_cast<std::uint16_t>(layout.bitsStored);
    SetDetectorTexts(record, a, manufacturer, modality, true);
    record->inversionWord = 0;
    if (!view::BuildDisplayLut(record)) return fail(-1000, "LUT couldn't allocated");
    const std::uint64_t pixels = std::uint64_t(layout.width) * std::uint64_t(layout.height);
    // The raw and the working buffer alone take four of the five bytes per pixel. An image of 2000
    // x 2000 asks for 20,262,144 bytes.
    if (!kv::CheckFreeMemory(pixels * 5 + 262144)) return fail(-1000, "Memory test failed");
    if (const int rc = PrepareImportBuffers(record, true); rc != 0) return fail(rc, "buffers couldn't allocated");
    if (const int rc = ReadRawDetectorPixels(kind, a.path, layout, record->rawBuffer); rc != 0)
        return fail(rc, "pixels not read");
    StartWindow(record, true);
    return 0;
}

// The transfer folder of the journal mode: the folder after the start word, else the
// temporary folder.
std::string TransferFolder() {
    return shell::StartArgument[0] ? std::string(shell::StartArgument) : std::string(shell::Folders.diagnosisFolder);
}

// Adds the owner's write permission before a delete, so that a read-only file does not block it.
// An error goes into ec and is dropped: the function does not report a missing file, and the
// caller tries its delete either way.
void MakeWritable(const std::string& path) {
    std::error_code ec;
    std::filesystem::permissions(platform::NativePath(path), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

// Journal mode's end: the image stored into the transfer folder and the delivered files
// deleted unless they lie in that folder.
void StoreAndRemoveInput(ImageRecord* record, const char* inputPath) {
    // Both keys have to be in the list before StoreRawImage writes the image, or the stored suffix
    // would lack them.
    kv::SuffixSet(record->suffixList, "BEFU", "nein");
    kv::SuffixSet(record->suffixList, "ZUORD", "automatisch");
    std::string stored = Text(inputPath);
    std::replace(stored.begin(), stored.end(), '/', '\\');
    kv::CopyText(record->filePath, stored);
    // Slashes were unified just before, so "C:/in/a.img" gives "a.img". Without any backslash
    // find_last_of returns npos, and npos + 1 wraps to 0, which makes the whole text the file
    // name.
    kv::CopyText(record->fileName, stored.substr(stored.find_last_of('\\') + 1));
    std::string folder = TransferFolder();
    // The delivered file is touched only after the store has succeeded; until then it may be the
    // only copy of the exposure.
    if (StoreRawImage(folder.c_str(), record, 0, 0) != 0) return;
    // Over the length of the folder the image went to, whichever it was.
    std::string input = Text(inputPath);
    const std::size_t length = folder.size();
    // Compares only as many characters as the folder has: with the folder D:\work the input
    // D:\work\a.img stays. X-ray service mode keeps the input as well. This return also leaves
    // savedat.ini in place.
    if (kv::ComparePathsPrefix(input.data(), folder.data(), length) == 0 || shell::OperatingMode == shell::kModeXrayService) return;
    MakeWritable(inputPath);
    // A file that is already gone counts as deleted. If the delete fails, the user is told and
    // savedat.ini is kept.
    if (platform::PathExists(inputPath) && !platform::DeleteFile(inputPath)) {
        kv::ShowCodedMessage("11855", kv::N_("Error when deleting file [diagnosis worklist], Send again later!"),
                             kv::ShownCaption{inputPath});
        return;
    }
    const std::string savedat = platform::JoinPath(shell::Folders.roentPath, "savedat.ini");
    MakeWritable(savedat);
    platform::DeleteFile(savedat);
}

// The copy of the pixels before linearisation in "unproc", and the folder kept at "maxunproc"
// files. False when the folder is there but holds no file at all.
bool KeepUnprocessedCopy(ImageRecord* record, const char* imageName, std::int32_t windowMinimum,
                         std::int32_t windowMaximum) {
    const std::string folder = platform::JoinPath(platform::ProgramFolder(), "unproc");
    // Without the folder no copies are kept. That counts as success, so the caller carries on with
    // the import.
    if (!platform::FolderExists(folder)) return true;
    const std::string name = Text(imageName);
    // The name is joined to the folder path, so only a plain file name is accepted. Any other is
    // logged and not stored, while the pruning below still runs.
    if (platform::IsPlainName(name)) {
        // ResaveRawImage is given no window of its own, so the one from before linearisation is
        // lent to the record for the call and the present one is put back afterwards.
        const std::int32_t keptMinimum = record->windowMinimum, keptMaximum = record->windowMaximum;
        record->windowMinimum = windowMinimum;
        record->windowMaximum = windowMaximum;
        ResaveRawImage(platform::JoinPath(folder, name).c_str(), record, 1);
        record->windowMinimum = keptMinimum;
        record->windowMaximum = keptMaximum;
    } else {
        kv::WriteProtocol((std::string(kImportName) + ": image name refused: " + name).c_str());
    }
    // The limit is never below ten: a setting of 3 gives 10, a setting of 50 gives 50.
    const int limit = std::max(shell::StorageLimits.maxUnproc, 10);
    return PruneImageFolder(folder, limit, "ImportDetectorImage: unprocessed copy not deleted: ") > 0;
}

int ImportThroughPipeline(ImageRecord* record, const ImportArguments& a, bool zevoHeader) {
    processing::OrganProgramData& organ = processing::OrganProgram;
    const processing::PipelineSettingsData& settings = processing::PipelineSettings;
    const DetectorKind kind = ChooseDetectorKind(shell::StartWord, shell::CrReader.kodak != 0);

    // Reset, the ZEVO size check, gradation.
    ReleaseRawImageBuffers(record);
    record->curveType = 0;
    record->slope = 10000;
    record->shift = 1000;
    // Only a headerless ZEVO file is checked here; sizes of the other raw kinds are judged by
    // ReadRawDetectorLayout. A missing size ends the import, a missing pixel size only brings a
    // warning.
    if (kind == DetectorKind::Zevo && !zevoHeader) {
        if (a.width == 0 || a.height == 0) return ImportFailure(-1, "no image size", a.path);
        if (a.pixelSize == 0) kv::ShowCodedMessage("11640", kNoPixelSize, kv::ShownCaption{shell::ProgramDisplayName});
    }
    const bool organLoaded = organ.OrganLoaded != 0;
    // Replaces the reset values from above. Without an organ program the shift becomes 0 here but
    // 500 in ImportSinglePass; the 1000 of the reset remains only when the size check ends the
    // import.
    record->curveType = organLoaded ? organ.KURVE : 0;
    record->slope = organLoaded ? organ.STEIL : 10000;
    record->shift = organLoaded ? organ.SHIFT : 0;

    // The input, its value convention and the first pass.
    bool sixteenBit = false;
    if (const int rc = ReadDetectorInput(record, a, kind, zevoHeader, &sixteenBit); rc != 0) return rc;
    // Read back from the record, because a border cut or the file loader can give other sizes than
    // the hand-over.
    const int w = record->width, h = record->height;
    const std::size_t pixels = std::size_t(w) * h;
    ApplyDetectorValueConvention(kind, sixteenBit, record->rawBuffer, pixels);
    // Zeroes the first pixel of each row. It is done before the preview pass, so that this pass
    // and the later stages already see the zeros.
    if (shell::CrReader.aclpoc)
        for (int y = 0; y < h; ++y) record->rawBuffer[std::size_t(y) * w] = 0;
    if (const int rc = RawPreviewPass(record); rc != 0) {
        ReleaseRawImageBuffers(record);
        return ImportFailure(rc, "preview failed", a.path);
    }

    // Grid suppression on the read pixels.
    DumpRawStage(processing::kDumpAfterReading, record);
    // Only the value 1 counts here, while the single pass takes any value above 0. A file kind has
    // already had a first suppression in LoadDetectorFile.
    if (organ.Raster == 1) {
        DumpRawStage(processing::kDumpBeforeGrid, record);
        // Source and destination are the same buffer. Width and height are passed as 16-bit
        // numbers, so neither may exceed 65535.
        processing::SuppressRaster(record->rawBuffer, record->rawBuffer, static_cast<std::uint16_t>(w),
                                   static_cast<std::uint16_t>(h), organ.rmodus, organ.rpfa, organ.rcmodus,
                                   organ.rcleanf);
        DumpRawStage(processing::kDumpAfterGrid, record);
    }

    // Field edges, exposure window and the S value.
    const CollimationEdges edges = FindCollimationEdges(record->rawBuffer, w, h, record->pixelSize,
                                                        record->smallestPixelValue, record->largestPixelValue,
                                                        settings.shuttertyp);
    // The exposure window is searched in the histogram, so the counts must match the pixels as the
    // grid suppression left them.
    CountHistogram(record, false);
    long sValue = -1;
    if (kind != DetectorKind::Xcan && record->largestPixelValue > record->smallestPixelValue) {
        const HistogramWindow exposure =
            SearchHistogramWindow(record->histogram, record->smallestPixelValue, record->largestPixelValue);
        // QuiltoAgfa brings its factor in the sensitivity text that was handed over; the other
        // kinds use 400.
        const double factor = kind == DetectorKind::QuiltoAgfa ? kv::IniParseDouble(Text(a.sensitivity)) : 400.0;
        sValue = ComputeSValue(exposure.mean, a.referencePixel, a.currentGain, a.referenceGain, a.referenceDose,
                               factor);
    }

    // Defect pixels, working copy, linearisation, the trimmed pass.
    CountHistogram(record, false);
    // Done before the working copy is taken, so that both buffers hold the corrected pixels. With
    // O_KONSTANZ or in calibration mode the defects stay in the image.
    if (settings.fehlerpixel && !organ.O_KONSTANZ && !shell::CalibrationMode) RemoveDefectPixels(record);
    std::memcpy(record->workingBuffer, record->rawBuffer, pixels * 2);
    // These two carry the window that belongs to the pixels before linearisation. They go through
    // the linearisation stage and end up in the unprocessed copy, apart from the record's own
    // window.
    std::int32_t originalMinimum = record->windowMinimum, originalMaximum = record->windowMaximum;
    processing::ComputeOriginalWindow(record, &originalMinimum, &originalMaximum);
    if (!shell::CalibrationMode) RunLinearisationStage(record, false, &originalMinimum, &originalMaximum);
    TrimmedRawPass(record, true);

    // Texts, keys and the journal.
    PracticeAndPatientTexts(record, true);
    PatientAndDetectorKeys(record, a.timeStamp);
    KeptStudyKey(record, Text(a.imageName));
    ExposureKeys(record, a, sValue, kind, false);
    // An abandoned journal is brought up again, and the import goes on only with another result.
    // It comes after the key steps so that it finds the keys already in the record.
    if (shell::JournalOnAcquisition)
        while (orders::RunXrayJournal(record) == orders::kJournalAbandoned) {
        }

    // Filter stages, the organ filter as history, the collimation field.
    if (shell::CalibrationMode || record->largestPixelValue <= record->smallestPixelValue) organ.APrae = 0;
    // APrae has to be settled by now: it was just set to 0 for calibration and for images of a
    // single value, and PRAE and FILTER0 below are written from it.
    RunFilterStages(record, false);
    kv::SuffixSet(record->suffixList, "PRAE", std::to_string(static_cast<unsigned>(organ.APrae)).c_str());
    kv::SuffixSet(record->suffixList, "FILTER0", processing::BuildOrganFilterString(organ.APrae));
    kv::SuffixSet(record->suffixList, "OKENN", organ.ORGKENNUNG);
    // The edges were found earlier, on the grid-suppressed pixels of the unturned image, so the
    // field has to be applied before ApplyOrganOrientation turns it.
    if (!organ.O_KONSTANZ && shell::SmartShutterActive) ApplyCollimationField(record, edges);

    // Bookkeeping, orientation, final window, texts again, burnt lines.
    kv::CopyText(record->acquiredName, Text(a.imageName));
    kv::CopyText(record->imageTimeStamp, Text(a.timeStamp));
    SetRawDisplayWidth(record, 0);
    record->rawXray = 1;
    // The import wrote the exposure's keys itself: the record counts as one with keys, which
    // the archiving of a raw exposure asks for.
    record->keysRead = 1;
    if (record->selfLink) record->selfLink->SetModifiedFlag(true);
    ApplyOrganOrientation(record);
    ApplyOrganWindowBounds(record);
    // The organ program is used up: unless one is loaded again, the next import takes the default
    // gradation and the whole range.
    organ.OrganLoaded = 0;
    // Taken from the context once more, so that changes made there since the first time reach the
    // record before the lines are burnt in. No short code is made on this second call.
    PracticeAndPatientTexts(record, false);
    // Burnt in after the orientation, so these lines are not turned with the image, unlike those
    // of ImportSinglePass.
    BurnAcquisitionTextLines(record, Text(a.date), true);

    // The unprocessed copy, and in journal mode storing and the end of the run.
    if (!KeepUnprocessedCopy(record, a.imageName, originalMinimum, originalMaximum)) {
        shell::ShowProgress(100);
        return 0;
    }
    shell::ShowProgress(100);
    if (!shell::JournalOnAcquisition) return 0;
    std::fflush(nullptr);
    StoreAndRemoveInput(record, a.path);
    shell::CloseMainFrame(false);
    // Does not mean a bad header here: a journal run that gets this far ends with this nonzero
    // code although its image was read.
    return kRawReaderHeaderUnreadable;
}

// Row by row while the row is in the cache: the 12-bit check of every row; between the
// text lines (the first and last 16 rows stay as read) the inversion and the counts. The
// values are 12-bit now, so four small tables per band count them without waiting on one
// another; the bands' integer counts add up the same in any order. No preview bytes: the
// display is rendered from these values before anything is shown. True when a value beyond
// 12 bits was clipped.
bool InvertAndCountRows(std::uint16_t* raw, int w, int h, std::vector<std::uint32_t>* counts) {
    std::mutex countsLock;
    std::atomic<bool> clipped{false};
    // Bands cover separate rows, so the pixels need no lock. Only the shared counts do, and each
    // band takes the lock once, at its end.
    imaging::ParallelRows(
        h,
        [&](int firstRow, int lastRow) {
            // The tables take 64 KiB of stack in each running band and start at zero.
            std::array<std::uint32_t, 4 * 4096> tables{};
            std::uint32_t* t0 = tables.data();
            std::uint32_t* t1 = t0 + 4096;
            std::uint32_t* t2 = t1 + 4096;
            std::uint32_t* t3 = t2 + 4096;
            bool bandClipped = false;
            for (int y = firstRow; y < lastRow; ++y) {
                std::uint16_t* row = raw + std::size_t(y) * w;
                std::uint16_t largest = 0;
                for (int x = 0; x < w; ++x) largest = std::max(largest, row[x]);
                bandClipped = bandClipped || largest > 4095;
                // Text rows are clipped to 12 bits but neither inverted nor counted. In an image
                // of 32 rows or fewer every row falls under this rule and all counts stay zero.
                if (y < 16 || y >= h - 16) {
                    if (largest > 4095)
                        for (int x = 0; x < w; ++x) row[x] = std::min<std::uint16_t>(row[x], 4095);
                    continue;
                }
                // The limit keeps the subtraction from going below zero, so each result is a valid
                // index into the 4096 entries: 100 becomes 3995, and 5000 becomes 0.
                for (int x = 0; x < w; ++x)
                    row[x] = static_cast<std::uint16_t>(4095 - std::min<std::uint16_t>(row[x], 4095));
                int x = 0;
                for (; x + 4 <= w; x += 4) {
                    ++t0[row[x]];
                    ++t1[row[x + 1]];
                    ++t2[row[x + 2]];
                    ++t3[row[x + 3]];
                }
                // Takes the pixels left over when the width is not a multiple of four: with w = 10
                // the last two go into the first table.
                for (; x < w; ++x) ++t0[row[x]];
            }
            if (bandClipped) clipped = true;
            const std::lock_guard<std::mutex> guard(countsLock);
            // Adds to what is there, so the caller must pass at least 4096 entries that start at
            // zero.
            for (int v = 0; v < 4096; ++v) (*counts)[v] += t0[v] + t1[v] + t2[v] + t3[v];
        },
        64);
    return clipped;
}

// The single pass over a 12-bit ZEVO file without header.
int ImportSinglePass(ImageRecord* record, const ImportArguments& a) {
    processing::OrganProgramData& organ = processing::OrganProgram;
    ReleaseRawImageBuffers(record);
    record->curveType = 0;
    record->slope = 10000;
    record->shift = 1000;
    if (a.width == 0 || a.height == 0) return ImportFailure(-1, "no image size", a.path);
    // A negative size must be stopped here, because the unsigned conversion further down would
    // turn it into a huge pixel count.
    if (a.width < 0 || a.height < 0) return ImportFailure(kRawReaderHeaderUnreadable, "image size invalid", a.path);
    if (a.pixelSize == 0) kv::ShowCodedMessage("11639", kNoPixelSize, kv::ShownCaption{shell::ProgramDisplayName});
    const bool organLoaded = organ.OrganLoaded != 0;
    record->curveType = organLoaded ? organ.KURVE : 0;
    record->slope = organLoaded ? organ.STEIL : 10000;
    record->shift = organLoaded ? organ.SHIFT : 500;

    std::FILE* file = platform::OpenFile(a.path, "rb");
    if (!file) return ImportFailure(kRawReaderCannotOpen, "Image file couldn't be opened", a.path);
    // Holds a reference to the pointer, not a copy. The early returns are closed by the
    // destructor; the normal path closes the file itself and sets the pointer to null, after which
    // the destructor does nothing.
    struct FileCloser {
        std::FILE*& f;
        ~FileCloser() {
            if (f) std::fclose(f);
        }
    } closer{file};
    const int w = a.width, h = a.height;
    const std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
    // Checked before any room is made: a short file would leave undefined pixels behind.
    const std::int64_t available = platform::FileSize(a.path);
    // An image of 2000 x 2000 needs 8,000,000 bytes. A longer file is accepted, and only its first
    // pixels * 2 bytes are read.
    if (available < 0 || std::uint64_t(available) < pixels * 2)
        return ImportFailure(kRawReaderDataShort, "file shorter than its pixels", a.path);
    StartWindow(record, true);
    SetRawImageSize(record, w, h);
    record->pixelSize = a.pixelSize;
    record->bitsAllocated = 16;
    // Twelve stored bits make 11 the highest bit and 4095 the largest value, the limit that
    // InvertAndCountRows enforces.
    record->highBit = 11;
    record->bitsStored = 12;
    record->inversionWord = 0;
    SetDetectorTexts(record, a, "ZEVO", "CR", true);

    auto fail = [&](int code, const char* what) {
        ReleaseRawImageBuffers(record);
        return ImportFailure(code, what, a.path);
    };
    if (!view::BuildDisplayLut(record)) return fail(-1000, "LUT couldn't allocated");
    // Three bytes per pixel instead of the pipeline's five, since this path makes no working
    // buffer.
    if (!kv::CheckFreeMemory(pixels * 3 + 262144)) return fail(-1000, "Memory test failed");
    if (const int rc = PrepareImportBuffers(record, false); rc != 0) return fail(rc, "buffers couldn't allocated");
    // Only the entries 0 to 4095 are written later, so the rest must be zero even if an existing
    // table was kept.
    std::fill(record->histogram, record->histogram + kDisplayTableEntries, 0u);
    shell::ShowProgress(0);

    std::uint16_t* raw = record->rawBuffer;
    // With an element size of 1 the result is a byte count, so the zeroing starts at the exact
    // byte where the read stopped. The size was checked earlier, but a read can still end short.
    const std::size_t got = std::fread(raw, 1, pixels * 2, file);
    if (got < pixels * 2) std::memset(reinterpret_cast<char*>(raw) + got, 0, pixels * 2 - got);
    std::fclose(file);
    file = nullptr;
    if constexpr (std::endian::native != std::endian::little)
        for (std::size_t i = 0; i < pixels; ++i) {
            // Both bytes are read before raw[i] is written, so the pixels can be converted in
            // place: the bytes 0x34 0x12 become 0x1234.
            const unsigned char* b = reinterpret_cast<const unsigned char*>(raw + i);
            raw[i] = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        }
    // Runs before the 12-bit check, so that the clipping also covers the values the suppression
    // writes.
    if (organ.Raster > 0)
        processing::SuppressRaster(raw, raw, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                                   organ.rmodus, organ.rpfa, organ.rcmodus, organ.rcleanf);

    std::vector<std::uint32_t> counts(4096, 0);
    // The warning comes once for the whole image, and the import goes on with the clipped pixels.
    if (InvertAndCountRows(raw, w, h, &counts))
        kv::ShowCodedMessage("11041", kTransmissionIncorrect, kv::ShownCaption{shell::ProgramDisplayName});
    std::int32_t smallest = 65535, largest = 0;
    for (int v = 0; v < 4096; ++v) {
        record->histogram[v] = counts[v];
        if (counts[v]) {
            smallest = std::min(smallest, v);
            // The loop runs upwards, so the last value with a count is the largest.
            largest = v;
        }
    }
    record->smallestPixelValue = smallest;
    record->largestPixelValue = largest;

    const SinglePassWindow window = SearchSinglePassWindow(record->histogram, smallest, largest);
    // The middle of the window found stands for the mean exposure: 1000 and 3001 give 2000 by
    // integer division. It is used whether or not the window itself is taken over below.
    const long sValue =
        SinglePassSValue((window.lo + window.hi) / 2, a.referencePixel, a.currentGain, a.referenceGain, a.referenceDose);
    // Without denoise 1, or with O_KONSTANZ, the window from StartWindow stays, which is the
    // organ's or the whole range.
    if (!organ.O_KONSTANZ && processing::PipelineSettings.denoise == 1) {
        record->windowMinimum = window.lo;
        record->windowMaximum = window.hi;
    }
    ClampWindowToValueRange(record);

    // Has to come before PatientAndDetectorKeys, which stores this text as Study-Desc. A
    // description already in the context wins over the organ's name.
    if (!context::ExposureContext.studyDescription[0]) kv::CopyText(context::ExposureContext.studyDescription, organ.AUFNAHME);
    PracticeAndPatientTexts(record, true);
    PatientAndDetectorKeys(record, a.timeStamp);
    KeptStudyKey(record, Text(a.imageName));
    ExposureKeys(record, a, sValue, DetectorKind::Zevo, true);
    kv::SuffixSet(record->suffixList, "PRAE", std::to_string(static_cast<unsigned>(organ.APrae)).c_str());
    kv::SuffixSet(record->suffixList, "FILTER0", processing::BuildOrganFilterString(organ.APrae));

    kv::CopyText(record->acquiredName, Text(a.imageName));
    kv::CopyText(record->imageTimeStamp, Text(a.timeStamp));
    SetRawDisplayWidth(record, 0);
    record->rawXray = 1;
    record->keysRead = 1;
    if (record->selfLink) record->selfLink->SetModifiedFlag(true);
    BurnAcquisitionTextLines(record, Text(a.date), false);
    // After the text lines, so that the burnt text turns with the image.
    ApplyOrganOrientation(record);
    organ.OrganLoaded = 0;
    // Built anew because the window may have moved since the first table was made, and the
    // rendering that follows should work from the final state of the record.
    if (!view::BuildDisplayLut(record)) return fail(-1000, "LUT couldn't allocated");
    if (const int rc = view::UpdateDisplayImage(record); rc != view::kRenderOk) return fail(rc, "display image not rendered");
    shell::ShowProgress(100);
    return 0;
}

}  // namespace

// Scans inwards from both ends for the first place where the counts rise towards the middle,
// comparing the mean of 30 counts with the mean one value further in. Integer division hides a
// rise that does not reach the next multiple of 30: sums of 59 and 60 give 1 and 2 and count as a
// rise, 60 and 61 do not. An end without a rise keeps its original value. The scans are
// independent of each other, so lo below hi is not guaranteed.
SinglePassWindow SearchSinglePassWindow(const std::uint32_t* histogram, std::int32_t smallest, std::int32_t largest) {
    constexpr int kBins = 30;
    auto sum = [histogram](std::int64_t from, std::int64_t to) {
        std::int64_t s = 0;
        // Ranges are cut to 0 to 65535, so the histogram needs 65536 entries.
        for (std::int64_t v = std::max<std::int64_t>(from, 0); v <= std::min<std::int64_t>(to, 65535); ++v)
            s += histogram[v];
        return s;
    };
    SinglePassWindow r{smallest, largest};
    // The bound keeps k + 30 at 65534 or less. Each step moves by 15 values, so neighbouring
    // ranges overlap by half.
    for (std::int64_t k = smallest; k < 65535 - kBins; k += kBins / 2)
        if (sum(k + 1, k + kBins) / kBins > sum(k, k + kBins - 1) / kBins) {
            r.lo = static_cast<std::int32_t>(k + 1);
            break;
        }
    // The mirror image of the scan above. With k at 30 or more, k - 30 cannot go below zero; if
    // largest is under 30 the upper end stays as it is.
    if (largest >= kBins)
        for (std::int64_t k = largest; k >= kBins; k -= kBins / 2)
            if (sum(k - kBins, k - 1) / kBins > sum(k - kBins + 1, k) / kBins) {
                r.hi = static_cast<std::int32_t>(k - 1);
                break;
            }
    return r;
}

// The value falls as the mean m rises, and grows with the ratio of current to reference gain. With
// m 1000, referencePixel 2000, a dose of 5 and equal gains it is 2 * 400 = 800. Results are held
// between 2 and 20000, so -1 can only mean that a reference value is missing.
long SinglePassSValue(std::int32_t m, double referencePixel, double currentGain, double referenceGain,
                      double referenceDose) {
    // Without a reference dose the formula divides by zero: no S value then.
    if (!(currentGain > 0 && referenceGain > 0 && referencePixel > 0 && referenceDose > 0)) return -1;
    // A mean of zero would divide by zero and a negative one would turn the sign, so both take the
    // lower limit directly.
    if (m <= 0) return 2;
    const double s = std::trunc(referencePixel / m * (5.0 / referenceDose * 400.0) * (currentGain / referenceGain));
    // Limited while still a double, because a tiny m or dose can give a quotient too large to
    // convert to long.
    return static_cast<long>(std::clamp(s, 2.0, 20000.0));
}

int ImportDetectorImage(const char* path, ImageRecord* record, std::int32_t width, std::int32_t height,
                        std::int32_t pixelSize, const char* imageName, const char* timeStamp, const char* date,
                        const char* detectorType, const char* deviceNumber, const char* serialNumber,
                        const char* sensitivity, const char* referenceGain, const char* referencePixel,
                        const char* currentGain) {
    if (!record || !path) return ImportFailure(kRawReaderCannotOpen, "Image file couldn't be opened", path);
    // Filled by position, so this order must match that of the members. Neighbours often share a
    // type, and a swapped pair would compile without a message.
    const ImportArguments a{path,
                            width,
                            height,
                            pixelSize,
                            imageName,
                            timeStamp,
                            date,
                            detectorType,
                            deviceNumber,
                            serialNumber,
                            sensitivity,
                            HandOverNumber(referenceGain),
                            HandOverNumber(referencePixel),
                            HandOverNumber(currentGain),
                            kv::IniParseDouble(DetectorHandOver.referenceDose)};

    // Settings of this import and the field reset.
    platform::SetCurrentFolder(platform::ProgramFolder());
    // Read at each import, so a change in the settings file takes effect with the next image. The
    // value goes into the global pipeline settings, where ImportSinglePass tests it.
    processing::PipelineSettings.denoise = kv::IniReadInt("zevo", "denoise", 1, "kolvanto.ini");
    // Any value other than 1 means no header. Only the pipeline route uses this, since the single
    // pass reads headerless files.
    const bool zevoHeader = kv::IniReadInt("zevo", "header", 0, "kolvanto.ini") == 1;
    // Reset before either route, so that a record used again does not keep the collimation field
    // of its earlier image.
    std::fill(record->collimation, record->collimation + kCollimationValues, -1);
    record->collimationValid = 0;
    if (!shell::CrReader.newReader) return ImportSinglePass(record, a);
    return ImportThroughPipeline(record, a, zevoHeader);
}

}  // namespace xray
