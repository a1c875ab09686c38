#pragma once
// Command 10033: pVData prepared for an image an outside program hands in (start words
// "SBFILE" and "ZBFILE"): its earlier image values emptied, a name and time stamp from the
// clock, the patient of the order file, and the suffix keys of a still-video image.
#include <ctime>
#include <string>

#include "document/image_record.h"

namespace opening {

// The record emptied of the earlier image and named by the local time now; the order file is
// read into the current patient and then deleted, and the patient's keys go into the record.
void PrepareOutsideImage(ImageRecord* record, const std::tm& now);

// The main window's title after it (UTF-8): prefix, patient, birth date, order and series count,
// the patient's texts as sent or typed.
std::string OutsideImageWindowTitle(int seriesImageCount);

// The main frame's command 10033 on pVData, at the local time of the platform clock: the record
// prepared, the series and selection counts 0, the window title, the patient context saved,
// then the patient intake (10011) sent to the main frame.
void RunOutsideImageCommand();

}  // namespace opening
