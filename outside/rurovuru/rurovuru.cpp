// Stand-in for the worklist query tool:
//   rurovuru [-v] [-d] -tdf HOURS [-aet TITLE] [-aec TITLE] HOST PORT QUERYFILE
// run in the work root. It writes the modality worklist query QUERYFILE (scheduled start dates
// from HOURS before to HOURS after now; 0 asks for every date), asks the server with Debian's
// findscu, and appends each answer as a "[PATDAT]" order to "wlout/auftrag.ini" in the code
// page the program reads that file in (KOLVANTO_ORDER_CODEPAGE "1252" or "850"; without the
// variable, as when a scheduled job runs the tool, the code page of the station whose work root it
// runs in: "850" for the German version, as "ini/aqs.ini" [Allgemein] "sprachversion" says, German
// when it does not); a name or order text that code page cannot hold whole is kept as sent beside
// it ("wlout/wlnames.txt"), with a protocol line; every order it writes has its line there, which
// tells the program its own tool wrote it. An order already delivered within the time slot
// (listed in "wlout/wlistseen.txt") is not appended again: the order dialogs query every few
// seconds and the server keeps answering with the same orders. Exit 0, else 1.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/protocol_log.h"
#include "document/dicom_file_save.h"
#include "document/dicom_text_read.h"
#include "orders/order_file.h"
#include "orders/text_lines.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/language.h"

namespace fs = std::filesystem;

namespace {

// findscu's bounds (seconds), inside the caller's wait for the whole tool.
constexpr const char* kConnectTimeout = "10";
constexpr const char* kAssociationTimeout = "10";
constexpr const char* kMessageTimeout = "20";
constexpr int kFindBoundMs = 50000;
// How long a delivered order is remembered when the query asks for every date.
constexpr long kLongestSlotHours = 48;
// The longest key of the seen list.
constexpr std::size_t kSeenKeyLimit = 256;

struct Arguments {
    bool verbose = false, debug = false;
    long hours = 0;
    std::string ownTitle, calledTitle, host, port, queryFile;
};

bool ParseArguments(int argc, char** argv, Arguments* a) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-v") a->verbose = true;
        else if (arg == "-d") a->debug = true;
        else if (arg == "-tdf" && hasValue) a->hours = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "-aet" && hasValue) a->ownTitle = argv[++i];
        else if (arg == "-aec" && hasValue) a->calledTitle = argv[++i];
        // A host never starts with '-': findscu would take it for an option.
        else if (!arg.empty() && arg[0] == '-') return false;
        else positional.push_back(arg);
    }
    if (positional.size() != 3 || a->hours < 0 || a->hours > 10000) return false;
    a->host = positional[0];
    a->port = positional[1];
    a->queryFile = positional[2];
    return true;
}

std::string DicomDate(std::time_t t) {
    const std::tm tm = platform::LocalTime(t);
    char text[40];  // room for any int, so the compiler sees nothing cut
    std::snprintf(text, sizeof text, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

// The query: the patient and order keys the order file takes, with the scheduled step's start
// date as the only matching key.
bool WriteQuery(const std::string& path, long hours) {
    DcmFileFormat format;
    DcmDataset* d = format.getDataset();
    for (const DcmTagKey& key : {DCM_SpecificCharacterSet, DCM_AccessionNumber, DCM_ReferringPhysicianName,
                                 DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
                                 DCM_StudyInstanceUID, DCM_RequestedProcedureDescription, DCM_RequestedProcedureID})
        d->insertEmptyElement(key);
    DcmItem* step = nullptr;
    if (d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).bad() || !step) return false;
    const std::time_t now = platform::Now();
    const std::string range = hours > 0 ? DicomDate(now - hours * 3600) + "-" + DicomDate(now + hours * 3600) : "";
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, range.c_str());
    for (const DcmTagKey& key : {DCM_Modality, DCM_ScheduledStationAETitle, DCM_ScheduledProcedureStepStartTime,
                                 DCM_ScheduledProcedureStepDescription, DCM_ScheduledProcedureStepID})
        step->insertEmptyElement(key);
    // saveFile would report a query cut by a full disk as written, and findscu would ask with it.
    return document::SaveDicomFile(format, path, EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_recalcGL,
                                   EPD_noChange, {}, EWM_fileformat)
        .good();
}

