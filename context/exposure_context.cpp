/*
 * Keeps the values of the running exposure in one global record and ties its study UID and series
 * description to the image they belong to. A caller names the image it means: if that is not
 * imageName, the readers give an empty text and the keeper changes nothing.
 */
#include "context/exposure_context.h"

#include <cstdio>
#include <cstring>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "platform/file_names.h"
#include "shell/settings_startup.h"

namespace context {

ExposureContextRecord ExposureContext;

void ClearExposureContext() { std::memset(&ExposureContext, 0, sizeof ExposureContext); }

// Leaves imageName, studyUid and parameterFile standing, so a send after the journal still finds
// the study of this exposure.
void ClearExposureAfterJournal() {
    ExposureContextRecord& e = ExposureContext;
    std::memset(e.kv, 0, sizeof e.kv);
    std::memset(e.mas, 0, sizeof e.mas);
    std::memset(e.dap, 0, sizeof e.dap);
    std::memset(e.thickness, 0, sizeof e.thickness);
    e.remark[0] = e.manufacturer[0] = e.exposureIndex[0] = 0;
    std::snprintf(shell::DoseAreaUnitText, sizeof shell::DoseAreaUnitText, "%s", shell::DoseAreaUnitDefault);
}

namespace {

bool IsExposureBeingAcquired(const char* acquiredName) {
    // An empty name must not match, since imageName is empty too after a clear.
    return acquiredName && *acquiredName && std::strcmp(acquiredName, ExposureContext.imageName) == 0;
}

}  // namespace

const char* ExposureStudyUid(const char* acquiredName) {
    return IsExposureBeingAcquired(acquiredName) ? ExposureContext.studyUid : "";
}

const char* ExposureSeriesDescription(const char* acquiredName) {
    return IsExposureBeingAcquired(acquiredName) ? ExposureContext.seriesDescription : "";
}

bool KeepExposureStudyUid(const char* acquiredName, const char* uid, const char* seriesDescription) {
    // A UID longer than 64 characters is not kept at all: cut to fit, it would name another study.
    if (!IsExposureBeingAcquired(acquiredName) || !uid || std::strlen(uid) >= sizeof ExposureContext.studyUid) return true;
    std::snprintf(ExposureContext.studyUid, sizeof ExposureContext.studyUid, "%s", uid);
    std::snprintf(ExposureContext.seriesDescription, sizeof ExposureContext.seriesDescription, "%s",
                  seriesDescription ? seriesDescription : "");
    const char* file = ExposureContext.parameterFile;
    if (!file[0] || !platform::FileExists(file)) return true;
    kv::IniWriteString("LASTPIC", "seriesdesc", ExposureContext.seriesDescription, file);
    kv::IniWriteString("LASTPIC", "studyuid", uid, file);
    // Reading the UID back shows whether the write took hold; the series description is not
    // compared.
    char kept[sizeof ExposureContext.studyUid] = {};
    kv::IniReadString("LASTPIC", "studyuid", "", kept, sizeof kept, file);
    if (std::strcmp(kept, uid) == 0) return true;
    kv::WriteProtocol(kv::FormatText("Study UID of %s could not be kept in %s", acquiredName, file).c_str());
    return false;
}

}  // namespace context
