// A tomography series in either form its receiver leaves it, made by the program's own steps from
// slices a scanner sent to the program's own receiver: the store service's DICOM collection
// compiled at the series' end, and the image receiving server's pages appended one by one.
// Opened, the series takes every road a series file takes (viewer CD, print, AVI film, send)
// with all its slices and the patient's name as the scanner sent it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "dicom/avi_command.h"
#include "dicom/avi_export.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom_services/network_services.h"
#include "dicom_services/stop_tomo.h"
#include "document/collection_file.h"
#include "document/work_folders.h"
#include "imaging/image.h"
#include "opening/document_commands.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/ui/printer.h"
#include "print/collage_layout.h"
#include "print/fast_print.h"
#include "print/print_pages.h"
#include "print/print_selection.h"
#include "print/spool_file.h"
#include "print/ui/print_commands.h"
#include "transfer/send_image.h"
#include "transfer/send_target.h"
#include "transfer/tests/transfer_peers.h"
#include "transfer/tests/viewer_cd_fixture.h"
#include "transfer/viewer_cd.h"

namespace {

namespace fs = std::filesystem;
using cdtest::Names;

constexpr int kSlices = 3;
constexpr int kSide = 24;
// The scanner's name for the patient, in its declared character set (ISO_IR 100).
constexpr char kSentName[] = "M\xFCller^J\xF6rg";
constexpr char kSentNameUtf8[] = "Müller^Jörg";

enum class Form { kCollection, kPages };
const char* FormName(Form f) { return f == Form::kCollection ? "store service's collection" : "receiving server's pages"; }

// One CT slice whose grey level tells its place in the series.
bool WriteSlice(const std::string& path, int index, const std::string& study, const std::string& series) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    const struct {
        DcmTagKey tag;
        std::string value;
    } texts[] = {
        {DCM_SpecificCharacterSet, "ISO_IR 100"},
        {DCM_SOPClassUID, UID_CTImageStorage},
        {DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT)},
        {DCM_StudyInstanceUID, study},
        {DCM_SeriesInstanceUID, series},
        {DCM_StudyDate, "20261217"},
        {DCM_StudyTime, "101500"},
        {DCM_AccessionNumber, "A4711"},
        {DCM_Modality, "CT"},
        {DCM_Manufacturer, ""},
        {DCM_ReferringPhysicianName, ""},
        {DCM_PatientName, kSentName},
        {DCM_PatientID, "CT4711"},
        {DCM_PatientBirthDate, "19660617"},
        {DCM_PatientSex, "M"},
        {DCM_StudyID, "1"},
        {DCM_SeriesNumber, "1"},
        {DCM_Laterality, ""},
        {DCM_PatientPosition, "HFS"},
        {DCM_InstanceNumber, std::to_string(index + 1)},
        {DCM_PatientOrientation, ""},
        {DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL"},
        {DCM_ImagePositionPatient, "0\\0\\" + std::to_string(index * 5)},
        {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
        {DCM_FrameOfReferenceUID, study + ".1"},
        {DCM_PositionReferenceIndicator, ""},
        {DCM_SliceThickness, "5"},
        {DCM_PixelSpacing, "0.5\\0.5"},
        {DCM_KVP, "120"},
        {DCM_AcquisitionNumber, "1"},
        {DCM_PhotometricInterpretation, "MONOCHROME2"},
        {DCM_RescaleIntercept, "0"},
        {DCM_RescaleSlope, "1"},
        {DCM_WindowCenter, "2048"},
        {DCM_WindowWidth, "4096"},
    };
    for (const auto& t : texts)
        if (ds->putAndInsertString(t.tag, t.value.c_str()).bad()) return false;
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(kSide * kSide);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(800 + 1000 * index + i % 5);
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

std::string Element(const std::string& path, const DcmTagKey& tag) {
    DcmFileFormat file;
    OFString value;
    if (file.loadFile(path.c_str()).good()) file.getDataset()->findAndGetOFStringArray(tag, value);
    return value.c_str();
}

// Every file below the folder, recursively, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    if (fs::exists(folder))
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The files the viewer CD's DICOMDIR references.
std::size_t DicomdirReferences(const std::string& dicomdir, const std::string& log) {
    platform::ProcessOptions o;
    o.argv = {"dcmdump", dicomdir};
    o.logFile = log;
    fs::remove(log);
    EXPECT_EQ(platform::RunProcess(o, 60000), 0);
    const std::string dump = cdtest::ReadBytes(log);
    std::size_t n = 0;
    for (std::size_t at = dump.find("(0004,1500)"); at != std::string::npos; at = dump.find("(0004,1500)", at + 1)) ++n;
    return n;
}

// The mean grey of an image.
double MeanGrey(imaging::ImageHandle image) {
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(image, &w, &h, &bits);
    double sum = 0;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4) {
            imaging::PixelValue p;
            imaging::ReadPixel(image, x, y, &p);
            sum += (p.red + p.green + p.blue) / 3.0;
        }
    return sum / ((h + 3) / 4) / ((w + 3) / 4);
}

class SeriesFileRoadsTest : public cdtest::WorkRootTest {
protected:
    void SetUp() override {
        WorkRootTest::SetUp();
        std::snprintf(shell::Site.practiceName, sizeof shell::Site.practiceName, "%s", "Praxis Dr. Test");
        unsetenv("ZQ_VIEW_SFX");
        setenv("ZQ_VIEW_PROG", "true", 1);
        for (const char* folder : {"tomoin", "video", "proto"}) fs::create_directories(Path(folder));
        seriesPath = Path("video/" + seriesName);
        std::snprintf(series->filePath, sizeof series->filePath, "%s", seriesPath.c_str());
        std::snprintf(series->fileName, sizeof series->fileName, "%s", seriesName.c_str());
        // The series start's patient, kept in the program's own code page.
        kv::SuffixSet(series->suffixList, "T-FName", kv::AnsiToOemText("M\xFCller").c_str());
        kv::SuffixSet(series->suffixList, "T-VName", kv::AnsiToOemText("J\xF6rg").c_str());
        kv::SuffixSet(series->suffixList, "T-GTag", "17");
        kv::SuffixSet(series->suffixList, "T-GMon", "06");
        kv::SuffixSet(series->suffixList, "T-GJhr", "1966");
        kv::SuffixSet(series->suffixList, "PKZL", "CT4711");
        kv::SuffixSet(series->suffixList, "T-Quelle", "STILLVIDEO");
        shell::pVData = series.get();
        shell::OperatingMode = shell::kModeTomography;
    }
    void TearDown() override {
        dicom_services::EndReceivingServices();
        transfer::WaitForDicomdirWriter();
        CloseOpened();
        shell::pVData = nullptr;
        unsetenv("ZQ_VIEW_PROG");
        WorkRootTest::TearDown();
    }

