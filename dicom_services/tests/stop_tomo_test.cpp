#include "dicom_services/stop_tomo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom/tomo_series_taking.h"
#include "document/display_services.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;

using StopTomoTest = dicomtest::TomoSeriesTest;

TEST_F(StopTomoTest, StopTomoCompilesAndOpensTheSeriesOnlyWithImages) {
    int shown = 0, removed = 0;
    std::vector<std::string> opened;
    dicom_services::StopTomoHooks hooks;
    hooks.showNotice = [&] { ++shown; };
    hooks.removeNotice = [&] { ++removed; };
    hooks.open = [&](const char* p) { opened.push_back(p); };
    shell::OperatingMode = shell::kModeTomography;
    EXPECT_FALSE(dicom_services::StopTomoEnabled());
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 0);  // no image received: only the notice
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(collect));

    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 2;
    EXPECT_TRUE(dicom_services::StopTomoEnabled());
    shell::RemoteNodes.ctPrintStack = 1;
    for (const char* name : {"tomoin/a.dcm", "tomoin/b.dcm"})
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path(name)));
    EXPECT_EQ(dicom_services::RunStopTomo(hooks), 1);
    EXPECT_EQ(shell::ThreadStopFlag.load(), 1);
    EXPECT_EQ(removed, 2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], collect);
    EXPECT_EQ(kvtest::ReadFileBytes(collect).substr(0, 18), "ZQDCMS\n#*count*#2\n");
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

// Images that arrive after the watcher's last report (the receiver still writing when Stop-Tomo
// ends it) are compiled with the others: the title counts the pages of the series, not the
// watcher's reports.
TEST_F(StopTomoTest, TheTitleCountsTheCompiledPages) {
    static std::string title;
    document::DisplaySink display;
    display.setMainWindowTitleUtf8 = [](const std::string& t) { title = t; };
    document::BindDisplaySink(display);
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 6;
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path("tomoin/" + std::to_string(i) + ".dcm")));
    EXPECT_EQ(dicom_services::RunStopTomo({}), 1);
    document::BindDisplaySink({});
    EXPECT_EQ(kvtest::ReadFileBytes(collect).substr(0, 18), "ZQDCMS\n#*count*#8\n");
    EXPECT_EQ(shell::SeriesImageCount.load(), 8);
    EXPECT_EQ(title.substr(title.size() - 3), " :8") << title;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

// The box about another patient's images names each patient as the image sent the name, also
// where the station's code page cannot hold it.
TEST_F(StopTomoTest, TheImagesNotTakenAreNamedAsSent) {
    struct Sent {
        const char* file;
        const char* characterSet;
        const char* name;  // in the character set
        const char* id;
    };
    const Sent sent[] = {
        {"tomoin/a.dcm", "ISO_IR 100", "Schr\xF6" "der^Anna", "CTA1"},
        {"tomoin/b.dcm", "ISO_IR 192", "Dvořák^Šimon", "CZ02"},
        {"tomoin/c.dcm", "ISO_IR 101", "\xA3ukasiewicz^Jan", "PL03"},
        {"tomoin/d.dcm", "ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xB8\xD2\xD0\xDD", "RU04"},
        {"tomoin/e.dcm", "ISO_IR 100", "Hor\xE1kov\xE1^Eva", "D002"},
    };
    for (const Sent& s : sent)
        ASSERT_TRUE(dicomtest::WriteImage({}, dicomtest::Syntax::kExplicit, Path(s.file), [&](DcmDataset* ds) {
            ds->putAndInsertString(DCM_SpecificCharacterSet, s.characterSet);
            ds->putAndInsertString(DCM_PatientName, s.name);
            ds->putAndInsertString(DCM_PatientID, s.id);
        }));
    shell::OperatingMode = shell::kModeTomography;
    shell::RemoteNodes.ctPrintStack = 1;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 1;
    // The watcher took the first patient's image.
    ASSERT_TRUE(dicom::SeriesTakesImage(Path("tomoin/a.dcm")));
    EXPECT_EQ(dicom_services::RunStopTomo({}), 1);
    const platform::RecordedBox* told = nullptr;
    for (const platform::RecordedBox& box : boxes.Boxes())
        if (box.text.find("not taken into this series") != std::string::npos) told = &box;
    ASSERT_NE(told, nullptr) << BoxTexts();
    EXPECT_TRUE(told->type & platform::MB_UTF8);
    for (const char* whose : {"1 image(s) of Dvořák, Šimon [CZ02]", "1 image(s) of Łukasiewicz, Jan [PL03]",
                              "1 image(s) of Иванов, Иван [RU04]", "1 image(s) of Horáková, Eva [D002]"})
        EXPECT_NE(told->text.find(whose), std::string::npos) << told->text;
    EXPECT_EQ(told->text.find("Schr"), std::string::npos) << told->text;
    shell::ThreadStopFlag = 0;
    shell::SeriesImageCount = 0;
}

}  // namespace
