#pragma once
// The start of a tomography or fluoroscopy series (command 10032): the receiving folder made
// ready, the series record reset and named, the patient chosen (the order file, or in
// fluoroscopy the order dialogs), the series keys written, the organ chosen and the
// examination noted (fluoroscopy), then the services and the watcher started. The dialogs
// are reached through SeriesStartDialogs, which the user interface binds.
#include <functional>
#include <string>

namespace dicom_services {

// The dialogs and the thread of a series start; an empty entry counts as cancelled (and the
// watcher as not started).
struct SeriesStartDialogs {
    // The question in UTF-8 (the patient's names as typed or sent); platform::IDYES: same patient.
    std::function<int(const std::string& question)> furtherImages;
    std::function<int()> orderWait;     // 0 orders, 1 Cancel, 3 manual entry, else goes on
    std::function<int()> workList;      // -2 Cancel, -1 no orders, 0 taken, else goes on
    std::function<int()> patientEntry;  // 1 accepted, 0 cancelled
    std::function<int()> organGroup;    // its result is not looked at
    std::function<void()> startWatcher;
};

// The fluoroscopy runs of this program run.
inline constexpr int kExaminationListSize = 127;
inline constexpr int kExaminationTextSize = 255;
inline constexpr int kLastExaminationIndex = 126;
struct FluoroscopyRuns {
    char examinations[kExaminationListSize][kExaminationTextSize] = {};
    int examinationIndex = 0;
    int patientTaken = 0;  // the last fluoroscopy start ended with a patient
};
extern FluoroscopyRuns Fluoroscopy;

// The series file name of an image time stamp "YYYYMMDDNN": "YYYYMMDD.NNr" in fluoroscopy
// (kSubModeFluoroscopy), "YYYYMMDD.NNt" otherwise.
std::string TomoSeriesName(const std::string& stamp, int subMode);

// The next examination-list entry from the order text and the organ name: the order alone
// with "organonly", else "order, organ", which then also becomes the order text (order holds
// at least kExaminationTextSize bytes); without an order text, the organ alone becomes it. The
// index stops at kLastExaminationIndex.
void NoteFluoroscopyExamination(char* order, const char* organ);

// A compilation of the received files failed: the series name is kept (in "tomoin-failed"),
// so that the next series start moves the files aside instead of deleting them.
void NoteFailedCompilation(const char* seriesName);
// The series start's part: the files of a failed compilation moved to
// "tomoin-failed/<series name>". The number of files moved.
int MoveFailedCompilation();
// The series start's part after it: what the last series' file holds leaves "tomoin"; every
// other image (acknowledged to its sender, not taken) goes to "tomoin-kept/<date>-<time>" with
// a box naming the folder. The number deleted.
int KeepUntakenSeriesImages();

// The series being collected, noted at its start for a start-up after a run that did not end:
// its file's name in "video" and whether its stop compiles that file from "tomoin" (the store
// service's; the file is until then only the pages the watcher showed of images waiting there).
struct RunningSeries {
    std::string name;
    bool compiledAtStop = false;
};
// The closing gave up the images the series file holds: the note no longer says where they are.
void ForgetRunningSeries();
// The note of the series a run was collecting when it ended, taken away; empty when none.
RunningSeries TakeRunningSeries();

// Command 10032.
void StartTomoSeries(const SeriesStartDialogs& dialogs);

}  // namespace dicom_services
