/*
 * Keeps the text list of orders handed to a reader and copies a matching one back into the running
 * program's state. Appending formats one block, puts it behind the list's present content in
 * memory and replaces the list file as a whole. Taking first resets the shared targets (patient
 * context, organ program, pending gradation, exposure context), then collects block after block
 * into an AuflistBlock and applies those that match. Applied blocks stay in the list; what goes is
 * the data-set file named after a matched accession. Both directions share one table of keys, so
 * written and read names cannot drift apart.
 */
#include "orders/order_list.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "context/pending_gradation.h"
#include "orders/text_lines.h"
#include "orders/worklist_files.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace orders {

namespace {

// The text lines of a block after the numbers, in the order they are written.
enum AuflistText {
    // These positions index kAlTextKeys, AuflistBlock::texts and the argument array in
    // AppendAuflistOrder alike. A new text must go into the same place in all of them, and into
    // AlPatientField if it belongs to the patient.
    kAlStation, kAlPractice, kAlNameAddition, kAlTitle, kAlPlace,
    kAlAnimalFirst,
    kAlMemberNumber = kAlAnimalFirst + context::kAnimalFieldCount, kAlHospitalId,
    kAlOwnerFirst,
    kAlStudyId = kAlOwnerFirst + context::kOwnerFieldCount,
    kAlTextCount
};

// Must hold one key for each AuflistText value: 5 single texts, 10 animal, 2 more single, 7 owner
// and 1 study make 25. With fewer strings than kAlTextCount the rest would be null pointers, which
// AlKey hands to strlen.
constexpr const char* kAlTextKeys[kAlTextCount] = {
    "APL", "PRAXISKENNUNG", "ZNAME", "TITEL", "ORT", "TZWINGER", "TKASTR", "TTATLINKS", "TTATRECHTS", "TZBUCH",
    "TTRANSPOND", "TRING", "TZTIER", "TNUMMER", "TZUSATZ1", "TMITGLIEDSNUMMER", "TKISID", "THFNAME", "THVNAME",
    "THTITEL", "THPLZ", "THORT", "THSTRASSE", "THTEL", "STDID",
};

// One block as read, starting with the per-entry defaults.
struct AuflistBlock {
    // An empty accession marks a block that can be matched by its patient code only.
    std::string accession, patientCode, check;
    std::string texts[kAlTextCount];
    // These defaults stand when a block lacks the line. Apart from curveType they equal what
    // AlResetTargets sets, so applying a block without number lines gives the same values as
    // applying none; change both together.
    std::uint8_t organFilter = 0, curveType = 1, kv = 0;
    std::uint16_t shift = 1000, slope = 10000, windowMinimum = 0, windowMaximum = 65535, mas = 0;
};

// Counted in bytes and far above what is written here: the longest key, TMITGLIEDSNUMMER, with its
// '=' and 255 bytes of value makes 272.
constexpr std::size_t kAlLineLimit = 1022;
constexpr char kAlHeader[] = "[AUFTRAG]";

std::string AlListPath() { return shell::RootPath("wlist/auflist.txt"); }

// Line ends are dealt with before the cut, because a line break inside a value would end its line
// early and let the rest be read as another key or as a block header.
std::string AlCut(const char* value, std::size_t limit) {
    std::string v = OneLineValue(value);
    if (v.size() > limit) v.resize(limit);
    return v;
}

// A line as the reader sees it: cut, trailing blanks and control characters removed.
std::string AlCleanLine(std::string line) {
    // The trim takes the CR of a CR LF line end with it. The comparison there is made as unsigned
    // char since OEM letters such as umlauts lie above 0x7F; as negative signed chars they would
    // count as control characters and be trimmed off.
    if (line.size() > kAlLineLimit) line.resize(kAlLineLimit);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();
    return line;
}

bool AlKey(const std::string& line, const char* key, std::string* value) {
    const std::size_t n = std::strlen(key);
    // The '=' must follow the key directly, so one key cannot match as the beginning of a longer
    // one. For "ORT" n is 3: "ORT=Bonn" gives "Bonn", and "ORT=" still matches with an empty
    // value. The size test comes first and keeps line[n] inside the text.
    if (line.size() <= n || line[n] != '=' || strncasecmp(line.c_str(), key, n) != 0) return false;
    *value = line.substr(n + 1);
    return true;
}

// Text that does not start with a number gives 0. A line such as "SHIFT=" therefore sets 0; the
// default of 1000 holds only where the line is missing.
unsigned long AlNumber(const std::string& value) { return std::strtoul(value.c_str(), nullptr, 10); }

// Sorts one cleaned line into the block by its key. The fixed keys are tried first and the text
// table last; a line that fits none is ignored, and a key that occurs twice keeps its later value.
void AlTake(const std::string& line, AuflistBlock* b) {
    std::string v;
    if (AlKey(line, "Accession-No", &v)) b->accession = v;
    else if (AlKey(line, "PKZL", &v)) b->patientCode = v;
    else if (AlKey(line, "CHECK", &v)) b->check = v;
    else if (AlKey(line, "APRAE", &v)) b->organFilter = static_cast<std::uint8_t>(AlNumber(v));
    else if (AlKey(line, "KURV", &v)) b->curveType = static_cast<std::uint8_t>(AlNumber(v));
    else if (AlKey(line, "SHIFT", &v)) b->shift = static_cast<std::uint16_t>(AlNumber(v));
    else if (AlKey(line, "STEIL", &v)) b->slope = static_cast<std::uint16_t>(AlNumber(v));
    else if (AlKey(line, "MIN", &v)) b->windowMinimum = static_cast<std::uint16_t>(AlNumber(v));
    else if (AlKey(line, "MAX", &v)) b->windowMaximum = static_cast<std::uint16_t>(AlNumber(v));
    else if (AlKey(line, "KV", &v)) b->kv = static_cast<std::uint8_t>(AlNumber(v));
    else if (AlKey(line, "MAS", &v)) b->mas = static_cast<std::uint16_t>(AlNumber(v));
    else if (AlKey(line, "ref-physician", &v))
        kv::CopyStringN(context::PatientContext.referringPhysician, v.c_str(),
                        sizeof context::PatientContext.referringPhysician - 1);
    else
        for (int t = 0; t < kAlTextCount; ++t)
            if (AlKey(line, kAlTextKeys[t], &v)) {
                b->texts[t] = v;
                break;
            }
}

// The patient field of a text line of the block (the station is the organ program's).
char* AlPatientField(int t) {
    // Gives a pointer into the shared patient context, so writing through it changes the current
    // patient at once. The animal and owner ranges are turned into array indexes by subtracting
    // their first position. The station ends in the default branch as null, which callers must
    // test for.
    context::PatientContextRecord& p = context::PatientContext;
    if (t >= kAlAnimalFirst && t < kAlAnimalFirst + context::kAnimalFieldCount) return p.animal[t - kAlAnimalFirst];
    if (t >= kAlOwnerFirst && t < kAlOwnerFirst + context::kOwnerFieldCount) return p.owner[t - kAlOwnerFirst];
    switch (t) {
    case kAlPractice: return p.practiceId;
    case kAlNameAddition: return p.nameAddition;
    case kAlTitle: return p.title;
    case kAlPlace: return p.place;
    case kAlMemberNumber: return p.memberNumber;
    case kAlHospitalId: return p.hospitalId;
    case kAlStudyId: return p.studyId;
    default: return nullptr;
    }
}

// Puts the targets into the state of an order without details, so that nothing of the previous
// patient survives when no block matches or a matching one leaves texts empty. The curve type is
// left as it is; AlApply looks at its old value.
void AlResetTargets() {
    processing::OrganProgramData& o = processing::OrganProgram;
    o.MIN = 0;
    o.MAX = 65535;
    o.Raster = o.VFlt = o.NFlt = 0;
    o.APrae = 0;
    o.APLATZ[0] = '\0';
    context::PendingGradation.shift = 1000;
    context::PendingGradation.slope = 10000;
    context::ExposureContext.kv[0] = 0;
    context::ExposureContext.mas[0] = 0;
    context::ExposureContext.pregnancy = 0;
    context::ExposureContext.checkText[0] = '\0';
    for (int t = 0; t < kAlTextCount; ++t)
        if (char* field = AlPatientField(t)) field[0] = '\0';
}

// Copies a block over the shared targets. Numbers are overwritten each time, texts only where the
// block has one. When several blocks match, the last one thus decides the numbers, while a text
// from an earlier block stays unless a later one fills it.
void AlApply(const AuflistBlock& b) {
    processing::OrganProgramData& o = processing::OrganProgram;
    o.MIN = b.windowMinimum;
    o.MAX = b.windowMaximum;
    o.APrae = b.organFilter;
    context::PendingGradation.shift = b.shift;
    context::PendingGradation.slope = b.slope;
    // A curve type of 2 that is already pending wins over the one in the block; any other value is
    // replaced.
    if (context::PendingGradation.curveType != 2) context::PendingGradation.curveType = b.curveType;
    context::ExposureContext.kv[0] = b.kv;
    context::ExposureContext.mas[0] = b.mas;
    if (!b.check.empty())
        kv::CopyStringN(context::ExposureContext.checkText, b.check.c_str(), sizeof context::ExposureContext.checkText - 1);
    // The station has no patient field and goes to the organ program instead; the loop below
    // passes over it because AlPatientField returns null.
    if (!b.texts[kAlStation].empty()) kv::CopyStringN(o.APLATZ, b.texts[kAlStation].c_str(), sizeof o.APLATZ - 1);
    for (int t = 0; t < kAlTextCount; ++t)
        if (char* field = AlPatientField(t); field && !b.texts[t].empty())
            kv::CopyStringN(field, b.texts[t].c_str(), context::kPatientTextSize - 1);
}

// The worklist data-set file of an applied entry. The accession comes from a file and the
// folder from the settings: neither may lead out of the service's folder.
void AlDeleteWorklistFile(const std::string& accession) {
    // Each refusal is only logged and returns without deleting; the caller applies the order all
    // the same.
    std::string folder, path;
    if (!WorklistServiceFolder(&folder)) {
        kv::WriteProtocol(kv::FormatText("TakeAuflistOrder: worklist folder name \"%s\" not below wlist; no worklist "
                                         "file deleted",
                                         shell::WorklistSettings.ownTitle)
                              .c_str());
        return;
    }
    // The name is checked before it is joined to the folder: accession "A123" leads to "A123.wl"
    // there. The joined path is then confined to the folder as a second condition.
    if (!platform::IsPlainName(accession) || !platform::ConfinedPath(folder, accession + ".wl", &path)) {
        kv::WriteProtocol(
            kv::FormatText("TakeAuflistOrder: accession \"%s\" is no plain file name; no worklist file deleted",
                           accession.c_str())
                .c_str());
        return;
    }
    platform::DeleteFile(path);
}

}  // namespace

