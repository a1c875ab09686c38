// The worklist order list: the block written at the hand-over and the take-back when the
// reader's image returns.
#include "orders/order_list.h"

#include <string>

#include "context/exposure_context.h"
#include "context/pending_gradation.h"
#include "orders/tests/orders_fixture.h"
#include "platform/message_box.h"
#include "processing/organ_program.h"

namespace {

using context::PatientContext;

// Writes order blocks to wlist/auflist.txt below the fixture's root, takes them back and checks
// what reaches the global records. Append fills a block with fixed values, so a test varies just
// accession, patient code and title; forms the writer does not produce, such as small-letter keys,
// are written to the file by hand. The take leaves its results in ExposureContext,
// PendingGradation, OrganProgram and PatientContext, so SetUp puts the first three back to a known
// state before a test starts.
class OrderListTest : public orderstest::OrdersTest {
protected:
    void SetUp() override {
        OrdersTest::SetUp();
        // The take deletes "<accession>.wl" in the folder below wlist that ownTitle names, so both
        // must agree. Creating it also creates wlist, where the list itself is written.
        platform::CreateFolders(root / "wlist/WLAE");
        std::strcpy(shell::WorklistSettings.ownTitle, "WLAE");
        processing::ResetOrganProgram();
        context::ClearExposureContext();
        context::PendingGradation = context::PendingGradationRecord{};
        // With type 1 the take accepts the block's KURV; with type 2 it would leave the curve type
        // alone.
        context::PendingGradation.curveType = 1;
    }
    std::string List() const { return root / "wlist/auflist.txt"; }
    int Append(const char* accession, const char* code, const char* title = "Dr.") {
        // The fixed values differ from one another, so two swapped arguments would change the
        // bytes compared with kBlock.
        return orders::AppendAuflistOrder(accession, code, "Thorax PA", 7, 1, 1200, 9000, 100, 4000, 70, 25, "Bucky",
                                          "PR7", "jun.", title, "Town", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                          "t8", "t9", "t10", "m1", "kis", "h1", "h2", "h3", "h4", "h5", "h6", "h7",
                                          "ST1");
    }
    platform::MessageBoxRecorder boxes;
};

const char kBlock[] =
    "[AUFTRAG]\nAccession-No=20260101120000\nPKZL=P1\nCHECK=Thorax PA\nAPRAE=7\nKURV=1\nSHIFT=1200\nSTEIL=9000\n"
    "MIN=100\nMAX=4000\nKV=70\nMAS=25\nAPL=Bucky\nPRAXISKENNUNG=PR7\nZNAME=jun.\nTITEL=Dr.\nORT=Town\n"
    "TZWINGER=t1\nTKASTR=t2\nTTATLINKS=t3\nTTATRECHTS=t4\nTZBUCH=t5\nTTRANSPOND=t6\nTRING=t7\nTZTIER=t8\n"
    "TNUMMER=t9\nTZUSATZ1=t10\nTMITGLIEDSNUMMER=m1\nTKISID=kis\nTHFNAME=h1\nTHVNAME=h2\nTHTITEL=h3\nTHPLZ=h4\n"
    "THORT=h5\nTHSTRASSE=h6\nTHTEL=h7\nSTDID=ST1\n";

TEST_F(OrderListTest, AppendWritesTheBlockBytes) {
    ASSERT_EQ(Append("20260101120000", "P1"), 1);
    // Compares the whole file: key order and line ends count, and nothing may stand before or
    // after the block.
    EXPECT_EQ(kvtest::ReadFileBytes(List()), kBlock);
    // A line break inside a value stays on its line.
    ASSERT_EQ(Append("", "P\r\n2"), 1);
    // CR and LF each become one blank, so "P\r\n2" is written as "P  2" with two blanks. Left as
    // it was, the "2" would start a line of its own. An empty accession still gets its key line.
    EXPECT_NE(kvtest::ReadFileBytes(List()).find("\nAccession-No=\nPKZL=P  2\n"), std::string::npos);
}

TEST_F(OrderListTest, AppendWithoutTheFolderShowsTheBox) {
    platform::RemoveFolder(root / "wlist/WLAE");
    platform::RemoveFolder(root / "wlist");
    // Without wlist the list cannot be created. The append reports 12271, the take 12272, so the
    // box tells which side failed.
    EXPECT_EQ(Append("1", "P1"), -1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12271\nINI- / parameter file unable to open!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");
}

TEST_F(OrderListTest, TakeWithoutListChangesNothing) {
    // A value other than the default 0, so that a reset done before the list is opened would show.
    context::ExposureContext.kv[0] = 90;
    EXPECT_EQ(orders::TakeAuflistOrder("1", "2", "3"), -1);
    EXPECT_EQ(context::ExposureContext.kv[0], 90);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12272\nINI- / parameter file unable to open!");
}

TEST_F(OrderListTest, ListWithoutBlockResetsTheTargets) {
    // Block lines count by exact case: "[auftrag]" opens no block here, so KV=99 belongs to none
    // and must not reach kv[0].
    kvtest::WriteFileBytes(List(), "nothing here\n[auftrag]\nKV=99\n");
    context::ExposureContext.kv[0] = 90;
    context::ExposureContext.pregnancy = 3;
    processing::OrganProgram.MAX = 100;
    processing::OrganProgram.Raster = 1;
    std::strcpy(PatientContext.title, "Prof.");
    std::strcpy(context::ExposureContext.checkText, "old");
    // The list could be opened, so the result is 1 although no block matched. The targets still go
    // to their defaults, so values of the previous image do not remain.
    EXPECT_EQ(orders::TakeAuflistOrder("1", "2", "3"), 1);
    EXPECT_EQ(context::ExposureContext.kv[0], 0);
    EXPECT_EQ(context::ExposureContext.pregnancy, 0);
    EXPECT_EQ(processing::OrganProgram.MAX, 65535);
    EXPECT_EQ(processing::OrganProgram.Raster, 0);
    EXPECT_EQ(context::PendingGradation.shift, 1000);
    EXPECT_EQ(context::PendingGradation.slope, 10000);
    EXPECT_STREQ(PatientContext.title, "");
    EXPECT_STREQ(context::ExposureContext.checkText, "");
}

TEST_F(OrderListTest, TwoBlocksWithOneAccessionBothApplyTheSecondWins) {
    kvtest::WriteFileBytes(root / "wlist/WLAE/A1.wl", "x");
    Append("A1", "P1");
    Append("A1", "P1", "");
    Append("A2", "P1", "Other");
    // The accession selects the first two blocks. The third has another accession, and its code P1
    // is not P9, so "Other" must not appear.
    EXPECT_EQ(orders::TakeAuflistOrder("A1", "", "P9"), 1);
    EXPECT_FALSE(platform::FileExists(root / "wlist/WLAE/A1.wl"));
    EXPECT_STREQ(PatientContext.title, "Dr.");  // an empty title leaves the value before it
    EXPECT_EQ(processing::OrganProgram.MIN, 100);
    EXPECT_EQ(processing::OrganProgram.MAX, 4000);
    EXPECT_EQ(processing::OrganProgram.APrae, 7);
    EXPECT_STREQ(processing::OrganProgram.APLATZ, "Bucky");
    EXPECT_EQ(context::PendingGradation.shift, 1200);
    EXPECT_EQ(context::PendingGradation.slope, 9000);
    EXPECT_EQ(context::PendingGradation.pending, 0);
    EXPECT_EQ(context::ExposureContext.kv[0], 70);
    EXPECT_EQ(context::ExposureContext.mas[0], 25);
    EXPECT_STREQ(context::ExposureContext.checkText, "Thorax PA");
    EXPECT_STREQ(PatientContext.practiceId, "PR7");
    EXPECT_STREQ(PatientContext.nameAddition, "jun.");
    // The last of ten and the last of seven values, counted from 0; a list read one short would
    // miss them.
    EXPECT_STREQ(PatientContext.animal[9], "t10");
    EXPECT_STREQ(PatientContext.owner[6], "h7");
    EXPECT_STREQ(PatientContext.studyId, "ST1");
}

TEST_F(OrderListTest, PatientCodeAppliesOnceAndStudyUidMatches) {
    kvtest::WriteFileBytes(List(), "[AUFTRAG]\nPKZL=P9\nTITEL=First\nKV=60\n"
                                   "[AUFTRAG]\nPKZL=P9\nTITEL=Second\nKV=61\n"
                                   "[AUFTRAG]\nAccession-No=1.2.3\nPKZL=X\nORT=ByUid\nref-physician=Dr. Who\n");
    // The study UID is compared with the block's Accession-No, so the third block matches in spite
    // of its code X.
    EXPECT_EQ(orders::TakeAuflistOrder("", "1.2.3", "P9"), 1);
    // The second P9 block is passed over, and the third has no TITEL. A missing text leaves the
    // earlier value, while a missing number such as KV falls back to its default.
    EXPECT_STREQ(PatientContext.title, "First");
    EXPECT_EQ(context::ExposureContext.kv[0], 0);  // the UID block came last, without KV
    EXPECT_STREQ(PatientContext.place, "ByUid");
    EXPECT_STREQ(PatientContext.referringPhysician, "Dr. Who");
}

TEST_F(OrderListTest, CurveTypeOfTheBlockUnlessTheImageBringsItsVoiTable) {
    kvtest::WriteFileBytes(List(), "[AUFTRAG]\nAccession-No=A\nKURV=0\n");
    context::PendingGradation.curveType = 2;
    orders::TakeAuflistOrder("A", "", "");
    EXPECT_EQ(context::PendingGradation.curveType, 2);
    context::PendingGradation.curveType = 1;
    orders::TakeAuflistOrder("A", "", "");
    EXPECT_EQ(context::PendingGradation.curveType, 0);
}

TEST_F(OrderListTest, SmallLetterKeysAndBlockLines) {
    // A small-letter block line does not open the first block, but ends one.
    kvtest::WriteFileBytes(List(), "[auftrag]\nAccession-No=A\nkv=50\n"
                                   "[AUFTRAG]\naccession-no=A\nkv=51\ntitel=T51\n[auftrag]\nAccession-No=B\nkv=52\n"
                                   "[AUFTRAG]\nAccession-No=A\nMAS=9");  // unfinished last line
    EXPECT_EQ(orders::TakeAuflistOrder("A", "", ""), 1);
    EXPECT_EQ(context::ExposureContext.kv[0], 0);  // the last block applied with its defaults
    // "MAS=9" has no line end and is not taken; otherwise 9 would stand here.
    EXPECT_EQ(context::ExposureContext.mas[0], 0);
    // Comes from the second block, whose keys are in small letters. The last block matches too but
    // has no title.
    EXPECT_STREQ(PatientContext.title, "T51");
}

// The accession (from the list) and the worklist folder name (from the settings) stay inside
// "wlist": an order taken with either leading out deletes nothing and is still applied.
TEST_F(OrderListTest, AccessionOrFolderNameLeadingOutOfTheWorklistFolderDeletesNothing) {
    struct Case {
        const char* ownTitle;
        const char* accession;
        const char* kept;  // below the root
    };
    // Each kept path is where the joined name would lead: wlist/WLAE/../x.wl is wlist/x.wl, and
    // wlist/WLAE/../../VICTIM.wl is VICTIM.wl in the root. Backslashes count as separators too.
    const Case cases[] = {
        {"WLAE", "../x", "wlist/x.wl"},
        {"WLAE", "a\\..\\..\\x", "wlist/x.wl"},
        {"..", "VICTIM", "VICTIM.wl"},
        {"../orders", "VICTIM", "orders/VICTIM.wl"},
        {"WLAE/../..", "VICTIM", "VICTIM.wl"},
    };
    for (const Case& c : cases) {
        std::strcpy(shell::WorklistSettings.ownTitle, c.ownTitle);
        const std::string kept = root / c.kept;
        kvtest::WriteFileBytes(kept, "keep");
        kvtest::WriteFileBytes(List(), std::string("[AUFTRAG]\nAccession-No=") + c.accession + "\nTITEL=Applied\n");
        // Emptied in each round, so "Applied" can only come from this round's take.
        PatientContext.title[0] = '\0';
        EXPECT_EQ(orders::TakeAuflistOrder(c.accession, "", ""), 1) << c.ownTitle << " " << c.accession;
        EXPECT_TRUE(platform::FileExists(kept)) << c.ownTitle << " " << c.accession;
        EXPECT_STREQ(PatientContext.title, "Applied");
        platform::DeleteFile(kept);
    }
    // Both refusals leave a protocol line: one with the accession as it stood in the list, one
    // with the folder name in quotes.
    EXPECT_NE(Protocol().find("../x"), std::string::npos);
    EXPECT_NE(Protocol().find("\"..\" not below wlist"), std::string::npos);
}

}  // namespace
