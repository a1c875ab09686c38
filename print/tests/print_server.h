#pragma once
// DCMTK's print SCP (dcmprscp) on loopback as the laser imager of a test, and the films it stored.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "platform/testsupport/test_support.h"
#include "transfer/tests/transfer_peers.h"

namespace printtest {

// The printer "LASER" (called title "LASERSCP") on the peer's port, storing into `database`.
inline constexpr char kPrinterConfig[] = R"([[GENERAL]]
[DATABASE]
Directory = %s
[[COMMUNICATION]]
[LASER]
Aetitle = LASERSCP
Description = test imager
Hostname = 127.0.0.1
Port = %d
Type = LOCALPRINTER
DisplayFormat = 1,1
FilmSizeID = 8INX10IN\14INX17IN
MagnificationType = REPLICATE\NONE
MediumType = PAPER\BLUE FILM\CLEAR FILM
BorderDensity = BLACK\WHITE
MaxPDU = 32768
ImplicitOnly = false
)";

// Writes the printer's configuration for the peer's port into `file`; the database folder is made.
inline void WritePrinterConfig(const std::string& file, const std::string& database, int port) {
    std::filesystem::create_directories(database);
    char config[2048];
    std::snprintf(config, sizeof config, kPrinterConfig, database.c_str(), port);
    kvtest::WriteFileBytes(file, config);
}

// The printer of the configuration started on the peer's port.
inline bool StartPrinter(transfer_test::Peer& peer, const std::string& configFile) {
    return peer.Start({"dcmprscp", "-c", configFile, "-p", "LASER"});
}

// A film the printer stored: its grey pixels, 0 (black) to 255.
struct StoredFilm {
    int width = 0, height = 0;
    std::vector<int> pixels;
    int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The Hardcopy Grayscale images in the printer's database that are not in `known`, added to it.
inline std::vector<StoredFilm> NewFilms(const std::string& database, std::vector<std::string>* known) {
    std::vector<StoredFilm> films;
    for (const auto& entry : std::filesystem::directory_iterator(database)) {
        const std::string path = entry.path().string();
        if (std::find(known->begin(), known->end(), path) != known->end()) continue;
        DcmFileFormat f;
        if (entry.path().extension() != ".dcm" || f.loadFile(path.c_str()).bad()) continue;
        DcmDataset* d = f.getDataset();
        OFString sopClass;
        d->findAndGetOFString(DCM_SOPClassUID, sopClass);
        if (sopClass != UID_RETIRED_HardcopyGrayscaleImageStorage) continue;
        known->push_back(path);
        Uint16 rows = 0, columns = 0, allocated = 0, stored = 0;
        d->findAndGetUint16(DCM_Rows, rows);
        d->findAndGetUint16(DCM_Columns, columns);
        d->findAndGetUint16(DCM_BitsAllocated, allocated);
        d->findAndGetUint16(DCM_BitsStored, stored);
        StoredFilm film;
        film.width = columns;
        film.height = rows;
        const std::size_t n = static_cast<std::size_t>(rows) * columns;
        if (allocated == 8) {
            const Uint8* data = nullptr;
            if (d->findAndGetUint8Array(DCM_PixelData, data).good() && data) film.pixels.assign(data, data + n);
        } else {
            const Uint16* data = nullptr;
            if (d->findAndGetUint16Array(DCM_PixelData, data).good() && data)
                for (std::size_t i = 0; i < n; ++i) film.pixels.push_back(data[i] >> std::max(0, stored - 8));
        }
        if (film.pixels.size() == n) films.push_back(std::move(film));
    }
    return films;
}

}  // namespace printtest
