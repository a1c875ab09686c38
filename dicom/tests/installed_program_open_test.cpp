// The program as users run it: a copy of the installed demo root, started offscreen by the demo
// script, opens DICOM files of every kind a practice meets, a TIFF and a JPEG through "Open...".
// The installed program is linked like the one `make run` builds, so a library that only a
// sanitizer link keeps (DCMTK's colour support was one) shows up here as a file that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/tests/dicom_test_files.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/ipc_endpoint.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"

namespace {

namespace fs = std::filesystem;
using dicomtest::Kind;
using dicomtest::Syntax;


std::string Photometric(const std::string& path) {
    DcmFileFormat f;
    OFString value;
    if (f.loadFile(path.c_str()).good()) f.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, value);
    return value.c_str();
}

// One run of the program: the files chosen in one "Open..." (at most as many as the recent-file
// list holds, which shows afterwards that each one became a document), no box, a clean end.
void OpenInOneRun(const kvtest::TempFolder& work, const std::vector<std::string>& files) {
    const fs::path root = fs::path(work.Path()) / "demo-root";
    fs::remove_all(root);
    kvtest::CopyInstallation(root);
    const std::string runtime = work / "runtime";
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    std::string selection = "1";
    for (const std::string& f : files) selection += "|" + f;
    kvtest::WriteFileBytes(work / "selections.txt", selection + "\n");
    kvtest::WriteFileBytes(work / "answers.txt", "DIALOG FILEOPEN OK\n");
    const std::string boxes = work / "boxes.log";
    fs::remove(boxes);

    platform::Process p;
    platform::ProcessOptions o;
    o.argv = {"bash", kvtest::ScriptsFolder() + "/run-demo.sh", root.string()};
    o.workingFolder = work.Path();
    o.logFile = work / "out.log";
    o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime, "DISPLAY=", "WAYLAND_DISPLAY=", "KOLVANTO_DRIVES=",
                          "KOLVANTO_WINDIR=", "KOLVANTO_TEST_MESSAGEBOX_LOG=" + boxes,
                          "KOLVANTO_TEST_MESSAGEBOX_ANSWERS=" + (work / "answers.txt"),
                          "KOLVANTO_TEST_FILEDIALOG_SELECTIONS=" + (work / "selections.txt")};
    ASSERT_TRUE(p.Start(o));
    // A failed assertion must not leave the program running.
    struct Ender {
        platform::Process& p;
        ~Ender() {
            if (p.Wait(0) == platform::Process::StillActive) p.Terminate(2000);
        }
    } ender{p};
    ASSERT_TRUE(kvtest::WaitForWindows("KOLVANTO MAIN", runtime)) << kvtest::ReadFileBytes(work / "out.log");
    {
        kvtest::ScopedEnv env("KOLVANTO_RUNTIME_DIR", runtime.c_str());
        const auto main = platform::ipc::FindWindow("KOLVANTO MAIN", "");
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(platform::ipc::PostMessage(main, platform::WM_COMMAND, 57601, 0));  // "Open..."
        // A send runs once the window's thread is free again, that is when every file has been
        // opened or refused; the receiver bounds each one, so it is repeated (a command id the
        // frame does not know does nothing, and commands are what other programs may send).
        bool served = false;
        for (int i = 0; i < 60 && !served; ++i) {
            platform::LRESULT result = 0;
            served = platform::ipc::SendMessage(main, platform::WM_COMMAND, 4711, 0, &result, 10000);
        }
        EXPECT_TRUE(served);
    }
    // The file dialog answered, and no box: a file that does not open says so in one.
    EXPECT_EQ(kvtest::ReadFileBytes(boxes), "DIALOG FILEOPEN 1\n") << kvtest::ReadFileBytes(work / "out.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(p.Pid()), SIGTERM), 0);
    EXPECT_EQ(p.Wait(60000), 0) << kvtest::ReadFileBytes(work / "out.log");
    const std::string recent = kvtest::ReadFileBytes((root / "windows/kolvanto.ini").string());
    for (const std::string& f : files)
        EXPECT_NE(recent.find(fs::path(f).filename().string()), std::string::npos) << f << " did not open\n" << recent;
}

TEST(InstalledProgramOpenTest, DicomFilesOfEveryKindATiffAndAJpegOpen) {
    kvtest::TempFolder work;
    fs::create_directories(work / "images");
    auto in = [&](const char* name) { return work / (std::string("images/") + name); };
    struct File {
        const char* name;
        Kind kind;
        Syntax syntax;
    };
    const File dicom[] = {
        {"grey8.dcm", Kind::kMono8, Syntax::kExplicit},
        {"grey16.dcm", Kind::kUnsigned16, Syntax::kExplicit},
        {"grey12-jpeg-lossless.dcm", Kind::kUnsigned12, Syntax::kJpegLossless},
        {"signed16-jpeg-ls.dcm", Kind::kSigned16, Syntax::kJpegLs},
        {"grey16-rle.dcm", Kind::kUnsigned16, Syntax::kRle},
        {"mono1.dcm", Kind::kMono1_16, Syntax::kExplicit},
        {"palette.dcm", Kind::kPalette8, Syntax::kExplicit},
        {"rgb.dcm", Kind::kRgb, Syntax::kExplicit},
        {"rgb-rle.dcm", Kind::kRgb, Syntax::kRle},
        {"ybr-jpeg.dcm", Kind::kRgb, Syntax::kJpegBaseline},
    };
    std::vector<std::string> files;
    for (const File& f : dicom) {
        ASSERT_TRUE(dicomtest::WriteImage({f.kind, 64, 48}, f.syntax, in(f.name))) << f.name;
        files.push_back(in(f.name));
    }
    EXPECT_EQ(Photometric(in("ybr-jpeg.dcm")), "YBR_FULL_422");
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(64, 48, 24, &image), imaging::kOk);
    for (const char* name : {"colour.tif", "colour.jpg"}) {
        ASSERT_EQ(imaging::SaveImage(image, in(name), imaging::kSaveByExtension), imaging::kOk) << name;
        files.push_back(in(name));
    }
    imaging::DeleteImage(image);

    for (std::size_t first = 0; first < files.size(); first += 4) {
        const std::vector<std::string> group(files.begin() + static_cast<long>(first),
                                             files.begin() + static_cast<long>(std::min(first + 4, files.size())));
        SCOPED_TRACE(group.front());
        OpenInOneRun(work, group);
    }
}

}  // namespace
