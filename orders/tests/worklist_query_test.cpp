// The worklist query through the query tool against DCMTK's worklist service on loopback, and
// the data sets the service serves.
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "orders/order_file.h"
#include "orders/tests/orders_fixture.h"
#include "orders/worklist_dataset.h"
#include "orders/worklist_query.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "shell/later_services.h"
#include "shell/notice_window.h"
#include "transfer/tests/transfer_peers.h"

namespace {

namespace fs = std::filesystem;
using orderstest::OrdersTest;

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

class WorklistQueryTest : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        savedWorklistOperation = app::WorklistOperation;
        savedDebug = app::DebugOutput;
        app::WorklistOperation = 1;
        app::DebugOutput = 0;
        std::strcpy(app::WorklistSettings.ownTitle, "KVWL");
        std::strcpy(app::WorklistSettings.queryTitle, "KVQUERY");
        std::strcpy(app::WorklistSettings.calledTitle, "KVWL");
        std::strcpy(app::WorklistSettings.queryHost, "127.0.0.1");
        app::WorklistSettings.queryPort = static_cast<std::uint16_t>(service.port);
        platform::CreateFolders(root / "wlist/KVWL");
        kvtest::WriteFileBytes(root / "wlist/KVWL/lockfile", "");
        std::error_code error;
        fs::create_hard_link(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
        if (error) fs::copy_file(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
        app::NoticeSink sink;
        sink.show = [this](unsigned id) { notices.push_back(id); };
        sink.destroy = [this] { notices.push_back(0); };
        app::BindNoticeSink(sink);
    }
    void TearDown() override {
        app::BindNoticeSink({});
        app::WorklistOperation = savedWorklistOperation;
        app::DebugOutput = savedDebug;
        OrdersTest::TearDown();
    }
    // One order in the service's folder, written by the data-set writer.
    void Order(const char* templateText, const char* surname, const char* accession) {
        kvtest::WriteFileBytes(root / "rislist.txt", templateText);
        orders::RisHandOver v;
        v.firstName = "Eva";
        v.surname = surname;
        v.patientCode = accession;
        v.birthYear = "1948";
        v.birthMonth = "03";
        v.birthDay = "05";
        v.sex = "W";
        v.examText = "Thorax pa";
        v.accession = v.study = accession;
        v.date = "20261214";
        v.time = "080000";
        ASSERT_GT(orders::WriteWorklistDataset(v), 0);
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
    platform::MessageBoxRecorder boxes;
    int savedWorklistOperation = 0, savedDebug = 0;
};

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

TEST_F(WorklistQueryTest, NoServiceShowsTheNotice) {
    platform::ResetSleepCount();
    EXPECT_EQ(orders::RunWorklistQuery(), 0);
    EXPECT_EQ(notices, (std::vector<unsigned>{orders::kWorklistQueryNoticeTemplate, 0}));
    EXPECT_EQ(platform::SleptMilliseconds(), orders::kWorklistQueryNoticeMs);
    EXPECT_EQ(OrderCount(), 0u);
    EXPECT_TRUE(boxes.Boxes().empty());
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
    app::WorklistSettings.queryHost[0] = '\0';
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    std::strcpy(app::WorklistSettings.queryHost, "pacs1");
    app::WorklistSettings.queryPort = 0;
    EXPECT_EQ(orders::RunWorklistQuery(), 1);
    app::WorklistSettings.queryPort = 104;
    app::WorklistOperation = 0;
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
    app::WorklistSettings.timeDifference = 12;
    std::strcpy(app::WorklistSettings.queryHost, "pacs1");
    app::WorklistSettings.queryPort = 104;
    for (const Case& c : cases) {
        std::strcpy(app::WorklistSettings.queryTitle, c.own);
        std::strcpy(app::WorklistSettings.calledTitle, c.called);
        EXPECT_EQ(orders::WorklistQueryArguments(c.verbose), c.expected);
    }
}

TEST_F(WorklistQueryTest, BoundAsTheStartupQuery) {
    app::BindLaterServices({});
    orders::BindWorklistQueryService();
    ASSERT_TRUE(static_cast<bool>(app::BoundLaterServices().runWorklistQuery));
    app::WorklistOperation = 0;
    EXPECT_EQ(app::BoundLaterServices().runWorklistQuery(), 1);
    app::BindLaterServices({});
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
    app::ShowNotice(orders::kWorklistQueryNoticeTemplate);
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QLabel* label : w->findChildren<QLabel*>())
            if (w->isVisible() && label->text() == "Work list server cannot be found!") shown = w;
    ASSERT_NE(shown, nullptr);
    const QPointer<QWidget> notice(shown);
    app::DestroyNotice();
    EXPECT_TRUE(notice.isNull() || !notice->isVisible());
    app::BindLaterServices({});
    app::BindNoticeSink({});
}

}  // namespace
