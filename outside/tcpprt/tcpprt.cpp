// The laser imager's print client: prints the one image of a film file on a DICOM print SCP
// (Basic Grayscale Print Management, one image per film).
//   tcpprt [-d -v] -a 1 -t host:port -aet <called title> -aec <calling title> -c <cfg> <file>
// The cfg is a bare name of a "key=value" file in the working folder (FilmSizeID,
// MagnificationType, BorderDensity, MediumType). Exit codes: 0 printed; 2 bad arguments or an
// unreadable file; 10 no connection or association refused; 20 a DIMSE request failed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dvpspr.h>
#include <dcmtk/oflog/oflog.h>

#include "platform/paths.h"

namespace {

// Everything local is checked first: the arguments, the config and the page are read before a
// connection is opened, so bad input never reaches the imager. PrintFilm then walks the print
// objects in the order they depend on each other: film session, film box, image box, print, and
// the deletions in reverse. PrintSession sends each request and reduces its answer to a bool,
// while UIDs the imager assigns travel between the steps in OFStrings owned by PrintFilm. The
// page's pixels are borrowed from the loaded file, which therefore has to live until printing is
// over.
constexpr int kPrinted = 0, kBadArguments = 2, kNoConnection = 10, kDimseFailure = 20;

struct Arguments {
    bool verbose = false;
    std::string host, titleCalled, titleCalling, config, file;
    int port = 0;
};

// Splits at the last colon: "imager:104" gives host "imager" and port 104. A missing colon, an
// empty host or an empty port is refused.
bool ParseTarget(const std::string& target, Arguments* a) {
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    a->host = target.substr(0, colon);
    const std::string port = target.substr(colon + 1);
    // Digits only and at most five of them, so std::stoi below can neither throw nor overflow; the
    // largest value to reach it is 99999, which the range check then refuses.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    a->port = std::stoi(port);
    return a->port >= 1 && a->port <= 65535;
}

// An option that lacks its value falls through the whole chain to the final else, since it starts
// with '-', and so does a second file name. A repeated option keeps its last value. Required
// options are checked only after the loop, so their order on the command line is free.
bool Parse(int argc, char** argv, Arguments* a) {
    std::string target;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-d" || arg == "-v") a->verbose = true;
        else if (arg == "-a" && hasValue) ++i;
        else if (arg == "-t" && hasValue) target = argv[++i];
        else if (arg == "-aet" && hasValue) a->titleCalled = argv[++i];
        else if (arg == "-aec" && hasValue) a->titleCalling = argv[++i];
        else if (arg == "-c" && hasValue) a->config = argv[++i];
        else if (arg[0] != '-' && a->file.empty()) a->file = arg;
        else return false;
    }
    return ParseTarget(target, a) && !a->titleCalled.empty() && !a->titleCalling.empty() &&
           platform::IsPlainName(a->config) && !a->file.empty();
}