// findscu through an argument vector; its answers go as files into `answers`.
int RunFind(const Arguments& a, const std::string& answers, const std::string& log) {
    const std::string findscu = platform::FindProgram("", "findscu");
    if (findscu.empty()) return 1;
    platform::ProcessOptions o;
    o.argv = {findscu};
    if (a.verbose) o.argv.push_back("-v");
    if (a.debug) o.argv.push_back("-d");
    o.argv.insert(o.argv.end(), {"-W", "-to", kConnectTimeout, "-ta", kAssociationTimeout, "-td", kMessageTimeout});
    if (!a.ownTitle.empty()) o.argv.insert(o.argv.end(), {"-aet", a.ownTitle});
    if (!a.calledTitle.empty()) o.argv.insert(o.argv.end(), {"-aec", a.calledTitle});
    o.argv.insert(o.argv.end(), {"-X", "-od", answers, a.host, a.port, a.queryFile});
    o.hidden = !(a.verbose || a.debug);
    if (!o.hidden) o.logFile = log;
    return platform::RunProcess(o, kFindBoundMs) == 0 ? 0 : 1;
}

std::string Value(DcmItem* item, const DcmTagKey& key) {
    OFString value;
    if (!item || item->findAndGetOFStringArray(key, value).bad()) return "";
    return value.c_str();
}

// The program reads the order file without conversion: 1252 texts go in as they are.
bool OrderFileTakes1252() {
    if (const char* page = std::getenv(orders::kOrderCodePageVariable)) return std::strcmp(page, "1252") == 0;
    std::error_code error;
    const std::string root = platform::FromNativePath(fs::current_path(error).string());
    const std::optional<std::string> language = error ? std::nullopt : shell::StationLanguage(root);
    return language && !shell::GermanLanguage(language->c_str());
}

// A DICOM text in UTF-8, read in the set the answer declares (told once an answer); without one, a value that is valid
// UTF-8 beyond ASCII is UTF-8 (worklist services answer without the set even for UTF-8 data sets,
// and Latin-1 umlauts are almost never valid UTF-8), anything else 1252. A value that is no text
// of its declared set is read as 1252, and the protocol says so.
std::string TextUtf8(DcmItem* item, const DcmTagKey& key, bool tell = true) {
    const std::optional<document::DicomTextValue> value = item ? document::ReadDicomTextUtf8(item, key) : std::nullopt;
    if (!value) return "";
    if (value->asStationCodePage && tell) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "(%04X,%04X)", key.getGroup(), key.getElement());
        std::string line = "rurovuru: the value of ";
        line += tag;
        line += " in an answer is not valid in its character set \"";
        line += document::DeclaredCharacterSet(item);
        line += "\"; it is read as code page 1252";
        kv::WriteProtocol(line.c_str());
    }
    // A line break or tab becomes a blank, as the order file writes a value: one would break the
    // lines of the order file and of the record beside it, and never belongs in a name.
    std::string text = value->utf8;
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    // Without the blanks a value is padded with, as DCMTK normalises it.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The same in 1252.
std::string Text1252(DcmItem* item, const DcmTagKey& key) { return platform::Utf8ToCp1252(TextUtf8(item, key)); }

// The first component group of a person name; ideographic and phonetic groups follow "=".
std::string FirstGroup(const std::string& name) { return name.substr(0, name.find('=')); }