    // The scanner's slices sent to the receiver "ct_pr_st" chooses, started by the program's own
    // start: the store service or the image receiving server, each writing into "tomoin". Their
    // SOP instance UIDs.
    std::set<std::string> Receive(Form form) {
        char study[100], seriesUid[100];
        dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
        dcmGenerateUniqueIdentifier(seriesUid, SITE_SERIES_UID_ROOT);
        std::set<std::string> uids;
        fs::create_directories(Path("scanner"));
        std::vector<std::string> files;
        for (int i = 0; i < kSlices; ++i) {
            const std::string slice = Path("scanner/slice" + std::to_string(i) + ".dcm");
            EXPECT_TRUE(WriteSlice(slice, i, study, seriesUid));
            uids.insert(Element(slice, DCM_SOPInstanceUID));
            files.push_back(slice);
        }
        const bool store = form == Form::kCollection;
        shell::RemoteNodes.ctPrintStack = store ? 1 : 0;
        std::snprintf(shell::RemoteNodes.storeTitle, sizeof shell::RemoteNodes.storeTitle, "%s", "KVTOMO");
        std::snprintf(shell::RemoteNodes.printTitle, sizeof shell::RemoteNodes.printTitle, "%s", "ARCHIV");
        const int port = transfer_test::FreePort();
        (store ? shell::RemoteNodes.storePort : shell::RemoteNodes.printPort) = static_cast<std::uint16_t>(port);
        if (!fs::exists(Path("srv.cfg"))) fs::copy_file(kvtest::InstallFolder() + "/srv.cfg", Path("srv.cfg"));
        const std::string programFolder = platform::ProgramFolder();
        platform::SetProgramFolder(kvtest::InstallFolder());
        dicom_services::StartReceivingProgram(dicom_services::kSeriesStartCodes);
        platform::SetProgramFolder(programFolder);
        // Waited for by the test's own clock: the program's pauses may run scaled.
        EXPECT_TRUE(kvtest::PollUntil([port] { return transfer_test::PortListening(port); }, 60000))
            << "the receiver does not listen\n"
            << kvtest::ReadFileBytes(shell::RootPath(store ? "proto/storescp.log" : "proto/tcpsrv.log"));
        std::vector<std::string> send = {"storescu", "-aet", "CTSCANNER", "-aec", store ? "KVTOMO" : "ARCHIV", "127.0.0.1",
                                         std::to_string(port)};
        send.insert(send.end(), files.begin(), files.end());
        platform::ProcessOptions o;
        o.argv = send;
        o.logFile = Path("storescu.log");
        fs::remove(o.logFile);
        EXPECT_EQ(platform::RunProcess(o, 60000), 0) << cdtest::ReadBytes(o.logFile);
        EXPECT_EQ(Names(Path("tomoin")).size(), static_cast<std::size_t>(kSlices));
        return uids;
    }

