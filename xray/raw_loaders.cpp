#include "xray/raw_loaders.h"

#include <string>

#include "base/protocol_log.h"

namespace xray {

DetectorHandOverRecord DetectorHandOver;

namespace {

constexpr int kLoaderNotBuilt = -1;

int NotBuilt(const char* loader, const char* path) {
    kv::WriteProtocol((std::string(loader) + ": not built yet, " + (path ? path : "") + " not loaded").c_str());
    return kLoaderNotBuilt;
}

}  // namespace

// TODO(xray/detector_import): the detector import replaces this stand-in.
int ImportDetectorImage(const char* path, ImageRecord*, std::int32_t, std::int32_t, std::int32_t, const char*,
                        const char*, const char*, const char*, const char*, const char*, const char*, const char*,
                        const char*, const char*) {
    return NotBuilt("ImportDetectorImage", path);
}

}  // namespace xray
