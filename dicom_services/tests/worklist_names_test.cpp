// A worklist order's patient from DCMTK's worklist service through the query tool and the
// order file to the exposure's DICOM file, read back by pydicom and judged by dciodvfy: the
// name and the order text reach the file as the RIS sent them, whatever code page the order file
// holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "context/patient_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dicom/dicom_write.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom_services/dicom_store_send.h"
#include "document/kolvan32_doc.h"
#include "orders/order_file.h"
#include "orders/xray_journal.h"
#include "orders/worklist_query.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;

// Fixture for a station on a temporary root that queries a worklist service on the same machine.
// SetUp points the process-wide shell settings at that root and TearDown puts them back, so tests
// run in one process do not see each other's folders or code page. The query port is missing here
// because each test starts its own service and sets the port then.
class WorklistNamesTest : public dicomtest::DicomTest {
protected:
    // The base runs first, as root is used from here on, and the copies of the shell settings are
    // taken before the first of them is changed.
    void SetUp() override {
        DicomTest::SetUp();
        savedFolders = shell::Folders;
        savedGerman = shell::GermanVersion;
        shell::SetRootFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        // wlmscpfs looks up its orders in the subfolder named after the called AE title, so KVWL
        // here and calledTitle below must stay the same.
        fs::create_directories(root / "wlist/KVWL");
        fs::create_directories(root / "proto");
        // wlmscpfs takes a folder as a worklist storage area only when it holds a file of this
        // name; its content does not matter, so it is empty.
        kvtest::WriteFileBytes(root / "wlist/KVWL/lockfile", "");
        std::error_code error;
        // A hard link spares copying the data but cannot cross file systems, hence the copy when
        // it fails. The error_code overloads report a failure in error instead of throwing.
        fs::create_hard_link(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
        if (error) fs::copy_file(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
        std::strcpy(shell::Folders.aufnPath, (root / "wlout").c_str());
        shell::WorklistOperation = 1;
        shell::WorklistSettings = {};
        std::strcpy(shell::WorklistSettings.queryTitle, "KVQUERY");
        std::strcpy(shell::WorklistSettings.calledTitle, "KVWL");
        std::strcpy(shell::WorklistSettings.queryHost, "127.0.0.1");
        context::ResetPatientContext();
    }
    // Undoes SetUp while the fixture's root still exists; the base's part comes last. googletest
    // runs it after a failed ASSERT too.
    void TearDown() override {
        shell::Folders = savedFolders;
        shell::GermanVersion = savedGerman;
        shell::WorklistOperation = 0;
        shell::WorklistSettings = {};
        context::ResetPatientContext();
        shell::SetRootFolder("");
        DicomTest::TearDown();
    }
    // The identifiers of a RIS's order.
    struct Identifiers {
        // The defaults let a case name identifiers only when they are what it tests. A braced list
        // fills them in this order: patient ID, accession number, requested procedure ID.
        std::string patientId = "P1", accession = "4001", studyId = "RP1";
    };
    // The RIS's order in the service's folder, in UTF-8.
    void RisOrder(const std::string& name, const std::string& order, const std::string& physician, const Identifiers& ids) {
        // The dataset belongs to format, so d and the item below are valid only until this
        // function returns and are not deleted here.
        DcmFileFormat format;
        DcmDataset* d = format.getDataset();
        // ISO_IR 192 declares UTF-8. putAndInsertString stores the bytes as given and converts
        // nothing, so the callers' strings must already be UTF-8.
        d->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
        d->putAndInsertString(DCM_AccessionNumber, ids.accession.c_str());
        d->putAndInsertString(DCM_ReferringPhysicianName, physician.c_str());
        d->putAndInsertString(DCM_PatientName, name.c_str());
        d->putAndInsertString(DCM_PatientID, ids.patientId.c_str());
        d->putAndInsertString(DCM_PatientBirthDate, "19480305");
        d->putAndInsertString(DCM_PatientSex, "F");
        d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.4001");
        d->putAndInsertString(DCM_RequestedProcedureDescription, order.c_str());
        d->putAndInsertString(DCM_RequestedProcedureID, ids.studyId.c_str());
        DcmItem* step = nullptr;
        // Creates the sequence and its first item, as the new dataset has neither. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
        step->putAndInsertString(DCM_Modality, "CR");
        step->putAndInsertString(DCM_ScheduledStationAETitle, "KVREADER");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20261214");
        step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "080000");
        // The same text as the requested procedure's description, so a reader may take either and
        // the tests can expect one text throughout.
        step->putAndInsertString(DCM_ScheduledProcedureStepDescription, order.c_str());
        step->putAndInsertString(DCM_ScheduledProcedureStepID, "S1");
        // The file name is fixed, so each call replaces the order before it and the service has a
        // single order to offer.
        ASSERT_TRUE(format.saveFile((root / "wlist/KVWL/order.wl").c_str(), EXS_LittleEndianExplicit).good());
    }
    // The order taken as the work-list dialog takes it.
    void TakeTheOrder() {
        // The copy is made before the order file is opened for update, so it holds the order as
        // the query left it. TakeOrder gets both, the order file writable and the copy for
        // reading, and takes the entry at index 0, the only one RisOrder provides.
        const std::string orderFile = orders::OrderFilePath();
        platform::CopyFile(orderFile, root / "wlout/auftrag.tmp", false);
        std::FILE* order = platform::OpenFile(orderFile, "r+b");
        std::FILE* copy = platform::OpenFile(root / "wlout/auftrag.tmp", "rb");
        ASSERT_NE(order, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(orders::TakeOrder(order, copy, 0), 1);
        std::fclose(order);
        std::fclose(copy);
    }

    // Values of the shell's globals from before SetUp, written back by TearDown.
    shell::FolderSettings savedFolders;
    bool savedGerman = false;
};

// Each case runs the whole way: order written, queried, taken, put into an exposure's record,
// written as DICOM and read back. The texts are compared in UTF-8, so a letter lost in the order
// file's code page shows up as a difference.
TEST_F(WorklistNamesTest, TheExposuresFileNamesThePatientAsTheRisSentIt) {
    // The members with defaults let a row state only what departs from a plain order; a row that
    // gives just a name has the order text "Thorax pa", the physician "Weber^Anna" and the
    // identifiers P1, 4001 and RP1.
    const struct {
        const char* what;
        bool german;       // the order file in code page 850
        std::string name;  // UTF-8
        std::string order = "Thorax pa";
        std::string physician = "Weber^Anna";
        Identifiers ids = {};
    } cases[] = {
        {"Czech on a 1252 station", false, "Dvo\u0159\u00E1k^Anton\u00EDn \u0158eho\u0159",
         "Rentgen hrudn\u00EDku \u2013 kontrola \u0159"},
        {"Polish on a 1252 station", false, "\u0141ukasiewicz^Zofia"},
        {"a Czech physician on a 1252 station", false, "Doe^John", "Thorax pa", "\u010Cern\u00FD^Pavel"},
        // A Greek title (the name's prefix) and identifiers with letters of either code page's lack.
        {"a Greek title and Czech identifiers on a 1252 station", false, "Nov\u00E1k^Jan^^\u0394\u03C1.", "Thorax pa",
         "Weber^Anna", {"\u010C-0815", "\u0141-4001", "\u0158-1"}},
        {"a Greek physician on an 850 station", true, "M\u00FCller^J\u00F6rg", "Thorax pa",
         "\u03A0\u03B1\u03C0\u03B1\u03B4\u03CC\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2^\u0395\u03BB\u03AD\u03BD\u03B7"},
        {"S and Z with caron on an 850 station", true, "\u0160imek^\u017Daneta"},
        {"S and Z with caron on a 1252 station", false, "\u0160imek^\u017Daneta"},
        // 62 letters, 71 bytes: whole, the second given name too.
        {"a long Polish name", false,
         "\u017B\u00F3\u0142kiewska-Brz\u0119czyszczykiewicz^Ma\u0142gorzata J\u00F3zefina \u015Awi\u0119tos\u0142awa"},
        {"umlauts", true, "M\u00FCller^J\u00F6rg"},
        {"a Greek order text on an 850 station", true, "M\u00FCller^J\u00F6rg",
         "\u0391\u03BA\u03C4\u03B9\u03BD\u03BF\u03B3\u03C1\u03B1\u03C6\u03AF\u03B1 \u03B8\u03CE\u03C1\u03B1\u03BA\u03B1"},
        {"a Cyrillic order text on a 1252 station", false, "Doe^John",
         "\u0420\u0435\u043D\u0442\u0433\u0435\u043D \u0433\u0440\u0443\u0434\u0438"},
    };
    // An X-ray station, which writes the order's requested procedure.
    const int savedMode = shell::OperatingMode;
    shell::OperatingMode = shell::kModeXray;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this an order file of the preceding case could be taken in place of the one
        // queried now.
        fs::remove_all(root / "wlout");
        shell::GermanVersion = c.german;
        RisOrder(c.name, c.order, c.physician, c.ids);
        // The peer knows its port before Start, which is why the port can be passed in the
        // argument list. The service is started after RisOrder has written the order it serves.
        transfer_test::Peer ris;
        ASSERT_TRUE(ris.Start({"wlmscpfs", "-s", "-dfp", root / "wlist", std::to_string(ris.port)}));
        shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(ris.port);
        ASSERT_EQ(orders::RunWorklistQuery(), 1);
        TakeTheOrder();
        // The exposure of the taken order.
        kvtest::Record rec;
        transfer_test::MakeStill(rec.get(), "1541340511");
        // The names and keys come from the patient context, so the order must have been taken
        // before these two calls.
        context::PutPatientNamesInto(rec.get());
        context::PutPatientKeysInto(rec.get());
        // The running index gives exposure0.dcm, exposure1.dcm and so on, so no case reads
        // another's file.
        const std::string file = Path("exposure" + std::to_string(index++) + ".dcm");
        ASSERT_EQ(dicom::WriteDicomFile(file.c_str(), rec.get(), 8, 0, 0), 0);
        // The texts come back in the order of the tags listed: read[0] is the character set and
        // read[8] the study ID. A tag added in the middle shifts the indexes below.
        const auto read = dicomtest::PydicomTexts(file, {"SpecificCharacterSet", "PatientName", "PatientID",
                                                         "AccessionNumber", "StudyDescription", "SeriesDescription",
                                                         "RequestedProcedureDescription", "ReferringPhysicianName",
                                                         "StudyID"},
                                                  root.Path());
        // Only the "umlauts" row has all three texts within Latin-1, which is ISO_IR 100. The same
        // name with the Greek order text or the Greek physician needs ISO_IR 192, and so does
        // "Šimek^Žaneta" on a 1252 station, as code page 1252 has both capitals but Latin-1 has
        // neither.
        const bool latin1 = c.name == "M\u00FCller^J\u00F6rg" && c.order == "Thorax pa" && c.physician == "Weber^Anna";
        EXPECT_EQ(read[0], latin1 ? "ISO_IR 100" : "ISO_IR 192");
        // A title sent as the name's prefix keeps its place.
        EXPECT_EQ(read[1], c.name);
        EXPECT_EQ(read[2], c.ids.patientId);
        EXPECT_EQ(read[3], c.ids.accession);
        // One order text is expected in the study, series and requested procedure descriptions
        // alike.
        EXPECT_EQ(read[4], c.order);
        EXPECT_EQ(read[5], c.order);
        EXPECT_EQ(read[6], c.order);
        EXPECT_EQ(read[7], c.physician);
        EXPECT_EQ(read[8], c.ids.studyId);
        dicomtest::ExpectConformantDicom(file, root.Path());
    }
    shell::OperatingMode = savedMode;
}

// A title the RIS sends as the name's prefix: the station shows it as sent on the window title and
// in the journal, and every image it sends of the order carries it as the prefix, whichever code
// page the order file holds it in.
TEST_F(WorklistNamesTest, ATitleSentAsTheNamesPrefixKeepsItsPlaceAndItsLetters) {
    // In a DICOM name the components are family, given, middle, prefix and suffix, so the doubled
    // ^ is the empty middle name and the title is the fourth component.
    const struct {
        const char* what;
        bool german;
        std::string name;  // UTF-8
    } cases[] = {
        {"Dr. on an 850 station", true, "Nov\u00E1k^Jan^^Dr."},
        {"Dr. on a 1252 station", false, "Nov\u00E1k^Jan^^Dr."},
        {"a Greek title on a 1252 station", false, "Nov\u00E1k^Jan^^\u0394\u03C1."},
    };
    const int savedMode = shell::OperatingMode;
    shell::OperatingMode = shell::kModeXray;
    // The store server runs for all cases, whereas the worklist service is started anew for each.
    transfer_test::Peer store;
    fs::create_directories(root / "received");
    ASSERT_TRUE(transfer_test::StartStoreServer(store, root / "received"));
    fs::create_directories(root / "export");
    // Saved here and not in the fixture, as only this test changes the remote nodes.
    const shell::RemoteNodeSettings savedNodes = shell::RemoteNodes;
    std::strcpy(shell::RemoteNodes.storeQueryTitle, "KVSCU");
    std::strcpy(shell::RemoteNodes.storeCalledTitle, "KVSCP");
    std::strcpy(shell::RemoteNodes.storeHost, "127.0.0.1");
    shell::RemoteNodes.storePeerPort = static_cast<std::uint16_t>(store.port);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "wlout");
        shell::GermanVersion = c.german;
        // The accession numbers differ by case: 5000, 5001 and 5002.
        RisOrder(c.name, "Thorax pa", "Weber^Anna", {"P1", "500" + std::to_string(index), "RP1"});
        {
            // The block ends the worklist peer's lifetime once the query is done.
            transfer_test::Peer ris;
            ASSERT_TRUE(ris.Start({"wlmscpfs", "-s", "-dfp", root / "wlist", std::to_string(ris.port)}));
            shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(ris.port);
            ASSERT_EQ(orders::RunWorklistQuery(), 1);
        }
        TakeTheOrder();
        // The text after the last ^, so "Novák^Jan^^Dr." gives "Dr." and the window title must
        // contain "Dr. Novák, Jan".
        const std::string title = c.name.substr(c.name.rfind('^') + 1);
        EXPECT_NE(context::OrderPatientTitle.find(title + " Nov\u00E1k, Jan"), std::string::npos)
            << context::OrderPatientTitle;
        // The journal's title field.
        {
            // The context is copied before the journal fields are filled and put back after, so
            // the exposure below starts from the context as the order left it.
            kvtest::Record rec;
            orders::MemoryJournalFields fields;
            orders::JournalState state;
            const context::PatientContextRecord kept = context::PatientContext;
            orders::FillXrayJournal(fields, rec.get(), &state);
            context::PatientContext = kept;
            EXPECT_EQ(fields.TextUtf8(orders::kTitleField), title);
        }
        // The exposure of the taken order, sent to the PACS.
        auto doc = std::make_unique<CKolvan32Doc>();
        transfer_test::MakeStill(&doc->record, "1541340511");
        context::PutPatientNamesInto(&doc->record);
        context::PutPatientKeysInto(&doc->record);
        // Emptied for each case, so the single file expected below can only be the image sent now.
        fs::remove_all(root / "received");
        fs::create_directories(root / "received");
        ASSERT_EQ(dicom_services::RunSendDicomStore(doc.get()), 1) << BoxTexts();
        std::vector<std::string> received;
        for (const auto& e : fs::directory_iterator(root / "received")) received.push_back(e.path());
        ASSERT_EQ(received.size(), 1u);
        const auto read = dicomtest::PydicomTexts(received[0], {"PatientName"}, root.Path());
        EXPECT_EQ(read[0], c.name);
        dicomtest::ExpectConformantDicom(received[0], root.Path());
        ++index;
    }
    shell::RemoteNodes = savedNodes;
    shell::OperatingMode = savedMode;
}

}  // namespace
