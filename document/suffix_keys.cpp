/*
 * Moves image data between the key texts of a record's suffix list and the typed fields of its
 * ImageRecord. Reading fills the plain texts first, because the X-ray flag is derived from the
 * source and device among them, and only an X-ray image goes on to collimation and display window.
 * Writing turns fields, settings and the caller's arguments back into texts in the same list. The
 * shutter tables travel as two fixed-width digit strings, so their writer and reader must agree on
 * digits and point order. Both directions end with the keys-read flag set.
 */
#include "document/suffix_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "platform/codepage.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace document {
namespace {

// Five decimal digits per coordinate, three points per parallelogram, 16 parallelograms.
constexpr int kShutterDigits = 5;
// 16 parallelograms x 3 points x 5 digits = 240 characters for one axis.
constexpr int kShutterTextLength = kShutterParallelogramCount * 3 * kShutterDigits;
// A documented measurement is read as at most 254 characters.
constexpr int kMeasurementKeyValueSize = 255;

// Position ties a key to its field: entry i is read into animalTexts[i], so a reordered list would
// fill the wrong fields. The owner keys below follow the same rule.
const char* const kAnimalKeys[kAnimalTextCount] = {
    "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts", "Tier.Zuchtbuchnummer",
    "Tier.Transponder", "Tier.Ring",      "Tier.ZuchtTier",  "Tier.Nummer",      "Tier.Zusatz1",
    "Mitgliedsnummer"};
const char* const kOwnerKeys[kOwnerTextCount] = {"H-FName", "H-VName", "H-Titel", "H-PLZ",
                                                 "H-Ort",   "H-Strasse", "H-Tel"};
// The position of a key is the index its number gets in record->collimation, which ReadCollimation
// then addresses through the kZevo constants. The two orders must stay equal.
const char* const kCollimationKeys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1",
                                                          "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};

// One row of a reading table: the key, the field that receives its text and the field's size,
// which bounds the copy.
struct TextKey {
    const char* key;
    char* field;
    int size;
};

// Takes the size from the array type itself, so a changed field length needs no edit in the
// tables, and a bare pointer does not compile here.
template <std::size_t N>
TextKey Text(const char* key, char (&field)[N]) {
    return TextKey{key, field, static_cast<int>(N)};
}

// A key's number; false (and *value untouched) when the key is absent.
bool GetLong(const kv::SuffixList* list, const char* key, long* value) {
    char text[kRecordTextSize];
    if (!kv::SuffixGet(list, key, text, sizeof text)) return false;
    *value = std::strtol(text, nullptr, 10);
    // A key that is present but holds no number still counts as found; strtol then gives 0.
    return true;
}

// Compares only as many characters as the prefix has, so a device "DX-1" matches "DX".
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The coordinates of one shutter text: five characters each, 0 where the text is shorter.
void ReadShutterCoordinates(const char* text, unsigned values[kShutterParallelogramCount * 3]) {
    const std::size_t length = std::strlen(text);
    for (int i = 0; i < kShutterParallelogramCount * 3; ++i) {
        // Coordinates have no separators and are found by position alone: number 2 starts at
        // character 10.
        const std::size_t at = static_cast<std::size_t>(i) * kShutterDigits;
        // One byte more than the digits and all zero, so the copied piece is terminated whatever
        // its length.
        char digits[kShutterDigits + 1] = {};
        // With a text of 12 characters, number 2 gets the last two characters, and number 3,
        // starting at 15, copies nothing and reads as 0.
        if (at < length) std::memcpy(digits, text + at, std::min<std::size_t>(kShutterDigits, length - at));
        values[i] = static_cast<unsigned>(std::strtoul(digits, nullptr, 10));
    }
}

// Joins the two axis texts into points: point k of parallelogram p is number p x 3 + k in both.
// The results of SuffixGet are not checked, as a missing key leaves an empty text and so zeros.
void ReadShutter(const kv::SuffixList* list, ImageRecord* record) {
    char text[kRecordTextSize];
    unsigned xs[kShutterParallelogramCount * 3], ys[kShutterParallelogramCount * 3];
    kv::SuffixGet(list, "XSht", text, sizeof text);
    ReadShutterCoordinates(text, xs);
    kv::SuffixGet(list, "YSht", text, sizeof text);
    ReadShutterCoordinates(text, ys);
    int used = 0;
    for (int p = 0; p < kShutterParallelogramCount; ++p) {
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            ShutterPoint point;
            point.x = static_cast<std::uint16_t>(xs[p * 3 + k]);
            point.y = static_cast<std::uint16_t>(ys[p * 3 + k]);
            // The current and the saved table start out equal after reading.
            record->parallelograms[p].p[k] = point;
            record->savedParallelograms[p].p[k] = point;
            any = any || point.x != 0 || point.y != 0;
        }
        // A parallelogram counts as used as soon as one of its six coordinates is not 0.
        if (any) ++used;
    }
    record->parallelogramCount = used;
    record->savedParallelogramCount = used;
}

