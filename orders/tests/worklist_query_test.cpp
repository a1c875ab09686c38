// The worklist query through the query tool against DCMTK's worklist service on loopback, and
// the data sets the service serves.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "orders/order_file.h"
#include "orders/tests/orders_fixture.h"
#include "orders/worklist_dataset.h"
#include "orders/worklist_query.h"
#include "orders/worklist_table.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "shell/language.h"
#include "shell/notice_window.h"
#include "shell/startup_services.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;
using orderstest::OrdersTest;
using orderstest::ServeWorklistOrder;

// The data set a worklist service accepts: the scheduled step in its sequence item.
constexpr const char kPathTemplate[] =
    "str 0008,0005,ISO_IR 100\nacc 0008,0050\npnm 0010,0010\npkz 0010,0020\ndob 0010,0030\nsex 0010,0040\n"
    "std 0020,000D\ncmd 0032,1060\nstd 0040,1001\nstr 0040,0100[0].0008,0060,CR\n"
    "str 0040,0100[0].0040,0001,KVREADER\ndat 0040,0100[0].0040,0002\ntme 0040,0100[0].0040,0003\n"
    "cmd 0040,0100[0].0040,0007\nacc 0040,0100[0].0040,0009\n";
// The same values flat: the modality and the step at the top level.
constexpr const char kFlatTemplate[] =
    "str 0008,0005,ISO_IR 100\nacc 0008,0050\npnm 0010,0010\npkz 0010,0020\nstd 0020,000D\ncmd 0032,1060\n"
    "std 0040,1001\nstr 0008,0060,CR\nstr 0040,0001,KVREADER\ndat 0040,0002\ntme 0040,0003\ncmd 0040,0007\n"
    "acc 0040,0009\n";

struct RisOrder;

class WorklistQueryTest : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        savedWorklistOperation = shell::WorklistOperation;
        savedDebug = shell::DebugOutput;
        shell::WorklistOperation = 1;
        shell::DebugOutput = 0;
        std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
        std::strcpy(shell::WorklistSettings.queryTitle, "KVQUERY");
        std::strcpy(shell::WorklistSettings.calledTitle, "KVWL");
        std::strcpy(shell::WorklistSettings.queryHost, "127.0.0.1");
        shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(service.port);
        platform::CreateFolders(root / "wlist/KVWL");
        kvtest::WriteFileBytes(root / "wlist/KVWL/lockfile", "");
        std::error_code error;
        fs::create_hard_link(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
        if (error) fs::copy_file(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
        shell::NoticeSink sink;
        sink.show = [this](unsigned id) { notices.push_back(id); };
        sink.destroy = [this] { notices.push_back(0); };
        shell::BindNoticeSink(sink);
    }
    void TearDown() override {
        shell::BindNoticeSink({});
        shell::WorklistOperation = savedWorklistOperation;
        shell::DebugOutput = savedDebug;
        shell::GermanVersion = savedGerman;
        OrdersTest::TearDown();
    }
    // One order in the service's folder, written by the data-set writer.
    void Order(const char* templateText, const char* surname, const char* accession) {
        kvtest::WriteFileBytes(root / "rislist.txt", templateText);
        ServeWorklistOrder(surname, accession);
    }
    bool StartService() {
        return service.Start({"wlmscpfs", "-s", "-dfp", root / "wlist", std::to_string(service.port)});
    }
    std::size_t OrderCount() const {
        const std::string text = kvtest::ReadFileBytes(root / "wlout/auftrag.ini");
        std::size_t count = 0;
        for (std::size_t at = text.find("[PATDAT]"); at != std::string::npos; at = text.find("[PATDAT]", at + 1)) ++count;
        return count;
    }

    transfer_test::Peer service;
    std::vector<unsigned> notices;
    // The RIS's own service answers with this one order, the query pointed to it; keeping the
    // character set, it answers with the order's (0008,0005), else with its default.
    void ServeRisOrder(transfer_test::Peer& ris, const RisOrder& r, bool keepCharacterSet = false);
    // The listed order taken as the work-list dialog takes it: from the order file and its copy.
    void TakeListedOrder();

    platform::MessageBoxRecorder boxes;
    int savedWorklistOperation = 0, savedDebug = 0;
    bool savedGerman = shell::GermanVersion;
};

