// Command 10033: the record prepared for an image from an outside program.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "document/display_services.h"
#include "document/tests/record_fixture.h"
#include "opening/outside_image.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/testsupport/standing_clock.h"
#include "platform/testsupport/test_support.h"
#include "shell/command_bus.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

// PrepareOutsideImage gets its time as an argument, so the expected name can be worked out by
// hand. The record starts with values of an earlier image and the order file holds a patient;
// afterwards the first must be gone and the second must stand in the record and in the window
// title.
TEST(OutsideImage, NameFromTheInjectedClockPatientFromTheOrderFileEarlierValuesGone) {
    kvtest::TempFolder root;
    shell::SetRootFolder(root.Path());
    shell::OperatingMode = shell::kModeNormal;
    // Root folder and aufnPath both lead to the temporary folder that receives the order file.
    std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s", root.Path().c_str());
    kvtest::WriteFileBytes(root / "auftrag.ini",
                           "[PATDAT]\nNACHNAME=Muster\nVORNAME=Erika\nGEBURTSDATUM=03.04.1970\nAUFTRAG=Hand\nTITEL=Dr.\n");
    context::ResetPatientContext();
    kvtest::Record rec;
    // Each value set from here on differs from the cleared value checked below, so a field that
    // kept its old content would show.
    rec->xray = 1;
    rec->pixelSize = 143;
    rec->windowMaximum = 4095;
    std::snprintf(rec->modality, sizeof rec->modality, "%s", "CR");
    kv::SuffixSet(rec->suffixList, "OLD", "gone");

    std::tm now{};
    now.tm_year = 126;  // 2026
    now.tm_mon = 11;    // December
    now.tm_mday = 13;
    now.tm_hour = 16;
    now.tm_min = 5;
    now.tm_sec = 7;
    opening::PrepareOutsideImage(rec.get(), now);

    // The name counts seconds since the start of the year as if each month had 31 days: 2678400 is
    // 31 days, and 2764800, which is 32 days, takes off the month and the day that are counted
    // from one. 13 December 16:05:07 gives 30557107, so the file is 30557107.26b, with the last
    // two digits of the year in the extension.
    const unsigned long s = 7 + 60 * 5 + 3600 * 16 + 86400UL * 13 + 2678400UL * 12 - 2764800UL;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08lu.26b", s);
    EXPECT_STREQ(rec->fileName, expected);
    EXPECT_EQ(std::string(rec->filePath), shell::RootFolder() + "\\video\\" + expected);
    // The preparation uses up the order file, so a later image does not find this order there
    // again.
    EXPECT_FALSE(platform::FileExists(root / "auftrag.ini"));
    EXPECT_STREQ(rec->surname, "Muster");
    EXPECT_STREQ(rec->firstName, "Erika");
    EXPECT_EQ(rec->xray, 0);
    EXPECT_EQ(rec->pixelSize, 0);
    EXPECT_STREQ(rec->modality, "");
    EXPECT_EQ(rec->windowMaximum, 0);
    char value[64] = {};
    // The suffix list is emptied like the fields: the earlier key is no longer found, and the
    // three keys read below were written for this image.
    EXPECT_EQ(kv::SuffixGet(rec->suffixList, "OLD", value, sizeof value), 0);
    kv::SuffixGet(rec->suffixList, "ZUORD", value, sizeof value);
    EXPECT_STREQ(value, "automatisch");
    kv::SuffixGet(rec->suffixList, "AUFN", value, sizeof value);
    EXPECT_STREQ(value, "Hand");
    kv::SuffixGet(rec->suffixList, "T-Quelle", value, sizeof value);
    EXPECT_STREQ(value, "STILLVIDEO");
    EXPECT_EQ(opening::OutsideImageWindowTitle(0), "Dr. Muster, Erika, 03.04.1970  -  Hand :0");
    // Context and root folder are global; left alone, they would carry this patient and a deleted
    // folder into the next test.
    context::ResetPatientContext();
    shell::SetRootFolder("");
}

// The title names the patient and the order as the RIS sent them.
TEST(OutsideImage, TheTitleShowsTheTextsAsSent) {
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        // Without the reset, a text of the previous name in the loop could remain and hide a
        // missing one.
        context::ResetPatientContext();
        kvtest::SetSentPatient(n, {.birthDay = "03", .birthMonth = "04", .birthYear = "1970", .title = "Dr."}, true);
        // The whole title is compared, so a text changed by a code page conversion fails here.
        EXPECT_EQ(opening::OutsideImageWindowTitle(2),
                  std::string("Dr. ") + n.surname + ", " + n.firstName + ", 03.04.1970  -  " + n.order + " :2");
    }
    context::ResetPatientContext();
}

namespace {
// These stand at namespace scope so that the sink lambdas can fill them without a capture. A test
// clears what it reads before it runs the command.
std::vector<unsigned> outsideSent;
std::string outsideTitle;
}  // namespace