    // The received slices become the series file by the form's own steps, and the series opens
    // as a document of its slices: the receiving server's slices each shown and appended as they
    // arrive, then Stop-Tomo, which compiles the store service's slices and opens the series.
    void ReceiveAndOpen(Form form, CKolvan32Doc** doc) {
        sent = Receive(form);
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(kSlices));
        if (form == Form::kPages) {
            AppendArrivedSlices();
            if (HasFatalFailure()) return;
        }
        dicom_services::StopTomoHooks hooks;
        hooks.open = [&](const char* path) { *doc = OpenSeriesFile(path); };
        shell::SeriesImageCount = kSlices;
        shell::ThreadStopFlag = 0;
        // Stop-Tomo ends the receiver first.
        ASSERT_EQ(dicom_services::RunStopTomo(hooks), 1) << Codes().size();
        EXPECT_FALSE(dicom_services::ServiceProcess(form == Form::kCollection ? dicom_services::ServiceSlot::Store
                                                                                : dicom_services::ServiceSlot::ImageServer));
        shell::SeriesImageCount = 0;
        shell::ThreadStopFlag = 0;
        EXPECT_TRUE(Names(Path("tomoin")).size() <= 1u) << "only the opened series' folder is left";
        EXPECT_EQ(document::CountFilePages(seriesPath.c_str()), kSlices);
    }

    void AppendArrivedSlices() {
        std::vector<std::unique_ptr<CKolvan32Doc>> shown;
        CKolvan32Doc* active = nullptr;
        const auto activeDocument = [&active] { return active; };
        const auto open = [&](const char* path) {
            auto doc = std::make_unique<CKolvan32Doc>();
            doc->m_bAutoDelete = false;
            if (!doc->OnOpenDocument(path)) return;
            doc->SetPathName(path);
            active = doc.get();
            shown.push_back(std::move(doc));
        };
        for (const std::string& name : Names(Path("tomoin"))) {
            ASSERT_TRUE(opening::ShowTomographyInputImage(Path("tomoin/" + name).c_str(), activeDocument, open)) << name;
            active = nullptr;
        }
        shown.clear();
        shell::OpenDocumentTable.Clear();
        // The inbox lets the slices go that the series file holds.
        EXPECT_EQ(document::RemoveHeldInboxFiles(Path("tomoin")), kSlices);
        kv::SuffixSet(series->suffixList, "TEIL", std::to_string(kSlices).c_str());
        ASSERT_TRUE(kv::WriteSuffixBlock(seriesPath.c_str(), series->suffixList));
    }

    // The series file opened as a document.
    CKolvan32Doc* OpenSeriesFile(const char* path) {
        auto* doc = new CKolvan32Doc;
        doc->m_bAutoDelete = false;
        opened.push_back(doc);
        EXPECT_TRUE(doc->OnOpenDocument(path)) << Codes().size();
        doc->SetPathName(path);
        EXPECT_EQ(doc->record.pageCount, kSlices);
        if (shell::OpenDocumentTable.IndexOf(doc) < 0) shell::OpenDocumentTable.Append(doc, 0);
        return doc;
    }