int AppendAuflistOrder(const char* accessionNumber, const char* patientCode, const char* checkText,
                       std::uint8_t organFilter, std::uint8_t curveType, std::uint16_t shift, std::uint16_t slope,
                       std::uint16_t windowMinimum, std::uint16_t windowMaximum, std::uint8_t kv, std::uint16_t mas,
                       const char* station, const char* practiceId, const char* nameAddition, const char* title,
                       const char* place, const char* kennelName, const char* castrated, const char* tattooLeft,
                       const char* tattooRight, const char* studBook, const char* transponder, const char* ring,
                       const char* breedingAnimal, const char* animalNumber, const char* animalAddition,
                       const char* memberNumber, const char* hospitalId, const char* ownerSurname,
                       const char* ownerFirstName, const char* ownerTitle, const char* ownerPostcode,
                       const char* ownerTown, const char* ownerStreet, const char* ownerPhone, const char* studyId) {
    // The list with the block goes whole over the old one: a reader never finds half a block,
    // and a failure leaves the list as it was.
    const std::string path = AlListPath();
    // The old content is carried over byte for byte, without parsing, so blocks and lines unknown
    // to this code are kept.
    std::string current;
    // A list that does not exist yet counts as readable and empty. One that exists but cannot be
    // opened, or fails while being read, stops the append; otherwise the new file would replace it
    // without its earlier orders.
    bool readable = !platform::FileExists(path);
    if (std::FILE* old = platform::OpenFile(path, "rb")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, old)) > 0) current.append(buffer, got);
        readable = !std::ferror(old);
        std::fclose(old);
    }
    platform::WholeFileWriter file;
    if (!readable || !file.Open(path, {0666, true})) {
        // The parameter kv does not get in the way of the namespace here: a name before "::" is
        // looked up among namespaces and types only.
        kv::ShowCodedMessage("12271", "INI- / parameter file unable to open!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return -1;
    }
    const char* texts[kAlTextCount] = {station,      practiceId,   nameAddition,   title,          place,
                                       kennelName,   castrated,    tattooLeft,     tattooRight,    studBook,
                                       transponder,  ring,         breedingAnimal, animalNumber,   animalAddition,
                                       memberNumber, hospitalId,   ownerSurname,   ownerFirstName, ownerTitle,
                                       ownerPostcode, ownerTown,   ownerStreet,    ownerPhone,     studyId};
    // One header, 11 fixed lines and the texts. A further fixed line needs the 11 raised, or n
    // runs past the end of the array.
    std::string lines[1 + 11 + kAlTextCount];
    int n = 0;
    lines[n++] = kAlHeader;
    lines[n++] = "Accession-No=" + AlCut(accessionNumber, 255);
    lines[n++] = "PKZL=" + AlCut(patientCode, 255);
    lines[n++] = "CHECK=" + AlCut(checkText, 255);
    // The 8-bit arguments are promoted to int by to_string, so 75 is written as the digits "75"
    // and not as a single character.
    lines[n++] = "APRAE=" + std::to_string(organFilter);
    lines[n++] = "KURV=" + std::to_string(curveType);
    lines[n++] = "SHIFT=" + std::to_string(shift);
    lines[n++] = "STEIL=" + std::to_string(slope);
    lines[n++] = "MIN=" + std::to_string(windowMinimum);
    lines[n++] = "MAX=" + std::to_string(windowMaximum);
    lines[n++] = "KV=" + std::to_string(kv);
    lines[n++] = "MAS=" + std::to_string(mas);
    for (int t = 0; t < kAlTextCount; ++t)
        lines[n++] = std::string(kAlTextKeys[t]) + "=" + AlCut(texts[t], t == kAlStation ? 63 : 255);
    // Every line gets its newline, the last one too: the next append then starts its header on a
    // fresh line, and TakeAuflistOrder drops a line that has no end yet.
    std::string block = current;
    for (const std::string& line : lines) block += line + "\n";
    if (!file.Write(block) || !file.Commit()) {
        kv::ShowCodedMessage(
            "12338",
            "Internal error when writing file!\nCheck the network and computer first and inform the service "
            "personnel if necessary!",
            "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        return -1;
    }
    return 1;
}

int TakeAuflistOrder(const char* accessionNumber, const char* studyInstanceUid, const char* patientId) {
    const std::string path = AlListPath();
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) {
        kv::WriteProtocol(kv::FormatText("TakeAuflistOrder: %s cannot be opened", path.c_str()).c_str());
        kv::ShowCodedMessage("12272", "INI- / parameter file unable to open!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return -1;
    }
    const std::string accession = accessionNumber ? accessionNumber : "";
    const std::string studyUid = studyInstanceUid ? studyInstanceUid : "";
    const std::string patient = patientId ? patientId : "";
    // Done only once the list is open, so a failed open leaves the current patient and exposure
    // values untouched.
    AlResetTargets();

    std::string raw, line;
    bool ended = false, inBlock = false;
    // Skips whatever stands before the first header. Only the first nine characters, the length of
    // "[AUFTRAG]", are compared.
    while (!inBlock && ReadWholeLine(file, &raw, &ended))
        inBlock = AlCleanLine(raw).compare(0, 9, kAlHeader) == 0;
    bool appliedByCode = false;
    while (inBlock) {
        // Each pass starts from fresh defaults and reads up to the next header. That header is
        // already consumed when it is seen, so inBlock carries the fact into the next pass; at the
        // end of the file it stays false and the loop ends after this block is handled.
        AuflistBlock block;
        inBlock = false;
        while (ReadWholeLine(file, &raw, &ended)) {
            if (!ended) break;  // a line still being written
            line = AlCleanLine(raw);
            if (strncasecmp(line.c_str(), kAlHeader, 9) == 0) {
                inBlock = true;
                break;
            }
            AlTake(line, &block);
        }
        // Blocks without an accession are compared by patient code, and only the first hit is
        // applied. Those with one are compared with both the accession number and the study UID,
        // and each hit is applied. As the block's accession is not empty in that branch, a null or
        // empty argument cannot match there.
        if (block.accession.empty()) {
            if (!appliedByCode && block.patientCode == patient) {
                AlApply(block);
                appliedByCode = true;
            }
        } else if (block.accession == accession || block.accession == studyUid) {
            AlDeleteWorklistFile(block.accession);
            AlApply(block);
        }
    }
    std::fclose(file);
    // Also returned when no block matched; the targets then hold the values from AlResetTargets.
    return 1;
}

}  // namespace orders