std::string Component(const std::string& name, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = name.find('^', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    return name.substr(start, name.find('^', start) - start);
}

std::string SexLetter(const std::string& sex) {
    if (sex == "F") return "W";
    if (sex == "M") return "M";
    return "O";
}

// "yyyymmdd" as "dd.mm.yyyy"; anything else stays as it is.
std::string BirthDate(const std::string& date) {
    if (date.size() != 8) return date;
    return date.substr(6, 2) + "." + date.substr(4, 2) + "." + date.substr(0, 4);
}

orders::PatDatOrder OrderOf(DcmDataset* d, bool file1252) {
    const auto text = [](DcmItem* item, const DcmTagKey& key) { return Text1252(item, key); };
    DcmItem* step = nullptr;
    d->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    std::string orderText = text(step, DCM_ScheduledProcedureStepDescription);
    if (orderText.empty()) orderText = text(d, DCM_RequestedProcedureDescription);
    const std::string name = FirstGroup(text(d, DCM_PatientName));
    orders::PatDatOrder o{};
    auto put = [&o, file1252](int key, const std::string& value) {
        orders::PutOrderValue(&o, key, file1252 ? value : platform::Cp1252ToCp850(value));
    };
    put(orders::kOrderKurz, text(d, DCM_PatientID));
    put(orders::kOrderNachname, Component(name, 0));
    put(orders::kOrderVorname, Component(name, 1));
    put(orders::kOrderTitel, Component(name, 3));
    put(orders::kOrderGeburtsdatum, BirthDate(Value(d, DCM_PatientBirthDate)));
    put(orders::kOrderSex, SexLetter(Value(d, DCM_PatientSex)));
    put(orders::kOrderAuftrag, orderText);
    put(orders::kOrderStudyId, text(d, DCM_RequestedProcedureID));
    put(orders::kOrderAccessionNo, text(d, DCM_AccessionNumber));
    put(orders::kOrderRefPhysician, FirstGroup(text(d, DCM_ReferringPhysicianName)));
    return o;
}

// The order text as the RIS sent it: the scheduled step's description, else the requested
// procedure's.
std::string OrderTextUtf8(DcmDataset* d) {
    DcmItem* step = nullptr;
    d->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    const std::string text = TextUtf8(step, DCM_ScheduledProcedureStepDescription, false);
    return text.empty() ? TextUtf8(d, DCM_RequestedProcedureDescription, false) : text;
}

// The further texts of an answer as the RIS sent them, in context::SentOrderText's order.
orders::SentOrderTexts SentTextsOf(DcmDataset* d) {
    const std::string name = FirstGroup(TextUtf8(d, DCM_PatientName, false));
    return {FirstGroup(TextUtf8(d, DCM_ReferringPhysicianName, false)), Component(name, 3),
            TextUtf8(d, DCM_PatientID, false), TextUtf8(d, DCM_RequestedProcedureID, false),
            TextUtf8(d, DCM_AccessionNumber, false)};
}

// A name, order text, referring physician, title or identifier the order file's code page cannot
// hold whole (a Czech or Polish letter; Š or Ž in code page 850; Greek) is kept as the RIS sent it
// beside the order file, and the protocol says so: the program shows and sends the patient's
// texts, never ones with letters changed.
void KeepWholeTexts(DcmDataset* d, const orders::PatDatOrder& order, const std::string& orderFile, bool file1252) {
    const std::string name = FirstGroup(TextUtf8(d, DCM_PatientName, false));
    const std::string surname = Component(name, 0), firstName = Component(name, 1);
    const std::string orderText = OrderTextUtf8(d);
    const auto as1252 = [file1252](const char* held) { return file1252 ? std::string(held) : platform::Cp850ToCp1252(held); };
    const std::string heldSurname = as1252(order.values[orders::kOrderNachname]);
    const std::string heldFirstName = as1252(order.values[orders::kOrderVorname]);
    const std::string heldOrderText = as1252(order.values[orders::kOrderAuftrag]);
    const bool nameWhole =
        platform::Cp1252ToUtf8(heldSurname) == surname && platform::Cp1252ToUtf8(heldFirstName) == firstName;
    // A text longer than the field is cut there in the file; only its letters matter.
    const std::string heldOrderUtf8 = platform::Cp1252ToUtf8(heldOrderText);
    const bool orderWhole = orderText.compare(0, heldOrderUtf8.size(), heldOrderUtf8) == 0;
    orders::SentOrderTexts sent = SentTextsOf(d);
    bool sentWhole = true;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (platform::Cp1252ToUtf8(as1252(order.values[orders::kSentOrderKeys[i]])) == sent[i]) sent[i].clear();
        sentWhole = sentWhole && sent[i].empty();
    }
    // The line beside the order file also tells the program that its own tool wrote the order.
    const bool kept = orders::KeepOrderName(orderFile, order, nameWhole ? "" : surname + "^" + firstName,
                                            orderWhole ? "" : orderText, sent);
    // The protocol is UTF-8: the texts as the RIS sent them and as the file holds them.
    const std::string orderNo = platform::Cp1252ToUtf8(as1252(order.values[orders::kOrderAccessionNo]));
    const std::string code = platform::Cp1252ToUtf8(as1252(order.values[orders::kOrderKurz]));
    const auto tell = [&](const char* what, const std::string& held, const std::string& asSent) {
        kv::WriteProtocol(("rurovuru: the " + std::string(what) + " of order " + orderNo + " (patient ID " + code +
                           ") does not fit the order file's code page whole, which holds " +
                           platform::Cp1252ToUtf8(held) + (kept ? "; it is kept as sent (" : "; it could not be kept (") +
                           asSent + ") in " + orders::kOrderNamesFile)
                              .c_str());
    };
    if (nameWhole && orderWhole && sentWhole && !kept)
        kv::WriteProtocol(("rurovuru: order " + orderNo + " (patient ID " + code + ") could not be marked in " +
                           orders::kOrderNamesFile + " as written by the station")
                              .c_str());
    if (!nameWhole) tell("name", heldSurname + "^" + heldFirstName, surname + "^" + firstName);
    if (!orderWhole) tell("order text", heldOrderText, orderText);
    constexpr const char* kWhat[] = {"referring physician", "title", "patient ID", "study ID", "accession number"};
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (!sent[i].empty()) tell(kWhat[i], as1252(order.values[orders::kSentOrderKeys[i]]), sent[i]);
}