    void CloseOpened() {
        for (CKolvan32Doc* d : opened) delete d;
        opened.clear();
        shell::OpenDocumentTable.Clear();
    }

    // The next case of a table starts as the first: no document, no series, no outputs.
    void NextCase() {
        transfer::WaitForDicomdirWriter();
        CloseOpened();
        boxes.Clear();
        for (const char* made : {"viewcd", "tomoin", "out", "film.avi", "rur2uro"}) fs::remove_all(Path(made));
        fs::create_directories(Path("tomoin"));
        fs::remove(seriesPath);
        shell::OperatingMode = shell::kModeTomography;
    }

    void InstallConverter() { fs::copy_file(kvtest::InstallFolder() + "/rur2uro", Path("rur2uro")); }

    std::string Probe(const std::string& film, const std::string& entries) {
        platform::ProcessOptions o;
        o.argv = {"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of", "default=nw=1:nk=1", film};
        o.logFile = Path("probe.txt");
        fs::remove(o.logFile);
        EXPECT_EQ(platform::RunProcess(o, 60000), 0);
        std::ifstream in(o.logFile);
        std::string all, line;
        while (std::getline(in, line)) all += line + ";";
        return all;
    }

    const std::string seriesName = "ct0001.zqs";
    std::string seriesPath;
    kvtest::Record series;
    std::set<std::string> sent;
    std::vector<CKolvan32Doc*> opened;
};

// The series just stopped on the CT workstation, and the archived series opened again in any
// other mode, go onto the viewer CD: the series file itself, and every slice the scanner sent as a
// DICOM file of the disc's tree, with the patient's name as sent, named by the DICOMDIR.
TEST_F(SeriesFileRoadsTest, ViewerCdTakesEverySliceOfTheSeries) {
    const struct {
        Form form;
        int mode;
    } cases[] = {
        {Form::kCollection, shell::kModeTomography},
        {Form::kCollection, shell::kModeNormal},
        {Form::kPages, shell::kModeNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(FormName(c.form)) + ", mode " + std::to_string(c.mode));
        CKolvan32Doc* doc = nullptr;
        ReceiveAndOpen(c.form, &doc);
        ASSERT_NE(doc, nullptr);
        shell::OperatingMode = c.mode;
        transfer::AddShownImagesToViewerCd([] { return transfer::ViewerCdSpace{630 * transfer::kMegabyte, 0, 0}; });
        EXPECT_EQ(Codes(), std::vector<std::string>{});
        EXPECT_STREQ(doc->record.selectionMark, "CD-P ");
        EXPECT_EQ(Names(Path("viewcd/patpic")), std::vector<std::string>{seriesName});
        EXPECT_EQ(document::CountFilePages(Path("viewcd/patpic/" + seriesName).c_str()), kSlices);
        const std::vector<std::string> files = FilesBelow(Path("viewcd/DICOM"));
        std::set<std::string> onDisc;
        for (const std::string& file : files) {
            onDisc.insert(Element(file, DCM_SOPInstanceUID));
            EXPECT_EQ(dicomtest::PydicomTexts(file, {"PatientName"}, Path("proto")),
                      std::vector<std::string>{kSentNameUtf8})
                << file;
            dicomtest::ExpectConformantDicom(file, Path("proto"));
        }
        // The receiving server's pages are no DICOM files: one is written from the series.
        if (c.form == Form::kCollection) EXPECT_EQ(onDisc, sent);
        else EXPECT_EQ(files.size(), 1u);
        ASSERT_TRUE(transfer::WaitForDicomdirWriter());
        EXPECT_EQ(DicomdirReferences(Path("viewcd/DICOMDIR"), Path("proto/dump.txt")), files.size());
        NextCase();
    }
}

