#include "capture/file_series.h"

#include <string>

#include "base/protocol_log.h"

namespace capture {

FileSeriesState FileSeries;

int ResetFileSeriesState() {
    FileSeries.medicalInSeries = 0;
    FileSeries.nonMedicalInSeries = 0;
    FileSeries.addedCount = 0;
    for (auto& name : FileSeries.added) name[0] = 0;
    FileSeries.lastSelected = nullptr;
    return 1;
}

// TODO(capture/file_series): adding an open image to the series of the file-series modes comes
// with that module; until then nothing is added.
int AddActiveImageToSeries(const char* seriesPath) {
    kv::WriteProtocol((std::string("AddActiveImageToSeries: not built, nothing added to ") + (seriesPath ? seriesPath : ""))
                          .c_str());
    return -1;
}

}  // namespace capture
