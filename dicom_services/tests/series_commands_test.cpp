/*
 * Runs the commands that open DICOM files as a series, or a collection's pages as single images,
 * without a program window. Choosing, opening and arranging are hooks whose lambdas record the
 * calls, so a test sees what a command asked for. The commands also read and set process-wide
 * words such as shell::OpenMode, which the tests put back after checking it. The folders are real
 * and lie under the fixture's root, because one command deletes from disk.
 */
#include "dicom_services/series_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/work_folders.h"
#include "shell/start_word.h"

namespace {

namespace fs = std::filesystem;

class SeriesCommandsTest : public dicomtest::DicomTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::string Slice(const std::string& name) {
        fs::create_directories(Path("in"));
        const std::string path = Path("in/" + name);
        EXPECT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, path));
        return path;
    }
};

TEST_F(SeriesCommandsTest, LoadSeriesRefusesGzipAndOpensWithSeriesMode) {
    std::vector<std::string> opened;
    int arranged = 0;
    std::string chosen;
    dicom_services::SeriesOpenHooks hooks;
    // An empty choice stands for a cancelled dialog. The lambda reads the variable by reference,
    // so one set of hooks serves all the runs below.
    hooks.chooseFile = [&](const std::string&, std::string* out) {
        *out = chosen;
        return !chosen.empty();
    };
    hooks.open = [&](const char* p) { opened.push_back(p); };
    hooks.arrange = [&] { ++arranged; };
    std::ofstream(Path("packed.gz"), std::ios::binary) << "\x1f\x8b\x08rest";
    chosen = Path("packed.gz");
    dicom_services::RunLoadDicomSeries(hooks);
    EXPECT_NE(BoxTexts().find("12399"), std::string::npos);
    EXPECT_TRUE(opened.empty());
    chosen = Slice("a.dcm");
    dicom_services::RunLoadDicomSeries(hooks);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDicomSeries);
    chosen.clear();
    dicom_services::RunLoadDicomSeries(hooks);  // cancelled: arranged all the same
    // Three runs but two arrangements: the opened slice and the cancelled choice count, the
    // refused gzip file does not.
    EXPECT_EQ(arranged, 2);
    shell::OpenMode = shell::kOpenModeByFileKind;
    // The list keeps the single entry from the earlier run, so a size of 1 means that nothing was
    // opened in these modes.
    for (int mode : {5, 10}) {
        shell::OperatingMode = mode;
        chosen = Path("in/a.dcm");
        dicom_services::RunLoadDicomSeries(hooks);
        EXPECT_EQ(opened.size(), 1u) << mode;
        EXPECT_FALSE(dicom_services::LoadDicomSeriesEnabled(false)) << mode;  // so Ctrl+D does not promise it
    }
    shell::OperatingMode = shell::kModeXrayService;
    EXPECT_FALSE(dicom_services::LoadDicomSeriesEnabled(true));
}

TEST_F(SeriesCommandsTest, CollectionPagesOpenAndTheirFolderGoesButNeverTomoinItself) {
    fs::create_directories(Path("tomoin/ser3.zqd"));
    std::ofstream(Path("tomoin/ser3.zqd/IMG00000")) << "x";
    document::NoteInboxFileHeld(Path("tomoin/ser3.zqd/IMG00000"));  // unpacked from its collection
    std::ofstream(Path("tomoin/keep.dcm")) << "k";
    document::NoteInboxFileHeld(Path("tomoin/keep.dcm"));  // held, yet no member of the collection
    std::vector<std::string> opened;
    dicom_services::SeriesOpenHooks hooks;
    hooks.open = [&](const char* p) { opened.push_back(p); };
    // Joined to the inbox path, these names lead to the inbox itself or to its parent, so deleting
    // "the collection's folder" would take every waiting image along. The file keep.dcm shows that
    // nothing was removed.
    for (const char* name : {"", "..", "."}) {
        EXPECT_EQ(dicom_services::OpenCollectionAsSingleImages({}, name, hooks), 0);
        EXPECT_TRUE(fs::exists(Path("tomoin/keep.dcm"))) << name;
    }
    // Two pages are passed, but the one with an empty path is skipped, hence a result of 1.
    EXPECT_EQ(dicom_services::OpenCollectionAsSingleImages({Path("tomoin/ser3.zqd/IMG00000"), ""}, "ser3.zqd", hooks), 1);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(fs::exists(Path("tomoin/ser3.zqd")));
    EXPECT_TRUE(fs::exists(Path("tomoin/keep.dcm")));
    document::ForgetHeldInboxFiles();
}

TEST_F(SeriesCommandsTest, ReloadingAsSeriesNeedsADicomImageNotLoadedAsSeries) {
    kvtest::Record r;
    EXPECT_FALSE(dicom_services::ReloadDicomSeriesEnabled(r.get()));
    r->has16BitPlane = 1;
    EXPECT_TRUE(dicom_services::ReloadDicomSeriesEnabled(r.get()));
    r->dicomSeries = 1;
    EXPECT_FALSE(dicom_services::ReloadDicomSeriesEnabled(r.get()));
    // Cleared again so that the next refusal can come from seriesDocument alone.
    r->dicomSeries = 0;
    r->seriesDocument = 1;
    EXPECT_FALSE(dicom_services::ReloadDicomSeriesEnabled(r.get()));
    std::string opened;
    dicom_services::SeriesOpenHooks hooks;
    hooks.open = [&](const char* p) { opened = p; };
    // No such file exists; the hook merely records the path it is given.
    dicom_services::OpenAsDicomSeries(Path("a.dcm"), hooks);
    EXPECT_EQ(opened, Path("a.dcm"));
    EXPECT_EQ(shell::OpenMode, shell::kOpenModeDicomSeries);
    shell::OpenMode = shell::kOpenModeByFileKind;
}

}  // namespace
