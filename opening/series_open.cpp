#include "opening/series_open.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "capture/video_folder.h"
#include "dicom/dicom_load.h"
#include "dicom/dicom_summary.h"
#include "dicom/series_load.h"
#include "dicom/series_slices.h"
#include "document/collection_file.h"
#include "document/kolvan32_doc.h"
#include "document/suffix_keys.h"
#include "document/work_folders.h"
#include "imaging/parallel.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace opening {

int DermaSeriesFlag = 0;
CollectedSeriesRecord CollectedSeries;

namespace {

constexpr const char* kCheckSeries = kv::N_("Check image series...");
constexpr const char* kFilesLeftOut =
    kv::N_("Only the images of the chosen image's patient and series were loaded.\n%d further image(s) of the "
           "folder belong to another patient or another series and were left out.");

// The collections are quiet in the operating modes that open images for another program.
bool SeriesQuietMode() { return shell::OperatingMode == shell::kModeFileSeries || shell::OperatingMode == shell::kModeFileAssignment; }

void SeriesMessage(const char* code, const char* text) {
    if (SeriesQuietMode()) return;
    kv::ShowCodedMessage(code, text, "");
}

void CopyName(char* destination, std::size_t size, const std::string& text) {
    std::snprintf(destination, size, "%s", text.c_str());
}

std::string WithBackslashes(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string NameOfPath(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A dermatology collection or an empty series leaves no work blocks behind: freed once here,
// the document's destruction finds them gone.
void FreeSuffixAndMeasurements(CKolvan32Doc* doc) {
    ImageRecord* rec = &doc->record;
    if (rec->suffixList) {
        kv::SuffixFree(rec->suffixList);
        std::free(rec->suffixList);
        rec->suffixList = nullptr;
    }
    doc->suffixListReady = 0;
    std::free(rec->documentedMeasurements);
    rec->documentedMeasurements = nullptr;
}

void ReinitialiseSuffixList(CKolvan32Doc* doc) {
    kv::SuffixFree(doc->record.suffixList);
    kv::ListInit(doc->record.suffixList, kv::kSuffixGrowthStep, sizeof(kv::SuffixEntry));
}

void EmptyList(char (*list)[shell::kFileNameSize]) {
    for (int i = 0; i < shell::kFileListCount; ++i) list[i][0] = '\0';
}

struct SliceInfo {
    std::uint16_t first = 0;
    std::int16_t second = 0;
    std::uint16_t rows = 0, columns = 0;
    double geometry[kSliceGeometryValues] = {};
    int localiser = 0;
    dicom::SeriesMembership member;
};

// The slices' headers as their scan read them, by slot: each page's load takes its own over.
using SliceReads = std::vector<dicom::SeriesFileRead>;

// The file is read once here; its header stays in *read for its page (a packed file, which
// the loader holds whole in memory, is read again there instead).
bool ReadSliceInfo(const char* path, SliceInfo* info, dicom::SeriesFileRead* read) {
    if (!dicom::ReadSeriesFile(path, read)) return false;
    char patientId[dicom::kDicomSummaryTextSize], birthDate[dicom::kDicomSummaryTextSize];
    char frameOfReference[dicom::kDicomSummaryTextSize];
    std::uint16_t instance = 0, bits = 0;
    double* g = info->geometry;
    const int ok = dicom::ReadDicomImageInfo(read->file->getDataset(), patientId, birthDate, frameOfReference,
                                             &info->first, &instance, &info->rows, &info->columns, &bits, &g[0], &g[1],
                                             &g[2], &g[3], &g[4], &g[5], &g[6], &g[7], &g[8], &g[9], &g[10],
                                             &info->localiser);
    info->second = static_cast<std::int16_t>(instance);
    info->member = dicom::ReadSeriesMembership(read->file->getDataset());
    if (!ok || read->start.packed) read->file.reset();
    return ok != 0;
}

// The series of a chosen image among the files of its folder (an import folder, a memory stick
// or a disc may hold images of several patients side by side): the chosen image's patient,
// and its series; a localiser of the patient's study goes with it. A chosen localiser's series
// is that of the first slice of its study.
class SeriesChoice {
public:
    explicit SeriesChoice(const SliceInfo& chosen) : chosen_(chosen.member), series_(chosen.member.series),
                                                     seriesKnown_(!chosen.localiser) {}
    bool Takes(const SliceInfo& file) {
        if (!file.member.SamePatient(chosen_)) return false;
        if (file.localiser) return file.member.study == chosen_.study || file.member.series == series_;
        if (!seriesKnown_) {
            if (file.member.study != chosen_.study) return false;
            series_ = file.member.series;
            seriesKnown_ = true;
        }
        return file.member.series == series_;
    }

private:
    dicom::SeriesMembership chosen_;
    std::string series_;
    bool seriesKnown_;
};

// The files of the folder into the tomography list: the localiser into slot 0 (also of the
// series list), the slices from slot 1, sorted by series and instance number. The number of
// slices; the largest rows and columns seen; the slices' headers by slot. With choice only the
// files it takes; *leftOut counts the readable ones it does not.
int CollectSeries(const std::string& folder, bool listGiven, std::uint16_t* columns, std::uint16_t* rows,
                  SliceReads* reads, SeriesChoice* choice = nullptr, int* leftOut = nullptr) {
    if (leftOut) *leftOut = 0;
    *columns = *rows = 0;
    reads->clear();
    reads->emplace_back();
    int n = 0;
    CollectedSeriesRecord& c = CollectedSeries;
    // The files are read on every processor, each thread taking the next, a slot's worth at a
    // time; they are taken in the folder's order, and those after the last slot are ignored.
    std::vector<std::string> paths;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*"))
        if (!e.folder) paths.push_back(platform::JoinPath(folder, e.name));
    for (std::size_t from = 0; from < paths.size() && n < kSeriesWindowSlices; from += kSeriesWindowSlices) {
        const std::size_t count = std::min<std::size_t>(kSeriesWindowSlices, paths.size() - from);
        std::vector<SliceInfo> infos(count);
        std::vector<dicom::SeriesFileRead> scanned(count);
        std::vector<char> readable(count, 0);
        std::atomic<std::size_t> next{0};
        imaging::ParallelRows(static_cast<int>(count), [&](int, int) {
            for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;)
                readable[k] = ReadSliceInfo(paths[from + k].c_str(), &infos[k], &scanned[k]);
        }, 1);
        for (std::size_t k = 0; k < count && n < kSeriesWindowSlices; ++k) {
            if (!readable[k]) continue;
            const std::string& path = paths[from + k];
            const SliceInfo& info = infos[k];
            if (choice && !choice->Takes(info)) {
                if (leftOut) ++*leftOut;
                continue;
            }
            if (info.columns > *columns) *columns = info.columns;
            if (info.rows > *rows) *rows = info.rows;
            if (info.localiser) {
                CopyName(shell::TomographyList[0], shell::kFileNameSize, path);
                CopyName(shell::SeriesFileList[0], shell::kFileNameSize, path);
                continue;
            }
            ++n;
            CopyName(shell::TomographyList[n], shell::kFileNameSize, path);
            c.firstOrderingNumbers[n] = info.first;
            c.secondOrderingNumbers[n] = info.second;
            std::memcpy(c.geometry[n], info.geometry, sizeof info.geometry);
            reads->push_back(std::move(scanned[k]));
        }
    }
    // An exchange sort, as the series is short and its slots move together.
    auto before = [&](int a, int b) {
        return c.firstOrderingNumbers[a] < c.firstOrderingNumbers[b] ||
               (c.firstOrderingNumbers[a] == c.firstOrderingNumbers[b] &&
                c.secondOrderingNumbers[a] < c.secondOrderingNumbers[b]);
    };
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j) {
            if (!before(j, i)) continue;
            char name[shell::kFileNameSize];
            std::memcpy(name, shell::TomographyList[i], sizeof name);
            std::memcpy(shell::TomographyList[i], shell::TomographyList[j], sizeof name);
            std::memcpy(shell::TomographyList[j], name, sizeof name);
            std::swap(c.firstOrderingNumbers[i], c.firstOrderingNumbers[j]);
            std::swap(c.secondOrderingNumbers[i], c.secondOrderingNumbers[j]);
            for (int k = 0; k < kSliceGeometryValues; ++k) std::swap(c.geometry[i][k], c.geometry[j][k]);
            std::swap((*reads)[i], (*reads)[j]);
        }
    if (!listGiven) c.sliceCount = n;
    return n;
}

void ShowLoadStatus(int number) {
    char line[32];
    std::snprintf(line, sizeof line, " %d ...", number);
    shell::SetStatusBarText((std::string(kv::Translate(kv::N_("Load image No.:"))) + line).c_str());
}

// The share of the series loaded so far in the status bar's progress, shown while the next
// slice loads; the opening's end shows "Ready...".
void ShowSeriesProgress(int done, int n) {
    if (n > 1) shell::ShowProgress(static_cast<int>(static_cast<long long>(done) * 100 / n));
}

// Slots 1 to n as the pages of the record; any failed slice ends the opening. The headers go
// into the record page by page, the words of plain files after all of them, on every processor.
bool LoadSlices(ImageRecord* rec, int n, std::uint16_t columns, std::uint16_t rows, SliceReads* reads) {
    rec->pageCount = n;
    rec->tileCount = 1;
    rec->currentPage = 0;
    auto fail = [](const char* path, int rc) {
        kv::WriteProtocol(("Series: " + std::string(path) + " not loaded (" + std::to_string(rc) + ")").c_str());
        platform::EndWaitCursor();
        shell::ShowProgress(100);
        return false;
    };
    dicom::SeriesPageReads later;
    for (int i = 1; i <= n; ++i) {
        ShowLoadStatus(i);
        ShowSeriesProgress(i - 1, n);
        const char* path = shell::TomographyList[i];
        const int rc = n == 1 ? dicom::LoadDicomImage(path, rec)
                              : dicom::LoadDicomFrame(path, rec, n, i - 1, columns, rows, &(*reads)[i], &later);
        if (rc != dicom::kDicomOk) return fail(path, rc);
        CopyName(rec->imageNames[i - 1], kRecordPathSize, path);
    }
    if (const int page = dicom::ReadSeriesPages(rec, &later); page >= 0)
        return fail(shell::TomographyList[page + 1], dicom::kDicomLoadError);
    return true;
}

// The window of a collected series: the kept one for other images, the DICOM window (or the
// full range of a VOI table) for X-ray images.
void SetSeriesWindow(ImageRecord* rec, std::int32_t keptMinimum, std::int32_t keptMaximum, std::uint16_t keptShift,
                     std::uint16_t keptSlope, std::uint8_t keptCurve) {
    const int mode = shell::OperatingMode;
    const int offset = rec->signedPixels ? 32768 : 0;
    if (!rec->xray) {
        rec->windowMinimum = keptMinimum;
        rec->windowMaximum = keptMaximum;
        rec->shift = keptShift;
        rec->slope = keptSlope;
        rec->curveType = keptCurve;
        rec->savedWindowMaximum = rec->windowMaximum;
        rec->replayWindowCentre = rec->windowCentre;
        rec->replayWindowWidth = rec->windowWidth;
        return;
    }
    if (mode == shell::kModeXray || mode == shell::kModeManualXray) {
        rec->shift = keptShift;
        rec->slope = keptSlope;
        rec->curveType = keptCurve;
    }
    if (rec->windowMinimum == 0 && rec->windowMaximum == 0) {
        const int c = rec->windowCentre, w = rec->windowWidth;
        rec->windowMinimum = std::max(c - w / 2 + offset, -32767);
        rec->windowMaximum = std::min(c + w / 2 + offset, 98303);
    }
    if (rec->windowWidth == 0 || mode == shell::kModeNormal) {
        rec->windowWidth = rec->windowMaximum - rec->windowMinimum;
        rec->windowCentre = rec->windowMinimum + rec->windowWidth / 2 - offset;
    }
    rec->savedWindowMinimum = rec->windowMinimum;
    rec->savedWindowMaximum = rec->windowMaximum;
    rec->replayWindowCentre = rec->windowCentre;
    rec->replayWindowWidth = rec->windowWidth;
    const bool keptTable = keptCurve == 2 && (mode == shell::kModeXray || mode == shell::kModeManualAllocation || mode == shell::kModeManualXray);
    if (keptTable || rec->curveType == 2) {
        rec->windowMinimum = 0;
        rec->windowWidth = 2 << rec->highBit;
        rec->windowMaximum = rec->windowWidth - 1;
        rec->windowCentre = rec->windowWidth / 2 - offset;
        if (keptTable) {
            rec->savedWindowMinimum = rec->windowMinimum;
            rec->savedWindowMaximum = rec->windowMaximum;
            rec->replayWindowCentre = rec->windowCentre;
            rec->replayWindowWidth = rec->windowWidth;
        }
    } else {
        rec->savedWindowMinimum = rec->windowMinimum;
        rec->savedWindowMaximum = rec->windowMaximum;
        rec->savedShift = rec->shift;
        rec->savedSlope = rec->slope;
        rec->savedCurveType = rec->curveType;
    }
}

// Names, overlay and links of a document that now holds a series.
void TakeSeriesNames(ImageRecord* rec) {
    shell::ToolWindows.dataOverlay = 1;
    CopyName(rec->filePath, sizeof rec->filePath, CollectedSeries.path);
    CopyName(rec->seriesPath, sizeof rec->seriesPath, CollectedSeries.path);
    CopyName(rec->fileName, sizeof rec->fileName, CollectedSeries.name);
    CopyName(rec->workSubFolder, sizeof rec->workSubFolder, CollectedSeries.name);
}

void CompleteCollection(CKolvan32Doc* doc, bool listGiven) {
    ImageRecord* rec = &doc->record;
    const std::int32_t keptMinimum = rec->windowMinimum, keptMaximum = rec->windowMaximum;
    const std::uint16_t keptShift = rec->shift, keptSlope = rec->slope;
    const std::uint8_t keptCurve = rec->curveType;
    rec->seriesHandOver = 1;
    rec->seriesDocument = 1;
    TakeSeriesNames(rec);
    CopyName(rec->localiserPath, sizeof rec->localiserPath, shell::TomographyList[0]);
    if (doc->suffixListReady) {
        ReinitialiseSuffixList(doc);
        std::int64_t dataLength = 0;
        if (!kv::ReadSuffixBlock(CollectedSeries.path, rec->suffixList, &dataLength))
            SeriesMessage("11186", kv::N_("Error in file suffix (DICOM series [TSFX3])"));
    }
    if (!listGiven) CollectedSeries.lastSeriesDocument = doc;
    document::ReadImageSuffixKeys(rec);
    SetSeriesWindow(rec, keptMinimum, keptMaximum, keptShift, keptSlope, keptCurve);
    platform::EndWaitCursor();
    shell::ShowProgress(100);
}

int OpenDermaCollection(CKolvan32Doc* doc, const char* path) {
    ImageRecord* rec = &doc->record;
    const std::string inbox = document::TomographyInbox();
    kv::Purge(capture::VideoFolder().c_str(), "*.*");
    kv::Purge(inbox.c_str(), "*.*");
    std::int64_t dataLength = 0;
    if (!kv::ReadSuffixBlock(path, rec->suffixList, &dataLength)) {
        SeriesMessage("11182", kv::N_("Error when loading image or wrong file type! (DSFX1)"));
        return 0;
    }
    ImageRecord* d = shell::pDData;
    if (!d || !kv::ReadSuffixBlock(path, d->suffixList, &dataLength)) {
        SeriesMessage("11181", kv::N_("Error when loading image or wrong file type! (DSFX2)"));
        return 0;
    }
    CopyName(d->filePath, sizeof d->filePath, path);
    kv::SuffixGet(d->suffixList, "MASTER", d->fileName, sizeof d->fileName);
    CopyName(rec->filePath, sizeof rec->filePath, WithBackslashes(path));
    CopyName(rec->fileName, sizeof rec->fileName, NameOfPath(path));
    CollectedSeries.path[0] = '\0';
    if (!document::UnpackCollectionFile(path, inbox.c_str(), 0)) {
        SeriesMessage("11183", kv::N_("Error when loading image or wrong file type! (derma series)"));
        return 0;
    }
    CopyName(CollectedSeries.path, sizeof CollectedSeries.path, path);
    DermaSeriesFlag = 1;
    shell::SendFrameCommand(shell::kImageListCommand);
    FreeSuffixAndMeasurements(doc);
    // The members are shown in the image list, not in this document.
    return 0;
}

int OpenDicomCollection(CKolvan32Doc* doc, const char* path) {
    ImageRecord* rec = &doc->record;
    kv::SuffixGet(rec->suffixList, "T-BTime", rec->imageTimeStamp, sizeof rec->imageTimeStamp);
    CopyName(rec->filePath, sizeof rec->filePath, WithBackslashes(path));
    CopyName(rec->fileName, sizeof rec->fileName, NameOfPath(path));

    // The collection's own name is outside text: its work folder must stay below the inbox,
    // since closing the series empties and removes that folder.
    std::string folder;
    if (!platform::ConfinedPath(document::TomographyInbox(), rec->fileName, &folder)) {
        kv::WriteProtocol(("DICOM collection: no work folder for the name " + std::string(rec->fileName)).c_str());
        SeriesMessage("11991", kv::N_("Error when loading image or wrong file type! (DICOM series)"));
        return 0;
    }
    if (!platform::FolderExists(folder)) {
        if (!platform::CreateFolders(folder)) SeriesMessage("11990", kv::N_("Error when creating the directory (TSFX0)"));
    } else {
        kv::Purge(folder.c_str(), "*.*");
    }
    CollectedSeries.path[0] = CollectedSeries.name[0] = '\0';
    if (!document::UnpackCollectionFile(path, folder.c_str(), 0)) {
        SeriesMessage("11991", kv::N_("Error when loading image or wrong file type! (DICOM series)"));
        return 0;
    }
    CopyName(CollectedSeries.path, sizeof CollectedSeries.path, rec->filePath);
    CopyName(CollectedSeries.name, sizeof CollectedSeries.name, rec->fileName);
    DermaSeriesFlag = 0;
    platform::BeginWaitCursor();
    shell::SetStatusBarText(kv::Translate(kCheckSeries));

    const bool listGiven = shell::SeriesListGiven != 0;
    if (!listGiven) EmptyList(shell::SeriesFileList);
    EmptyList(shell::TomographyList);
    std::uint16_t columns = 0, rows = 0;
    SliceReads reads;
    const int n = CollectSeries(folder, listGiven, &columns, &rows, &reads);
    if (n == 0) {
        platform::EndWaitCursor();
        shell::SendFrameCommand(shell::kImageListCommand);
        FreeSuffixAndMeasurements(doc);
        return 0;
    }
    if (!LoadSlices(rec, n, columns, rows, &reads)) return 0;
    CompleteCollection(doc, listGiven);
    return 1;
}

// Files of the folder that the chosen image's series does not take.
void TellFilesLeftOut(const std::string& folder, int count) {
    kv::WriteProtocol(("Series: " + std::to_string(count) + " image(s) of another patient or series in " + folder +
                       " left out").c_str());
    if (SeriesQuietMode()) return;
    kv::ShowCodedText("", kv::FormatText(kv::Translate(kFilesLeftOut), count), "Information",
                      platform::MB_OK | platform::MB_ICONINFORMATION);
}

// The readable files of the series list as pages; a file that does not load is left out.
int LoadSeriesList(ImageRecord* rec, const char* path, int* loaded) {
    const char* readable[kSliceCount];
    SliceReads reads;
    int n = 0;
    std::uint16_t columns = 0, rows = 0;
    for (int i = 0; i < shell::kFileListCount && shell::SeriesFileList[i][0] && n < kSliceCount; ++i) {
        SliceInfo info;
        dicom::SeriesFileRead read;
        if (!ReadSliceInfo(shell::SeriesFileList[i], &info, &read)) continue;
        readable[n++] = shell::SeriesFileList[i];
        reads.push_back(std::move(read));
        if (info.columns > columns) columns = info.columns;
        if (info.rows > rows) rows = info.rows;
    }
    rec->pageCount = n;
    rec->tileCount = 1;
    rec->currentPage = 0;
    *loaded = 0;
    for (int i = 0; i < n; ++i) {
        ShowLoadStatus(i);
        ShowSeriesProgress(i, n);
        if (dicom::LoadDicomFrame(readable[i], rec, n, *loaded, columns, rows, &reads[i]) != dicom::kDicomOk) continue;
        CopyName(rec->imageNames[*loaded], kRecordPathSize, readable[i]);
        ++*loaded;
    }
    if (n == 1 && dicom::LoadDicomImage(path, rec) == dicom::kDicomOk) ++*loaded;
    // Pages of files left out would stay black: the series ends at its last loaded page.
    if (n > 1 && *loaded > 0 && *loaded < n) {
        rec->pageCount = *loaded;
        dicom::ApplyDicomSeriesOrientation(rec);
    }
    return n;
}

int OpenDicomSeries(CKolvan32Doc* doc, const char* path) {
    ImageRecord* rec = &doc->record;
    shell::OpenMode = shell::kOpenModeByFileKind;
    DermaSeriesFlag = 0;
    platform::BeginWaitCursor();
    shell::SetStatusBarText(kv::Translate(kCheckSeries));
    EmptyList(shell::TomographyList);

    const bool listGiven = shell::SeriesListGiven != 0;
    int n = 0, loaded = 0;
    if (listGiven) {
        n = LoadSeriesList(rec, path, &loaded);
    } else {
        const std::string folder = kv::GetDirPart(path);
        // The series list names only this series' localiser from here on.
        EmptyList(shell::SeriesFileList);
        std::uint16_t columns = 0, rows = 0;
        SliceReads reads;
        // The chosen image decides the series; one that cannot be read leaves the folder whole.
        SliceInfo chosen;
        dicom::SeriesFileRead chosenRead;
        std::optional<SeriesChoice> choice;
        if (ReadSliceInfo(path, &chosen, &chosenRead)) choice.emplace(chosen);
        chosenRead = {};
        int leftOut = 0;
        n = CollectSeries(platform::NormalizeSeparators(folder), false, &columns, &rows, &reads,
                          choice ? &*choice : nullptr, &leftOut);
        if (leftOut > 0) TellFilesLeftOut(folder, leftOut);
        if (n == 0) {
            platform::EndWaitCursor();
            FreeSuffixAndMeasurements(doc);
            return 0;
        }
        CopyName(CollectedSeries.path, sizeof CollectedSeries.path, folder);
        CopyName(CollectedSeries.name, sizeof CollectedSeries.name, NameOfPath(folder));
        if (!LoadSlices(rec, n, columns, rows, &reads)) return 0;
        loaded = n;
    }
    if (loaded == 0) {
        platform::EndWaitCursor();
        shell::ShowProgress(100);
        return 0;
    }
    if (n > 1) rec->seriesDocument = 1;
    TakeSeriesNames(rec);
    if (n > 1) {
        CopyName(rec->localiserPath, sizeof rec->localiserPath, shell::TomographyList[0]);
        if (!listGiven) CollectedSeries.lastSeriesDocument = doc;
    }
    platform::EndWaitCursor();
    shell::ShowProgress(100);
    // The hand-over-pending flag stays as it is: a series that the hand-over to the partner
    // program opened is never handed over again, even with a single slice.
    return 1;
}

}  // namespace