// Both forms, the series just stopped and opened again, print one page per slice, each slice's
// own grey, and offer each slice to the composed page that goes to a PDF file; the collection, a
// DICOM series, makes a film of one frame per slice.
TEST_F(SeriesFileRoadsTest, PrintAndFilmTakeEverySlice) {
    const struct {
        Form form;
        int mode;
    } cases[] = {
        {Form::kCollection, shell::kModeTomography},
        {Form::kCollection, shell::kModeNormal},
        {Form::kPages, shell::kModeTomography},
        {Form::kPages, shell::kModeNormal},
    };
    for (const auto& c : cases) {
        const Form form = c.form;
        SCOPED_TRACE(std::string(FormName(form)) + ", mode " + std::to_string(c.mode));
        CKolvan32Doc* doc = nullptr;
        ReceiveAndOpen(form, &doc);
        ASSERT_NE(doc, nullptr);
        shell::OperatingMode = c.mode;

        print::PrintServerSettings g;
        g.GDX = 600, g.GDY = 800, g.GOX = 10, g.GOY = 10, g.DDX = 580, g.DDY = 780, g.DPX = 100, g.DPY = 100;
        std::vector<double> greys;
        print::PrintRecordPages(&doc->record, g, 100, print::kPrintAllCodes,
                                [&](imaging::ImageHandle page, const print::FastPrintPlacement&) { greys.push_back(MeanGrey(page)); },
                                nullptr);
        EXPECT_EQ(Codes(), std::vector<std::string>{});
        ASSERT_EQ(greys.size(), static_cast<std::size_t>(kSlices));
        for (int i = 1; i < kSlices; ++i) EXPECT_GT(greys[i], greys[i - 1] + 5) << "page " << i;

        // The composed print offers every slice as an entry of its own, and places each.
        print::CollageLayout layout;
        print::PrintSelection selection;
        layout.pageW = selection.pageWidth = 1000;
        layout.pageH = selection.pageHeight = 1400;
        layout.resX = layout.resY = selection.resX = selection.resY = 100;
        ASSERT_TRUE(layout.ChooseLayout(1250));
        selection.whiteBackground = 1;
        selection.TakeLayout(layout);
        ASSERT_EQ(selection.Open(), 0);
        ASSERT_EQ(print::PrintSourceCount, kSlices);
        for (int i = 0; i < kSlices; ++i) {
            EXPECT_EQ(print::PrintSourceTable[i].pageNumber, i + 1);
            if (i > 0) {
                EXPECT_GT(MeanGrey(print::PrintSourceTable[i].thumbnail), MeanGrey(print::PrintSourceTable[i - 1].thumbnail) + 5)
                    << "entry " << i;
            }
            EXPECT_EQ(selection.Place(i), print::PrintSelection::kPlaced) << "entry " << i;
        }
        EXPECT_EQ(selection.currentCell, kSlices);
        EXPECT_EQ(selection.FinishPrint(false), 0);
        selection.Close();
        // The composed page printed into a PDF file.
        fs::create_directories(Path("out"));
        const std::string pdf = Path("out/print.pdf");
        setenv("KOLVANTO_TEST_PRINT_PDF", pdf.c_str(), 1);
        setenv("KOLVANTO_TEST_PRINT_DPI", "50", 1);
        platform::ui::Printer printer;
        ASSERT_TRUE(printer.ShowPrintDialog(nullptr));
        EXPECT_TRUE(print::ui::SendPagesToPrinter(printer, 100));
        unsetenv("KOLVANTO_TEST_PRINT_PDF");
        unsetenv("KOLVANTO_TEST_PRINT_DPI");
        print::DeletePrintPages();
        platform::ProcessOptions info;
        info.argv = {"pdfinfo", pdf};
        info.logFile = Path("out/pdfinfo.txt");
        ASSERT_EQ(platform::RunProcess(info, 60000), 0) << "pdfinfo (poppler-utils) is needed";
        const std::string report = cdtest::ReadBytes(info.logFile);
        const std::size_t pages = report.find("Pages:");
        ASSERT_NE(pages, std::string::npos) << report;
        EXPECT_EQ(std::atoi(report.c_str() + pages + 6), 1) << report;

        // A film is made of a DICOM series only; the receiving server's pages are none.
        InstallConverter();
        const std::string film = Path("film.avi");
        const bool dicomSeries = form == Form::kCollection;
        // The film's proposed name, as the save dialog shows it, names the patient.
        EXPECT_EQ(platform::Cp1252ToUtf8(dicom::ProposedAviFileName(&doc->record, false)), "Müller_Jörg_17.06.1966.AVI");
        EXPECT_EQ(dicom::SaveAsAviEnabled(&doc->record), dicomSeries);
        if (dicomSeries) {
            ASSERT_EQ(dicom::ExportSequenceToAvi(&doc->record, film.c_str()), 0) << Codes().size();
            EXPECT_EQ(Probe(film, "stream=nb_read_frames"), std::to_string(kSlices) + ";");
        }

        NextCase();
    }
}