// An order as a RIS puts it into the service's folder, its texts as bytes of the RIS's own.
struct RisOrder {
    const char* characterSet = nullptr;  // (0008,0005), none when null
    std::string name = "Doe^John", physician, accession = "4001", stepId = "S1", description = "Thorax pa";
};

void WriteRisOrder(const std::string& path, const RisOrder& r) {
    DcmFileFormat format;
    DcmDataset* d = format.getDataset();
    if (r.characterSet) d->putAndInsertString(DCM_SpecificCharacterSet, r.characterSet);
    d->putAndInsertString(DCM_AccessionNumber, r.accession.c_str());
    d->putAndInsertString(DCM_ReferringPhysicianName, r.physician.c_str());
    d->putAndInsertString(DCM_PatientName, r.name.c_str());
    d->putAndInsertString(DCM_PatientID, "P1");
    d->putAndInsertString(DCM_PatientBirthDate, "19480305");
    d->putAndInsertString(DCM_PatientSex, "F");
    d->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.4001");
    d->putAndInsertString(DCM_RequestedProcedureDescription, r.description.c_str());
    d->putAndInsertString(DCM_RequestedProcedureID, "RP1");
    DcmItem* step = nullptr;
    ASSERT_TRUE(d->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good());
    step->putAndInsertString(DCM_Modality, "CR");
    step->putAndInsertString(DCM_ScheduledStationAETitle, "KVREADER");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20261214");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "080000");
    step->putAndInsertString(DCM_ScheduledProcedureStepDescription, r.description.c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepID, r.stepId.c_str());
    ASSERT_TRUE(format.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

void WorklistQueryTest::ServeRisOrder(transfer_test::Peer& ris, const RisOrder& r, bool keepCharacterSet) {
    ASSERT_NO_FATAL_FAILURE(WriteRisOrder(root / "wlist/KVWL/order.wl", r));
    std::vector<std::string> argv = {"wlmscpfs", "-s", "-dfp", root / "wlist", std::to_string(ris.port)};
    if (keepCharacterSet) argv.insert(argv.begin() + 1, "-csk");
    ASSERT_TRUE(ris.Start(argv));
    shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(ris.port);
}

void WorklistQueryTest::TakeListedOrder() {
    const std::string orderFile = orders::OrderFilePath();
    platform::CopyFile(orderFile, root / "wlout/auftrag.tmp", false);
    std::FILE* order = platform::OpenFile(orderFile, "r+b");
    std::FILE* copy = platform::OpenFile(root / "wlout/auftrag.tmp", "rb");
    EXPECT_EQ(orders::TakeOrder(order, copy, 0), 1);
    std::fclose(order);
    std::fclose(copy);
}

// findscu's answers to a query on the scheduled step's modality.
TEST_F(WorklistQueryTest, ServiceAnswersPathDataSetsOnly) {
    Order(kPathTemplate, "Pathway", "1001");
    Order(kFlatTemplate, "Flatland", "1002");
    ASSERT_TRUE(StartService());
    platform::CreateFolders(root / "answers");
    platform::ProcessOptions o;
    o.argv = {"findscu", "-W", "-aec", "KVWL", "-k", "0040,0100[0].0008,0060=CR", "-k", "0010,0010", "-X", "-od",
              root / "answers", "127.0.0.1", std::to_string(service.port)};
    ASSERT_EQ(platform::RunProcess(o, 30000), 0);
    const auto answers = platform::ListFolder(root / "answers", "rsp*.dcm");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(kvtest::ReadFileBytes(root / "answers/" + answers[0].name).find("Pathway^Eva"), std::string::npos);
}

TEST_F(WorklistQueryTest, QueryDeliversEachOrderOnce) {
    Order(kPathTemplate, "Muller", "2001");
    Order(kPathTemplate, "Schmidt", "2002");
    ASSERT_TRUE(StartService());
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    EXPECT_EQ(OrderCount(), 2u);
    const std::string text = kvtest::ReadFileBytes(root / "wlout/auftrag.ini");
    for (const char* line : {"KURZ=2001\n", "NACHNAME=Muller\n", "VORNAME=Eva\n", "GEBURTSDATUM=05.03.1948\n",
                             "SEX=W\n", "AUFTRAG=Thorax pa\n", "Accession-No=2002\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_TRUE(platform::FileExists(root / "wlistqry.dcm"));
    // The order dialogs read what the query left.
    std::FILE* file = platform::OpenFile(root / "wlout/auftrag.ini", "rb");
    ASSERT_NE(file, nullptr);
    char practice[256], code[256], place[256], surname[64], firstName[64], birth[16], order[128], sex[2], title[256];
    EXPECT_EQ(orders::ReadNextOrder(file, practice, code, place, surname, firstName, birth, order, sex, title), 1);
    std::fclose(file);
    // The service answers in the order of its folder.
    EXPECT_EQ(std::string(code) + surname, std::string(code) == "2001" ? "2001Muller" : "2002Schmidt");
    EXPECT_STREQ(birth, "05.03.1948");
    EXPECT_STREQ(order, "Thorax pa");
    // The next refresh finds the same orders at the server and appends nothing.
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    EXPECT_EQ(OrderCount(), 2u);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// What was delivered before the time slot comes again; what was delivered within it does not.
TEST_F(WorklistQueryTest, DeliveriesAreRememberedForTheTimeSlot) {
    Order(kPathTemplate, "Old", "3001");
    Order(kPathTemplate, "Recent", "3002");
    ASSERT_TRUE(StartService());
    platform::CreateFolders(root / "wlout");
    const long long now = static_cast<long long>(std::time(nullptr));
    kvtest::WriteFileBytes(root / "wlout/wlistseen.txt", std::to_string(now - 49 * 3600) + " acc:3001\n" +
                                                             std::to_string(now - 3600) + " acc:3002\n");
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    EXPECT_EQ(OrderCount(), 1u);
    EXPECT_NE(kvtest::ReadFileBytes(root / "wlout/auftrag.ini").find("NACHNAME=Old\n"), std::string::npos);
}

// The order file is written in the code page the program reads it in, whatever character set the
// RIS used and whether the service names it: the English and the German version show the same
// names in the work list's rows, the taken order's title and the patient.
TEST_F(WorklistQueryTest, NamesReachBothLanguagesUnchanged) {
    const std::string umlauts = "M\xFCller-L\xFC" "denscheidt^J\xF6rg";  // 1252
    const std::string groups = "Yamada^Tarou=\u5C71\u7530^\u592A\u90CE=\u3084\u307E\u3060^\u305F\u308D\u3046";
    struct Case {
        const char* what;
        const char* characterSet;
        bool serviceKeepsCharacterSet;  // else the service answers without (0008,0005), its default
        std::string name, physician, description, surname, firstName, hip;
    };
    const Case cases[] = {
        {"Latin-1", "ISO_IR 100", false, umlauts, "", "H\xFC" "fte", "M\xFCller-L\xFC" "denscheidt", "J\xF6rg",
         "H\xFC" "fte"},
        {"UTF-8 named", "ISO_IR 192", true, platform::Cp1252ToUtf8(umlauts), "",
         platform::Cp1252ToUtf8("H\xFC" "fte"), "M\xFCller-L\xFC" "denscheidt", "J\xF6rg", "H\xFC" "fte"},
        {"UTF-8 unnamed", "ISO_IR 192", false, platform::Cp1252ToUtf8(umlauts), "",
         platform::Cp1252ToUtf8("H\xFC" "fte"), "M\xFCller-L\xFC" "denscheidt", "J\xF6rg", "H\xFC" "fte"},
        {"component groups", "ISO_IR 192", false, groups, "Doe^John=\u30C9\u30A6^\u30B8\u30E7\u30F3", "Thorax",
         "Yamada", "Tarou", "Thorax"},
    };
    std::strcpy(shell::Folders.aufnPath, (root / "wlout").c_str());
    const std::string orderFile = orders::OrderFilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RisOrder r;
        r.characterSet = c.characterSet;
        r.name = c.name;
        r.physician = c.physician;
        r.description = c.description;
        transfer_test::Peer ris;
        ASSERT_NO_FATAL_FAILURE(ServeRisOrder(ris, r, c.serviceKeepsCharacterSet));
        std::string rows[2], titles[2];
        for (const bool german : {false, true}) {
            SCOPED_TRACE(german ? "German" : "English");
            fs::remove_all(root / "wlout");
            shell::GermanVersion = german;
            ASSERT_EQ(orders::RunWorklistQuery(), 1);
            // The file holds the program's code page: OEM for the German version only.
            const std::string file = kvtest::ReadFileBytes(orderFile);
            const auto page = [german](const std::string& text) { return german ? platform::Cp1252ToCp850(text) : text; };
            EXPECT_NE(file.find("\nNACHNAME=" + page(c.surname) + "\n"), std::string::npos) << file;
            EXPECT_NE(file.find("\nVORNAME=" + page(c.firstName) + "\n"), std::string::npos) << file;
            if (!c.physician.empty()) {
                EXPECT_NE(file.find("\nref-physician=Doe^John\n"), std::string::npos) << file;
            }
            std::FILE* list = platform::OpenFile(orderFile, "rb");
            ASSERT_NE(list, nullptr);
            rows[german] = orders::ReadOrderListEntry(list);
            std::fclose(list);
            EXPECT_EQ(rows[german],
                      "[P1]   " + c.surname + ", " + c.firstName + ", Birth.: 05.03.1948 Order: " + c.hip);
            TakeListedOrder();
            titles[german] = context::OrderPatientTitle;
            EXPECT_EQ(kv::OemToAnsiText(std::string(context::PatientContext.surname)), c.surname);
            EXPECT_EQ(kv::OemToAnsiText(std::string(context::PatientContext.firstName)), c.firstName);
        }
        EXPECT_EQ(titles[0], platform::Cp1252ToUtf8(c.surname + ", " + c.firstName + ", 05.03.1948  -  " + c.hip));
        EXPECT_EQ(titles[1], titles[0]);
        EXPECT_EQ(rows[1], rows[0]);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A name or order text with letters the order file's code page lacks (Czech and Polish letters; Š
// and Ž in code page 850; Greek, Cyrillic) is never changed silently: the order file keeps its code
// page, the text as the RIS sent it is kept beside it for that order, the protocol says so, and the
// patient of the taken order carries it. Texts the file holds whole need nothing beside.
TEST_F(WorklistQueryTest, NamesTheOrderFileCannotHoldTravelBesideIt) {
    const struct {
        const char* what;
        bool german;       // the order file in code page 850
        std::string name;  // UTF-8, as the RIS sends it
        bool beside;
        std::string order = "Thorax pa";  // the order text, UTF-8
        bool orderBeside = false;
    } cases[] = {
        {"Czech on a 1252 station", false, "Dvo\u0159\u00E1k^Anton\u00EDn \u0158eho\u0159", true,
         "Rentgen hrudn\u00EDku \u2013 kontrola \u0159", true},
        {"Polish on a 1252 station", false, "\u0141ukasiewicz^Zofia", true},
        {"S and Z with caron on an 850 station", true, "\u0160imek^\u017Daneta", true},
        {"S and Z with caron on a 1252 station", false, "\u0160imek^\u017Daneta", false},
        {"umlauts on an 850 station", true, "M\u00FCller^J\u00F6rg", false},
        {"a Greek order text on an 850 station", true, "M\u00FCller^J\u00F6rg", false,
         "\u0391\u03BA\u03C4\u03B9\u03BD\u03BF\u03B3\u03C1\u03B1\u03C6\u03AF\u03B1 \u03B8\u03CE\u03C1\u03B1\u03BA\u03B1", true},
        {"a Cyrillic order text on a 1252 station", false, "Doe^John", false,
         "\u0420\u0435\u043D\u0442\u0433\u0435\u043D \u0433\u0440\u0443\u0434\u0438", true},
        {"a Czech order text that is the name's on an 850 station", true, "\u0160imek^\u017Daneta", true,
         "Ruka \u0159", true},
    };
    std::strcpy(shell::Folders.aufnPath, (root / "wlout").c_str());
    const std::string orderFile = orders::OrderFilePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "wlout");
        kvtest::WriteFileBytes(root / "proto/kolvanto.pro", "");
        shell::GermanVersion = c.german;
        RisOrder r;
        r.characterSet = "ISO_IR 192";
        r.name = c.name;
        r.description = c.order;
        transfer_test::Peer ris;
        ASSERT_NO_FATAL_FAILURE(ServeRisOrder(ris, r));
        ASSERT_EQ(orders::RunWorklistQuery(), 1);
        // The order file in its code page, as other programs read it.
        const auto held = [&c](const std::string& utf8) {
            const std::string text = platform::Utf8ToCp1252(utf8);
            return c.german ? platform::Cp1252ToCp850(text) : text;
        };
        const std::string surname = c.name.substr(0, c.name.find('^')), firstName = c.name.substr(c.name.find('^') + 1);
        const std::string file = kvtest::ReadFileBytes(orderFile);
        EXPECT_NE(file.find("\nNACHNAME=" + held(surname) + "\nVORNAME=" + held(firstName) + "\n"), std::string::npos)
            << file;
        EXPECT_NE(file.find("\nAUFTRAG=" + held(c.order) + "\n"), std::string::npos) << file;
        const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
        EXPECT_EQ(protocol.find("the name of order 4001 (patient ID P1) does not fit the order file's code page whole") !=
                      std::string::npos,
                  c.beside)
            << protocol;
        EXPECT_EQ(protocol.find("the order text of order 4001 (patient ID P1) does not fit the order file's code page "
                                "whole") != std::string::npos,
                  c.orderBeside)
            << protocol;
        // The protocol is UTF-8: the name as the RIS sent it, never the code page's "?".
        EXPECT_EQ(protocol.find("; it is kept as sent (" + c.name + ") in wlnames.txt") != std::string::npos, c.beside)
            << protocol;
        // Every order the tool writes has its line beside the file, the name as sent where it needs it.
        const std::string record = kvtest::ReadFileBytes(root / "wlout/wlnames.txt");
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
        EXPECT_EQ(record.find(c.name) != std::string::npos, c.beside) << record;
        // The work list's row shows the name as sent.
        std::FILE* list = platform::OpenFile(orderFile, "rb");
        ASSERT_NE(list, nullptr);
        const std::vector<orders::WorklistRow> rows = orders::ListWorklistOrders(list, false, {}, nullptr);
        std::fclose(list);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].surnameUtf8, c.beside ? surname : "");
        EXPECT_EQ(rows[0].firstNameUtf8, c.beside ? firstName : "");
        EXPECT_EQ(rows[0].orderUtf8, c.orderBeside ? c.order : "");
        TakeListedOrder();
        EXPECT_EQ(std::string(context::PatientContext.surname), held(surname));
        EXPECT_EQ(std::string(context::PatientContext.nameUtf8), c.beside ? c.name : "");
        EXPECT_EQ(std::string(context::PatientContext.orderUtf8), c.orderBeside ? c.order : "");
        EXPECT_EQ(context::CurrentOrderTextUtf8(), c.order);
        // The order's title, as the main window shows it.
        EXPECT_EQ(context::OrderPatientTitle, surname + ", " + firstName + ", 05.03.1948  -  " + c.order);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A line break or tab the RIS sends in a field becomes a blank: it never breaks the order
// file's or the record's lines (which would lose the name kept beside the file) nor reaches the
// patient's name.
TEST_F(WorklistQueryTest, LineBreaksAndTabsFromTheRisBecomeBlanks) {
    std::strcpy(shell::Folders.aufnPath, (root / "wlout").c_str());
    shell::GermanVersion = false;
    RisOrder r;
    r.characterSet = "ISO_IR 192";
    r.name = "\u010Cern\u00FD^Jan\tMarie";
    r.description = "Thorax\r\np.a.";
    transfer_test::Peer ris;
    ASSERT_NO_FATAL_FAILURE(ServeRisOrder(ris, r));
    ASSERT_EQ(orders::RunWorklistQuery(), 1);
    const std::string file = kvtest::ReadFileBytes(orders::OrderFilePath());
    EXPECT_NE(file.find("\nVORNAME=Jan Marie\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nAUFTRAG=Thorax  p.a.\n"), std::string::npos) << file;
    const std::string record = kvtest::ReadFileBytes(root / "wlout/wlnames.txt");
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
    EXPECT_NE(record.find("\u010Cern\u00FD^Jan Marie"), std::string::npos) << record;
    TakeListedOrder();
    EXPECT_EQ(std::string(context::PatientContext.nameUtf8), "\u010Cern\u00FD^Jan Marie");
    EXPECT_EQ(std::string(context::PatientContext.firstName), "Jan Marie");
    EXPECT_EQ(context::CurrentOrderTextUtf8(), "Thorax  p.a.");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Run without the code-page variable (by a scheduled job, say), the tool writes the order file in
// the code page of the station whose work root it runs in, never handing an English station an 850
// file: the language of "ini/aqs.ini", German when it names none.
TEST_F(WorklistQueryTest, WithoutTheVariableTheToolWritesTheStationsCodePage) {
    const struct {
        const char* what;
        const char* aqs;  // none when null
        bool file850;
    } cases[] = {
        {"English", "[Allgemein]\nsprachversion=EN\n", false},
        {"German", "[Allgemein]\nsprachversion=de\n", true},
        {"no language", "[Allgemein]\n", true},
        {"no language file", nullptr, true},
    };
    ASSERT_EQ(std::getenv(orders::kOrderCodePageVariable), nullptr);
    const std::string name = "M\xFCller^J\xF6rg";  // Latin-1
    platform::CreateFolders(root / "ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "wlout");
        fs::remove(root / "ini/aqs.ini");
        if (c.aqs) kvtest::WriteFileBytes(root / "ini/aqs.ini", c.aqs);
        RisOrder r;
        r.characterSet = "ISO_IR 100";
        r.name = name;
        transfer_test::Peer ris;
        ASSERT_NO_FATAL_FAILURE(ServeRisOrder(ris, r));
        platform::ProcessOptions o;
        o.argv = {root / "rurovuru"};
        for (std::string& a : orders::WorklistQueryArguments(false)) o.argv.push_back(std::move(a));
        o.workingFolder = root.Path();
        ASSERT_EQ(platform::RunProcess(o, 60000), 0);
        const auto held = [&c](const std::string& text) { return c.file850 ? platform::Cp1252ToCp850(text) : text; };
        const std::string file = kvtest::ReadFileBytes(root / "wlout/auftrag.ini");
        EXPECT_NE(file.find("\nNACHNAME=" + held("M\xFCller") + "\nVORNAME=" + held("J\xF6rg") + "\n"), std::string::npos)
            << file;
    }
}

// Every answer is read in the character set it declares: national sets are no Latin-1, and a value
// that is no text of its declared set (Latin-1 or an overlong sequence under the UTF-8 label) is
// read as 1252 and said in the protocol, never kept or sent as the bytes it was.
TEST_F(WorklistQueryTest, AnswersAreReadInTheirDeclaredCharacterSet) {
    const struct {
        const char* what;
        const char* characterSet;
        std::string bytes;  // (0010,0010) as the RIS holds it
        std::string name;   // UTF-8
        bool beside, asStation;
    } cases[] = {
        {"Czech in UTF-8", "ISO_IR 192", "Dvo\u0159\u00E1k^\u0160imon", "Dvo\u0159\u00E1k^\u0160imon", true, false},
        {"German in Latin-1", "ISO_IR 100", "M\xFCller^J\xF6rg", "M\u00FCller^J\u00F6rg", false, false},
        {"Czech in Latin-2", "ISO_IR 101", "Dvo\xF8\xE1k^\xA9imon", "Dvo\u0159\u00E1k^\u0160imon", true, false},
        {"Russian in Cyrillic", "ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xBF\xF1\xE2\xE0",
         "\u0418\u0432\u0430\u043D\u043E\u0432^\u041F\u0451\u0442\u0440", true, false},
        {"Greek in ISO 8859-7", "ISO_IR 126", "\xD0\xE1\xF0\xDC\xE4\xEF\xF0\xEF\xF5\xEB\xEF\xF2^\xC3\xE9\xFE\xF1\xE3\xEF\xF2",
         "\u03A0\u03B1\u03C0\u03AC\u03B4\u03BF\u03C0\u03BF\u03C5\u03BB\u03BF\u03C2^\u0393\u03B9\u03CE\u03C1\u03B3\u03BF\u03C2",
         true, false},
        {"Latin-1 under the UTF-8 label", "ISO_IR 192", "M\xFCller^J\xF6rg", "M\u00FCller^J\u00F6rg", false, true},
        {"an overlong sequence under the UTF-8 label", "ISO_IR 192", "Dvo\xC0\xAFk^Jan", "Dvo\u00C0\u00AFk^Jan", false,
         true},
    };
    std::strcpy(shell::Folders.aufnPath, (root / "wlout").c_str());
    const std::string orderFile = orders::OrderFilePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "wlout");
        kvtest::WriteFileBytes(root / "proto/kolvanto.pro", "");
        shell::GermanVersion = false;  // the order file in 1252
        RisOrder r;
        r.characterSet = c.characterSet;
        r.name = c.bytes;
        transfer_test::Peer ris;
        ASSERT_NO_FATAL_FAILURE(ServeRisOrder(ris, r, true));
        ASSERT_EQ(orders::RunWorklistQuery(), 1);
        const std::string surname = c.name.substr(0, c.name.find('^')), firstName = c.name.substr(c.name.find('^') + 1);
        const std::string file = kvtest::ReadFileBytes(orderFile);
        EXPECT_NE(file.find("\nNACHNAME=" + platform::Utf8ToCp1252(surname) + "\nVORNAME=" +
                            platform::Utf8ToCp1252(firstName) + "\n"),
                  std::string::npos)
            << file;
        const std::string protocol = kvtest::ReadFileBytes(root / "proto/kolvanto.pro");
        EXPECT_EQ(protocol.find("(0010,0010) in an answer is not valid in its character set \"ISO_IR 192\"") !=
                      std::string::npos,
                  c.asStation)
            << protocol;
        const std::string record = kvtest::ReadFileBytes(root / "wlout/wlnames.txt");
        EXPECT_EQ(record.find(c.name) != std::string::npos, c.beside) << record;
        TakeListedOrder();
        EXPECT_EQ(std::string(context::PatientContext.nameUtf8), c.beside ? c.name : "");
        const context::NamesUtf8 names = context::CurrentNamesUtf8();
        EXPECT_EQ(names.surname + "^" + names.firstName, c.name);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// An order whose identifying values do not fit a line of the seen list is still delivered once.
TEST_F(WorklistQueryTest, OddIdentifiersAreDeliveredOnce) {
    struct Case {
        const char* what;
        std::string accession, stepId;
    };
    const Case cases[] = {
        {"line break in the accession", "A1\nB2", "S1"},
        {"carriage return and line feed", "A3\r\nB4", "S1"},
        {"long step ID without accession", "", std::string(2000, '7')},
    };
    ASSERT_TRUE(StartService());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "wlout");
        RisOrder r;
        r.accession = c.accession;
        r.stepId = c.stepId;
        WriteRisOrder(root / "wlist/KVWL/order.wl", r);
        for (int query = 1; query <= 3; ++query) {
            ASSERT_EQ(orders::RunWorklistQuery(), 1);
            EXPECT_EQ(OrderCount(), 1u) << "after query " << query;
        }
        const std::string seen = kvtest::ReadFileBytes(root / "wlout/wlistseen.txt");
        EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << seen;
        EXPECT_LT(seen.size(), 300u);
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(WorklistQueryTest, NoServiceShowsTheNotice) {
    platform::ResetSleepCount();
    EXPECT_EQ(orders::RunWorklistQuery(), 0);
    EXPECT_EQ(notices, (std::vector<unsigned>{orders::kWorklistQueryNoticeTemplate, 0}));
    EXPECT_EQ(platform::SleptMilliseconds(), orders::kWorklistQueryNoticeMs);
    EXPECT_EQ(OrderCount(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The answers (names, IDs, birth dates) lie in a folder of the user's alone, in the runtime
// folder, under a name nobody can take first: a shared temporary folder where another account
// was first (here one the user may not write) neither shows them nor stops the query.
TEST_F(WorklistQueryTest, AnswersLieInAPrivateFolder) {
    const std::string tools = root / "tools", runtime = root / "runtime", shared = root / "shared";
    for (const std::string& folder : {tools, runtime, shared}) ASSERT_TRUE(platform::CreateFolders(folder));
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0555), 0);
    // The query tool's peer tells where and how its answer folder was made.
    kvtest::WriteFileBytes(tools + "/findscu",
                           "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = -od ] && d=\"$2\"; shift; done\n"
                           "stat -c '%a %u' \"$d\" > '" + root / "answers.txt" + "'\ndirname \"$d\" >> '" +
                               root / "answers.txt" + "'\n");
    ASSERT_EQ(::chmod((tools + "/findscu").c_str(), 0755), 0);
    const std::string path = tools + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    kvtest::ScopedEnv searchPath("PATH", path.c_str());
    kvtest::ScopedEnv runtimeDir("KOLVANTO_RUNTIME_DIR", runtime.c_str());
    kvtest::ScopedEnv temporary("TMPDIR", shared.c_str());
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(kvtest::ReadFileBytes(root / "answers.txt"), "700 " + std::to_string(::geteuid()) + "\n" + runtime + "\n");
    // Nothing of the answers stays behind.
    EXPECT_TRUE(platform::ListFolder(runtime).empty());
    ::chmod(shared.c_str(), 0755);
}

TEST_F(WorklistQueryTest, MissingToolIsReported) {
    platform::DeleteFile(root / "rurovuru");
    EXPECT_EQ(orders::RunWorklistQuery(), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11257"), std::string::npos);
    EXPECT_TRUE(notices.empty());
}

TEST_F(WorklistQueryTest, QueryOnlyWhenEnabled) {
    platform::DeleteFile(root / "rurovuru");  // a start would be reported
    shell::WorklistSettings.queryHost[0] = '\0';
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    std::strcpy(shell::WorklistSettings.queryHost, "pacs1");
    shell::WorklistSettings.queryPort = 0;
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    shell::WorklistSettings.queryPort = 104;
    shell::WorklistOperation = 0;
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorklistQueryTest, ArgumentForms) {
    struct Case {
        const char* own;
        const char* called;
        bool verbose;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"OWN", "", false, {"-tdf", "12", "-aet", "OWN", "pacs1", "104", "wlistqry.dcm"}},
        {"OWN", "PEER", false, {"-tdf", "12", "-aet", "OWN", "-aec", "PEER", "pacs1", "104", "wlistqry.dcm"}},
        {"", "PEER", true, {"-v", "-d", "-tdf", "12", "-aec", "PEER", "pacs1", "104", "wlistqry.dcm"}},
        {"", "", false, {"-tdf", "12", "pacs1", "104", "wlistqry.dcm"}},
    };
    shell::WorklistSettings.timeDifference = 12;
    std::strcpy(shell::WorklistSettings.queryHost, "pacs1");
    shell::WorklistSettings.queryPort = 104;
    for (const Case& c : cases) {
        std::strcpy(shell::WorklistSettings.queryTitle, c.own);
        std::strcpy(shell::WorklistSettings.calledTitle, c.called);
        EXPECT_EQ(orders::WorklistQueryArguments(c.verbose), c.expected);
    }
}

TEST_F(WorklistQueryTest, BoundAsTheStartupQuery) {
    shell::BindStartupServices({});
    orders::BindWorklistQueryService();
    ASSERT_TRUE(static_cast<bool>(shell::BoundStartupServices().runWorklistQuery));
    shell::WorklistOperation = 0;
    EXPECT_EQ(shell::BoundStartupServices().runWorklistQuery(), 1);
    shell::BindStartupServices({});
}

}  // namespace

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "transfer/ui/remote_dialog.h"

namespace {

// The program's notice binding shows the failed query's template over the main window.
TEST(WorklistQueryNotice, ShowsTheTemplateText) {
    transfer::ui::BindTransferStartupDialogs();
    shell::ShowNotice(orders::kWorklistQueryNoticeTemplate);
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QLabel* label : w->findChildren<QLabel*>())
            if (w->isVisible() && label->text() == "Work list server cannot be found!") shown = w;
    ASSERT_NE(shown, nullptr);
    const QPointer<QWidget> notice(shown);
    shell::DestroyNotice();
    EXPECT_TRUE(notice.isNull() || !notice->isVisible());
    shell::BindStartupServices({});
    shell::BindNoticeSink({});
}

}  // namespace
