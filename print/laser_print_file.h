#pragma once
// The film page handed to the laser imager's print client: a small DICOM file of its own
// layout (implicit VR little endian throughout, the meta group included), and the job that
// runs the client for one page.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "print/laser_imager.h"

namespace print {

// group, element, the length rounded up to even, the value and for an odd length one 0x00.
// A length of 0 writes nothing. 1 written (or nothing to write), 0 a failed write or no file.
int WriteImplicitElement(std::FILE* file, std::uint16_t group, std::uint16_t element, std::uint32_t length,
                         const void* value);

enum LaserFileResult { kLaserFileWritten = 0, kLaserNoImage = -1, kLaserNotCreated = -2031, kLaserWriteFailed = -2072 };
// Writes the page (brought to 8-bit grey in place) to path, replacing a file there. A failed
// write deletes the partial file and shows 12108.
int WriteLaserDicomFile(const char* path, imaging::ImageHandle page);

// Creates an empty print file of its own in folder for a print started at time:
// "%lx.dcm", then "%lx_1.dcm", "%lx_2.dcm", ... whichever does not exist yet (created
// exclusively, so pages and prints in the same second never share one). Empty when none
// could be created.
std::string ReserveLaserPrintFile(const std::string& folder, unsigned long time);

// One page's print job; the thread that runs it owns it.
struct TcpPrintJob {
    std::vector<std::string> argv;  // the print client and its arguments
    std::string file;               // the print file, deleted when the client has ended
    std::string workingFolder;      // the program folder: the client finds its cfg there
    bool visible = false;           // DiagnosticMode
};
// The client's arguments: [-d -v] -a 1 -t host:port -aet <imager's title> -aec <own title>
// -c <cfg> <file>, each its own element.
std::vector<std::string> TcpPrintArguments(const std::string& program, const LaserImager& imager,
                                           const std::string& config, const std::string& file, bool diagnostic);
// How long a print client may run before it is ended.
inline constexpr int kTcpPrintBoundMs = 10 * 60 * 1000;
// Runs the client, waits for it (bounded), deletes the file and shows what went wrong; the
// client's exit code (-1 not started, 128 + signal when it was ended at the bound).
int ExecuteTcpPrintJob(const TcpPrintJob& job);
// The thread procedure: takes ownership of a TcpPrintJob.
unsigned RunTcpPrintJob(void* job);

}  // namespace print
