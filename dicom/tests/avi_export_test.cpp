/*
 * Exports a small two-page record to AVI and checks the film, the message boxes and the files left
 * behind. The fixture's root folder doubles as current and program folder, so a test decides by
 * InstallConverter, FakeConverter or neither whether the export finds a working, failing or
 * missing converter. Probe reads a finished film back with ffprobe, and FramesLeft looks for
 * leftover frame files. The last tests cover the proposed names and the command around the export.
 */
#include "dicom/avi_export.h"

#include "dicom/avi_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dicom/tests/dicom_fixture.h"
#include "imaging/image.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

class AviExportTest : public dicomtest::DicomTest {
protected:
    // A two-page 8-bit grey record of 16 x 8 pixels.
    void SetUp() override {
        DicomTest::SetUp();
        ImageRecord* r = record.get();
        r->width = 16;
        r->height = 8;
        r->pageCount = 2;
        r->has8BitPlane = 1;
        r->pixelPlane = static_cast<std::uint8_t*>(std::malloc(16 * 8 * 2));
        // The bytes run from 0 to 255 across both planes: page one holds 0 to 127 and page two 128
        // to 255, so the pages differ.
        for (int i = 0; i < 16 * 8 * 2; ++i) r->pixelPlane[i] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(imaging::CreateImage(16, 8, 8, &r->displayImage), 0);
        target = Path("film.avi");
    }
    void InstallConverter() { fs::copy_file(kvtest::InstallFolder() + "/rur2uro", fs::path(root.Path()) / "rur2uro"); }
    // The script's loop leaves its last argument in t and writes a file there before exiting with
    // the given code. A target therefore exists even when the converter fails, which lets a test
    // see that the export removes it.
    void FakeConverter(int exitCode) {
        std::ofstream(fs::path(root.Path()) / "rur2uro") << "#!/bin/sh\nfor a; do t=$a; done\necho film > \"$t\"\nexit " << exitCode
                                        << "\n";
        fs::permissions(fs::path(root.Path()) / "rur2uro", fs::perms::owner_all);
    }
    bool FramesLeft() const {
        for (const auto& e : fs::directory_iterator(root.Path()))
            if (e.path().filename().string().rfind("vd", 0) == 0) return true;
        return false;
    }
    // With -count_frames ffprobe reads the stream through and counts its frames. Each output line
    // gets a ";", so codec, rate and count come back as "mjpeg;5/1;2;".
    std::string Probe(const std::string& entries) {
        platform::ProcessOptions o;
        const std::string out = Path("probe.txt");
        o.argv = {"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of", "default=nw=1:nk=1",
                  target};
        o.logFile = out;
        EXPECT_EQ(platform::RunProcess(o, 60000), 0);
        std::ifstream in(out);
        std::string all, line;
        while (std::getline(in, line)) all += line + ";";
        fs::remove(out);
        return all;
    }
    kvtest::Record record;
    std::string target;
};

TEST_F(AviExportTest, FramesPerSecond) {
    // The rate is 1000 / ms without its fraction, at least 1: 300 ms gives 3 and 2500 ms gives 1.
    // Zero or negative times fall back to 5.
    const struct {
        double ms;
        int fps;
    } cases[] = {{200.0, 5}, {40.0, 25}, {300.0, 3}, {0.0, 5}, {-10.0, 5}, {2500.0, 1}};
    for (const auto& c : cases) EXPECT_EQ(dicom::AviFramesPerSecond(c.ms), c.fps) << c.ms;
}

TEST_F(AviExportTest, TwoPagesBecomeAnMjpegFilmAtFiveFramesPerSecond) {
    InstallConverter();
    // A frame file from an earlier run, numbered beyond the two pages, must neither enter the film
    // nor remain afterwards.
    std::ofstream(Path("vd00007.bmp")) << "stale";
    ASSERT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), 0);
    ASSERT_TRUE(fs::exists(target)) << BoxTexts();
    EXPECT_EQ(Probe("format=format_name"), "avi;");
    EXPECT_EQ(Probe("stream=codec_name,r_frame_rate,nb_read_frames"), "mjpeg;5/1;2;");
    EXPECT_FALSE(FramesLeft());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(AviExportTest, AFailingConverterLeavesNoTargetAndNoFrames) {
    FakeConverter(3);
    // The result is 0 even though the converter fails; the failure shows only in the message box
    // and the absent target.
    ASSERT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), 0);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(FramesLeft());
    EXPECT_NE(BoxTexts().find("11348"), std::string::npos);
    EXPECT_NE(BoxTexts().find("3"), std::string::npos);
}