// "key=value" lines; false when the file cannot be read.
bool ReadConfig(const std::string& name, std::map<std::string, std::string>* values) {
    // A line splits at its first '=', so a value may itself contain one. Blank lines, lines
    // starting with '#' and lines without '=' are skipped, and a key given twice keeps its later
    // value.
    std::ifstream in(name);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the '\r' of a CRLF line ending in place, where it would become part of
        // the value sent to the imager.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        auto trim = [](std::string s) {
            const std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        (*values)[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return true;
}

struct Page {
    Uint16 rows = 0, columns = 0;
    // Borrowed from the DcmFileFormat given to ReadPage: never freed here, and valid only while
    // that object lives.
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    OFString orientation = "PORTRAIT";
};

// A value of the page file without the NUL or blanks that pad it to an even length.
std::string PageValue(const OFString& value) {
    std::string v(value.c_str(), value.length());
    // The length 2 is needed, as a plain literal would end at its NUL and leave only the blank in
    // the set. "LANDSCAPE " has its first kept character at 0 and its last at 8, so substr(0, 9)
    // drops the padding.
    const std::size_t begin = v.find_first_not_of(std::string(" \0", 2));
    if (begin == std::string::npos) return std::string();
    return v.substr(begin, v.find_last_not_of(std::string(" \0", 2)) - begin + 1);
}

bool ReadPage(DcmFileFormat& file, Page* page) {
    DcmDataset* d = file.getDataset();
    if (d->findAndGetUint16(DCM_Rows, page->rows).bad() || d->findAndGetUint16(DCM_Columns, page->columns).bad())
        return false;
    if (d->findAndGetUint8Array(DCM_PixelData, page->pixels, &page->length).bad() || !page->pixels) return false;
    OFString orientation;
    // A missing orientation is no error: the page keeps its default of PORTRAIT, as it does for
    // any value but LANDSCAPE.
    if (d->findAndGetOFString(DCM_CassetteOrientation, orientation).good() && PageValue(orientation) == "LANDSCAPE")
        page->orientation = "LANDSCAPE";
    // One byte per pixel is expected. The cast widens before the multiplication, which could
    // overflow an int at 65535 x 65535. More bytes than needed are accepted because DICOM pads to
    // an even length: a 3 x 3 page has 9 pixels in 10 bytes.
    return page->rows && page->columns && page->length >= static_cast<unsigned long>(page->rows) * page->columns;
}

class PrintSession {
public:
    explicit PrintSession(DVPSPrintMessageHandler& h) : h_(h) {}
    // One request's outcome; a failure status or a protocol error ends the print.
    bool Create(const char* sopClass, OFString* instance, DcmDataset* attributes, DcmDataset** reply) {
        Uint16 status = 0;
        DcmDataset* out = nullptr;
        const bool ok = h_.createRQ(sopClass, *instance, attributes, status, out).good() && Fine(status);
        // With a reply pointer the caller owns the answer, even when the request failed, and has
        // to delete it.
        if (reply) *reply = out;
        else delete out;
        return ok;
    }
    bool Set(const char* sopClass, const OFString& instance, DcmDataset* attributes) {
        Uint16 status = 0;
        DcmDataset* out = nullptr;
        const bool ok = h_.setRQ(sopClass, instance.c_str(), attributes, status, out).good() && Fine(status);
        delete out;
        return ok;
    }
    bool Print(const char* sopClass, const OFString& instance) {
        Uint16 status = 0;
        DcmDataset* out = nullptr;
        // Action type 1 is the film box's Print action, which is sent here without action
        // information.
        const bool ok = h_.actionRQ(sopClass, instance.c_str(), 1, nullptr, status, out).good() && Fine(status);
        delete out;
        return ok;
    }
    bool Delete(const char* sopClass, const OFString& instance) {
        Uint16 status = 0;
        return h_.deleteRQ(sopClass, instance.c_str(), status).good() && Fine(status);
    }

private:
    // Success is 0, and the warning range 0xBxxx also counts as done: 0xB600 masks to 0xB000 and
    // passes, 0xC600 masks to 0xC000 and fails.
    static bool Fine(Uint16 status) { return status == 0 || (status & 0xF000) == 0xB000; }
    DVPSPrintMessageHandler& h_;
};

void PutConfigValue(DcmDataset* d, const DcmTagKey& tag, const std::map<std::string, std::string>& cfg,
                    const char* key) {
    const auto it = cfg.find(key);
    // A key that is absent or empty leaves the attribute out of the request instead of sending it
    // without a value.
    if (it != cfg.end() && !it->second.empty()) d->putAndInsertString(tag, it->second.c_str());
}

bool FilmSession(PrintSession& s, const std::map<std::string, std::string>& cfg, OFString* session) {
    DcmDataset attributes;
    attributes.putAndInsertString(DCM_NumberOfCopies, "1");
    PutConfigValue(&attributes, DCM_MediumType, cfg, "MediumType");
    return s.Create(UID_BasicFilmSessionSOPClass, session, &attributes, nullptr);
}

// *created: the imager made the film box (and it is to be deleted again).
bool FilmBox(PrintSession& s, const std::map<std::string, std::string>& cfg, const Page& page, const OFString& session,
             OFString* box, OFString* imageBox, bool* created) {
    DcmDataset attributes;
    // One column and one row, so the film box has a single image box, the one FilmBox looks up in
    // the answer.
    attributes.putAndInsertString(DCM_ImageDisplayFormat, "STANDARD\\1,1");
    attributes.putAndInsertString(DCM_FilmOrientation, page.orientation.c_str());
    PutConfigValue(&attributes, DCM_FilmSizeID, cfg, "FilmSizeID");
    PutConfigValue(&attributes, DCM_MagnificationType, cfg, "MagnificationType");
    PutConfigValue(&attributes, DCM_BorderDensity, cfg, "BorderDensity");
    // Points into attributes, which owns the item; it must not be deleted.
    DcmItem* ref = nullptr;
    if (attributes.findOrCreateSequenceItem(DCM_ReferencedFilmSessionSequence, ref).bad()) return false;
    ref->putAndInsertString(DCM_ReferencedSOPClassUID, UID_BasicFilmSessionSOPClass);
    ref->putAndInsertString(DCM_ReferencedSOPInstanceUID, session.c_str());
    DcmDataset* reply = nullptr;
    if (!s.Create(UID_BasicFilmBoxSOPClass, box, &attributes, &reply)) {
        delete reply;
        return false;
    }
    *created = true;
    DcmItem* item = nullptr;
    // The image box's UID is known only from this answer. item points into reply, so the UID is
    // copied out before reply is deleted. If it is missing, FilmBox fails with *created already
    // true, and PrintFilm still deletes the box.
    const bool found = reply && reply->findAndGetSequenceItem(DCM_ReferencedImageBoxSequence, item, 0).good() &&
                       item->findAndGetOFString(DCM_ReferencedSOPInstanceUID, *imageBox).good();
    delete reply;
    return found;
}

bool ImageBox(PrintSession& s, const Page& page, const OFString& imageBox) {
    DcmDataset attributes;
    attributes.putAndInsertUint16(DCM_ImageBoxPosition, 1);
    DcmItem* image = nullptr;
    if (attributes.findOrCreateSequenceItem(DCM_BasicGrayscaleImageSequence, image).bad()) return false;
    image->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    image->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    image->putAndInsertUint16(DCM_Rows, page.rows);
    image->putAndInsertUint16(DCM_Columns, page.columns);
    image->putAndInsertString(DCM_PixelAspectRatio, "1\\1");
    image->putAndInsertUint16(DCM_BitsAllocated, 8);
    image->putAndInsertUint16(DCM_BitsStored, 8);
    image->putAndInsertUint16(DCM_HighBit, 7);
    image->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Sends exactly rows x columns bytes, leaving out any padding byte that ReadPage let through.
    image->putAndInsertUint8Array(DCM_PixelData, page.pixels, static_cast<unsigned long>(page.rows) * page.columns);
    return s.Set(UID_BasicGrayscaleImageBoxSOPClass, imageBox, &attributes);
}

int PrintFilm(DVPSPrintMessageHandler& handler, const std::map<std::string, std::string>& cfg, const Page& page) {
    PrintSession s(handler);
    OFString session, box, imageBox;
    // Without a session there is nothing on the imager to delete, so this is the one early return.
    if (!FilmSession(s, cfg, &session)) return kDimseFailure;
    // A film box the imager refused does not exist there, whatever UID its answer named.
    bool boxCreated = false;
    // The chain stops at the first failure, so nothing is printed unless the image was set.
    bool ok = FilmBox(s, cfg, page, session, &box, &imageBox, &boxCreated) && ImageBox(s, page, imageBox) &&
              s.Print(UID_BasicFilmBoxSOPClass, box);
    // Delete stands left of && so that it is sent even when ok is already false; the other way
    // round, a failed print would leave its objects on the imager. The box goes before the session
    // it belongs to. A failed deletion also makes the result a failure, even if the film was
    // printed.
    if (boxCreated) ok = s.Delete(UID_BasicFilmBoxSOPClass, box) && ok;
    ok = s.Delete(UID_BasicFilmSessionSOPClass, session) && ok;
    return ok ? kPrinted : kDimseFailure;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!Parse(argc, argv, &a)) {
        std::fprintf(stderr, "usage: tcpprt [-d -v] -a 1 -t host:port -aet called -aec calling -c cfg file\n");
        return kBadArguments;
    }
    OFLog::configure(a.verbose ? OFLogger::DEBUG_LOG_LEVEL : OFLogger::FATAL_LOG_LEVEL);
    std::map<std::string, std::string> cfg;
    if (!ReadConfig(a.config, &cfg)) {
        std::fprintf(stderr, "tcpprt: cannot read %s\n", a.config.c_str());
        return kBadArguments;
    }
    DcmFileFormat file;
    Page page;
    if (file.loadFile(a.file.c_str()).bad() || !ReadPage(file, &page)) {
        std::fprintf(stderr, "tcpprt: cannot read %s\n", a.file.c_str());
        return kBadArguments;
    }
    DVPSPrintMessageHandler handler;
    // Non-blocking with 30 seconds, so an imager that stops answering ends the print instead of
    // hanging it.
    handler.setTimeout(DIMSE_NONBLOCKING, 30);
    // The calling title comes first here, then the called one.
    if (handler.negotiateAssociation(nullptr, a.titleCalling.c_str(), a.titleCalled.c_str(), a.host.c_str(), a.port,
                                     16384, OFFalse, OFFalse, OFTrue)
            .bad()) {
        std::fprintf(stderr, "tcpprt: no association with %s:%d\n", a.host.c_str(), a.port);
        return kNoConnection;
    }
    const int rc = PrintFilm(handler, cfg, page);
    // An orderly release needs the peer's cooperation; after a failure the association may be in
    // no state for that, so it is aborted.
    if (rc == kPrinted) handler.releaseAssociation();
    else handler.abortAssociation();
    if (a.verbose) std::fprintf(stderr, "tcpprt: exit %d\n", rc);
    return rc;
}
