/*
 * Follows an archive request from the exchange file to an image in "picin": reading requests and
 * patient, searching folders in a fixed order, asking for discs, reporting misses and marking the
 * document that opens the result. The request list, patient context and folder settings are
 * globals, which the fixture resets around each test. Drives and network shares are folders below
 * a temporary root, so changing a disc means deleting and writing a folder. Message boxes go to a
 * recorder or a script, and what they showed is part of the checks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "base/file_utils.h"
#include "base/settings_file.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "document/tests/own_file_fixtures.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "patient/archive_request.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/archive_retrieval.h"

namespace {

namespace fs = std::filesystem;
using context::ArchiveRequestList;

std::string ArchiveProtocol(const kvtest::TempFolder& root) {
    return kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
}

// Creates missing parent folders and replaces an existing file, so a test can name a deep source
// path or refill a source without preparing it.
void ArchivePut(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    kvtest::WriteFileBytes(path, bytes);
}

// Gives the list as one text, such as "A:P1.DCM X:Q1.DCM(fetched) ", with the name as stored after
// any rewriting. Each entry ends in a space, which the expected texts must have too.
std::string ArchiveRequests() {
    std::string text;
    for (int i = 0; i < ArchiveRequestList.count; ++i)
        text += std::string(ArchiveRequestList.diskId[i]) + ":" + ArchiveRequestList.fileName[i] +
                (ArchiveRequestList.pending[i] ? "" : "(fetched)") + " ";
    return text;
}

// A workstation root with its drives, server share and workstation inboxes under one folder.
class ArchiveRetrieval : public ::testing::Test {
protected:
    void SetUp() override {
        transfer::BindArchiveRetrieval();
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::SetRootFolder(root_.Path());
        platform::SetCurrentFolder(root_.Path());
        context::ResetPatientContext();
        context::ClearArchiveRequestList();
        for (const char* f : {"picin", "inbuff", "proto", "drives"}) fs::create_directories(root_ / f);
        shell::ServerLocation.folder = "\\\\srv\\share\\nuro";
        shell::ServerLocation.imageFolder = "\\\\srv\\share\\nuro\\nurobild";
        fs::create_directories(Server("nurobild"));
        std::snprintf(shell::Folders.unchangedDiagnosisFolder, sizeof shell::Folders.unchangedDiagnosisFolder, "%s",
                      (root_ / "diag").c_str());
        // A different folder from "diag" above, so a search that used this setting for the
        // worklist would not find the images the tests put there.
        std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s",
                      (root_ / "bufout").c_str());
        std::snprintf(shell::Folders.altEndAb, sizeof shell::Folders.altEndAb, "%s", (root_ / "alt").c_str());
        std::snprintf(shell::WorkstationTable[0], sizeof shell::WorkstationTable[0], "%s", "\\\\ws0\\c\\kv");
        // Entry 1 is not set, so a search that stopped at the first gap in the table would miss
        // station 2.
        std::snprintf(shell::WorkstationTable[2], sizeof shell::WorkstationTable[2], "%s", "\\\\ws2\\c\\kv");
    }
    void TearDown() override {
        context::ClearArchiveRequestList();
        context::ResetPatientContext();
        shell::ResetStartupSettings();
        shell::ResetStartState();
        // Drops the temporary root, so that later tests do not go on working below it.
        shell::SetRootFolder("");
    }
    // A folder of the server share, the drives folder or the root.
    std::string Server(const std::string& rest) const { return root_ / ("drives/srv/share/nuro/" + rest); }
    std::string Drive(char letter) const { return root_ / (std::string("drives/") + letter); }
    // An absent file gives the text "<missing>" instead of failing, which keeps it apart from an
    // empty file and lets a table of cases expect it.
    std::string Picin(const std::string& name) const {
        const std::string path = root_ / ("picin/" + name);
        return fs::exists(path) ? kvtest::ReadFileBytes(path) : std::string("<missing>");
    }

    kvtest::TempFolder root_;
    // Must be declared after root_: members are built in the order of declaration, and this one
    // takes its value from root_.
    kvtest::ScopedEnv drives_{"KOLVANTO_DRIVES", (root_ / "drives").c_str()};
};

// A "DISKID=" line gives the disk id, and the line after it the file name behind five characters
// that are dropped. Trailing blanks go, and a closing z of either case becomes "?":
// "12345P0002.IMZ  " is listed as "P0002.IM?". A pair whose file line holds five characters or
// fewer is not listed.
TEST_F(ArchiveRetrieval, DiskIdListFromExchangeFiles) {
    std::string thirtyThree;
    for (int i = 1; i <= 33; ++i) thirtyThree += "DISKID=D" + std::to_string(i) + "\nxxxxxN" + std::to_string(i) + ".DCM\n";
    // A line past 253 characters is cut; its tail is no line of its own.
    const std::string longFileLine = "xxxxxP1.DCM" + std::string(242, ' ') + "DISKID=EVIL";
    // In the overlong case 11 characters and 242 blanks fill the 253 that are read, so
    // "DISKID=EVIL" falls into the part cut off. Were it read as a line of its own, the next line
    // would add "EVIL:E.DCM". The DISKID word must stand at the start of its line in capitals, and
    // one with no line after it gives no request.
    const struct Case {
        const char* name;
        std::string file;
        std::string requests;
    } cases[] = {
        {"pairs, LF and CRLF", "DISKID=A1234\nxxxxxP0001.DCM\nnoise\r\nDISKID=B77 \t\r\n12345P0002.IMZ  \r\n",
         "A1234:P0001.DCM B77:P0002.IM? "},
        {"lower-case z, short file line", "DISKID=C\nxxxxxabz\nDISKID=E\nxxxxx\nDISKID=F\nabc\n", "C:ab? "},
        {"word is case-sensitive", "diskid=X\nxxxxxP1.DCM\n DISKID=Y\nxxxxxP2.DCM\n", ""},
        {"no 33rd request", thirtyThree, ""},
        {"unsafe names are not listed",
         "DISKID=U\nxxxxx..\\x.dcm\nDISKID=U\nxxxxxa/b\nDISKID=U\nxxxxxC:x\nDISKID=U\nxxxxx*.dcm\nDISKID=U\n"
         "xxxxxa\\b\nDISKID=G\nxxxxxgood.dcm\n",
         "G:good.dcm "},
        {"dangling DISKID line", "DISKID=A\nxxxxxP1.DCM\nDISKID=Z", "A:P1.DCM "},
        {"overlong line", "DISKID=A\n" + longFileLine + "\nxxxxxE.DCM\n", "A:P1.DCM "},
        {"no DISKID at all", "[PATDAT]\nNACHNAME=X\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context::AppendArchiveRequest("OLD", "old.dcm");  // every reading starts empty
        const std::string path = root_ / "patdat.ini";
        kvtest::WriteFileBytes(path, c.file);
        context::ReadDiskIdList(path.c_str());
        // The last entry is checked by itself: D32 at index 31 shows that the 33rd pair was
        // dropped and did not overwrite an earlier one.
        if (std::string(c.name) == "no 33rd request") {
            ASSERT_EQ(ArchiveRequestList.count, 32);
            EXPECT_STREQ(ArchiveRequestList.diskId[31], "D32");
            EXPECT_STREQ(ArchiveRequestList.fileName[31], "N32.DCM");
            continue;
        }
        EXPECT_EQ(ArchiveRequests(), c.requests);
    }
    EXPECT_NE(ArchiveProtocol(root_).find("no plain name: *.dcm"), std::string::npos);
    context::AppendArchiveRequest("OLD", "old.dcm");
    // Reading a missing file directly still empties the list. patient::ReadArchiveRequest differs:
    // it returns 0 and keeps the list, as a test below checks.
    context::ReadDiskIdList((root_ / "missing.ini").c_str());
    EXPECT_EQ(ArchiveRequestList.count, 0);
}

// Too long an id or name is cut to 127 characters, not refused. Both lines stay under the 253 that
// are read, so the cut seen here is that of the fields; the five leading characters are dropped
// before it.
TEST_F(ArchiveRetrieval, DiskIdAndNameAreCutToTheirFields) {
    const std::string path = root_ / "patdat.ini";
    kvtest::WriteFileBytes(path, "DISKID=" + std::string(200, 'D') + "\nxxxxx" + std::string(200, 'n') + "\n");
    context::ReadDiskIdList(path.c_str());
    ASSERT_EQ(ArchiveRequestList.count, 1);
    EXPECT_EQ(std::string(ArchiveRequestList.diskId[0]), std::string(127, 'D'));
    EXPECT_EQ(std::string(ArchiveRequestList.fileName[0]), std::string(127, 'n'));
}

TEST_F(ArchiveRetrieval, ArchiveRequestReadsThePatient) {
    std::string title;
    // The lambda for the sink has no captures and so cannot reach the local title; a static
    // pointer can be used without one.
    static std::string* shown = nullptr;
    // Set apart from the declaration because a static is initialised once only, while the title is
    // a new object each time the test runs.
    shown = &title;
    document::BindDisplaySink({nullptr, [](const char* t) { *shown = t; }});
    const std::string path = root_ / "patdat.ini";
    // Missing entries are filled one by one from the test patient: a file with only NACHNAME=Meier
    // keeps Meier and takes first name, birth date and short code from there. The veterinary
    // version leaves them empty instead. Birth date parts are cut to 3, 3 and 5 characters, so
    // "12345.67890.1234567" gives 123, 678 and 12345. Under controlled operation the title is the
    // program's display name.
    const struct Case {
        const char* name;
        std::string file;
        int veterinary, controlled;
        const char *surname, *firstName, *day, *month, *year, *shortCode, *title;
    } cases[] = {
        {"patient", "[PATDAT]\nNACHNAME=Meier\nVORNAME=Anna\nGEBURTSDATUM=3.12.1950\nKURZ=MEAN\nDISKID=A1\nxxxxxP1.DCM\n",
         0, 0, "Meier", "Anna", "3", "12", "1950", "MEAN", "PATIENT IMAGE - Meier, Anna, Birth.: 3.12.1950"},
        {"test patient", "", 0, 0, "Testpatient", "Testname", "01", "01", "1901", "TESTES0101",
         "PATIENT IMAGE - Testpatient, Testname, Birth.: 01.01.1901"},
        {"veterinary", "", 1, 0, "", "", "", "", "", "", "PATIENT IMAGE - , , Birth.: .."},
        {"parts cut to their fields", "[PATDAT]\nGEBURTSDATUM=12345.67890.1234567\n", 0, 0, "Testpatient", "Testname",
         "123", "678", "12345", "TESTES0101", "PATIENT IMAGE - Testpatient, Testname, Birth.: 123.678.12345"},
        {"partner program", "[PATDAT]\nNACHNAME=Meier\n", 0, 1, "Meier", "Testname", "01", "01", "1901", "TESTES0101",
         "KOLVANTO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::VeterinaryVersion = c.veterinary;
        shell::ControlledOperation = c.controlled;
        std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
        // Left over from an earlier patient; reading a request must clear it, or the note would
        // appear under the wrong person.
        std::strcpy(context::PatientContext.note, "old note");
        kvtest::WriteFileBytes(path, c.file);
        // Reset for each case, so the count checked below belongs to this one call.
        platform::ResetSleepCount();
        ASSERT_EQ(patient::ReadArchiveRequest(path.c_str()), 1);
        EXPECT_EQ(platform::SleepCount(), 2u);  // before and after reading the patient
        const context::PatientContextRecord& p = context::PatientContext;
        EXPECT_STREQ(p.surname, c.surname);
        EXPECT_STREQ(p.importedSurname, c.surname);
        EXPECT_STREQ(p.firstName, c.firstName);
        EXPECT_STREQ(p.birthDay, c.day);
        EXPECT_STREQ(p.birthMonth, c.month);
        EXPECT_STREQ(p.birthYear, c.year);
        EXPECT_STREQ(p.shortCode, c.shortCode);
        EXPECT_STREQ(p.note, "");
        EXPECT_EQ(title, c.title);
    }
    EXPECT_EQ(ArchiveRequests(), "");  // the last file held no requests

    // A missing file changes nothing.
    context::AppendArchiveRequest("A", "kept.dcm");
    std::strcpy(context::PatientContext.surname, "Kept");
    title = "unchanged";
    platform::ResetSleepCount();
    EXPECT_EQ(patient::ReadArchiveRequest((root_ / "none.ini").c_str()), 0);
    EXPECT_EQ(platform::SleepCount(), 0u);
    EXPECT_STREQ(context::PatientContext.surname, "Kept");
    EXPECT_EQ(ArchiveRequests(), "A:kept.dcm ");
    EXPECT_EQ(title, "unchanged");
    // Unbinds the sink before the title goes out of scope, since the static pointer would then
    // lead to a dead object.
    document::BindDisplaySink({});
}

TEST_F(ArchiveRetrieval, FolderSourcesInOrder) {
    // With anzahl=4 the folders cd0 to cd3 are searched and cd4 is not, though its number fits.
    // Disk "7A" counts as number 7 and so matches cd1 and cd3. The folder named by akt_verz, cd2,
    // is searched whatever its number, here 9. "[CD1]" is found although written in capitals.
    ArchivePut(Server("nurobild/nurobild.ini"),
               "[verzeichnisse]\nanzahl=4\nakt_verz=2\n[cd0]\ncd_nr=5\n[CD1]\ncd_nr=7\n[cd2]\ncd_nr=9\n[cd3]\ncd_nr=7\n"
               "[cd4]\ncd_nr=7\n");
    // Every source holds its own copy; each round takes the first and removes it.
    const struct Source {
        const char* content;
        std::string path;
    } sources[] = {
        {"diagnosis", root_ / "diag/P1.DCM"},        {"derma", Server("derma/P1.DCM")},
        {"inbuff", root_ / "inbuff/P1.DCM"},         {"alternate", root_ / "alt/P1.DCM"},
        {"cd1 by number", Server("cd1/P1.DCM")},     {"cd2 being filled", Server("cd2/P1.DCM")},
        {"cd3 by number", Server("cd3/P1.DCM")},     {"station 0", root_ / "drives/ws0/c/kv/inbuff/P1.DCM"},
        {"station 2", root_ / "drives/ws2/c/kv/inbuff/P1.DCM"},
    };
    // These two copies stay in place through both rounds, and their texts are in no expected
    // result, so a wrong match shows up at once.
    ArchivePut(Server("cd0/P1.DCM"), "cd0 has another number");
    ArchivePut(Server("cd4/P1.DCM"), "cd4 lies beyond anzahl");
    platform::MessageBoxRecorder boxes;
    // "unbefund" is the id for which the worklist folder is searched; with "7A" that folder must
    // be passed over. The cd folders are taken in the order of their index, so the one being
    // filled comes between cd1 and cd3 and not ahead of them.
    for (const char* disk : {"unbefund", "7A"}) {
        for (const Source& s : sources) ArchivePut(s.path, s.content);
        for (const Source& s : sources) {
            const bool fromDiagnosis = s.path == root_ / "diag/P1.DCM";
            // "unbefund" has no leading digits (number 0): only the folder being filled counts.
            const bool byNumber = std::strstr(s.content, "by number") != nullptr;
            // A source skipped here keeps its file while later ones are expected, so the test also
            // fails if that source is searched after all.
            if (std::string(disk) == "unbefund" ? byNumber : fromDiagnosis) continue;
            SCOPED_TRACE(std::string(disk) + " " + s.content);
            context::ClearArchiveRequestList();
            context::AppendArchiveRequest(disk, "P1.DCM");
            // Removes the copy of the step before, so the content read below can only come from
            // this fetch.
            fs::remove(root_ / "picin/P1.DCM");
            context::FetchArchivedImages();
            EXPECT_EQ(Picin("P1.DCM"), s.content);
            EXPECT_EQ(ArchiveRequestList.pending[0], 0);
            // The path is recorded for the worklist copy alone; opening a document later compares
            // its path with this one to set the mark.
            EXPECT_EQ(std::string(ArchiveRequestList.fetchedPath[0]),
                      fromDiagnosis ? shell::RootPath("picin") + "/P1.DCM" : std::string());
            fs::remove(s.path);
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ArchiveRetrieval, ArchiveFolderNumbers) {
    // A negative anzahl leaves no folder to search, not even the one akt_verz names. A disk id too
    // large for an int counts as 2147483647, and one without digits as 0, which matches cd_nr=0.
    // In the fourth case cd1 has no number and is taken through akt_verz. The section must be
    // named "cd1"; "cd01" does not stand for it.
    const struct Case {
        const char* settings;
        const char* diskId;
        const char* found;
    } cases[] = {
        {"[verzeichnisse]\nanzahl=-3\nakt_verz=0\n[cd0]\ncd_nr=0\n", "0", "<missing>"},
        {"[verzeichnisse]\nanzahl=2\n[cd1]\ncd_nr=2147483647\n", "99999999999999999999", "cd1"},
        {"[verzeichnisse]\nanzahl=2\n[cd0]\ncd_nr=0\n", "NoDigits", "cd0"},
        {"[verzeichnisse]\nanzahl=2\nakt_verz=1\n", "5", "cd1"},
        {"[verzeichnisse]\nanzahl=2\n[cd01]\ncd_nr=5\n", "5", "<missing>"},
    };
    platform::MessageBoxRecorder boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Clears the whole share, because settings or folders of the case before could otherwise
        // supply the image.
        fs::remove_all(Server(""));
        ArchivePut(Server("nurobild/nurobild.ini"), c.settings);
        for (const char* k : {"cd0", "cd1"}) ArchivePut(Server(std::string(k) + "/N.DCM"), k);
        fs::remove(root_ / "picin/N.DCM");
        context::ClearArchiveRequestList();
        context::AppendArchiveRequest(c.diskId, "N.DCM");
        boxes.Clear();
        boxes.Answer({platform::IDOK, platform::IDOK, platform::IDNO});  // a miss: prompt, 11329, no repeat
        context::FetchArchivedImages();
        EXPECT_EQ(Picin("N.DCM"), c.found);
        // The settings file was released: it opens again at once.
        const int h = kv::IniOpen(Server("nurobild/nurobild.ini").c_str());
        EXPECT_GE(h, 0);
        kv::IniClose(h);
    }
}

TEST_F(ArchiveRetrieval, StartUpEmptiesTheList) {
    context::AppendArchiveRequest("A", "x.dcm");
    shell::OperatingMode = shell::kModeNormal;
    // Run with default-made arguments, so the list is emptied by the final services themselves and
    // not by a hook.
    app::RunFinalServices(app::StartupRun{}, app::StartupHooks{});
    EXPECT_EQ(ArchiveRequestList.count, 0);
}

TEST_F(ArchiveRetrieval, FoundNamesGzipAndFailedCopies) {
    platform::MessageBoxRecorder boxes;
    // "P0002.IM?" fits this file and the next without regard to letter case. As ".imy" sorts
    // before ".imz", the plain file is taken first and the compressed one only after that is
    // deleted.
    ArchivePut(root_ / "inbuff/p0002.imz", fixtures::Gzip("inflated image"));
    ArchivePut(root_ / "inbuff/p0002.imy", "second match");
    std::string cut = fixtures::Gzip(fixtures::Noise(4000));
    // Half a gzip stream cannot be inflated to its end. The share's "derma" is searched before
    // "inbuff", so this copy is tried first, written to the protocol as damaged, and the search
    // goes on to the whole one.
    cut.resize(cut.size() / 2);
    ArchivePut(Server("derma/Q1.DCM"), cut);
    ArchivePut(root_ / "inbuff/Q1.DCM", "whole copy");
    // Makes "R1.DCM" itself a folder: the name matches in "inbuff" but cannot be an image, and the
    // copy in the alternate folder must still be reached.
    ArchivePut(root_ / "inbuff/R1.DCM/inner", "a folder is no image");
    ArchivePut(root_ / "alt/R1.DCM", "behind the folder");
    context::AppendArchiveRequest("X", "P0002.IM?");
    context::AppendArchiveRequest("X", "Q1.DCM");
    context::AppendArchiveRequest("X", "R1.DCM");
    context::FetchArchivedImages();
    EXPECT_EQ(Picin("p0002.imy"), "second match");  // the first in name order, under its own name
    EXPECT_EQ(Picin("Q1.DCM"), "whole copy");
    EXPECT_EQ(Picin("R1.DCM"), "behind the folder");
    EXPECT_EQ(ArchiveRequests(), "X:P0002.IM?(fetched) X:Q1.DCM(fetched) X:R1.DCM(fetched) ");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_NE(ArchiveProtocol(root_).find("damaged or incomplete"), std::string::npos);

    // With the plain match gone the compressed file is found; it arrives inflated but keeps its
    // own name.
    fs::remove(root_ / "inbuff/p0002.imy");
    context::ClearArchiveRequestList();
    context::AppendArchiveRequest("X", "P0002.IM?");
    context::FetchArchivedImages();
    EXPECT_EQ(Picin("p0002.imz"), "inflated image");
}

// The diagnosis worklist's copy marks the document that opens it; the same image from "inbuff"
// does not.
TEST_F(ArchiveRetrieval, FetchedFromTheWorklistMarksTheOpenedDocument) {
    platform::MessageBoxRecorder boxes;
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(8, 8, 8, &image), 0);
    const std::string png = root_ / "img.png";
    ASSERT_EQ(imaging::SaveImage(image, png, imaging::kSaveByExtension), 0);
    imaging::DeleteImage(image);
    const std::string bytes = kvtest::ReadFileBytes(png);
    for (const bool fromDiagnosis : {true, false}) {
        SCOPED_TRACE(fromDiagnosis ? "diagnosis worklist" : "inbuff");
        // Without this the second round would find the worklist copy again, since that folder is
        // searched before "inbuff".
        fs::remove_all(root_ / "diag");
        fs::remove(root_ / "picin/IMG.PNG");
        ArchivePut(root_ / (fromDiagnosis ? "diag/IMG.PNG" : "inbuff/IMG.PNG"), bytes);
        context::ClearArchiveRequestList();
        // Written in mixed case on purpose: the id of the worklist is recognised without regard to
        // letter case.
        context::AppendArchiveRequest("UnBefund", "IMG.PNG");
        context::FetchArchivedImages();
        ASSERT_EQ(Picin("IMG.PNG"), bytes);
        shell::OpenDocumentTable.Clear();
        {
            CKolvan32Doc doc;
            // The path in other letter case and with the other separator.
            const std::string opened = shell::RootPath("picin") + "\\img.png";
            ASSERT_TRUE(doc.OnOpenDocument(opened.c_str()));
            EXPECT_EQ(doc.record.archiveFetch, fromDiagnosis ? 1 : 0);
            // Opening uses the path up, so opening the same file once more would find nothing to
            // mark it by. In the "inbuff" round no path was recorded at all.
            EXPECT_EQ(ArchiveRequestList.fetchedPath[0][0], '\0');
            // Cleared while the document still exists, so the table cannot keep a pointer to it
            // past the end of this scope.
            shell::OpenDocumentTable.Clear();
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A message-box handler for the CD phase: records each box, answers from a queue of Yes/No for
// the repeat question, and runs the "insert" of a disc when a prompt names it.
class ArchiveCdScript {
public:
    // The handler holds this object's address, so the object must not be copied or moved while it
    // is installed; the destructor puts the previous handler back.
    explicit ArchiveCdScript(std::function<void(const std::string& disk)> insert) : insert_(std::move(insert)) {
        previous_ = platform::SetMessageBoxHandler([this](const std::string& text, const std::string& caption,
                                                          unsigned type) { return Box(text, caption, type); });
    }
    ~ArchiveCdScript() { platform::SetMessageBoxHandler(previous_); }
    // The boxes in the order shown: a disc prompt as "prompt " and its id, others with their full
    // text.
    std::vector<std::string> shown;
    // Used up from the front, one for each repeat question.
    std::vector<int> repeatAnswers;

private:
    // Tells the boxes apart by how their text begins, since prompt, repeat question and notice
    // arrive through the same handler.
    int Box(const std::string& text, const std::string& caption, unsigned type) {
        const std::string prompt = "Insert CD with the name: <";
        if (text.rfind(prompt, 0) == 0) {
            EXPECT_EQ(caption, "CD should be prepared");
            EXPECT_EQ(type, platform::MB_OK);
            // Takes the id between "<" and the closing words, "B1" for example. If those words
            // differ, the rest of the text becomes the id and the comparison of the shown boxes
            // fails.
            const std::string disk = text.substr(prompt.size(), text.find(">\n\nand confirm with 'ENTER'.") - prompt.size());
            shown.push_back("prompt " + disk);
            // Runs before the box is answered, so the disc is already in the drive when the search
            // goes on.
            insert_(disk);
            return platform::IDOK;
        }
        if (text.rfind("11237\n", 0) == 0) {
            EXPECT_EQ(caption, "ERROR");
            EXPECT_EQ(type, platform::MB_YESNO | platform::MB_ICONWARNING);
            shown.push_back(text);
            // An unscripted question ends the search, so a faulty test cannot loop.
            if (repeatAnswers.empty()) return platform::IDNO;
            const int answer = repeatAnswers.front();
            repeatAnswers.erase(repeatAnswers.begin());
            return answer;
        }
        // Reports of a single missing image (11329) end up here, as does any unexpected box; both
        // are kept word for word for the comparison.
        shown.push_back(text);
        return platform::IDOK;
    }
    std::function<void(const std::string&)> insert_;
    platform::MessageBoxHandler previous_;
};

TEST_F(ArchiveRetrieval, CdPhasePromptsOncePerDiskIdAndTakesWhatADiscHolds) {
    // Disc contents by disk id; inserting one empties the drive first. Drive G holds a disc
    // the whole time that none of the requests names.
    std::map<std::string, std::vector<std::string>> discs = {
        {"A1234", {"X1.DCM"}}, {"a1234", {"X2.DCM"}}, {"B1", {"X3.DCM", "X4.DCM", "Y2.DCM"}}};
    ArchivePut(Drive('g') + "/other.dcm", "other");
    ArchiveCdScript script([&](const std::string& disk) {
        fs::remove_all(Drive('e'));
        fs::create_directories(Drive('e'));
        // An id that is not in the map gets an empty entry from operator[], so it acts as an empty
        // disc instead of failing.
        for (const std::string& name : discs[disk]) ArchivePut(Drive('e') + "/" + name, disk + " " + name);
    });
    context::AppendArchiveRequest("A1234", "X1.DCM");
    context::AppendArchiveRequest("a1234", "X2.DCM");
    context::AppendArchiveRequest("B1", "X3.DCM");
    context::AppendArchiveRequest("B1", "X4.DCM");
    context::AppendArchiveRequest("C9", "Y2.DCM");  // found on B1's disc: C9 is never asked for
    context::FetchArchivedImages();
    // B1 is asked for once although two requests name it, and its disc also serves the one for C9.
    // A1234 and a1234 are two discs: here letter case counts, unlike for the worklist's id.
    EXPECT_EQ(script.shown, (std::vector<std::string>{"prompt A1234", "prompt a1234", "prompt B1"}));
    EXPECT_EQ(Picin("X2.DCM"), "a1234 X2.DCM");
    EXPECT_EQ(Picin("Y2.DCM"), "B1 Y2.DCM");
    EXPECT_EQ(ArchiveRequests(),
              "A1234:X1.DCM(fetched) a1234:X2.DCM(fetched) B1:X3.DCM(fetched) B1:X4.DCM(fetched) C9:Y2.DCM(fetched) ");
    // Images taken from a disc record no path, so the documents that open them are not marked.
    for (int i = 0; i < ArchiveRequestList.count; ++i) EXPECT_EQ(ArchiveRequestList.fetchedPath[i][0], '\0');
}

TEST_F(ArchiveRetrieval, MissingImagesAreReportedAndTheSearchRepeated) {
    // M1's disc holds its image only from the second prompt on (the right disc found).
    std::map<std::string, std::vector<std::string>> discs = {{"M3", {"Z3.DCM"}}};
    int m1Prompts = 0;
    ArchiveCdScript script([&](const std::string& disk) {
        // The counter is raised only when M1 is asked for. The first prompt finds an empty disc,
        // and the second, after the repeat question is answered with Yes, finds Z1.
        if (disk == "M1" && ++m1Prompts == 2) discs["M1"] = {"Z1.DCM"};
        // Uses the last drive letter, so the search must go through to Z to find these discs.
        fs::remove_all(Drive('z'));
        fs::create_directories(Drive('z'));
        for (const std::string& name : discs[disk]) ArchivePut(Drive('z') + "/" + name, disk);
    });
    context::AppendArchiveRequest("M1", "Z1.DCM");
    context::AppendArchiveRequest("M2", "Z2.DCM");
    context::AppendArchiveRequest("M3", "Z3.DCM");
    script.repeatAnswers = {platform::IDYES, platform::IDNO};
    context::FetchArchivedImages();
    // The first pass asks for all three discs before it reports Z1 and Z2 as missing. After Yes
    // only M1 and M2 are asked for, as M3 is done; Z1 is found and one image remains. The second
    // answer, No, ends the search.
    EXPECT_EQ(script.shown,
              (std::vector<std::string>{
                  "prompt M1", "prompt M2", "prompt M3", "11329\nImage : Z1.DCM on CD: M1 was not found.",
                  "11329\nImage : Z2.DCM on CD: M2 was not found.",
                  "11237\n2 image(s) have not been found. \n\nShould the search be repeated?", "prompt M1",
                  "prompt M2", "11329\nImage : Z2.DCM on CD: M2 was not found.",
                  "11237\n1 image(s) have not been found. \n\nShould the search be repeated?"}));
    EXPECT_EQ(ArchiveRequests(), "M1:Z1.DCM(fetched) M2:Z2.DCM M3:Z3.DCM(fetched) ");

    // Left pending, searched for again by the next fetch (here found in "inbuff").
    ArchivePut(root_ / "inbuff/Z2.DCM", "late");
    script.shown.clear();
    context::FetchArchivedImages();
    // No prompt appears because "inbuff" is searched before discs are asked for, and because
    // requests already fetched are not searched for again.
    EXPECT_TRUE(script.shown.empty());
    EXPECT_EQ(Picin("Z2.DCM"), "late");
    EXPECT_EQ(ArchiveRequests(), "M1:Z1.DCM(fetched) M2:Z2.DCM(fetched) M3:Z3.DCM(fetched) ");
}

TEST_F(ArchiveRetrieval, DriveIsReadyWhenItsFolderCanBeListed) {
    // Drives are counted from 1 for A, so 5 is "e" and 6 is "f"; 0 and 27 lie outside the alphabet
    // and count as not ready.
    EXPECT_EQ(kv::IsDriveReady(5), 0);  // no folder "e"
    fs::create_directories(Drive('e'));
    EXPECT_EQ(kv::IsDriveReady(5), 1);
    kvtest::WriteFileBytes(Drive('f'), "a file, no drive");
    EXPECT_EQ(kv::IsDriveReady(6), 0);
    EXPECT_EQ(kv::IsDriveReady(0), 0);
    EXPECT_EQ(kv::IsDriveReady(27), 0);
}

TEST_F(ArchiveRetrieval, NothingToFetchAsksNothing) {
    platform::MessageBoxRecorder boxes;
    // The list is still empty here, so this call checks that a fetch without requests shows
    // neither a prompt nor a repeat question.
    context::FetchArchivedImages();
    context::AppendArchiveRequest("A", "here.dcm");
    ArchivePut(root_ / "inbuff/here.dcm", "x");
    context::FetchArchivedImages();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Picin("here.dcm"), "x");
}

}  // namespace
