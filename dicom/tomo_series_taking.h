#pragma once
// Which received images the running tomography or fluoroscopy series takes: those of the patient
// of the first image that names one (patient ID, name and birth date as read), and of its study and
// series wherever the serial settings of that image's modality name an attribute ("CT", "MR",
// else "AS" of the work root's settings file). Where the user answered that the first image's
// patient is the order's, the order's own patient is that person too: those images are taken by
// the study and series of the first of them. An image of another patient or series is never
// filed under this one: it stays in the inbox, where the next series start keeps it aside, and
// Stop-Tomo tells how many and whose. The watcher thread and the user-interface thread ask.
#include <cstddef>
#include <string>
#include <vector>

namespace dicom {

// The serial settings: the sections, their keys and the defaults of each.
inline constexpr int kSerialSettingCount = 8;
inline constexpr const char* kSerialKeys[kSerialSettingCount] = {"StdDate", "StdTime", "StdUID", "StdID",
                                                                 "SerDate", "SerTime", "SerUID", "SerNmb"};
struct SerialSection {
    const char* section;
    int defaults[kSerialSettingCount];
};
inline constexpr SerialSection kSerialSections[] = {
    {"CT", {1, 1, 1, 1, 1, 0, 0, 1}},
    {"MR", {1, 1, 1, 1, 1, 1, 1, 1}},
    {"AS", {1, 1, 1, 1, 1, 1, 1, 1}},
};

// A series begins or ends: the next image taken is a first one; nothing is noted as not taken.
void ResetSeriesTaking();
// Whether the running series takes the received file: the first image it is asked about that
// names a patient fixes the series (one naming none is taken, by its study and series alone once
// the series is fixed); a file without a DICOM data set to compare is not judged here (taken). An image of
// another is noted for ImagesNotTakenText. The same file gives the same answer each time.
bool SeriesTakesImage(const std::string& path);
// The order in which files noticed in one look are to be judged: as they were received, by their
// modification time (the receiving server stamps each file strictly later than the one it received
// before; the store service's files have the kernel's times), then as given. Indexes into paths.
std::vector<std::size_t> ReceiptOrder(const std::vector<std::string>& paths);
// Every file of the folder judged (the inbox at Stop-Tomo: what arrived after the watcher's last
// look is not compiled under this series either).
void JudgeSeriesImages(const std::string& folder);
// Whether the file was judged to be another patient's or series' image.
bool ImageOfAnotherSeries(const std::string& path);
// Whose DICOM images the folder holds (its files, not its sub-folders): "%d image(s) of %s" a
// line by patient, each name as its image sent it, in UTF-8. Empty when it holds none.
std::string ImagesByPatientText(const std::string& folder);
// Whether images were received that the series did not take and no box named yet: Stop-Tomo
// names them, also when the series took none.
bool SeriesSetImagesAside();
// The kept folders (one a line) for a box, in UTF-8: each folder, whose DICOM images and whose
// series files it holds, then how to open them.
std::string KeptImagesText(const std::string& folders);
// The box's text about the images not taken since the last call, by patient: how many and whose,
// in UTF-8 with each name as its image sent it (a box of MB_UTF8). Empty when there were none.
std::string ImagesNotTakenText();

}  // namespace dicom