// Needs record->source and record->device to be filled already. Source "ROENTGEN" with device "DX"
// is an X-ray image, and so is any image whose "R-TYP" starts with "RAW".
bool IsXrayImage(const ImageRecord* record, const kv::SuffixList* list) {
    const char* device = record->device;
    const bool xrayDevice = StartsWith(device, "CR") || StartsWith(device, "DR") || StartsWith(device, "DL") ||
                            StartsWith(device, "DX") || StartsWith(device, "MG");
    char type[kRecordTextSize];
    kv::SuffixGet(list, "R-TYP", type, sizeof type);
    bool xray = (StartsWith(record->source, "ROENTGEN") && xrayDevice) || StartsWith(type, "RAW");
    // Comes last because it overrides both earlier grounds: a still-video picture of a CT or MR is
    // no X-ray image even when its type says "RAW".
    if (StartsWith(record->source, "STILLVIDEO") && (StartsWith(device, "CT") || StartsWith(device, "MR")))
        xray = false;
    return xray;
}

// The three corners become the rectangle that encloses them; missing keys leave -1.
void ReadCollimation(const kv::SuffixList* list, ImageRecord* record) {
    // The caller has set all corners to -1 before, which is what lets an absent key be recognised
    // further down.
    for (int i = 0; i < kCollimationValues; ++i) {
        long value;
        if (GetLong(list, kCollimationKeys[i], &value)) record->collimation[i] = static_cast<std::int32_t>(value);
    }
    const std::int32_t* c = record->collimation;
    // All four extremes are taken before the first write, because c points into the array that is
    // overwritten next. Corners (10,50), (10,20), (90,20) give x 10 to 90 and y 20 to 50, stored
    // as (10,20), (10,50), (90,50).
    const std::int32_t minX = std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
    const std::int32_t maxX = std::max({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
    const std::int32_t minY = std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
    const std::int32_t maxY = std::max({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
    record->collimation[kZevoX0] = minX;
    record->collimation[kZevoY0] = minY;
    record->collimation[kZevoX1] = minX;
    record->collimation[kZevoY1] = maxY;
    record->collimation[kZevoX2] = maxX;
    record->collimation[kZevoY2] = maxY;
    // One missing coordinate is enough to refuse the whole rectangle, since its -1 becomes the
    // minimum. The shutter polygon text is then emptied too, and collimationValid keeps the 0 set
    // by the caller.
    if (minX < 0 || maxX < 0 || minY < 0 || maxY < 0) {
        if (record->shutterPolygon) record->shutterPolygon[0] = '\0';
    } else {
        record->collimationValid = 1;
    }
}

// Every key is optional here, and an absent one leaves its field as the record had it.
void ReadWindow(const kv::SuffixList* list, ImageRecord* record) {
    long value;
    if (GetLong(list, "R-Min0", &value)) record->windowMinimum = static_cast<std::int32_t>(value);
    if (GetLong(list, "R-Max0", &value)) record->windowMaximum = static_cast<std::int32_t>(value);
    if (GetLong(list, "R-Shift", &value)) record->shift = static_cast<std::uint16_t>(value);
    if (GetLong(list, "R-Steil", &value)) record->slope = static_cast<std::uint16_t>(value);
    if (GetLong(list, "R-Kurv", &value)) record->curveType = static_cast<std::uint8_t>(value);
    // The point tables are read only when the key is present and not 0, matching
    // WriteImageSuffixKeys, which writes them only with the flag set.
    if (GetLong(list, "R-UseVOI", &value) && value != 0) {
        record->useVoiPoints = 1;
        record->voiTableFlag = 1;
        for (unsigned i = 0; i < kVoiPointCount; ++i) {
            char key[16];
            // Two digits counted from 0, so the first pair is "R-PIX00" and "R-HELL00". The writer
            // builds the same names.
            std::snprintf(key, sizeof key, "R-PIX%02u", i);
            if (GetLong(list, key, &value)) record->voiPixelValues[i] = static_cast<std::uint16_t>(value);
            std::snprintf(key, sizeof key, "R-HELL%02u", i);
            if (GetLong(list, key, &value)) record->voiBrightnessValues[i] = static_cast<std::uint16_t>(value);
        }
    }
}

// ---- writing ----

// A record text as the value (bounded by its field, which need not be terminated).
void SetField(kv::SuffixList* list, const char* key, const char* field, std::size_t size) {
    kv::SuffixSet(list, key, std::string(field, strnlen(field, size)).c_str());
}

// Takes the bound from the array type. Texts reached through a pointer, such as the documented
// measurements, must use the overload with an explicit size.
template <std::size_t N>
void SetField(kv::SuffixList* list, const char* key, const char (&field)[N]) {
    SetField(list, key, field, N);
}

// A value of 0 is written as "0" and so keeps its key, unlike an empty text, which removes it.
void SetUnsigned(kv::SuffixList* list, const char* key, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    kv::SuffixSet(list, key, text);
}

void SetSigned(kv::SuffixList* list, const char* key, long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    kv::SuffixSet(list, key, text);
}

// The display name of the image's practice, or the workstation's own practice name when the
// image names none or one the table lacks; OEM code page.
std::string PracticeNameOf(const kv::SuffixList* list) {
    char id[kRecordTextSize];
    kv::SuffixGet(list, "PRAXISKENNUNG", id, sizeof id);
    // The list holds OEM text while the practice table and the settings are ANSI, so the
    // identifier is converted before the lookup and the name found is converted back at the end.
    kv::OemToAnsiText(id, id);
    const char* name = shell::Site.practiceName;
    std::size_t nameSize = sizeof shell::Site.practiceName;
    // Name and bound are replaced together, because the two fields may differ in size and strnlen
    // below must not run past the chosen one.
    if (const shell::PracticeEntry* row = shell::FindPractice(id)) {
        name = row->displayName;
        nameSize = sizeof row->displayName;
    }
    return kv::AnsiToOemText(std::string_view(name, strnlen(name, nameSize)));
}

// Writes every point, unused ones as "00000", since ReadShutterCoordinates finds numbers by
// position. An x of 7 becomes "00007", and the largest 16-bit value, 65535, still fits the five
// digits.
std::string ShutterText(const ImageRecord* record, bool xs) {
    std::string text;
    text.reserve(kShutterTextLength);
    for (const ShutterParallelogram& parallelogram : record->parallelograms) {
        for (const ShutterPoint& point : parallelogram.p) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(xs ? point.x : point.y));
            text += digits;
        }
    }
    return text;
}

// The pixel size as whole micrometres, cut (values outside the 32-bit range are clamped).
unsigned WholeMicrometres(double pixelSizeUm) {
    // Written as a negated comparison so that NaN is caught along with 0 and negative sizes.
    if (!(pixelSizeUm > 0.0)) return 0;
    // Converting a double beyond the range of unsigned is undefined in C++, hence the clamp before
    // the cast. An ordinary 143.9 is cut to 143.
    if (pixelSizeUm >= 4294967295.0) return 4294967295u;
    return static_cast<unsigned>(pixelSizeUm);
}

}  // namespace

int ReadImageSuffixKeys(ImageRecord* record) {
    if (!record || !record->suffixList) return 0;
    const kv::SuffixList* list = record->suffixList;
    ImageRecord& r = *record;

    const TextKey texts[] = {
        Text("PKZL", r.patientShortCode),
        Text("T-FName", r.surname),
        Text("T-VName", r.firstName),
        Text("T-GTag", r.birthDay),
        Text("T-GMon", r.birthMonth),
        Text("T-GJhr", r.birthYear),
        Text("T-PraxName", r.practiceName),
        Text("PRAXISKENNUNG", r.practiceIdentifier),
        Text("ZUSNAME", r.nameAddition),
        Text("TITEL", r.title),
        Text("ORT", r.place),
    };
    for (const TextKey& t : texts) kv::SuffixGet(list, t.key, t.field, t.size);
    for (int i = 0; i < kAnimalTextCount; ++i) kv::SuffixGet(list, kAnimalKeys[i], r.animalTexts[i], kRecordTextSize);
    kv::SuffixGet(list, "KIS-ID", r.hospitalId, sizeof r.hospitalId);
    for (int i = 0; i < kOwnerTextCount; ++i) kv::SuffixGet(list, kOwnerKeys[i], r.ownerTexts[i], kRecordTextSize);
    const TextKey moreTexts[] = {
        Text("Study-ID", r.studyId),
        Text("Accession-No", r.accessionNumber),
        Text("ref-physician", r.referringPhysician),
        Text("SEX", r.sex),
        Text("GRAV", r.pregnancy),
        Text("TYPE", r.detectorType),
        Text("MANU", r.manufacturer),
        Text("DVNR", r.deviceNumber),
        Text("SNNR", r.serialNumber),
        Text("LASTCALD", r.lastCalibrationDate),
        Text("LASTCALT", r.lastCalibrationTime),
        Text("DTEMP", r.detectorTemperature),
        Text("CIMG", r.calibrationImage),
        Text("SENSITIVITY", r.sensitivity),
        Text("SWERT", r.SWERT),
        Text("InstitutionName", r.institutionName),
        Text("InstitutionAddress", r.institutionAddress),
    };
    for (const TextKey& t : moreTexts) kv::SuffixGet(list, t.key, t.field, t.size);
    // The unit is kept only together with a value; without one it is emptied even if the list
    // holds a unit.
    if (r.SWERT[0]) kv::SuffixGet(list, "EUNIT", r.EUNIT, sizeof r.EUNIT);
    else r.EUNIT[0] = '\0';

    // A pixel size the record already has wins over the key.
    if (r.pixelSize == 0.0) {
        // Room for five digits and the terminator, enough for the largest 16-bit number, 65535.
        char digits[kShutterDigits + 1];
        if (kv::SuffixGet(list, "T-Abs", digits, sizeof digits))
            r.pixelSize = kv::IntegerFromOutside<std::uint16_t>(digits, kv::OutOfRange::kAbsent).value_or(0);
    }

    // The polygon buffer is a pointer that may be null; when present it must hold
    // kShutterPolygonSize bytes.
    if (r.shutterPolygon) {
        r.shutterPolygon[0] = '\0';
        kv::SuffixGet(list, "shutterPolygon", r.shutterPolygon, kShutterPolygonSize);
    }
    ReadShutter(list, record);

    if (r.documentedMeasurements) {
        for (int i = 0; i < kMeasurementCount; ++i) {
            char key[16];
            // Pages count from 0 in the key, so the first page's text is under "BM000".
            std::snprintf(key, sizeof key, "BM%03d", i);
            kv::SuffixGet(list, key, r.documentedMeasurements[i], kMeasurementKeyValueSize);
        }
    }
    char annotationKey[24];
    // Only the current page's annotation is loaded: with currentPage 4 the key is "WM004".
    std::snprintf(annotationKey, sizeof annotationKey, "WM%03d", r.currentPage);
    kv::SuffixGet(list, annotationKey, r.pageAnnotation, sizeof r.pageAnnotation);
    const TextKey examination[] = {
        Text("AUFN", r.exposureName),       Text("Study-Desc", r.studyDescription),
        Text("T-BTime", r.imageTimeStamp),  Text("T-Quelle", r.source),
        Text("T-Geraet", r.device),
    };
    for (const TextKey& t : examination) kv::SuffixGet(list, t.key, t.field, t.size);
    // The device is renamed before the X-ray test and stays renamed in the record. The copy fits
    // because "DX" is shorter than the text it replaces.
    if (platform::EqualNoCase1252(r.device, "DLR")) std::strcpy(r.device, "DX");
    r.keysRead = 1;

    r.xray = IsXrayImage(record, list) ? 1 : 0;
    // Reset ahead of the early return, so that an image without X-ray data does not keep the
    // corners of one read earlier into the same record.
    for (std::int32_t& corner : r.collimation) corner = -1;
    // Corners of -1 are no collimation.
    r.collimationValid = 0;
    if (!r.xray) return 1;
    ReadCollimation(list, record);
    ReadWindow(list, record);
    return 1;
}

// Time stamp, source and device come from the arguments; the record's own fields for them are
// neither read nor updated here.
int WriteImageSuffixKeys(double pixelSizeUm, const char* timeStamp, const char* source, const char* device,
                         ImageRecord* record) {
    if (!record || !record->suffixList) return 0;
    kv::SuffixList* list = record->suffixList;
    const ImageRecord& r = *record;

    kv::SuffixSet(list, "T-PICTYP", kPictureTypeValue);
    SetField(list, "T-FName", r.surname);
    SetField(list, "T-VName", r.firstName);
    SetField(list, "T-GTag", r.birthDay);
    SetField(list, "T-GMon", r.birthMonth);
    SetField(list, "T-GJhr", r.birthYear);
    if (!shell::ControlledOperation) {
        const struct {
            const char* key;
            const char* text;
            std::size_t size;
        } institution[] = {
            {"InstitutionName", shell::Site.institutionName, sizeof shell::Site.institutionName},
            {"InstitutionAddress", shell::Site.institutionAddress, sizeof shell::Site.institutionAddress},
        };
        for (const auto& t : institution) {
            const std::string_view text(t.text, strnlen(t.text, t.size));
            // An empty setting is skipped, because setting an empty text would remove the
            // institution key the image already carries.
            if (!text.empty()) kv::SuffixSet(list, t.key, kv::AnsiToOemText(text).c_str());
        }
        // The practice is looked up by the "PRAXISKENNUNG" already in the list, a key this
        // function does not write itself.
        kv::SuffixSet(list, "T-PraxName", PracticeNameOf(list).c_str());
    }
    SetUnsigned(list, "T-Abs", WholeMicrometres(pixelSizeUm));
    // A null argument counts as an empty text and therefore removes its key, as for the next two.
    kv::SuffixSet(list, "T-BTime", timeStamp ? timeStamp : "");
    kv::SuffixSet(list, "T-Quelle", source ? source : "");
    kv::SuffixSet(list, "T-Geraet", device ? device : "");

    if (r.documentedMeasurements) {
        // The page count may exceed the number of measurement texts, so the smaller of the two
        // bounds the loop.
        const int pages = std::min(r.pageCount, kMeasurementCount);
        for (int i = 0; i < pages; ++i) {
            if (!r.documentedMeasurements[i][0]) continue;
            char key[16];
            std::snprintf(key, sizeof key, "BM%03d", i);
            SetField(list, key, r.documentedMeasurements[i], kMeasurementTextSize);
        }
    }

    if (r.xray) {
        // On the next reading this key alone marks the image as X-ray, unless the still-video rule
        // of IsXrayImage applies.
        kv::SuffixSet(list, "R-TYP", "RAW");
        WriteShutterKeys(record);
        SetSigned(list, "R-Min0", static_cast<long>(r.windowMinimum));
        SetSigned(list, "R-Max0", static_cast<long>(r.windowMaximum));
        SetUnsigned(list, "R-Shift", static_cast<unsigned>(r.shift));
        SetUnsigned(list, "R-Steil", static_cast<unsigned>(r.slope));
        SetUnsigned(list, "R-Kurv", static_cast<unsigned>(r.curveType));
        SetUnsigned(list, "R-UseVOI", static_cast<unsigned>(r.useVoiPoints));
        if (r.useVoiPoints) {
            for (unsigned i = 0; i < kVoiPointCount; ++i) {
                char key[16];
                std::snprintf(key, sizeof key, "R-PIX%02u", i);
                SetUnsigned(list, key, static_cast<unsigned>(r.voiPixelValues[i]));
                std::snprintf(key, sizeof key, "R-HELL%02u", i);
                SetUnsigned(list, key, static_cast<unsigned>(r.voiBrightnessValues[i]));
            }
        }
    }
    record->keysRead = 1;
    return 1;
}

// Stores the current table, not the saved one. Record and list must not be null;
// WriteImageSuffixKeys has checked both before it calls.
void WriteShutterKeys(ImageRecord* record) {
    kv::SuffixSet(record->suffixList, "XSht", ShutterText(record, true).c_str());
    kv::SuffixSet(record->suffixList, "YSht", ShutterText(record, false).c_str());
}

}  // namespace document
