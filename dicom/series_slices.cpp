/*
 * Reads the identity of a DICOM file from its header and gathers the files of one folder that make
 * up the same image. SingleImageSeriesFiles reads the given file first, then runs each file of its
 * folder through the same reader, keeps those that match and returns their paths by series and
 * instance number. Matching uses the patient as UTF-8, while the texts handed to outside callers
 * are in the OEM code page. An instance number stored before the read survives when the file has
 * none, and the gathering relies on this.
 */
#include "dicom/series_slices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/dicom_file_read.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_summary.h"
#include "dicom/dicom_text.h"
#include "platform/file_names.h"
#include "platform/paths.h"

namespace dicom {
namespace {

constexpr int kSize = kDicomSummaryTextSize;

// The fixed texts of ReadDicomSliceIdentity, and the patient as read (UTF-8) by which the files
// of one image are his.
struct SliceIdentity {
    std::uint16_t rows = 0, columns = 0, bits = 0, series = 0, instance = 0;
    char kind[kSize] = {}, modality[kSize] = {}, name[kSize] = {}, id[kSize] = {}, birth[kSize] = {};
    SeriesMembership patient;
    // Series and instance numbers stay out of the comparison, so files of several series of one
    // patient can join; they only decide the order later.
    bool SameImage(const SliceIdentity& o) const {
        return rows == o.rows && columns == o.columns && bits == o.bits && !std::strcmp(kind, o.kind) &&
               !std::strcmp(modality, o.modality) && patient.SamePatient(o.patient);
    }
};

// A missing or non-numeric text gives 0, so only *present tells a missing number from a stored 0.
// The value is cut to 16 bits: 65537 becomes 1.
std::uint16_t NumberText(DcmItem* ds, const DcmTagKey& tag, bool* present) {
    char text[kSize] = {};
    *present = ReadDicomText(ds, tag, text, kSize);
    return static_cast<std::uint16_t>(std::atoi(text));
}

// ReadDicomSliceIdentity, and the patient as read where asked for.
int ReadSliceIdentity(const char* path, std::uint16_t* rows, std::uint16_t* columns, std::uint16_t* bitsAllocated,
                      char* kind, char* modality, char* patientName, char* patientId, char* birthDate,
                      std::uint16_t* seriesNumber, std::uint16_t* instanceNumber, SeriesMembership* patient) {
    // The five text buffers must hold kSize characters each. A null among the required pointers
    // returns 0 before anything is written; only patient may be null.
    if (!path || !rows || !columns || !bitsAllocated || !kind || !modality || !patientName || !patientId ||
        !birthDate || !seriesNumber || !instanceNumber)
        return 0;
    *rows = *columns = *bitsAllocated = *seriesNumber = 0;
    for (char* t : {kind, modality, patientName, patientId, birthDate}) t[0] = '\0';
    const std::string native = platform::NativePath(path);
    const int marker = ReadPart10Marker(native);
    if (marker < 0) return 0;
    // Set before the header is parsed, so a file that then fails to load returns 0 with its kind
    // already filled in.
    kv::CopyStringN(kind, kv::Translate(marker ? "DICOM IMAGE" : "ACR-NEMA IMAGE"), kSize - 1);
    DcmFileFormat file;
    if (!LoadDicomFileFormat(&file, native)) return 0;
    DcmDataset* ds = file.getDataset();
    ReadDicomText(ds, DCM_Modality, modality, kSize);
    ReadDicomTextOem(ds, DCM_PatientName, patientName, kSize);
    ReadDicomTextOem(ds, DCM_PatientID, patientId, kSize);
    ReadDicomTextOem(ds, DCM_PatientBirthDate, birthDate, kSize);
    *rows = ReadDicomUint16(ds, DCM_Rows);
    *columns = ReadDicomUint16(ds, DCM_Columns);
    *bitsAllocated = ReadDicomUint16(ds, DCM_BitsAllocated);
    char photometric[kSize] = {};
    ReadDicomText(ds, DCM_PhotometricInterpretation, photometric, kSize);
    // Colour counts as 24 whatever the file allocates per sample: RGB with 8 bits gives 24,
    // MONOCHROME2 with 16 stays 16. A missing photometric text also gives 24.
    if (!DicomStartsWithNoCase(photometric, "MONOCHROME")) *bitsAllocated = 24;
    bool present = false;
    *seriesNumber = NumberText(ds, DCM_SeriesNumber, &present);
    const std::uint16_t instance = NumberText(ds, DCM_InstanceNumber, &present);
    // Without an instance number the caller's value stays, unlike the series number, which becomes
    // 0.
    if (present) *instanceNumber = instance;
    if (patient) *patient = ReadSeriesMembership(ds);
    return 1;
}

bool ReadIdentity(const std::string& path, SliceIdentity* s) {
    return ReadSliceIdentity(path.c_str(), &s->rows, &s->columns, &s->bits, s->kind, s->modality, s->name, s->id,
                             s->birth, &s->series, &s->instance, &s->patient) == 1;
}

}  // namespace

int ReadDicomSliceIdentity(const char* path, std::uint16_t* rows, std::uint16_t* columns,
                           std::uint16_t* bitsAllocated, char* kind, char* modality, char* patientName,
                           char* patientId, char* birthDate, std::uint16_t* seriesNumber,
                           std::uint16_t* instanceNumber) {
    return ReadSliceIdentity(path, rows, columns, bitsAllocated, kind, modality, patientName, patientId, birthDate,
                             seriesNumber, instanceNumber, nullptr);
}

SeriesMembership ReadSeriesMembership(DcmItem* dataset) {
    SeriesMembership m;
    if (!dataset) return m;
    // DICOM pads values to an even length, so the padding is dropped to let equal values compare
    // equal.
    auto value = [dataset](const DcmTagKey& tag) {
        OFString text;
        if (dataset->findAndGetOFStringArray(tag, text).bad()) return std::string();
        std::string s = text.c_str();
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    };
    // Decoded to UTF-8, so that the same name written in two character sets still matches; text
    // that cannot be had becomes empty.
    const auto read = [&](const DcmTagKey& tag) {
        const std::optional<std::string> text = ReadDicomTextUtf8(dataset, tag);
        std::string s = text.value_or("");
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    m.patientId = read(DCM_PatientID);
    m.patientName = PersonNameTrimmed(read(DCM_PatientName));
    m.birthDate = value(DCM_PatientBirthDate);
    m.study = value(DCM_StudyInstanceUID);
    m.series = value(DCM_SeriesInstanceUID);
    return m;
}

std::vector<std::string> SingleImageSeriesFiles(const std::string& firstPath) {
    SliceIdentity first;
    if (!ReadIdentity(firstPath, &first)) return {};
    struct Taken {
        std::string path;
        std::uint16_t series, instance;
    };
    std::vector<Taken> taken;
    const std::string folder = platform::FolderPart(platform::NormalizeSeparators(firstPath));
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*")) {
        // Tested before the file is opened, so once the limit is reached no further headers are
        // read.
        if (e.folder || static_cast<int>(taken.size()) >= kSingleImageFiles) continue;
        SliceIdentity s;
        // The fallback for a file without an instance number is the count taken so far: with two
        // files taken it gets 2.
        s.instance = static_cast<std::uint16_t>(taken.size());
        const std::string path = platform::JoinPath(folder, e.name);
        if (ReadIdentity(path, &s) && s.SameImage(first)) taken.push_back({path, s.series, s.instance});
    }
    // Numeric order, so instance 10 follows 9; series 2 instance 1 comes after series 1 instance
    // 5. Being stable, the sort leaves files with equal numbers in listing order.
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) {
        return a.series != b.series ? a.series < b.series : a.instance < b.instance;
    });
    std::vector<std::string> paths;
    for (const Taken& t : taken) paths.push_back(t.path);
    return paths;
}

}  // namespace dicom
