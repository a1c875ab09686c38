/*
 * Runs the grid reduction dialog and its command handlers on a synthetic striped image, with
 * message boxes and the modal dialog answered by a recorder instead of a user. The fixture points
 * the program and root folders at a temporary folder, so the settings land in a kolvanto.ini there
 * and can be read back. The handler goes from question box to dialog to settings file to filtered
 * pixels, and the tests stop it at different stages. Operating mode and submode are process-wide
 * and decide which buffer receives the result, so they are reset around each test. Answers have to
 * be queued before the handler is called.
 */
#include "processing/ui/grid_reduction.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "document/tests/record_fixture.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dialog_template.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

using processing::ui::CRaster;

class GridReductionTest : public ::testing::Test {
protected:
    // The old program folder has to be saved before it is replaced, or TearDown could not put it
    // back.
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        // An unrelated section makes the file exist while the raster keys stay absent, so a key
        // missing later means that the handler did not write it.
        kv::IniWriteString("other", "key", "1", Kolvanto().c_str());
    }
    void TearDown() override {
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
    }
    std::string Kolvanto() const { return folder / "kolvanto.ini"; }
    // The marker is both the default handed to the reader and the answer when it returns zero, so
    // an absent key and a failed read look the same.
    std::string Read(const char* key) const {
        char text[64];
        return kv::IniReadString("raster", key, "<missing>", text, sizeof text, Kolvanto().c_str()) ? text : "<missing>";
    }
    static int Count(CRaster& d, int id) {
        return static_cast<int>(d.GetDlgItem(id)->SendMessage(platform::ui::CB_GETCOUNT, 0, 0));
    }
    // Sends the notification a real click would cause, so the dialog's own command handling runs
    // before this returns.
    static void Press(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
    // A 128 x 100 raw image with a grid along x.
    static void MakeGridRecord(kvtest::Record& rec) {
        rec->width = 128;
        rec->height = 100;
        rec->rawBuffer = static_cast<std::uint16_t*>(std::malloc(128 * 100 * 2));
        // The samples stay between 700 and 1300 and so fit 16 bits. 0.3 cycles per pixel puts a
        // stripe about every 3.3 columns, and 0.02 per row tilts the stripes a little.
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 128; ++x)
                rec->rawBuffer[y * 128 + x] = static_cast<std::uint16_t>(1000 + 300 * std::sin(2 * 3.14159265 * (0.3 * x + 0.02 * y)));
    }
    kvtest::TempFolder folder;
    std::string savedProgram;
    platform::MessageBoxRecorder boxes;
};

TEST_F(GridReductionTest, DialogShowsItsListsAndReadsTypedValues) {
    CRaster d;
    // The members are set before Create because the controls take their first text from them.
    d.rmodus = 1;
    d.rpfa = 0.05;
    d.rcmodus = 3;
    d.rcleanf = 2.5;
    ASSERT_TRUE(d.Create(CRaster::IDD));
    EXPECT_EQ(Count(d, CRaster::IDC_RMODUS), 2);
    EXPECT_EQ(Count(d, CRaster::IDC_RPFA), 19);
    EXPECT_EQ(Count(d, CRaster::IDC_RCMODUS), 4);
    EXPECT_EQ(Count(d, CRaster::IDC_RCLEANF), 22);
    EXPECT_EQ(d.GetDlgItemText(CRaster::IDC_RMODUS), "1");
    EXPECT_EQ(d.GetDlgItemText(CRaster::IDC_RPFA), "0.05");
    EXPECT_EQ(d.GetDlgItemText(CRaster::IDC_RCMODUS), "3");
    EXPECT_EQ(d.GetDlgItemText(CRaster::IDC_RCLEANF), "2.50");

    // Typed text need not come from the lists: words without a number read as 0, and -2 passes
    // through unclamped.
    d.SetDlgItemText(CRaster::IDC_RMODUS, "abc");
    d.SetDlgItemText(CRaster::IDC_RPFA, "0,3");
    d.SetDlgItemText(CRaster::IDC_RCMODUS, "-2");
    d.SetDlgItemText(CRaster::IDC_RCLEANF, "x");
    Press(d, platform::IDOK);
    d.DestroyWindow();
    EXPECT_EQ(d.rmodus, 0);
    // The expected value comes from the settings parser, so the dialog is held to the same reading
    // of a decimal comma as the file.
    EXPECT_DOUBLE_EQ(d.rpfa, kv::IniParseDouble("0,3"));
    EXPECT_EQ(d.rcmodus, -2);
    EXPECT_EQ(d.rcleanf, 0.0);
}

TEST_F(GridReductionTest, ScreenshotOfTheTemplate) {
    CRaster d;
    ASSERT_TRUE(d.Create(CRaster::IDD));
    QWidget* w = d.GetWidget();
    ASSERT_NE(w, nullptr);
    w->adjustSize();
    const QImage shot = w->grab().toImage();
    EXPECT_GT(shot.width(), 100);
    // The picture is saved only when the environment variable names a path; a normal run just
    // checks that the widget renders.
    if (const char* path = std::getenv("KV_SCREENSHOT_1052")) shot.save(path);
    d.DestroyWindow();
}

