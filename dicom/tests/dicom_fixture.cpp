/*
 * Gives DICOM tests a common starting state: codecs registered, shared shell and context state
 * reset, and the root folder set as current and program folder. ResetGlobals runs before and after
 * a test, so state set by one does not reach the next.
 */
#include "dicom/tests/dicom_fixture.h"

#include <filesystem>

#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/pending_gradation.h"
#include "context/service_transmission.h"
#include "context/tomo_series_patient.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/display_services.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace dicomtest {
namespace {

// These variables outlive a test object, so a further global that tests change needs its reset
// here.
void ResetGlobals() {
    shell::OperatingMode = shell::kModeNormal;
    shell::OperatingSubMode = shell::kSubModeNone;
    shell::ControlledOperation = 0;
    shell::RemoteNodes = {};
    shell::Series = {};
    shell::SeriesImageCount = 0;
    shell::pVData = nullptr;
    context::ResetPatientContext();
    context::ClearExposureContext();
    context::PendingGradation = {};
    context::ServiceTransmission = 0;
    context::ClearTomoSeriesPatient();
    document::BindDisplaySink({});
}

}  // namespace

void DicomTest::SetUp() {
    RegisterCodecs();
    ResetGlobals();
    std::filesystem::create_directories(root / "proto");
    platform::SetCurrentFolder(root.Path());
    platform::SetProgramFolder(root.Path());
}

void DicomTest::TearDown() { ResetGlobals(); }

// Every text ends in "|", so two boxes read "a|b|" and no box gives an empty string.
std::string DicomTest::BoxTexts() const {
    std::string all;
    for (const auto& b : boxes.Boxes()) all += b.text + "|";
    return all;
}

}  // namespace dicomtest
