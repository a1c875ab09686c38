/*
 * Readies an image record for a picture that another program supplies, then starts the patient
 * intake for it. RunOutsideImageCommand drives the sequence on the shared record pVData:
 * PrepareOutsideImage empties it, names it and fills in the patient, and the window title is built
 * afterwards because it shows the current patient, which the order file may just have changed.
 * Outside the record, the state passes through shell globals and the patient context. The record's
 * heap blocks are reused, so their pointers must survive the emptying.
 */
#include "opening/outside_image.h"

#include <cstdio>
#include <cstring>

#include "base/file_utils.h"
#include "base/ptr_list.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "document/suffix_keys.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace opening {
namespace {


// The values an earlier image left in the record; the owned blocks stay and are emptied.
void EmptyEarlierImageValues(ImageRecord* r) {
    // Only the first region and the first parallelogram of this default record are used, as the
    // starting value for every slot of those arrays. The other fields are reset one by one, which
    // leaves the block pointers alone.
    const ImageRecord fresh;
    // Kinds, state flags, modality, orientation, pixel size, links and deviation offsets.
    r->scriborHidden = r->xray = r->has8BitPlane = r->has16BitPlane = r->has24BitPlane = r->voiTableFlag = 0;
    r->stillVideo = r->opticalScanner = r->tomography = r->dermatology = r->dicomSeries = r->seriesDocument = 0;
    r->seriesHandOver = r->deviationImage = r->rawXray = r->stoe = r->rraw = r->tiff = r->tiff16 = 0;
    std::memset(r->FilterMarks, 0, sizeof r->FilterMarks);
    r->storedGradation = r->ctPreset = r->smallestPixelValue = r->largestPixelValue = r->signedPixels = 0;
    r->inversionWord = 0;
    r->modality[0] = r->patientOrientation[0] = 0;
    r->pixelSize = 0;
    r->selfLink = r->firstLinkedDocument = r->secondLinkedDocument = r->deviationOwner = nullptr;
    r->deviationOffsetX = r->deviationOffsetY = 0;
    r->keysRead = 0;
    // Display window, detector texts, regions, shutter, further display values, collimation.
    r->windowMinimum = r->windowMaximum = 0;
    std::memset(r->voiPixelValues, 0, sizeof r->voiPixelValues);
    std::memset(r->voiBrightnessValues, 0, sizeof r->voiBrightnessValues);
    r->useVoiPoints = r->shift = r->slope = r->curveType = 0;
    r->savedWindowMinimum = r->savedWindowMaximum = r->savedShift = r->savedSlope = r->savedCurveType = 0;
    r->replayWindowWidth = r->replayWindowCentre = 0;
    // Cutting a text at its first character is enough for string use; the bytes behind it keep
    // their old content.
    for (char* t : {r->EUNIT, r->SWERT, r->detectorType, r->manufacturer, r->deviceNumber, r->serialNumber,
                    r->lastCalibrationDate, r->lastCalibrationTime, r->detectorTemperature, r->calibrationImage})
        t[0] = 0;
    r->sensitivity[0] = 0;
    for (auto& roi : r->roi) roi = fresh.roi[0];
    for (int i = 0; i < kShutterParallelogramCount; ++i) r->parallelograms[i] = r->savedParallelograms[i] = fresh.parallelograms[0];
    r->measurementTextLeft = r->measurementTextTop = r->measurementTextRight = r->measurementTextBottom = 0;
    r->measurementState = r->parallelogramCount = r->savedParallelogramCount = 0;
    if (r->shutterPolygon) r->shutterPolygon[0] = 0;
    r->maskApplied = 0;
    r->windowWidth = r->windowCentre = 0;
    r->bitsAllocated = r->highBit = 0;
    r->bitsStored = 0;
    r->rescaleIntercept = r->rescaleSlope = 0;
    r->seriesSliceCount = 0;
    std::memset(r->firstOrderingNumbers, 0, sizeof r->firstOrderingNumbers);
    std::memset(r->secondOrderingNumbers, 0, sizeof r->secondOrderingNumbers);
    // sliceGeometry is a pointer, so sizeof on it would not give the block's size; the size is
    // spelled out and must match the allocation.
    if (r->sliceGeometry) std::memset(r->sliceGeometry, 0, sizeof(double) * kSliceGeometryValues * kSliceCount);
    std::memset(r->collimation, 0, sizeof r->collimation);
    // The texts of the earlier patient and image.
    for (char* t : {r->imageTimeStamp, r->surname, r->device, r->sex, r->birthYear, r->birthMonth, r->birthDay,
                    r->source, r->firstName})
        t[0] = 0;
    if (r->documentedMeasurements) std::memset(r->documentedMeasurements, 0, sizeof(char) * kMeasurementTextSize * kMeasurementCount);
    if (r->suffixList) {
        // SuffixFree releases the entries but not the list structure, so the same structure is
        // initialised again and can take the new keys.
        kv::SuffixFree(r->suffixList);
        kv::ListInit(r->suffixList, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
    }
}

}  // namespace

// Emptying must come first, since the name, patient and suffix keys written later go into the same
// record. A null record returns at once and leaves the order file in place.
void PrepareOutsideImage(ImageRecord* r, const std::tm& now) {
    if (!r) return;
    EmptyEarlierImageValues(r);

    // Seconds since the start of the year, with every month counted as 31 days (2678400 s). The 32
    // days subtracted (2764800 s) make 1 January 00:00:00 zero; 1 February 00:00:00 gives 2678400.
    // Short months leave gaps, so values rise through the year and stay within eight digits, but
    // they are no true day count. Two calls within the same second get the same name.
    const unsigned long s = static_cast<unsigned long>(now.tm_sec + 60L * now.tm_min + 3600L * now.tm_hour +
                                                       86400L * now.tm_mday + 2678400L * (now.tm_mon + 1) - 2764800L);
    const int y = (now.tm_year + 1900) % 100;
    char name[32], stamp[32];
    // For 1 February 2024 at midnight the name is "02678400.24b" and the stamp "0267840024".
    std::snprintf(name, sizeof name, "%08lu.%02db", s, y);
    std::snprintf(stamp, sizeof stamp, "%08lu%02d", s, y);
    kv::CopyText(r->fileName, name);
    kv::CopyText(r->filePath, (shell::RootFolder() + "\\video\\" + name).c_str());

    // These two modes look below the current directory, so the result depends on where the process
    // runs; the others use the configured folder.
    const std::string order = (shell::OperatingMode == shell::kModeDocumentScanner || shell::OperatingMode == shell::kModeFileAssignment)
                                  ? std::string(".\\ini\\auftrag.ini")
                                  : std::string(shell::Folders.aufnPath) + "\\auftrag.ini";
    orders::ReadPatDatOrder(order.c_str());
    // Deleted only after reading, so that a later call does not take the same order again.
    platform::DeleteFile(order);

    context::PutPatientNamesInto(r);
    r->xray = 0;

    document::WriteImageSuffixKeys(0, stamp, "STILLVIDEO", "ext. Bildfile", r);
    context::PutPatientKeysInto(r);
    // Set after the emptying above, which would otherwise drop the key with the old entries.
    if (r->suffixList) kv::SuffixSet(r->suffixList, "ZUORD", "automatisch");
}

// Under controlled operation the title is the program name alone, without patient or count. The
// two source texts use different code pages, Windows-1252 for the name and OEM for the prefix, so
// each needs its own conversion.
std::string OutsideImageWindowTitle(int seriesImageCount) {
    if (shell::ControlledOperation) return platform::Cp1252ToUtf8(shell::ProgramDisplayName);
    return view::CurrentPatientTitleUtf8(context::OemToUtf8(shell::TitlePrefix).c_str(), seriesImageCount);
}

void RunOutsideImageCommand() {
    PrepareOutsideImage(shell::pVData, platform::LocalTime(platform::Now()));
    shell::SeriesImageCount = 0;
    shell::SelectionCount = 0;
    document::SetMainWindowTitleUtf8(OutsideImageWindowTitle(0));
    context::SavePatientContext();
    // No foot-switch series grab runs into the outside program's image.
    shell::SeriesGrabRequest = -1;
    // Sent last, so that the intake finds the record, counts, title and saved context already in
    // place.
    shell::SendFrameCommand(shell::kPatientIntakeCommand);
}

}  // namespace opening
