#pragma once
// The files of a tomography series: the collection file (shell::pVData's file path) compiled
// from the DICOM files received into a folder, and the series patient written into every
// DICOM file of an unpacked series folder "tomoin/<file name>".
#include <map>
#include <string>
#include <vector>

#include "document/image_record.h"

namespace dicom {

// A series file holds what a series window opens, so that every member is shown and sent.
inline constexpr int kTomoCollectMembers = kSeriesWindowSlices;
inline constexpr int kTomoCollectAttempts = 10;

// Compiles the files of the folder (or of "tomoin" of the work root, or of a pattern) into the
// collection file at the path of shell::pVData, with its suffix block, then deletes them. Only
// the files judged whole are compiled, as listed once: in the inbox a file a process holds open
// for writing (empty too) and one that appears meanwhile stay for later; DICOM members that are
// not whole (an empty file too), or hold no image, are set aside first and told
// (SetCutFilesAside, SetNoImageFilesAside). Where the user confirmed the images as the order
// patient's (SeriesFiledUnderOrder), each member takes that patient first
// (WriteOrderPatientIntoMembers). The member count; 0 when there is nothing to compile (an
// existing collection file is kept); -1 to -10 after ten failed attempts (the message of the last
// failure was shown); -4 also when a member could not take the order's patient (its box was
// shown; nothing was compiled). The file is written under a temporary name and renamed over the
// old one only when complete.
int WriteTomoCollectFile(const char* pattern, const char* folder);

// The member the series thumbnail is made from: the only one, the second of two, else the
// one at (count + 1) / 2.
int TomoThumbnailMember(int count);

// Writes the patient of the record's suffix into every DICOM file of "tomoin/<file name>",
// each through the one writer. 1, also for an empty or missing folder; 0 when the record or its
// folder name is unusable, or when a member could not be written (a box; that member and the
// ones after it stay as they were).
int WriteTomoSeriesPatient(ImageRecord* record);

// The user confirmed another ID's images as the order patient's: the record's patient (as
// WriteDicomFilePatient writes it) and the order's accession number and study ID (empty where the
// order has none: no other order's stays) into each DICOM member, through the one writer. 1 done
// (a member DCMTK cannot read is left as it is); 0 after a box naming the member that could not
// take them (it and the ones after it stay as they were).
int WriteOrderPatientIntoMembers(ImageRecord* record, const std::vector<std::string>& members);
// The journal's keys of the record (format, workstation, operator, kV, mAs, dose, thickness,
// note) as they stand, taken before its dialogs.
using DicomJournalKeys = std::map<std::string, std::string>;
DicomJournalKeys DicomFileJournalKeys(const ImageRecord* record);

// Writes the patient of the record's suffix (name as typed or sent, ID, birth date, sex) into one
// DICOM file's patient elements as into a series member's, in a character set that holds them
// and the file's own texts, through the one writer; with `before`, also the journal's values
// changed since (cassette size, station, operator, exposure, comments). The file's other elements
// stay. 1 done; 0 when the file is no DICOM file DCMTK reads, its texts cannot be held or it
// could not be written (it stays as it was).
int WriteDicomFilePatient(ImageRecord* record, const char* path, const DicomJournalKeys* before = nullptr);

// Whether the image may leave the station (be sent, archived, saved to the worklist): not while
// the patient the user corrected could not be written into its file (the record's
// patientNotInFile), which would carry the old one; then a box naming the file says so.
bool ImageLeavesUnderItsPatient(const ImageRecord* record);
// What WriteDicomFilePatient writes of the record, as one text: the same before and after a
// dialog that changed none of it.
std::string DicomFilePatientText(const ImageRecord* record);

// The patient of an opened series document changed: the series patient into its DICOM files,
// then those compiled again into the document's file. The caller writes the document's suffix
// block into the file afterwards. 1 when the collection was written again or there was nothing
// to compile (the file kept as it is); 0 after a failure.
int RewriteSeriesDocument(ImageRecord* record, const char* documentPath, const char* folder);

}  // namespace dicom