TEST_F(GridReductionTest, NoAndCancelChangeNothing) {
    kvtest::Record rec;
    MakeGridRecord(rec);
    boxes.Answer({platform::IDNO});
    processing::ui::OnGridReduction(rec.get());
    // This has to be an ASSERT, since the next lines index the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Filter");
    // The mask leaves the button set and drops the other style bits, such as the icon.
    EXPECT_EQ(boxes.Boxes()[0].type & platform::MB_TYPEMASK, static_cast<unsigned>(platform::MB_YESNO));
    EXPECT_EQ(rec->processedBuffer, nullptr);

    // Now the question is accepted and the dialog cancelled, which must leave both the pixels and
    // the settings file alone.
    boxes.Answer({platform::IDYES});
    boxes.AnswerDialog("1052", platform::IDCANCEL);
    processing::ui::OnGridReduction(rec.get());
    EXPECT_EQ(rec->processedBuffer, nullptr);
    EXPECT_EQ(Read("rmodus"), "<missing>");
}

TEST_F(GridReductionTest, OkWritesTheSectionAndFiltersIntoTheProcessedBuffer) {
    // rpfa gets no entry here, so the 0.10 expected below is the starting value used when the file
    // has none.
    kv::IniWriteString("raster", "rmodus", "1", Kolvanto().c_str());
    kv::IniWriteString("raster", "rcmodus", "1", Kolvanto().c_str());
    kv::IniWriteString("raster", "rcleanf", "2", Kolvanto().c_str());
    kvtest::Record rec;
    MakeGridRecord(rec);
    // A copy taken before the call, to prove that the filter reads the raw pixels without changing
    // them.
    const std::vector<std::uint16_t> raw(rec->rawBuffer, rec->rawBuffer + 128 * 100);
    boxes.Answer({platform::IDYES});
    boxes.AnswerDialog("1052", platform::IDOK);
    processing::ui::OnGridReduction(rec.get());
    EXPECT_EQ(Read("rmodus"), "1");
    EXPECT_EQ(Read("rpfa"), "0.10");
    EXPECT_EQ(Read("rcmodus"), "1");
    EXPECT_EQ(Read("rcleanf"), "2.00");
    EXPECT_EQ(processing::OrganProgram.rcmodus, 1);
    EXPECT_DOUBLE_EQ(processing::OrganProgram.rcleanf, 2.0);
    ASSERT_NE(rec->processedBuffer, nullptr);
    EXPECT_EQ(std::vector<std::uint16_t>(rec->rawBuffer, rec->rawBuffer + 128 * 100), raw);
    EXPECT_NE(std::vector<std::uint16_t>(rec->processedBuffer, rec->processedBuffer + 128 * 100), raw);

    // In the acquisition modes the raw image itself is filtered from its working copy.
    kvtest::Record acquired;
    MakeGridRecord(acquired);
    acquired->rawWidth = 128;
    acquired->rawHeight = 100;
    // The working copy starts equal to the raw image, so afterwards a changed raw buffer shows
    // where the result went and an unchanged working copy shows what was read.
    acquired->workingBuffer = static_cast<std::uint16_t*>(std::malloc(128 * 100 * 2));
    std::copy(raw.begin(), raw.end(), acquired->workingBuffer);
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeCrStations;
    boxes.Answer({platform::IDYES});
    boxes.AnswerDialog("1052", platform::IDOK);
    processing::ui::OnGridReduction(acquired.get());
    EXPECT_EQ(acquired->processedBuffer, nullptr);
    EXPECT_NE(std::vector<std::uint16_t>(acquired->rawBuffer, acquired->rawBuffer + 128 * 100), raw);
    EXPECT_EQ(std::vector<std::uint16_t>(acquired->workingBuffer, acquired->workingBuffer + 128 * 100), raw);
}

TEST_F(GridReductionTest, UpdateRuleAndTheProcessWideInstance) {
    kvtest::Record rec;
    MakeGridRecord(rec);
    struct Case {
        bool raw;
        int pages;
        bool enabled;
    };
    for (const Case c : {Case{true, 1, true}, Case{true, 2, false}, Case{false, 1, false}}) {
        // The pointer is put back after each case, so the record does not lose its buffer when a
        // case hides it.
        std::uint16_t* keep = rec->rawBuffer;
        if (!c.raw) rec->rawBuffer = nullptr;
        rec->pageCount = c.pages;
        platform::CCmdUI ui(shell::kGridReductionCommand);
        processing::ui::OnUpdateGridReduction(&ui, rec.get());
        EXPECT_EQ(ui.IsEnabled(), c.enabled);
        rec->rawBuffer = keep;
    }
    platform::CCmdUI none(32971);
    // With no image open the handler gets a null record and has to disable the command instead of
    // reading it.
    processing::ui::OnUpdateGridReduction(&none, nullptr);
    EXPECT_FALSE(none.IsEnabled());

    CRaster& shared = processing::ui::RasterDialog();
    // Equal addresses prove that one dialog object is shared, so a value set through one reference
    // is still there on the next call.
    EXPECT_EQ(&shared, &processing::ui::RasterDialog());
    shared.rcmodus = 10;
    EXPECT_EQ(processing::ui::RasterDialog().rcmodus, 10);
}

}  // namespace
