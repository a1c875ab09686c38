/*
 * Carries the patient, organ program and image processing values of an exposure to and from INI
 * files. One table ties each key to a field of the global records through a write function, a read
 * function or both. WriteZevoWorklist walks it to fill the worklist, and ReadSavedatParameters
 * walks it to load the parameter file back into the same records. The order of the table matters,
 * because some readers depend on fields that earlier keys have just set. Image size and scanner
 * values are read outside the table: the caller passes the result of ReadSavedatSize on to
 * ReadSavedatScannerValues.
 */
#include "xray/cr_handover.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "processing/organ_program.h"
#include "xray/acquisition_cycle.h"
#include "xray/raw_loaders.h"
#include "xray/raw_pipeline.h"

namespace xray {

namespace {

constexpr const char* kWorklistSection = "PATDAT";
constexpr const char* kScanSection = "SCANDAT";
constexpr const char* kLastPicSection = "LASTPIC";

// One key of the table: how it is written into the worklist (empty: only the server writes
// it) and how it is read back from the parameter file (empty: not read).
struct HandOverKey {
    // Only the pointer is kept, here and in the read functions, so the name must live as long as
    // the table, as a string literal does.
    const char* key;
    std::function<std::string()> write;
    std::function<void(const char* file)> read;
};

// "%u" writes the value as the unsigned 32-bit number it is stored as, "%d" as a signed one.
std::string Format(const char* format, long long value) {
    // Only the second character of the format is looked at. The value -1 becomes "4294967295" with
    // "%u" and "-1" with "%d", so a field that can be negative needs "%d".
    char text[32];
    if (format[1] == 'u')
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return text;
}
// With a '.' whatever the locale, as the server reads it.
std::string FormatDecimal(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    // In a locale with a decimal comma, 0.8 printed with "%0.3f" gives "0,800" and leaves here as
    // "0.800".
    for (char* c = text; *c; ++c)
        if (*c == ',') *c = '.';
    return text;
}

// The size is that of the buffer, including the terminating zero, and must be at least 1. The
// buffer starts filled with zeros.
std::string ReadText(const char* file, const char* key, const char* fallback, int size) {
    std::vector<char> value(static_cast<std::size_t>(size), '\0');
    kv::IniReadString(kLastPicSection, key, fallback, value.data(), size, file);
    return value.data();
}

// The functions hold a reference to the field, not its text, so the field must outlive the table;
// the fields passed here belong to global records. A key missing from the file reads as empty
// text, so the value of an earlier exposure does not stay behind.
template <std::size_t N>
HandOverKey Text(const char* key, char (&field)[N], int readSize = static_cast<int>(N), bool written = true) {
    HandOverKey k{key, nullptr, nullptr};
    if (written) k.write = [&field] { return std::string(field); };
    k.read = [&field, key, readSize](const char* file) {
        // The read size can only narrow the field: 64 for a larger field reads with a buffer of
        // 64, while a size above N is cut down to N.
        kv::CopyText(field, ReadText(file, key, "", readSize < static_cast<int>(N) ? readSize : static_cast<int>(N)));
    };
    return k;
}

// An integer field written with format ("%u" or "%d") and read with its default.
template <typename T>
HandOverKey Number(const char* key, T& field, const char* format, int fallback, bool read = true) {
    // The value is fetched when the function runs, so a table built once still writes the current
    // number.
    HandOverKey k{key, [&field, format] { return Format(format, static_cast<long long>(field)); }, nullptr};
    if (read)
        k.read = [&field, key, fallback](const char* file) {
            // A missing key sets the field to the default instead of leaving it alone; without
            // "steil" in the file, for example, STEIL becomes 10000.
            field = static_cast<T>(kv::IniReadInt(kLastPicSection, key, fallback, file));
        };
    return k;
}

// Written as a number, read as a text of 16 characters converted by the run-time library.
template <typename T>
HandOverKey NumberText(const char* key, T& field) {
    // The conversion stops at the first character that is not part of a whole number: "70.5" gives
    // 70, and a missing or empty value gives 0.
    return {key, [&field] { return Format("%u", static_cast<long long>(field)); },
            [&field, key](const char* file) { field = static_cast<T>(std::atoi(ReadText(file, key, "", 16).c_str())); }};
}

HandOverKey Decimal(const char* key, double& field, const char* format, const char* fallback) {
    return {key, [&field, format] { return FormatDecimal(format, field); },
            [&field, key, fallback](const char* file) {
                // The default is a text too and goes through the same conversion as a value from
                // the file.
                field = kv::IniParseDouble(ReadText(file, key, fallback, 32).c_str());
            }};
}

bool AllDigits(const std::string& text, std::size_t from, std::size_t count) {
    // The length is checked first, so the loop can't read past the end of a short text.
    if (text.size() < from + count) return false;
    // isdigit is only defined for values of unsigned char and EOF, so a character above 127 must
    // not reach it as a negative number.
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The image name, time stamp and date name files and folders: a server's text is taken only in
// the intake's own form, anything else keeps the intake's.
template <std::size_t N>
HandOverKey Naming(const char* key, char (&field)[N], bool (*wellFormed)(const std::string&)) {
    return {key, [&field] { return std::string(field); },
            [&field, key, wellFormed](const char* file) {
                // The field itself is the default, so a missing key brings back the present value.
                // The buffer of 16 leaves room to notice a text that is too long: a time stamp of
                // 12 digits arrives with 12 characters and is refused, not cut to 10.
                const std::string value = ReadText(file, key, field, 16);
                if (wellFormed(value)) kv::CopyText(field, value);
            }};
}
bool IsImageName(const std::string& v) { return IsIntakeImageName(v.c_str()); }
bool IsTimeStamp(const std::string& v) { return v.size() == 10 && AllDigits(v, 0, 10); }
// Takes the form "05.11.2024": digits at 0 to 1, 3 to 4 and 6 to 9, points at 2 and 5. Only the
// form is tested, not whether the day exists.
bool IsDate(const std::string& v) {
    return v.size() == 10 && AllDigits(v, 0, 2) && v[2] == '.' && AllDigits(v, 3, 2) && v[5] == '.' && AllDigits(v, 6, 4);
}

// Keys are handled in the order they are added here. The names must come before "dcmpatname",
// whose reader compares against them.
void AddPatientKeys(std::vector<HandOverKey>& t) {
    context::PatientContextRecord& p = context::PatientContext;
    processing::OrganProgramData& o = processing::OrganProgram;
    t.push_back(Text("pkzl", p.shortCode));
    t.push_back(Text("vname", p.firstName));
    t.push_back(Text("fname", p.surname));
    t.push_back(Text("sex", p.sex));
    t.push_back(Text("gtag", p.birthDay));
    t.push_back(Text("gmon", p.birthMonth));
    t.push_back(Text("gjhr", p.birthYear));
    // The worklist carries no pregnancy mark, so a station's file without one states nothing:
    // "not pregnant" would be a claim nobody made.
    t.push_back({"grav", nullptr, [](const char* file) {
                     context::ExposureContext.pregnancy = static_cast<std::uint8_t>(kv::IniReadInt(kLastPicSection, "grav", 0, file));
                 }});
    // Read only, and only into the first dap entry.
    t.push_back(Text("dap", context::ExposureContext.dap[0], 64, false));
    // The two directions use different places: ExposureText() supplies the text for the worklist,
    // while the text read back goes into AUFNAHME.
    t.push_back({"aufnahme", [] { return ExposureText(); },
                 [&o](const char* file) { kv::CopyText(o.AUFNAHME, ReadText(file, "aufnahme", "", 256)); }});
    t.push_back(Text("dcmorg", o.DCMORG, 32));
    t.push_back(Text("okenn", o.ORGKENNUNG));
    // Both indexes use "%d" because their default is -1, which "%u" would write as 4294967295.
    t.push_back(Number("orgindex", o.groupIndex, "%d", -1));
    t.push_back(Number("orgaufn", o.organIndex, "%d", -1));
    t.push_back(Number("filter", o.APrae, "%u", 0));
    t.push_back(Number("dreh", o.DREH, "%u", 0));
    t.push_back(Number("ktyp", o.KURVE, "%u", 0));
    t.push_back(Number("steil", o.STEIL, "%u", 10000));
    t.push_back(Number("shift", o.SHIFT, "%u", 1000));
    t.push_back(Number("min", o.MIN, "%u", 0));
    t.push_back(Number("max", o.MAX, "%u", 65535));
    // This key and the three agf keys go into the worklist only; reading a parameter file leaves
    // their fields untouched.
    t.push_back(Number("dr_chn", o.dr_chn, "%d", 0, false));
    t.push_back(Number("agf_sen", o.agf_sen, "%d", 0, false));
    t.push_back(Number("agf_exp", o.agf_exp, "%d", 0, false));
    t.push_back(Number("agf_opc", o.agf_opc, "%d", 0, false));
    t.push_back(Text("format", o.FORMAT, 16));
    t.push_back(Text("ebmnr", context::ExposureContext.lebm, 20));
    t.push_back(Text("goanr", context::ExposureContext.lgoa, 20));
    t.push_back(Text("apl", o.APLATZ, 64));
    t.push_back(NumberText("automat", o.AUTOMAT));
    t.push_back(NumberText("kv", o.kV));
    t.push_back(NumberText("mas", o.mAs));
    t.push_back(Naming("digi_name", context::ExposureContext.imageName, IsImageName));
    t.push_back(Naming("digi_tme", context::ExposureContext.timeStamp, IsTimeStamp));
    t.push_back(Naming("digi_adat", DetectorHandOver.date, IsDate));
    t.push_back(Text("praxiskennung", p.practiceId));
    // Not the station's: the program keeps the exposure's study UID and series description here
    // once it was sent.
    t.push_back(Text("studyuid", context::ExposureContext.studyUid, 65, false));
    t.push_back(Text("seriesdesc", context::ExposureContext.seriesDescription, 256, false));
    // Nor this: the patient's name as the RIS sent it, where the order file could not hold it
    // whole. The program keeps it in the exposure's file, so that it comes back with the exposure
    // after a restart; a name that is not the exposure's patient's is not taken.
    t.push_back({"dcmpatname", nullptr, [&p](const char* file) {
                     const std::string kept = ReadText(file, "dcmpatname", "", static_cast<int>(sizeof p.nameUtf8));
                     // Three cases, tested against the surname and first name just read from this
                     // file. A stored name that fits is taken. Otherwise, if the name in memory
                     // fits, it stays and is written into the file, so this reader can change the
                     // file it reads. If neither fits, the field is emptied, so that another
                     // patient's name can't stay with this exposure.
                     if (context::NameUtf8Holds(kept.c_str(), p.surname, p.firstName)) kv::CopyText(p.nameUtf8, kept);
                     else if (context::NameUtf8Holds(p.nameUtf8, p.surname, p.firstName))
                         kv::IniWriteString(kLastPicSection, "dcmpatname", p.nameUtf8, file);
                     else p.nameUtf8[0] = '\0';
                 }});
}

void AddProgramKeys(std::vector<HandOverKey>& t) {
    context::PatientContextRecord& p = context::PatientContext;
    processing::OrganProgramData& o = processing::OrganProgram;
    // Must stay ahead of "shutter", whose reader looks at the O_KONSTANZ value set here.
    t.push_back(Number("konstanz", o.O_KONSTANZ, "%u", 0));
    t.push_back({"shutter", [&o] { return Format("%u", o.O_KONSTANZ ? 0 : o.O_SHUTTER); },
                 [&o](const char* file) {
                     // With konstanz=1 and shutter=3 in the file, O_SHUTTER becomes 0; with
                     // konstanz=0 it becomes 3. The write function applies the same rule, so both
                     // directions agree.
                     o.O_SHUTTER = o.O_KONSTANZ ? 0 : kv::IniReadInt(kLastPicSection, "shutter", 0, file);
                 }});
    t.push_back({"pixoff", nullptr, [](const char* file) { pixoff = kv::IniReadInt(kLastPicSection, "pixoff", 0, file); }});
    t.push_back(Number("minmax", o.O_MINMAX, "%u", 0));
    t.push_back(Number("gain", o.OGAIN, "%d", 120));
    t.push_back(Number("linear", o.O_LINEAR, "%u", 0));
    t.push_back(Number("loffset", o.O_LOFFSET, "%u", 0));
    t.push_back(Number("ltyp", o.O_LTYP, "%d", 0));
    t.push_back(Text("xexpo", DetectorHandOver.xcanExposure, 256, false));
    t.push_back(Text("xdose", context::ExposureContext.stationDose, 256, false));
    t.push_back(Text("zname", p.nameAddition));
    t.push_back(Text("titel", p.title));
    t.push_back(Text("ort", p.place));
    // The position links a name to its field: "tring" is entry 6 and goes with animal[6]. A name
    // too many does not compile, but one too few leaves a null key at the end, so the list and
    // kAnimalFieldCount must change together.
    static const char* const kAnimal[context::kAnimalFieldCount] = {
        "tzwinger", "tkastr", "ttatlinks", "ttatrechts", "tzbuch", "ttranspond", "tring", "tztier", "tnummer", "tzusatz1"};
    for (int i = 0; i < context::kAnimalFieldCount; ++i) t.push_back(Text(kAnimal[i], p.animal[i]));
    t.push_back(Text("Mitgliedsnummer", p.memberNumber));
    t.push_back(Text("KIS-ID", p.hospitalId));
    // The owner's key names come from the patient context, and the same index picks name and
    // field.
    for (int i = 0; i < context::kOwnerFieldCount; ++i) t.push_back(Text(context::kOwnerKeys[i], p.owner[i]));
    t.push_back(Text("Study-ID", p.studyId));
    t.push_back(Text("accnr", p.accessionNumber));
    // Key and field are named differently here: "station" carries the referring physician field.
    t.push_back(Text("station", p.referringPhysician));
    t.push_back(Number("roisearch", o.ROISEARCH, "%d", 0));
    t.push_back(Number("roix", o.ROIX, "%d", 0));
    t.push_back(Number("roiy", o.ROIY, "%d", 0));
}

void AddProcessingKeys(std::vector<HandOverKey>& t) {
    processing::OrganProgramData& o = processing::OrganProgram;
    processing::MuripParams& m = o.MuripParams;
    t.push_back(Number("nsteps", m.nsteps, "%u", 11));
    t.push_back(Number("nlat", m.nlat, "%u", 5));
    t.push_back(Number("nedge", m.nedge, "%u", 3));
    t.push_back(Number("modus", m.modus, "%d", 0));
    t.push_back(Decimal("xc", m.xc, "%0.3f", "1.00"));
    t.push_back(Decimal("contrast", m.contrast, "%0.3f", "0.80"));
    t.push_back(Decimal("flat", m.flat, "%0.3f", "1.40"));
    t.push_back(Decimal("fedge", m.fedge, "%0.3f", "1.70"));
    static const char* const kHand[15] = {"hand1",  "hand2",  "hand3",  "hand4",  "hand5",  "hand6",  "hand7", "hand8",
                                          "hand9",  "hand10", "hand11", "hand12", "hand13", "hand14", "hand15"};
    // The names count from 1 and the array from 0, so "hand1" belongs to hand[0] and "hand15" to
    // hand[14].
    for (int i = 0; i < 15; ++i) t.push_back(Decimal(kHand[i], m.hand[i], "%0.3f", "1.0"));
    t.push_back(Number("Raster", o.Raster, "%d", 0));
    t.push_back(Number("rmodus", o.rmodus, "%u", 0));
    t.push_back(Decimal("rpfa", o.rpfa, "%0.2f", "0.1"));
    t.push_back(Number("rcmodus", o.rcmodus, "%d", 0));
    t.push_back(Decimal("rcleanf", o.rcleanf, "%0.2f", "1.0"));
    // Goes into the worklist only and is not read back.
    t.push_back(Number("RTest", o.RTest, "%d", 0, false));
    t.push_back(Number("VFlt", o.VFlt, "%u", 0));
    t.push_back(Number("NFlt", o.NFlt, "%u", 0));
    struct Switch {
        const char* key;
        // A pointer to a member names the field without an object; the loop below applies it to
        // the global organ program. The functions therefore refer to that global record and stay
        // valid after this method has returned.
        std::int32_t processing::OrganProgramData::*field;
        int fallback;
    };
    // The defaults differ: without their keys the vaenbl and naenbl switches are read as 0, the
    // other six as 1.
    static constexpr Switch kSwitches[] = {{"vu0enbl", &processing::OrganProgramData::vu0enbl, 1}, {"vu1enbl", &processing::OrganProgramData::vu1enbl, 1},
                                           {"vmenbl", &processing::OrganProgramData::vmenbl, 1},   {"nu0enbl", &processing::OrganProgramData::nu0enbl, 1},
                                           {"nu1enbl", &processing::OrganProgramData::nu1enbl, 1}, {"nmenbl", &processing::OrganProgramData::nmenbl, 1},
                                           {"vaenbl", &processing::OrganProgramData::vaenbl, 0},   {"naenbl", &processing::OrganProgramData::naenbl, 0}};
    for (const Switch& w : kSwitches) t.push_back(Number(w.key, o.*w.field, "%u", w.fallback));
    struct Kernel {
        const char* key;
        double processing::OrganProgramData::*field;
        const char* fallback;
    };
    static constexpr Kernel kKernels[] = {
        {"vu0kern", &processing::OrganProgramData::vu0kern, "1.00"}, {"vu0mult", &processing::OrganProgramData::vu0mult, "0.80"},
        {"vu1kern", &processing::OrganProgramData::vu1kern, "2.00"}, {"vu1mult", &processing::OrganProgramData::vu1mult, "0.30"},
        {"vakern", &processing::OrganProgramData::vakern, "1.00"},   {"vamult", &processing::OrganProgramData::vamult, "0.50"},
        {"vmkern", &processing::OrganProgramData::vmkern, "0.10"},   {"nu0kern", &processing::OrganProgramData::nu0kern, "1.00"},
        {"nu0mult", &processing::OrganProgramData::nu0mult, "0.80"}, {"nu1kern", &processing::OrganProgramData::nu1kern, "2.00"},
        {"nu1mult", &processing::OrganProgramData::nu1mult, "0.30"}, {"nakern", &processing::OrganProgramData::nakern, "1.00"},
        {"namult", &processing::OrganProgramData::namult, "0.50"},   {"nmkern", &processing::OrganProgramData::nmkern, "0.10"}};
    // Two decimals are written, so a factor of 0.333 reaches the worklist as "0.33".
    for (const Kernel& k : kKernels) t.push_back(Decimal(k.key, o.*k.field, "%0.2f", k.fallback));
}

// The order's text, last so that every older key keeps its place: a remaining image taken again
// after the program ended carries its own order, not whichever one is current then. A file
// without it (an older server's) leaves the current order as it is.
void AddOrderKey(std::vector<HandOverKey>& t) {
    auto& order = context::PatientContext.order;
    t.push_back({"auftrag", [&order] { return std::string(order); }, [&order](const char* file) {
                     kv::CopyText(order, ReadText(file, "auftrag", order, context::kPatientTextSize));
                 }});
    // Not the station's: the order text as the RIS sent it, kept in the exposure's file as the
    // name is ("dcmpatname"), after the order text it stands for.
    t.push_back({"dcmpatorder", nullptr, [](const char* file) {
                     context::PatientContextRecord& p = context::PatientContext;
                     const std::string kept = ReadText(file, "dcmpatorder", "", static_cast<int>(sizeof p.orderUtf8));
                     // Works like the reader of "dcmpatname", but compares with the order text.
                     // "auftrag" must have been read before, or the check would use the order of
                     // an earlier exposure.
                     if (context::OrderTextUtf8Holds(kept.c_str(), p.order)) kv::CopyText(p.orderUtf8, kept);
                     else if (context::OrderTextUtf8Holds(p.orderUtf8, p.order))
                         kv::IniWriteString(kLastPicSection, "dcmpatorder", p.orderUtf8, file);
                     else p.orderUtf8[0] = '\0';
                 }});
}

const std::vector<HandOverKey>& KeyTable() {
    // Built once, on the first call, and unchanged afterwards. It holds access to the fields, not
    // their values, so later calls see the current records. The order of the four calls is the
    // order in which keys are written and read.
    static const std::vector<HandOverKey> table = [] {
        std::vector<HandOverKey> t;
        AddPatientKeys(t);
        AddProgramKeys(t);
        AddProcessingKeys(t);
        AddOrderKey(t);
        return t;
    }();
    return table;
}

}  // namespace

bool WriteZevoWorklist(const char* path) {
    bool written = true;
    // Entries without a write function are skipped. The write stands before "&& written", so the
    // remaining keys are still written after a failure; the other way round, the first failure
    // would skip the rest. The result is true only if every write succeeded.
    for (const HandOverKey& k : KeyTable())
        if (k.write) written = kv::IniWriteString(kWorklistSection, k.key, k.write().c_str(), path) && written;
    const processing::OrganProgramData& o = processing::OrganProgram;
    written = kv::IniWriteString(kScanSection, "Organ", Format("%u", o.O_ORGAN).c_str(), path) && written;
    written = kv::IniWriteString(kScanSection, "Sub Organ", Format("%u", o.O_SUBORG).c_str(), path) && written;
    written = kv::IniWriteString(kScanSection, "Resolution", Format("%u", o.O_LP).c_str(), path) && written;
    // Emptied only after the loop, because "okenn" was taken from it. The next worklist has an
    // empty "okenn" unless the field is filled again before then, and this happens after a failed
    // write too.
    processing::OrganProgram.ORGKENNUNG[0] = '\0';
    return written;
}

void ReadSavedatParameters(const char* path) {
    // Runs in table order, on which the shutter, name and order text readers rely. Entries without
    // a read function leave their fields as they are.
    for (const HandOverKey& k : KeyTable())
        if (k.read) k.read(path);
    // Remembers which file the values came from; a null path is stored as empty text.
    kv::CopyText(context::ExposureContext.parameterFile, path ? path : "");
}

SavedatSize ReadSavedatSize(const char* path) {
    SavedatSize s;
    // A missing or non-numeric width or height gives 0.
    s.width = std::atoi(ReadText(path, "Image Width", "0", 32).c_str());
    s.height = std::atoi(ReadText(path, "Image Height", "0", 32).c_str());
    // A resolution no integer holds is no resolution: the scan has no data then.
    s.pixelsPerMeter = kv::IntegerFromOutside<int>(ReadText(path, "biXPelsPerMeter", "0", 32).c_str(),
                                                   kv::OutOfRange::kAbsent)
                           .value_or(0);
    return s;
}

void ReadSavedatScannerValues(const char* path, const SavedatSize& size) {
    DetectorHandOverRecord& d = DetectorHandOver;
    d.width = size.width;
    d.height = size.height;
    // Converts pixels per metre into micrometres per pixel by whole-number division: 5000 gives
    // 200, and 6667 gives 149 because the fraction is dropped. A missing, negative or too large
    // resolution ends as 0 here, which also avoids a division by zero.
    d.pixelSize = size.pixelsPerMeter > 0 ? 1000000 / size.pixelsPerMeter : 0;
    // These values stay texts, each read with the size of its own field. Missing gains, reference
    // pixel and sensitivity become "0" and a missing reference dose "5.0", while the type, the
    // numbers and the exposure index become empty.
    kv::CopyText(d.currentGain, ReadText(path, "aktgain", "0", sizeof d.currentGain));
    kv::CopyText(d.referenceGain, ReadText(path, "refgain", "0", sizeof d.referenceGain));
    kv::CopyText(d.referencePixel, ReadText(path, "refpixel", "0", sizeof d.referencePixel));
    kv::CopyText(d.referenceDose, ReadText(path, "refdos", "5.0", sizeof d.referenceDose));
    kv::CopyText(d.sensitivity, ReadText(path, "sens", "0", sizeof d.sensitivity));
    kv::CopyText(d.detectorType, ReadText(path, "type", "", sizeof d.detectorType));
    kv::CopyText(d.deviceNumber, ReadText(path, "dvnr", "", sizeof d.deviceNumber));
    kv::CopyText(d.serialNumber, ReadText(path, "snnr", "", sizeof d.serialNumber));
    kv::CopyText(d.kodakExposureIndex, ReadText(path, "ei360", "", sizeof d.kodakExposureIndex));
}

}  // namespace xray