TEST_F(AviExportTest, AMissingConverterIsReported) {
    ASSERT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), 0);
    EXPECT_NE(BoxTexts().find("11349"), std::string::npos);
    EXPECT_FALSE(FramesLeft());
}

TEST_F(AviExportTest, RecordsThatCannotBeExportedWriteNothing) {
    InstallConverter();
    // Each step breaks one condition and the next restores it, so a refusal has a single cause;
    // only the last keeps the 8-bit plane off and claims a 16-bit one instead.
    record->pageCount = 1;
    EXPECT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), dicom::kAviExportNotPossible);
    record->pageCount = 2;
    record->tileCount = 4;
    EXPECT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), dicom::kAviExportNotPossible);
    record->tileCount = 1;
    record->has8BitPlane = 0;
    EXPECT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), dicom::kAviExportNotPossible);
    record->has16BitPlane = 1;  // no raw buffer nor display table
    EXPECT_EQ(dicom::ExportSequenceToAvi(record.get(), target.c_str()), dicom::kAviExportNotPossible);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(FramesLeft());
}

TEST_F(AviExportTest, ProposedNameAndEnding) {
    std::snprintf(record->surname, sizeof record->surname, "Muster Mann");
    std::snprintf(record->firstName, sizeof record->firstName, "Erika,A");
    std::snprintf(record->birthDay, sizeof record->birthDay, "01");
    std::snprintf(record->birthMonth, sizeof record->birthMonth, "02");
    std::snprintf(record->birthYear, sizeof record->birthYear, "1960");
    std::snprintf(record->ownerTexts[0], sizeof record->ownerTexts[0], "Halter;X");
    std::snprintf(record->ownerTexts[1], sizeof record->ownerTexts[1], "Hans:Y");
    // Blanks, commas, semicolons and colons in the names become underscores, and the flag puts the
    // owner before the patient with a hyphen.
    EXPECT_EQ(dicom::ProposedAviFileName(record.get(), false), "Muster_Mann_Erika_A_01.02.1960.AVI");
    EXPECT_EQ(dicom::ProposedAviFileName(record.get(), true), "Halter_X_Hans_Y-Muster_Mann_Erika_A_01.02.1960.AVI");
    // An ending is added only where none follows the last dot: "film..." loses its dots first,
    // while the ".1960" of a date counts as an ending and stays.
    const char* cases[][2] = {{"film", "film.avi"},       {"film...", "film.avi"},
                              {"a_1.2.1960", "a_1.2.1960"}, {"film.AVI", "film.AVI"},
                              {"film.mov", "film.mov"},   {"dir/film.", "dir/film.avi"}};
    for (const auto& c : cases) EXPECT_EQ(dicom::WithAviExtension(c[0]), c[1]) << c[0];
}

TEST_F(AviExportTest, TheCommandNeedsPagesAKindAndTheConverter) {
    // The record already has two pages and an 8-bit plane, so only the missing converter disables
    // the command here.
    EXPECT_FALSE(dicom::SaveAsAviEnabled(record.get()));
    InstallConverter();
    EXPECT_TRUE(dicom::SaveAsAviEnabled(record.get()));
    record->pageCount = 1;
    EXPECT_FALSE(dicom::SaveAsAviEnabled(record.get()));
    record->pageCount = 2;
    record->has8BitPlane = 0;
    EXPECT_FALSE(dicom::SaveAsAviEnabled(record.get()));
    // A series document is accepted without an 8-bit plane of its own.
    record->seriesDocument = 1;
    EXPECT_TRUE(dicom::SaveAsAviEnabled(record.get()));
}

TEST_F(AviExportTest, TheCommandExportsUnderTheChosenNameAndKeepsItsFolder) {
    InstallConverter();
    fs::create_directories(Path("out"));
    platform::SetCurrentFolder(Path("out"));
    dicom::RunSaveAsAvi(record.get(), [this](dicom::DicomSaveDialogRequest* q) {
        EXPECT_EQ(q->pattern, "*.avi");
        // The name has no ending, so the film.avi found below shows that the command adds it.
        q->name = Path("out/film");
        return true;
    });
    EXPECT_TRUE(fs::exists(Path("out/film.avi")));
    EXPECT_EQ(platform::CurrentFolder(), root.Path());
    // Proves the dialog callback ran; otherwise its folder check could be skipped unnoticed.
    // Returning false cancels this second export.
    bool asked = false;
    dicom::RunSaveAsAvi(record.get(), [&](dicom::DicomSaveDialogRequest* q) {
        asked = true;
        EXPECT_TRUE(platform::SamePathText(q->folder, Path("out"))) << q->folder;
        return false;
    });
    EXPECT_TRUE(asked);
}

}  // namespace
