#pragma once
// The viewer CD's content in "viewcd" below the root folder: the image copies ("patpic"), the
// comment files ("patdoc"), the DICOM tree ("dicom") with its DICOMDIR, the video and document
// copies; the marks in the image titles that tell what is on the CD; the CD comment line.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CKolvan32Doc;

namespace transfer {

inline constexpr char kCdMarkSingle[] = "CD-V ";
inline constexpr char kCdMarkAll[] = "CD-P ";
inline constexpr char kCdMarkFailed[] = "XXX ";

inline constexpr std::int64_t kMegabyte = 1048576;
inline constexpr std::int64_t kViewerCdFreeSpaceNeed = 800 * kMegabyte;  // 32895's free-space floor
inline constexpr std::int64_t kViewerCdSingleLimit = 640 * kMegabyte;    // 32895's CD bound
inline constexpr int kDicomdirWaitMs = 5 * 60 * 1000;

// The CD comment line, composed by 32910 and offered by the remote patient CD.
extern char ViewerCdComment[1024];

// A path below "viewcd" (the folder itself for an empty name).
std::string ViewerCdPath(std::string_view name = {});
// (cdp_mb - 20) MB in bytes.
std::int64_t ViewerCdCapacity(int megabytes);

// The mark set (replacing an earlier one) and shown ahead of the title.
void MarkViewerCdImage(CKolvan32Doc* doc, const char* mark);
// Every open image's mark cleared, its plain title shown.
void ClearViewerCdMarks();

// 32895 on the image of the document.
void AddImageToViewerCd(CKolvan32Doc* doc);

// What the space dialog settled: the capacity K and the byte sizes of the video and document
// folders taken (0 when not taken).
struct ViewerCdSpace {
    std::int64_t capacity = 0, video = 0, document = 0;
};
// 32910: every open image onto the CD; space runs the space dialog.
void AddShownImagesToViewerCd(const std::function<ViewerCdSpace()>& space);
// 32910 does anything: an active image, or a video or document folder set.
bool AddAllRuns(bool activeDocument);

// 32896: the CD tree emptied, the marks cleared.
void OnDeleteCdFolder();

// The DICOM tree below "viewcd", named as the DICOMDIR names it (file IDs are capitals).
inline constexpr const char* kViewerCdDicomFolder = "DICOM";

// The next "IMG%05u" (or "DIR%05u") name not in use in the DICOM tree, counted from *next.
std::string NextFreeDicomName(const char* prefix, unsigned* next);

// Waits (bounded) for a DICOMDIR writer still running; ends it after the bound. True when the
// DICOM tree is ready for a disc: empty, or named whole by a DICOMDIR its writer finished.
bool WaitForDicomdirWriter(int timeoutMs = kDicomdirWaitMs);
// Each patient ID of the DICOM tree's files names one patient; otherwise a box names the ID and
// its two names (false), and the tree goes onto no disc.
bool ViewerCdPatientsAgree();
// The DICOM tree holds a file (directly or in a series folder).
bool ViewerCdHasDicomFiles();

// The burner the installation brings ("cdrecord" in the program folder), "" without one.
std::string InstalledCdBurner();

// The enabling conditions of the CD commands.
bool ViewerCdToolsPresent();        // mkisofs and cdrecord (or their Debian programs)
bool ViewerCdBurnerConfigured();    // speed and device, or drive letter and Nero path
bool ViewerCdHasImages();           // "viewcd/patpic" holds a file
bool LocalBurnPossible();
bool RemoteCdFoldersExist();
bool AddAllToViewerCdEnabled(bool activeDocument);
bool CreateViewerCdEnabled();       // 32894 and 32896
bool CdSettingsEnabled();           // 32893
bool RemotePatientCdEnabled();      // 33053

}  // namespace transfer
