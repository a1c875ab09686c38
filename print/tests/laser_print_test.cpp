// The film file of the laser imager byte for byte, its print job with stand-in clients, and
// whole prints against DCMTK's print SCP on loopback.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "imaging/image_file.h"

#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "platform/whole_file.h"
#include "print/laser_imager.h"
#include "print/laser_print_file.h"
#include "print/print_pages.h"
#include "print/tests/print_server.h"
#include "print/tests/print_test_fixture.h"
#include "print/ui/image_selection_dialog.h"
#include "print/ui/print_commands.h"
#include "processing/burn_in.h"
#include "shell/start_word.h"
#include "platform/window_messages.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;
using printtest::FilledImage;
using printtest::NewFilms;
using printtest::StoredFilm;

std::string Bytes(const std::string& path) { return kvtest::ReadFileBytes(path); }

// Reads four bytes as a little-endian number. The cast to unsigned char comes first, because a
// plain char of 0x80 or more may be negative and would smear its sign over the higher bytes. The
// bytes E8 03 00 00 give 1000. The caller must see to it that at + 3 lies inside the string.
std::uint32_t U32At(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The elements after "DICM": (group << 16 | element) -> value bytes, in file order; every
// group length checked against the bytes of its group.
struct Element {
    std::uint32_t tag;
    std::string value;
};
std::vector<Element> Walk(const std::string& b) {
    std::vector<Element> out;
    // The elements begin after the 128-byte preamble and the four letters "DICM", so at 132.
    std::size_t at = 132;
    // A group with elements but no length element, or the reverse, gets a key in just one of the
    // two maps, so comparing them at the end also catches a missing group length.
    std::map<unsigned, std::uint32_t> declared, counted;
    while (at + 8 <= b.size()) {
        // The group is stored before the element, two bytes each, so the little-endian word holds
        // the group in its low half. The bytes 28 00 04 00 read as 0x00040028, which gives group
        // 0x0028 and element 0x0004; the tag kept in the result is 0x00280004.
        const unsigned group = U32At(b, at) & 0xFFFF, element = U32At(b, at) >> 16;
        const std::uint32_t length = U32At(b, at + 4);
        EXPECT_EQ(length % 2, 0u) << std::hex << group << "," << element;
        EXPECT_LE(at + 8 + length, b.size());
        // A length that runs past the end does not throw here, since substr cuts the value short.
        // The position then ends up beyond the file's size, which stops the loop and fails the
        // comparison after it.
        const std::string value = b.substr(at + 8, length);
        // The length element itself stays out of the sum, because a group length counts the bytes
        // that follow it. For the others the 8 bytes of tag and length count as well as the value.
        if (element == 0) declared[group] = U32At(value, 0);
        else counted[group] += 8 + length;
        out.push_back({group << 16 | element, value});
        at += 8 + length;
    }
    // Fewer than 8 bytes left over also end the loop, so this comparison is what finds stray bytes
    // at the end of the file.
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(declared, counted);
    return out;
}

// Returns the value of the first element with the tag. The marker text keeps an absent element
// apart from one that is present with an empty value.
std::string ValueOf(const std::vector<Element>& e, std::uint32_t tag) {
    for (const Element& x : e)
        if (x.tag == tag) return x.value;
    return "<missing>";
}

class LaserFileTest : public ::testing::Test {
protected:
    // The ini file is written afresh with an empty section, so no imager setting is carried into
    // the test.
    void SetUp() override { kvtest::WriteFileBytes(shell::KolvantoIniPath(), "[remoteprint]\n"); }
    void TearDown() override { print::DeletePrintPages(); }
    printtest::PrintEnvironment env;
    platform::MessageBoxRecorder boxes;
};

TEST_F(LaserFileTest, ImplicitElementPadsOddValuesAndSkipsEmptyOnes) {
    const std::string path = env.folder / "e.bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A value of length 0 counts as success but adds no bytes, so the file compared below begins
    // with the second element.
    EXPECT_EQ(print::WriteImplicitElement(f, 0x0008, 0x0060, 0, "x"), 1);
    EXPECT_EQ(print::WriteImplicitElement(f, 0x0028, 0x0004, 3, "ABC"), 1);
    std::fclose(f);
    // Three letters are stored with length 4 and a closing NUL, 12 bytes with the header. The
    // literal is split before "ABC" because A, B and C are hex digits and would otherwise be drawn
    // into the \x00 escape; the explicit size keeps the NULs inside the string.
    EXPECT_EQ(Bytes(path), std::string("\x28\x00\x04\x00\x04\x00\x00\x00" "ABC\0", 12));
    EXPECT_EQ(print::WriteImplicitElement(nullptr, 0x0008, 0x0060, 2, "OT"), 0);
}

TEST_F(LaserFileTest, FixedBytesOfALandscapePageWithoutPracticeName) {
    // With the name cleared, the institution element has to fall back to the maker's name, which
    // also fixes the length of group 0008 expected below.
    std::memset(shell::Site.practiceName, 0, sizeof shell::Site.practiceName);
    const std::string path = env.folder / "p.dcm";
    ASSERT_EQ(print::WriteLaserDicomFile(path.c_str(), FilledImage(1000, 800, 24, 90)), print::kLaserFileWritten);
    const std::string b = Bytes(path);
    std::string expected(128, '\0');
    expected += "DICM";
    // 0x1A is 26: the one element that follows in this group has 8 bytes of header and 18 of
    // value, the 17 characters of the UID and a NUL.
    expected += std::string("\x02\x00\x00\x00\x04\x00\x00\x00\x1A\x00\x00\x00", 12);
    expected += std::string("\x02\x00\x10\x00\x12\x00\x00\x00" "1.2.840.10008.1.2\0", 26);
    // 0x7E is 126, the sum of 26, 34, 10 and 20 bytes for the four elements spelled out below,
    // then 20 for the practice and 16 for "KOLVANTO". A change to one of these values must change
    // this number too.
    expected += std::string("\x08\x00\x00\x00\x04\x00\x00\x00\x7E\x00\x00\x00", 12);
    expected += std::string("\x08\x00\x08\x00\x12\x00\x00\x00" "DERIVED\\SECONDARY\0", 26);
    expected += std::string("\x08\x00\x16\x00\x1A\x00\x00\x00" "1.2.840.10008.5.1.4.1.1.7\0", 34);
    expected += std::string("\x08\x00\x60\x00\x02\x00\x00\x00" "OT", 10);
    expected += std::string("\x08\x00\x70\x00\x0C\x00\x00\x00" "VELMORA GMBH", 20);
    // Checks the expectation itself: 132 bytes up to "DICM", then 12, 26, 12, 26, 34, 10 and 20. A
    // miscounted literal shows here and not as a puzzling difference in the file.
    ASSERT_EQ(expected.size(), 272u);
    EXPECT_EQ(b.substr(0, 272), expected);
    const auto e = Walk(b);
    EXPECT_EQ(ValueOf(e, 0x00080080), "VELMORA GMBH");  // the maker stands in for the practice
    EXPECT_EQ(ValueOf(e, 0x00081090), "KOLVANTO");
    EXPECT_EQ(ValueOf(e, 0x00181402), std::string("LANDSCAPE\0", 10));
    EXPECT_EQ(U32At(ValueOf(e, 0x00280000), 0), 146u);
    EXPECT_EQ(ValueOf(e, 0x00280010), std::string("\x20\x03", 2));  // 800 rows
    EXPECT_EQ(ValueOf(e, 0x00280011), std::string("\xE8\x03", 2));  // 1000 columns
    // One byte per pixel, 1000 x 800, although the page handed in has 24 bits.
    EXPECT_EQ(ValueOf(e, 0x7FE00010).size(), 800000u);
    // DCMTK reads the file with its implicit meta group.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    Uint16 rows = 0;
    EXPECT_TRUE(file.getDataset()->findAndGetUint16(DCM_Rows, rows).good());
    EXPECT_EQ(rows, 800);
}

// A square page counts as portrait, and a width one pixel or more above the height makes it
// landscape. The sizes also cover the padding of the pixels: 801 x 799 gives 639,999 bytes and is
// stored as 640,000, and 3 x 5 gives 15 stored as 16, so its group length is 8 + 16 = 24.
TEST_F(LaserFileTest, OrientationAndOddSizes) {
    struct Case {
        int w, h;
        const char* orientation;
    } cases[] = {{800, 800, "PORTRAIT"}, {801, 799, "LANDSCAPE"}, {3, 5, "PORTRAIT"}};
    for (const Case& c : cases) {
        const std::string path = env.folder / "o.dcm";
        ASSERT_EQ(print::WriteLaserDicomFile(path.c_str(), FilledImage(c.w, c.h, 8, 7)), 0);
        const std::string b = Bytes(path);
        const auto e = Walk(b);
        std::string orientation = c.orientation;
        if (orientation.size() % 2) orientation.push_back('\0');
        EXPECT_EQ(ValueOf(e, 0x00181402), orientation) << c.w << "x" << c.h;
        const std::uint32_t pixels = static_cast<std::uint32_t>(c.w * c.h);
        const std::uint32_t even = pixels + pixels % 2;
        EXPECT_EQ(U32At(ValueOf(e, 0x7FE00000), 0), 8 + even);
        EXPECT_EQ(ValueOf(e, 0x7FE00010).size(), even);
        // The length alone would not show what was appended, so the last byte of the file is
        // checked to be the NUL.
        if (pixels % 2) {
            EXPECT_EQ(b.back(), '\0');
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A missing image and a folder that does not exist are told apart by the return value alone,
// without a box. A failed write also brings up a box with number 12108.
TEST_F(LaserFileTest, FailuresKeepNoFile) {
    EXPECT_EQ(print::WriteLaserDicomFile((env.folder / "x.dcm").c_str(), 0), print::kLaserNoImage);
    EXPECT_EQ(print::WriteLaserDicomFile((env.folder / "no/such/x.dcm").c_str(), FilledImage(4, 4, 8, 1)),
              print::kLaserNotCreated);
    EXPECT_TRUE(boxes.Boxes().empty());
    // The disk fills at each of the three writes of a page of 800,000 pixels: the
    // failure is reported and neither the print file nor a temporary stays behind.
    fs::create_directories(env.folder / "out");
    for (const int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        boxes.Clear();
        const std::string path = print::ReserveLaserPrintFile(env.folder / "out", 0x1234);
        ASSERT_FALSE(path.empty());
        platform::SetTestWriteFailure(failAt, path);
        EXPECT_EQ(print::WriteLaserDicomFile(path.c_str(), FilledImage(1000, 800, 8, 1)), print::kLaserWriteFailed);
        // The failure is switched off before the checks, so that no later write in the process
        // meets it.
        platform::SetTestWriteFailure(0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 6), "12108\n");
        EXPECT_TRUE(fs::is_empty(env.folder / "out"));
    }
}

// The number becomes the file name in hex. Nothing is written between the two calls, so reserving
// a name must itself make it taken: the second call with the same number has to move on to the
// suffix _1. A folder that is missing yields an empty path.
TEST_F(LaserFileTest, PrintFilesOfOneSecondAreDistinct) {
    const std::string first = print::ReserveLaserPrintFile(env.folder.Path(), 0x5f00abcdUL);
    const std::string second = print::ReserveLaserPrintFile(env.folder.Path(), 0x5f00abcdUL);
    EXPECT_EQ(fs::path(first).filename(), "5f00abcd.dcm");
    EXPECT_EQ(fs::path(second).filename(), "5f00abcd_1.dcm");
    EXPECT_TRUE(print::ReserveLaserPrintFile(env.folder / "missing", 1).empty());
}

// The title "IMAGER AE" and the path with a blank each stay one element, so no shell quoting is
// involved. The verbose form puts -d and -v directly after the program name, ahead of the other
// switches.
TEST_F(LaserFileTest, ClientArgumentsAreSeparateElements) {
    print::LaserImager m;
    m.host = "127.0.0.1";
    m.port = "3100";
    m.serverTitle = "IMAGER AE";
    m.ownTitle = "OWN";
    using V = std::vector<std::string>;
    EXPECT_EQ(print::TcpPrintArguments("tcpprt", m, "14x17.cfg", "/x/a b.dcm", false),
              (V{"tcpprt", "-a", "1", "-t", "127.0.0.1:3100", "-aet", "IMAGER AE", "-aec", "OWN", "-c", "14x17.cfg",
                 "/x/a b.dcm"}));
    const V verbose = print::TcpPrintArguments("tcpprt", m, "dicom-ps.cfg", "/f.dcm", true);
    EXPECT_EQ(V(verbose.begin() + 1, verbose.begin() + 3), (V{"-d", "-v"}));
}

// A print client stand-in: a script ending with the given shell command.
std::string Script(const kvtest::TempFolder& folder, const std::string& name, const std::string& body) {
    const std::string path = folder / name;
    // The first line names the shell, so that the file can be started like a program once it has
    // its execute permission.
    kvtest::WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Exit code 0 is silent, 10 is the client's word for no connection, and another code is shown as a
// number in the box. The file goes in each of these cases, also when the client could not be
// started at all, which returns -1. The sleeping client shows 143, which is 128 plus 15, the
// number of SIGTERM. Its exec puts the sleep in place of the shell, so the signal reaches the
// sleep itself and leaves no child running.
TEST_F(LaserFileTest, JobReportsTheClientsEndAndDeletesTheFile) {
    // The scale acts on this process and not on the client's sleep, which keeps its 600 real
    // seconds and so outlasts the bound on the job.
    platform::SetTimeScale(1000);
    struct Case {
        std::string body;
        const char* text;     // the box's text, empty: none
        const char* caption;
    } cases[] = {
        {"exit 0", "", ""},
        {"exit 10", "11206\nTCP-PRINT has no connection!", "Network/server error"},
        {"exit 3", "11207\nTCP-PRINT ended with error no.: 3!", "Software error"},
        {"exec sleep 600", "11207\nTCP-PRINT ended with error no.: 143!", "Software error"},  // ended at the bound
    };
    for (const Case& c : cases) {
        boxes.Clear();
        print::TcpPrintJob job;
        job.argv = {Script(env.folder, "client.sh", c.body)};
        job.file = env.folder / "job.dcm";
        job.workingFolder = env.folder.Path();
        kvtest::WriteFileBytes(job.file, "x");
        print::ExecuteTcpPrintJob(job);
        EXPECT_FALSE(fs::exists(job.file)) << c.body;
        if (!*c.text) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.body;
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.body;
        EXPECT_EQ(boxes.Boxes()[0].text, c.text);
        EXPECT_EQ(boxes.Boxes()[0].caption, c.caption);
    }
    boxes.Clear();
    print::TcpPrintJob missing;
    missing.argv = {env.folder / "no-client"};
    missing.file = env.folder / "m.dcm";
    kvtest::WriteFileBytes(missing.file, "x");
    EXPECT_EQ(print::ExecuteTcpPrintJob(missing), -1);
    EXPECT_FALSE(fs::exists(missing.file));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11205\nTCP-PRINT cannot be executed!");
    // The scale is shared by the whole process, so it is put back for the tests that follow.
    platform::SetTimeScale(0);
}

// ---- against DCMTK's print SCP ------------------------------------------------------------

class LaserImagerSerial : public ::testing::Test {
protected:
    void SetUp() override {
        kvtest::WriteFileBytes(shell::KolvantoIniPath(), "[remoteprint]\n");
        database = env.folder / "db";
        fs::create_directories(database);
        // The port written here is the one the imager is given below; the two must agree or the
        // client finds no printer.
        printtest::WritePrinterConfig(env.folder / "printer.cfg", database, peer.port);
        // The installation's client and film configurations beside the program.
        const std::string client = platform::FindProgram(kvtest::InstallFolder(), "tcpprt");
        // A fatal failure in SetUp keeps the test body from running, so a missing client is
        // reported here once and not as a failed print.
        ASSERT_FALSE(client.empty());
        fs::copy_file(client, env.folder / "tcpprt", fs::copy_options::overwrite_existing);
        for (const char* cfg : {"dicom-ps.cfg", "14x17.cfg"})
            fs::copy_file(kvtest::InstallFolder() + "/" + cfg, env.folder / cfg, fs::copy_options::overwrite_existing);
        imager.number = 1;
        imager.host = "127.0.0.1";
        imager.port = std::to_string(peer.port);
        imager.serverTitle = "LASERSCP";
        imager.ownTitle = "KOLVANTO";
        film.config = "14x17.cfg";
    }
    void StartPrinter() {
        ASSERT_TRUE(printtest::StartPrinter(peer, env.folder / "printer.cfg"));
    }
    // The printer with every DIMSE message it gets and sends written to printerLog.
    void StartLoggingPrinter() {
        platform::ProcessOptions o;
        o.argv = {"dcmprscp", "-c", env.folder / "printer.cfg", "-p", "LASER", "+d"};
        o.logFile = printerLog;
        ASSERT_TRUE(peer.process.Start(o));
        // Starting the process does not mean it accepts connections yet. Without this wait a quick
        // client would be turned away and the test would see the box for no connection.
        ASSERT_TRUE(kvtest::WaitUntil([&] { return transfer_test::PortListening(peer.port); }, 15000));
    }
    // Prints the pages and waits for their jobs.
    void PrintPages(std::vector<imaging::ImageHandle> pages) {
        for (std::size_t i = 0; i < pages.size(); ++i) print::PrintPageTable[i] = pages[i];
        // The count is taken before sending, so threads that already run are not waited for. The
        // jobs have ended when the count is back at this value.
        const int before = platform::RunningThreadCount();
        // The last argument names the page files: 0x60000000 gives 60000000.dcm in the export
        // folder.
        print::ui::SendPagesToImager(imager, film, 0x60000000);
        const bool ended = kvtest::WaitUntil([&] { return platform::RunningThreadCount() <= before; }, 60000);
        ASSERT_TRUE(ended);
    }
    // The Hardcopy Grayscale objects the printer stored: columns x rows of each.
    std::vector<std::string> StoredImages() {
        std::vector<std::string> sizes;
        for (const auto& entry : fs::directory_iterator(database)) {
            DcmFileFormat f;
            // A file that cannot be loaded is passed over, so it shows as a size missing from the
            // result and not as an error here.
            if (entry.path().extension() != ".dcm" || f.loadFile(entry.path().c_str()).bad()) continue;
            OFString sopClass;
            f.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
            if (sopClass != UID_RETIRED_HardcopyGrayscaleImageStorage) continue;
            Uint16 rows = 0, columns = 0;
            f.getDataset()->findAndGetUint16(DCM_Rows, rows);
            f.getDataset()->findAndGetUint16(DCM_Columns, columns);
            sizes.push_back(std::to_string(columns) + "x" + std::to_string(rows));
        }
        // A directory is read in no fixed order, so the sizes are sorted as text to make them
        // comparable: "120x160" comes before "300x200".
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
    // The film orientations of the stored prints, sorted.
    std::vector<std::string> StoredOrientations() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(database)) {
            DcmFileFormat f;
            OFString orientation;
            // The orientation lies inside a sequence of the stored print, not at its top level.
            // The last argument, OFTrue, makes DCMTK search the nested items too.
            if (entry.path().filename().string().rfind("SP_", 0) == 0 && f.loadFile(entry.path().c_str()).good() &&
                f.getDataset()->findAndGetOFString(DCM_FilmOrientation, orientation, 0, OFTrue).good())
                found.push_back(orientation.c_str());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    printtest::PrintEnvironment env;
    platform::MessageBoxRecorder boxes;
    transfer_test::Peer peer;
    // Built from env.folder, so it has to be declared after env.
    std::string printerLog = env.folder / "printer.log";
    std::string database;
    print::LaserImager imager;
    print::FilmChoice film;
};

// A veterinary station's exposure on a 14 x 17 in film of one cell, through the image selection
// as the laser print composes it, as the printer stores it: right after the exposure (its raw
// pixels at hand) and opened again (the shown image alone), with and without its exposure index.
// The printed "[SC]" patient line and the practice line keep off the lines the station burnt into
// the image's foot and top.
TEST_F(LaserImagerSerial, TheFilmsLinesKeepOffTheLinesTheStationBurntIntoTheImage) {
    StartPrinter();
    shell::VeterinaryVersion = 1;
    // Remembers the films already seen across the cases, so that each print is answered with its
    // own new film alone.
    std::vector<std::string> known;
    struct Case {
        const char* what;
        bool rawAtHand;
        const char* index;
    } cases[] = {{"right after the exposure", true, "350"}, {"opened again", false, "350"}, {"opened again, no index", false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The selection offers the open documents, so the previous case's one must be gone for the
        // first thumbnail to be this case's image.
        env.CloseDocuments();
        const int w = 1024, h = 1280;
        imaging::ImageHandle shown = FilledImage(w, h, 8, 0);
        CKolvan32Doc* doc = env.OpenDocument(shown);
        ImageRecord& r = doc->record;
        std::strcpy(r.place, "Hof Sonnenberg");
        std::strcpy(r.surname, "Bello");
        std::strcpy(r.birthDay, "05");
        std::strcpy(r.birthMonth, "03");
        std::strcpy(r.birthYear, "2019");
        std::strcpy(r.practiceName, "Tierarztpraxis am Markt");
        std::strcpy(r.imageTimeStamp, "123456789026");
        std::strcpy(r.SWERT, c.index);
        r.keysRead = r.xray = r.fitFlag = 1;
        r.smallestPixelValue = 0;
        r.largestPixelValue = 4095;
        // The exposure as the station leaves it: mid grey with the burnt lines, glyphs black on white.
        r.rawBuffer = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(w) * h * 2));
        // 2048 is the middle of the range 0 to 4095 set above, and becomes grey 128 in the shown
        // image.
        std::fill(r.rawBuffer, r.rawBuffer + static_cast<std::size_t>(w) * h, 2048);
        processing::BurnTextLine(&r, "Tierarztpraxis am Markt 16.12.2019", 1);
        processing::BurnTextLine(&r, "Hof Sonnenberg, Bello   05.03.2019", 0);
        processing::BurnExposureIndex(&r);
        std::vector<unsigned char> row(w);
        for (int y = 0; y < h; ++y) {
            // The shown image is derived after the burning, so it carries the same text as the raw
            // pixels. Shifting by 4 maps 0 to 4095 onto 0 to 255; a raw value of 4096 would wrap
            // to 0.
            for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(r.rawBuffer[y * w + x] >> 4);
            imaging::WritePixelRect(shown, imaging::Rect{0, y, w - 1, y}, row.data());
        }
        if (!c.rawAtHand) {
            std::free(r.rawBuffer);
            // The pointer is cleared along with the memory, because the record outlives this block
            // and is read when the film is composed.
            r.rawBuffer = nullptr;
        }
        // The film without and with the printed lines, each composed as the laser print does.
        std::vector<StoredFilm> films;
        // The order matters: the film without the printed lines is pushed first and becomes
        // films[0], the one with them films[1].
        for (int hidden : {1, 0}) {
            r.scriborHidden = hidden;
            print::ui::CPSelect select;
            print::CollageLayout layout;
            ASSERT_TRUE(printtest::FilmLayout(select, 1248, &layout));
            select.greyPages = select.inverse = 1;
            select.TakeLayout(layout);
            ASSERT_TRUE(select.Create(print::ui::CPSelect::IDD));
            select.SendMessage(platform::WM_COMMAND,
                               platform::MAKEWPARAM(print::ui::CPSelect::IDC_FIRST_THUMBNAIL, platform::BN_CLICKED), 0);
            select.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
            ASSERT_TRUE(imaging::IsValidImage(print::PrintPageTable[0]));
            if (const char* shot = std::getenv("KV_SCREENSHOT_DIR")) {
                // The foot of the film's left half, where the lines meet.
                imaging::ImageHandle foot = 0;
                // The crop works on a copy, since the page itself is still to be printed.
                imaging::DuplicateImage(print::PrintPageTable[0], &foot);
                // The film is 2100 x 2550 pixels at 150 dpi, so this keeps rows 2250 to 2549 and
                // columns 0 to 1050.
                imaging::CropImage(foot, imaging::Rect{0, 17 * 150 - 300, 14 * 150 / 2, 17 * 150 - 1});
                imaging::SaveImage(foot, std::string(shot) + "/film-burnt-foot-" + std::to_string(&c - cases) + "-" +
                                             std::to_string(hidden) + ".png",
                                   imaging::kSaveByExtension);
                imaging::DeleteImage(foot);
            }
            const imaging::ImageHandle page = print::PrintPageTable[0];
            print::PrintPageTable[0] = 0;
            PrintPages({page});
            ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
            std::vector<StoredFilm> stored = NewFilms(database, &known);
            ASSERT_EQ(stored.size(), 1u);
            films.push_back(std::move(stored[0]));
        }
        const StoredFilm& bare = films[0];
        const StoredFilm& printed = films[1];
        ASSERT_EQ(bare.width, printed.width);
        ASSERT_EQ(bare.height, printed.height);
        // The image on the film: the longest run of rows with image grey or its white in them.
        auto imageRow = [&](int y) {
            // Just the middle half of the width is looked at, and one pixel brighter than 60 is
            // enough to count the row.
            for (int x = bare.width / 4; x < bare.width * 3 / 4; ++x)
                if (bare.At(x, y) > 60) return true;
            return false;
        };
        int top = 0, bottom = -1;
        // The loop goes one step past the last row, so that a run reaching the film's lower edge
        // is closed as well. With rows 100 to 899 bright, y = 900 finds a run of 800, longer than
        // the 0 that top and bottom start with, and sets them to 100 and 899.
        for (int y = 0, start = 0; y <= bare.height; ++y) {
            if (y < bare.height && imageRow(y)) continue;
            if (y - start > bottom - top + 1) top = start, bottom = y - 1;
            start = y + 1;
        }
        ASSERT_GT(bottom - top, bare.height / 2) << "no image on the film";
        // The image's own text: the rows at its top and foot with white in them.
        auto textRow = [&](int y) {
            // The image's grey stays below 200 while the white around the burnt glyphs lies above
            // it, so a text row is found even where a glyph covers part of it.
            for (int x = 0; x < bare.width; ++x)
                if (bare.At(x, y) > 200) return true;
            return false;
        };
        // Both are moved inwards from the image's edges as long as the rows hold text: topTextEnd
        // stops at the first row below the top text, footTextStart at the first row of the foot
        // text.
        int topTextEnd = top, footTextStart = bottom + 1;
        while (topTextEnd <= bottom && textRow(topTextEnd)) ++topTextEnd;
        while (footTextStart > top && textRow(footTextStart - 1)) --footTextStart;
        // Without burnt text at both edges the comparisons at the end would prove nothing, so it
        // must have been found first.
        EXPECT_GT(topTextEnd, top);
        EXPECT_LE(footTextStart, bottom);
        // The printed lines: where the film differs from the one without them.
        int practiceTop = -1, patientBottom = -1;
        // The first differing row of the upper half is the top of the practice line, and the last
        // one of the lower half is the foot of the patient line, as later rows overwrite it. Every
        // second column is sampled, and one difference settles a row.
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < bare.width; x += 2)
                if (bare.At(x, y) != printed.At(x, y)) {
                    if (y < (top + bottom) / 2 && practiceTop < 0) practiceTop = y;
                    if (y > (top + bottom) / 2) patientBottom = y;
                    break;
                }
        ASSERT_GE(patientBottom, 0) << "no patient line printed";
        // footTextStart belongs to the burnt text, so the printed line must end above it.
        // topTextEnd is already free, so the practice line may begin on it.
        EXPECT_LT(patientBottom, footTextStart) << "the patient line lies on the burnt foot line (rows " << footTextStart
                                                << " to " << bottom << ")";
        ASSERT_GE(practiceTop, 0) << "no practice line printed";
        EXPECT_GE(practiceTop, topTextEnd);
    }
    env.CloseDocuments();
}

// The second page has 24 bits and must still arrive among the greyscale objects.
TEST_F(LaserImagerSerial, TwoPagesGiveTwoFilesAndTwoPrintedImages) {
    StartPrinter();
    PrintPages({FilledImage(300, 200, 8, 40), FilledImage(120, 160, 24, 200)});
    EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
    EXPECT_EQ(StoredImages(), (std::vector<std::string>{"120x160", "300x200"}));
    // The print files are gone once their jobs ended.
    EXPECT_TRUE(fs::is_empty(env.folder / "export"));
}

// The page file pads "LANDSCAPE" to an even length with a NUL: the film still goes out as
// landscape.
TEST_F(LaserImagerSerial, LandscapePagesReachTheImagerAsLandscape) {
    StartPrinter();
    PrintPages({FilledImage(300, 200, 8, 40), FilledImage(120, 160, 8, 200)});
    EXPECT_TRUE(boxes.Boxes().empty()) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
    EXPECT_EQ(StoredOrientations(), (std::vector<std::string>{"LANDSCAPE", "PORTRAIT"}));
}

// A film size the imager does not offer: it refuses the film box, and the client deletes the
// film session but not the box the imager never made.
TEST_F(LaserImagerSerial, ARefusedFilmBoxIsNotDeleted) {
    // The file lies beside the copied film configurations, and the imager's choice below refers to
    // it by name alone.
    kvtest::WriteFileBytes(env.folder / "refused.cfg", "FilmSizeID=11INX14IN\n");
    film.config = "refused.cfg";
    StartLoggingPrinter();
    PrintPages({FilledImage(30, 20, 8, 40)});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11207\nTCP-PRINT ended with error no.: 20!");
    const std::string log = Bytes(printerLog);
    EXPECT_NE(log.find("cannot create Basic Film Box"), std::string::npos) << log;
    // In DIMSE the requested SOP class stands in messages about an object that already exists,
    // such as a deletion, while creating one names the affected class. The session must therefore
    // appear in this form, and the film box must not, because it never came into being.
    EXPECT_NE(log.find("Requested SOP Class UID       : BasicFilmSessionSOPClass"), std::string::npos) << log;
    EXPECT_EQ(log.find("Requested SOP Class UID       : BasicFilmBoxSOPClass"), std::string::npos) << log;
}

// No printer is started here, so nothing listens on the port.
TEST_F(LaserImagerSerial, AStoppedPrinterIsReportedAsNoConnection) {
    PrintPages({FilledImage(30, 20, 8, 40)});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "11206\nTCP-PRINT has no connection!");
}

// No printer is needed, since the script takes the place of the copied client and ends with 0 at
// once. The arguments are written one per line to a relative path, so finding args.txt in
// env.folder also shows that the job ran in that folder.
TEST_F(LaserImagerSerial, DiagnosticModeShowsTheClientsSwitches) {
    const int saved = shell::DebugOutput;
    shell::DebugOutput = 1;
    // A client that records its arguments in its working folder.
    Script(env.folder, "tcpprt", "printf '%s\\n' \"$@\" > args.txt; exit 0");
    PrintPages({FilledImage(30, 20, 8, 40)});
    // Restored before the checks, as the setting is global and would otherwise reach later tests.
    shell::DebugOutput = saved;
    const std::string args = Bytes(env.folder / "args.txt");
    EXPECT_EQ(args, "-d\n-v\n-a\n1\n-t\n127.0.0.1:" + imager.port + "\n-aet\nLASERSCP\n-aec\nKOLVANTO\n-c\n14x17.cfg\n" +
                        env.folder.Path() + "/export/60000000.dcm\n");
}

}  // namespace
