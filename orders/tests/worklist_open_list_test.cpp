// The X-ray work list while it runs modally: an order that another program appends to the
// order file, or that reaches the worklist server the list queries, shows up on the list's own
// refresh, in the fluoroscopy series start as elsewhere.
#include <QElapsedTimer>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "orders/tests/orders_fixture.h"
#include "orders/ui/worklist_dialog.h"
#include "orders/worklist_dataset.h"
#include "orders/worklist_query.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "transfer/tests/transfer_peers.h"

namespace orderstest {
namespace {

using orders::ui::CRntAuftr;
using platform::ui::ListControl;

std::string Order(const char* code, const char* surname, const char* order) {
    return std::string("[PATDAT]\r\nKURZ=") + code + "\r\nNACHNAME=" + surname +
           "\r\nVORNAME=Eva\r\nGEBURTSDATUM=01.02.1950\r\nSEX=W\r\nAUFTRAG=" + order + "\r\n";
}

class WorklistOpenListTest : public OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        savedOperation_ = shell::WorklistOperation;
    }
    void TearDown() override {
        shell::WorklistOperation = savedOperation_;
        OrdersTest::TearDown();
    }
    // Runs the list modally; `arrive` is called once the list shows its first rows. The rows
    // at the opening and the last count seen, polled until two rows or three refresh periods.
    std::pair<int, int> RunWhile(const std::function<void()>& arrive) {
        CRntAuftr d;
        d.filter.showAll = true;
        int rowsAtOpen = -1, rowsSeen = -1;
        QElapsedTimer clock;
        clock.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            platform::ui::CWnd* list = d.GetDlgItem(CRntAuftr::IDC_LIST);
            if (!list) return;
            const int rows = ListControl(list).ItemCount();
            if (rowsAtOpen < 0) {
                rowsAtOpen = rows;
                arrive();
                return;
            }
            rowsSeen = rows;
            if (rows == 2 || clock.elapsed() > 3 * orders::kWorklistTimerMs) {
                watch.stop();
                d.PostMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDCANCEL, platform::BN_CLICKED), 0);
            }
        });
        watch.start(50);
        EXPECT_EQ(d.DoModal(), CRntAuftr::kCancelled);
        return {rowsAtOpen, rowsSeen};
    }

private:
    int savedOperation_ = 0;
};

TEST_F(WorklistOpenListTest, AnOrderArrivingWhileTheListRunsIsListed) {
    shell::OperatingMode = shell::kModeTomography;
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    std::strcpy(shell::Folders.rntaPath, (root / "orders").c_str());
    kvtest::WriteFileBytes(OrderFile(), Order("A1", "Adler", "Thorax"));
    const auto [atOpen, seen] = RunWhile([&] {
        kvtest::WriteFileBytes(OrderFile(), Order("A1", "Adler", "Thorax") + Order("B2", "Bauer", "Knie"));
    });
    EXPECT_EQ(atOpen, 1);
    EXPECT_EQ(seen, 2);
}

// With the worklist operation the orders come from the worklist server through the query tool,
// which each refresh runs before the file is read.
TEST_F(WorklistOpenListTest, AnOrderReachingTheWorklistServerWhileTheListRunsIsListed) {
    shell::WorklistOperation = 1;
    shell::OperatingMode = shell::kModeTomography;
    shell::OperatingSubMode = shell::kSubModeFluoroscopy;
    std::strcpy(shell::Folders.rntaPath, (root / "wlout").c_str());
    transfer_test::Peer service;
    std::strcpy(shell::WorklistSettings.ownTitle, "KVWL");
    std::strcpy(shell::WorklistSettings.calledTitle, "KVWL");
    std::strcpy(shell::WorklistSettings.queryHost, "127.0.0.1");
    shell::WorklistSettings.queryPort = static_cast<std::uint16_t>(service.port);
    platform::CreateFolders(root / "wlist/KVWL");
    kvtest::WriteFileBytes(root / "wlist/KVWL/lockfile", "");
    std::error_code error;
    std::filesystem::create_hard_link(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
    if (error) std::filesystem::copy_file(kvtest::InstallFolder() + "/rurovuru", root / "rurovuru", error);
    kvtest::WriteFileBytes(root / "rislist.txt",
                           "str 0008,0005,ISO_IR 100\nacc 0008,0050\npnm 0010,0010\npkz 0010,0020\n"
                           "dob 0010,0030\nsex 0010,0040\nstd 0020,000D\ncmd 0032,1060\nstd 0040,1001\n"
                           "str 0040,0100[0].0008,0060,CR\nstr 0040,0100[0].0040,0001,KVREADER\n"
                           "dat 0040,0100[0].0040,0002\ntme 0040,0100[0].0040,0003\ncmd 0040,0100[0].0040,0007\n"
                           "acc 0040,0100[0].0040,0009\n");
    ServeWorklistOrder("Adler", "5001");
    ASSERT_TRUE(service.Start({"wlmscpfs", "-s", "-dfp", root / "wlist", std::to_string(service.port)}));
    ASSERT_EQ(orders::RunWorklistQuery(), 1);
    const auto [atOpen, seen] = RunWhile([] { ServeWorklistOrder("Bauer", "5002"); });
    EXPECT_EQ(atOpen, 1);
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace orderstest