// Sent from the archive's copy opened again: as the stored file to a folder, as DICOM files to a
// folder, and to a DICOM store service. The collection goes as the slices the scanner sent; the
// pages as one DICOM image written from the series. Each with the patient's name as sent.
TEST_F(SeriesFileRoadsTest, SendTakesTheSeriesWhicheverFormItHas) {
    for (Form form : {Form::kCollection, Form::kPages}) {
        SCOPED_TRACE(FormName(form));
        CKolvan32Doc* doc = nullptr;
        ReceiveAndOpen(form, &doc);
        ASSERT_NE(doc, nullptr);
        shell::OperatingMode = shell::kModeNormal;
        ASSERT_TRUE(transfer::SendImageEnabled(&doc->record));
        const std::string stored = cdtest::ReadBytes(seriesPath);

        transfer::SendToTarget copy;
        std::snprintf(copy.name, sizeof copy.name, "%s", "folder");
        std::snprintf(copy.path, sizeof copy.path, "%s", Path("out/stored").c_str());
        fs::create_directories(copy.path);
        EXPECT_EQ(transfer::SendImage(&doc->record, copy, Path("send.dcm")), 1) << Codes().size();
        EXPECT_EQ(Names(copy.path), std::vector<std::string>{seriesName});
        EXPECT_EQ(cdtest::ReadBytes(std::string(copy.path) + "/" + seriesName), stored);

        transfer::SendToTarget asDicom = copy;
        asDicom.dicom = 1;
        std::snprintf(asDicom.path, sizeof asDicom.path, "%s", Path("out/dicom").c_str());
        fs::create_directories(asDicom.path);
        EXPECT_EQ(transfer::SendImage(&doc->record, asDicom, Path("send.dcm")), 1) << Codes().size();

        transfer_test::Peer pacs;
        fs::create_directories(Path("out/pacs"));
        ASSERT_TRUE(transfer_test::StartStoreServer(pacs, Path("out/pacs")));
        transfer::SendToTarget store;
        std::snprintf(store.name, sizeof store.name, "%s", "pacs");
        store.transport = transfer::kSendDicomStore;
        std::snprintf(store.host, sizeof store.host, "%s", "127.0.0.1");
        std::snprintf(store.port, sizeof store.port, "%d", pacs.port);
        std::snprintf(store.calledTitle, sizeof store.calledTitle, "%s", "KVSCP");
        std::snprintf(store.callingTitle, sizeof store.callingTitle, "%s", "KVTOMO");
        EXPECT_EQ(transfer::SendImage(&doc->record, store, Path("send.dcm")), 1) << Codes().size();
        EXPECT_EQ(Codes(), std::vector<std::string>{});

        for (const char* out : {"out/dicom", "out/pacs"}) {
            SCOPED_TRACE(out);
            const std::vector<std::string> files = FilesBelow(Path(out));
            std::set<std::string> uids;
            for (const std::string& file : files) {
                uids.insert(Element(file, DCM_SOPInstanceUID));
                EXPECT_EQ(dicomtest::PydicomTexts(file, {"PatientName", "PatientID"}, Path("proto")),
                          (std::vector<std::string>{kSentNameUtf8, "CT4711"}))
                    << file;
                dicomtest::ExpectConformantDicom(file, Path("proto"));
            }
            if (form == Form::kCollection) EXPECT_EQ(uids, sent);
            else EXPECT_EQ(files.size(), 1u);
        }
        EXPECT_FALSE(fs::exists(Path("send.dcm")));

        NextCase();
    }
}

}  // namespace