// Runs the command as a whole, with the time taken from the platform clock, the record from
// pVData, and title and follow-up command caught by the bound sinks.
TEST(OutsideImage, TheCommandTakesTheTimeOfThePlatformClockAndSendsThePatientIntake) {
    kvtest::TempFolder root;
    shell::SetRootFolder(root.Path());
    shell::OperatingMode = shell::kModeNormal;
    std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s", root.Path().c_str());
    kvtest::WriteFileBytes(root / "auftrag.ini", "[PATDAT]\nNACHNAME=Muster\nVORNAME=Erika\nAUFTRAG=Hand\n");
    context::ResetPatientContext();
    kvtest::Record rec;
    shell::pVData = rec.get();
    // Both counts start above zero so that the reset to 0 by the command can be seen.
    shell::SeriesImageCount = 4;
    shell::SelectionCount = 2;
    outsideSent.clear();
    outsideTitle.clear();
    shell::FrameCommandSink commands;
    commands.send = [](unsigned id, platform::LPARAM) { outsideSent.push_back(id); };
    shell::BindFrameCommandSink(commands);
    document::DisplaySink display;
    display.setMainWindowTitle = [](const char* text) { outsideTitle = text; };
    document::BindDisplaySink(display);
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 13;
    when.tm_hour = 16;
    when.tm_min = 5;
    when.tm_sec = 7;
    // With -1, mktime itself decides on daylight saving, so the clock shows 16:05:07 local time in
    // whatever zone the test runs.
    when.tm_isdst = -1;
    const kvtest::StandingClock clock(std::mktime(&when));

    shell::SeriesGrabRequest = 1;
    opening::RunOutsideImageCommand();
    // The command replaces the request that was pending with -1. The test then puts the global
    // back to 0 for the tests that follow.
    EXPECT_EQ(shell::SeriesGrabRequest, -1);
    shell::SeriesGrabRequest = 0;
    shell::BindFrameCommandSink({});
    document::BindDisplaySink({});
    // The record is a local of this test, so the global pointer must not outlive it.
    shell::pVData = nullptr;

    const unsigned long s = 7 + 60 * 5 + 3600 * 16 + 86400UL * 13 + 2678400UL * 12 - 2764800UL;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08lu.26b", s);
    EXPECT_STREQ(rec->fileName, expected);
    EXPECT_EQ(shell::SeriesImageCount, 0);
    EXPECT_EQ(shell::SelectionCount, 0);
    EXPECT_NE(outsideTitle.find("Muster, Erika"), std::string::npos);
    // Comparing the whole list also proves that 10011 was sent once and that no other command came
    // with it.
    EXPECT_EQ(outsideSent, std::vector<unsigned>{10011});
    context::ResetPatientContext();
    shell::SetRootFolder("");
}

// An order a worklist wrote with a first name its code page cannot hold, kept as sent beside the
// order file: the image and the title carry the name as sent.
TEST(OutsideImage, TheOrdersNameAsSentReachesTheImageAndTheTitle) {
    kvtest::TempFolder root;
    shell::SetRootFolder(root.Path());
    shell::OperatingMode = shell::kModeNormal;
    std::snprintf(shell::Folders.aufnPath, sizeof shell::Folders.aufnPath, "%s", root.Path().c_str());
    // U+0141 is not in code page 1252, so a name that went through that code page could not come
    // out equal to this text.
    const std::string firstName = "\u0141ucja";
    // The held order repeats KURZ, NACHNAME and VORNAME exactly as the order file below has them,
    // including the first name in its reduced form.
    orders::PatDatOrder held{};
    orders::PutOrderValue(&held, orders::kOrderKurz, "NOWLU1");
    orders::PutOrderValue(&held, orders::kOrderNachname, "Nowak");
    orders::PutOrderValue(&held, orders::kOrderVorname, kvtest::HeldOem(firstName));
    kvtest::WriteFileBytes(root / "auftrag.ini", "[PATDAT]\nKURZ=NOWLU1\nNACHNAME=Nowak\nVORNAME=" +
                                                     kvtest::HeldOem(firstName) + "\nAUFTRAG=Hand\n");
    ASSERT_TRUE(orders::KeepOrderName(root / "auftrag.ini", held, "Nowak^" + firstName));
    context::ResetPatientContext();
    kvtest::Record rec;
    shell::pVData = rec.get();
    outsideTitle.clear();
    document::DisplaySink display;
    // Both ways of setting the title end up as UTF-8 in outsideTitle, so the check below does not
    // depend on which one is used. A title sent the narrow way would still fail, as it cannot
    // carry the first letter.
    display.setMainWindowTitle = [](const char* text) { outsideTitle = platform::Cp1252ToUtf8(text); };
    display.setMainWindowTitleUtf8 = [](const std::string& utf8) { outsideTitle = utf8; };
    document::BindDisplaySink(display);
    opening::RunOutsideImageCommand();
    shell::SeriesGrabRequest = 0;
    shell::BindFrameCommandSink({});
    document::BindDisplaySink({});
    shell::pVData = nullptr;
    EXPECT_EQ(context::RecordNamesUtf8(rec.get()).firstName, firstName);
    EXPECT_NE(outsideTitle.find("Nowak, " + firstName), std::string::npos) << outsideTitle;
    context::ResetPatientContext();
    shell::SetRootFolder("");
}
