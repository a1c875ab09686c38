#pragma once
// Technical facts of one image file for the "Technical info" dialog (154): the probes of DICOM
// and of the program's own formats, the TIFF sample range, the imaging layer's description,
// and the texts of the dialog's fields.
#include <cstdint>
#include <map>
#include <string>

namespace patient {

struct FileTechInfo {
    int formatCode = 0;       // the imaging layer's codes 1-47, or the own codes 200-212
    int compressionCode = 0;  // 64: a gzip-compressed own file
    int width = 0, height = 0;
    std::int16_t bits = 0;
    int pages = 1;
    int tilesAcross = 1, tilesDown = 1;
};

inline constexpr int kFormatStoe = 200, kFormatRraw = 201, kFormatAcrNema = 203, kFormatDicom = 204,
                     kFormatStillVideo = 205, kFormatVideoFilm = 206, kFormatPrintMono = 207,
                     kFormatPrintColour = 208, kFormatScanner = 209, kFormatTomography = 210,
                     kFormatDerma = 211, kFormatDicomCollection = 212;
inline constexpr int kCompressionGzip = 64;

inline constexpr int kFileInfoCannotOpen = -2030;
inline constexpr int kFileInfoHeaderShort = -2100;
inline constexpr int kFileInfoWrongKind = -2061;

// 0 for a DICOM (204) or ACR-NEMA (203) file; -2030 when it cannot be opened, -2061 when
// DCMTK cannot load it.
int GetDicomFileInfo(const char* path, FileTechInfo* info);
// 0 for one of the own kinds, plain or gzip; -2030, -2100, -2061 (not an own kind, or gzip
// data inflating beyond the imaging layer's largest image), -1 out of memory.
int GetOwnFormatFileInfo(const char* path, FileTechInfo* info);

// How the dialog came by its values.
enum class FileInfoSource { Probe, Tiff16, Library, None };
struct FileInfoProbe {
    FileTechInfo info;
    FileInfoSource source = FileInfoSource::None;
    bool tiffOpened = false;  // libtiff read the file: the sample range box is due
    unsigned minSample = 0, maxSample = 0;
};
// The probes in the dialog's order: DICOM, own formats, libtiff (16-bit grey uncompressed),
// the imaging layer. source None: nothing recognised the file.
FileInfoProbe ProbeFileTechInfo(const char* path);

// The size of the image as a device-independent bitmap, in 64 bits.
std::int64_t BitmapSize(int width, int height, int bits);
// Format and compression names (own formats translated, "%s" the program's display name).
std::string FormatName(int code);
std::string CompressionName(int code);
// The value fields 11030, 11032, 11026, 11025, 11027, 11028, 11029.
std::map<int, std::string> FileInfoFields(const FileTechInfo& info, bool describedByLibrary);

}  // namespace patient