int OpenSeriesOrCollection(CKolvan32Doc* doc, const char* path, document::ImageFileType kind) {
    if (!doc || !path) return 0;
    switch (kind) {
        case document::kFileTypeDermaCollection:
        case document::kFileTypeGzipDermaCollection: return OpenDermaCollection(doc, path);
        case document::kFileTypeDicomCollection:
        case document::kFileTypeGzipDicomCollection: return OpenDicomCollection(doc, path);
        default: return OpenDicomSeries(doc, path);
    }
}

void TakeCollectedSeries(CKolvan32Doc* doc) {
    ImageRecord* rec = &doc->record;
    CollectedSeriesRecord& c = CollectedSeries;
    rec->seriesSliceCount = c.sliceCount;
    c.sliceCount = 0;
    rec->dicomSeries = 1;
    rec->seriesHandOver = c.seriesHandOver;
    CopyName(rec->seriesPath, sizeof rec->seriesPath, c.path);
    CopyName(rec->workSubFolder, sizeof rec->workSubFolder, c.name);
    const int count = std::min(rec->seriesSliceCount, kSliceCount - 1);
    for (int k = 0; k < count; ++k) {
        rec->firstOrderingNumbers[k] = c.firstOrderingNumbers[k + 1];
        rec->secondOrderingNumbers[k] = c.secondOrderingNumbers[k + 1];
        if (rec->sliceGeometry) std::memcpy(rec->sliceGeometry[k], c.geometry[k + 1], sizeof c.geometry[0]);
    }
    if (CKolvan32Doc* series = c.lastSeriesDocument) {
        rec->firstLinkedDocument = series;
        series->record.firstLinkedDocument = doc;
        // Opened on its own by the series' opening: no measurement of its own.
        rec->companionImage = 1;
    }
    c.lastSeriesDocument = nullptr;
    const std::int32_t minimum = rec->windowMinimum, maximum = rec->windowMaximum;
    const std::uint16_t shift = rec->shift, slope = rec->slope;
    const std::uint8_t curve = rec->curveType;
    if (doc->suffixListReady) ReinitialiseSuffixList(doc);
    std::int64_t dataLength = 0;
    if (rec->suffixList) kv::ReadSuffixBlock(c.path, rec->suffixList, &dataLength);
    rec->windowMinimum = minimum;
    rec->windowMaximum = maximum;
    rec->shift = shift;
    rec->slope = slope;
    rec->curveType = curve;
    c.seriesHandOver = 0;
    shell::SeriesListGiven = 0;
}

}  // namespace opening
