#include "document/dicom_file_load.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcistrmf.h"
#include "dcmtk/oflog/oflog.h"
#include "document/file_type.h"
#include "document/gzip_reader.h"

namespace document {

namespace {

// A DICOM file begins with the 128-byte preamble and "DICM", an ACR-NEMA stream with an element
// of group 0008 in little-endian order; anything else is no DICOM, however much it inflates to.
constexpr std::size_t kInflatedHeadSize = 132;
bool InflatedDicomHead(const unsigned char* head, std::size_t size) {
    if (size >= kInflatedHeadSize && std::memcmp(head + 128, "DICM", 4) == 0) return true;
    return size >= 8 && head[0] == 0x08 && head[1] == 0x00;
}

bool Part10Head(const unsigned char* head, std::size_t size) {
    return size == kInflatedHeadSize && std::memcmp(head + 128, "DICM", 4) == 0;
}

// DCMTK parses whatever it is given element by element and warns of every odd one: a file of
// another kind (a BMP of zeros is millions of empty elements) would cost minutes and hundreds of
// megabytes of warnings on standard error. It is given only files whose head is DICOM, and
// says only what fails.
void QuietDicomParser() {
    static const bool quiet = [] {
        OFLog::getLogger("dcmtk.dcmdata").setLogLevel(OFLogger::ERROR_LOG_LEVEL);
        return true;
    }();
    (void)quiet;
}

bool PlainFileRead(DcmFileFormat* file, const std::string& nativePath) {
    QuietDicomParser();
    if (!LooksLikeDicomFile(nativePath.c_str())) return false;
    return file->loadFile(nativePath.c_str(), EXS_Unknown, EGL_withoutGL, 4096, ERM_autoDetect).good();
}

}  // namespace

bool LoadDicomFileFormat(DcmFileFormat* file, const std::string& nativePath) {
    GzipReader reader(GzipReader::OnDisk{nativePath});
    if (!reader.IsOpen() || !reader.Compressed()) return PlainFileRead(file, nativePath);
    QuietDicomParser();
    // Inflated in steps, within the largest image and the packing real images have, and given
    // up at once when the start is not DICOM.
    InflateLimits limits;
    limits.headBytes = kInflatedHeadSize;
    limits.headAccepted = InflatedDicomHead;
    std::vector<unsigned char> content;
    if (reader.InflateBounded(limits, &content) != InflateResult::kWhole) return false;
    DcmInputBufferStream in;
    in.setBuffer(content.data(), static_cast<offile_off_t>(content.size()));
    in.setEos();
    file->transferInit();
    const bool read = file->read(in, EXS_Unknown, EGL_withoutGL).good();
    file->transferEnd();
    // Nothing may stay behind in the buffer that goes with this function.
    return read && file->loadAllDataIntoMemory().good();
}

bool LoadDicomFileFormat(DcmFileFormat* file, const std::string& nativePath, DicomFileStart* start) {
    *start = DicomFileStart{};
    DcmInputFileStream stream(nativePath.c_str());
    if (!stream.good()) return false;
    // The head is looked at and put back: the parse starts at the file's first byte, as
    // loadFile's does.
    unsigned char head[kInflatedHeadSize] = {};
    stream.mark();
    const offile_off_t got = stream.read(head, sizeof head);
    stream.putback();
    if (!stream.good()) return false;
    if (got >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        start->packed = true;
        GzipReader reader(GzipReader::OnDisk{nativePath});
        if (!reader.IsOpen()) return false;
        unsigned char inflated[kInflatedHeadSize] = {};
        const long long n = reader.ReadFull(inflated, sizeof inflated);
        start->part10Marker = n > 0 && Part10Head(inflated, static_cast<std::size_t>(n)) ? 1 : 0;
        return LoadDicomFileFormat(file, nativePath);
    }
    start->part10Marker = got > 0 && Part10Head(head, static_cast<std::size_t>(got)) ? 1 : 0;
    QuietDicomParser();
    if (start->part10Marker == 0 && !LooksLikeDicomFile(nativePath.c_str())) return false;
    if (file->clear().bad()) return false;
    file->setReadMode(ERM_autoDetect);
    file->transferInit();
    const bool read = file->read(stream, EXS_Unknown, EGL_withoutGL, 4096).good();
    file->transferEnd();
    return read;
}

}  // namespace document