// A key as the seen list writes and compares it: one line (control bytes, DEL and "%" as
// "%XX", so that different values stay different) of at most kSeenKeyLimit bytes (a longer one
// is cut and ends in a hash of the whole).
std::string SeenKey(const std::string& raw) {
    std::string key;
    for (const char c : raw) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || u == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            key += hex;
        } else {
            key += c;
        }
    }
    if (key.size() <= kSeenKeyLimit) return key;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(hash));
    return key.substr(0, kSeenKeyLimit - std::strlen(tail)) + tail;
}

// What identifies a delivered order: its accession, else patient and scheduled step, as the
// server sent them.
std::string DeliveryKey(DcmDataset* d) {
    const std::string accession = Value(d, DCM_AccessionNumber);
    if (!accession.empty()) return SeenKey("acc:" + accession);
    DcmItem* step = nullptr;
    d->findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    return SeenKey("pid:" + Value(d, DCM_PatientID) + "/" + Value(step, DCM_ScheduledProcedureStepID) + "/" +
                   Value(step, DCM_ScheduledProcedureStepStartDate) + Value(step, DCM_ScheduledProcedureStepStartTime));
}

// "wlistseen.txt": one line "<seconds since 1970> <key>" per delivered order.
class Deliveries {
public:
    Deliveries(std::string path, long hours) : path_(std::move(path)) {
        const std::time_t now = platform::Now();
        const std::time_t oldest = now - (hours > 0 ? hours : kLongestSlotHours) * 3600;
        if (std::FILE* f = std::fopen(path_.c_str(), "rb")) {
            std::string line;
            while (orders::ReadWholeLine(f, &line)) {
                char* end = nullptr;
                const long long when = std::strtoll(line.c_str(), &end, 10);
                const std::string key = end && *end == ' ' ? end + 1 : "";
                if (!key.empty() && key.size() <= kSeenKeyLimit && when >= oldest && when <= now + 60) seen_[key] = when;
            }
            std::fclose(f);
        }
    }
    bool Seen(const std::string& key) const { return seen_.count(key) != 0; }
    void Add(const std::string& key) { seen_[key] = platform::Now(); }
    // Through the one writer: a crash or a full disk keeps the old list.
    bool Save() const {
        std::string text;
        for (const auto& [key, when] : seen_) text += std::to_string(when) + " " + key + "\n";
        return platform::WriteWholeFile(platform::FromNativePath(path_), text);
    }

private:
    std::string path_;
    std::map<std::string, long long> seen_;
};

// Appends the new answers in the order findscu wrote them; false when one could not be written.
bool DeliverAnswers(const fs::path& answers, const fs::path& wlout, long hours) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(answers, error))
        if (e.path().extension() == ".dcm") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    Deliveries deliveries((wlout / "wlistseen.txt").string(), hours);
    const std::string orderFile = platform::FromNativePath((wlout / "auftrag.ini").string());
    const bool file1252 = OrderFileTakes1252();
    bool ok = true;
    for (const fs::path& file : files) {
        DcmFileFormat format;
        if (format.loadFile(file.c_str()).bad()) continue;
        DcmDataset* d = format.getDataset();
        const std::string key = DeliveryKey(d);
        if (deliveries.Seen(key)) continue;
        const orders::PatDatOrder order = OrderOf(d, file1252);
        if (!orders::AppendPatDatBlock(orderFile, order, 1)) {
            ok = false;
            break;
        }
        KeepWholeTexts(d, order, orderFile, file1252);
        deliveries.Add(key);
    }
    return deliveries.Save() && ok;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!ParseArguments(argc, argv, &a)) {
        std::fprintf(stderr, "usage: rurovuru [-v] [-d] -tdf HOURS [-aet TITLE] [-aec TITLE] HOST PORT QUERYFILE\n");
        return 1;
    }
    std::error_code error;
    const fs::path root = fs::current_path(error);
    if (error || !WriteQuery(a.queryFile, a.hours)) return 1;
    fs::create_directories(root / "wlout", error);
    fs::create_directories(root / "proto", error);
    // The answers (names, IDs, birth dates) of this run only, in a folder of the user's alone that
    // nobody else can make or name first.
    std::string pattern = platform::NativePath(platform::JoinPath(platform::RuntimeFolder(), "rurovuru-XXXXXX"));
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path answers = pattern;
    int code = RunFind(a, answers.string(), platform::FromNativePath((root / "proto/rurovuru-findscu.log").string()));
    if (code == 0 && !DeliverAnswers(answers, root / "wlout", a.hours)) code = 1;
    fs::remove_all(answers, error);
    return code;
}
