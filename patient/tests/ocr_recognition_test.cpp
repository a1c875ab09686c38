// Character recognition for real: ocrmain (tesseract) on a drawn line of text, once writing to
// a file and once through the clipboard of an X display of its own (xvfb-run), where this test
// program reads what the recognition left.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_file.h"
#include "patient/ocr_region.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"

namespace ocr_recognition_test {

namespace fs = std::filesystem;

constexpr const char* kProbeVariable = "KV_OCR_CLIPBOARD_PROBE";

// "Testpatient 1911" in Liberation Sans of 48 pixels, black on white, as an imaging image.
imaging::ImageHandle DrawnText(const std::string& folder) {
    QImage page(900, 160, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        QFont font("Liberation Sans");
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(60, 100, "Testpatient 1911");
    }
    const std::string png = platform::JoinPath(folder, "text.png");
    page.save(QString::fromStdString(png));
    imaging::ImageHandle image = 0;
    EXPECT_EQ(imaging::LoadImageFile(png, &image), imaging::kOk);
    return image;
}

void InstallOcrmain(const std::string& folder) {
    fs::copy_file(kvtest::InstallFolder() + "/ocrmain", platform::JoinPath(folder, "ocrmain"));
}

TEST(OcrRecognitionSerial, OcrmainWritesTheRecognisedText) {
    kvtest::TempFolder root;
    InstallOcrmain(root.Path());
    imaging::ImageHandle image = DrawnText(root.Path());
    const std::string pbm = platform::JoinPath(root.Path(), "ocr.pbm");
    ASSERT_EQ(imaging::SaveImage(image, pbm, imaging::kSavePbm), imaging::kOk);
    imaging::DeleteImage(image);
    const std::string out = platform::JoinPath(root.Path(), "text.txt");
    platform::ProcessOptions options;
    options.argv = {platform::JoinPath(root.Path(), "ocrmain"), "/i", pbm, "/o", out, "/e"};
    ASSERT_TRUE(platform::RunProcess(options, platform::RunBound{120000}).ExitedWith(0));
    EXPECT_EQ(kvtest::ReadFileBytes(out), "Testpatient 1911\n");
    // A blank page has no text: exit 1; a file that is no image: exit 2.
    ASSERT_EQ(imaging::CreateImage(200, 100, 8, &image), imaging::kOk);
    imaging::InvertImage(image);
    ASSERT_EQ(imaging::SaveImage(image, pbm, imaging::kSavePbm), imaging::kOk);
    imaging::DeleteImage(image);
    EXPECT_TRUE(platform::RunProcess(options, platform::RunBound{120000}).ExitedWith(1));
    kvtest::WriteFileBytes(pbm, "no image");
    EXPECT_TRUE(platform::RunProcess(options, platform::RunBound{120000}).ExitedWith(2));
}

// The clipboard once this process has learnt that it lost it (the owner's change arrives as an
// event); bounded.
std::string ClipboardText() {
    for (int i = 0; i < 100 && QGuiApplication::clipboard()->ownsClipboard(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        platform::Sleep(50);
    }
    return QGuiApplication::clipboard()->text().toStdString();
}

// The arguments of this user's processes started as "<program> --serve <file>".
std::vector<std::vector<std::string>> ServingProcesses(const std::string& program) {
    std::vector<std::vector<std::string>> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = kvtest::ReadFileBytes(e.path() / "cmdline");
        std::vector<std::string> argv;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t end = line.find('\0', at);
            argv.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        if (argv.size() == 3 && argv[0] == program && argv[1] == "--serve") found.push_back(argv);
    }
    return found;
}

// Runs inside xvfb-run only (started by the test below): the program's recognition of the whole
// image and of a region, each read back from this process's clipboard. The text reaches the
// serving process through a file in this user's private runtime folder, gone once it is served,
// never through the shared temporary folder.
TEST(OcrClipboardProbe, RecognisedTextReachesTheClipboard) {
    const char* folder = std::getenv(kProbeVariable);
    if (!folder) GTEST_SKIP() << "started by OcrRecognitionSerial under xvfb-run";
    const std::string saved = platform::ProgramFolder();
    platform::SetProgramFolder(folder);
    platform::MessageBoxRecorder boxes;
    imaging::ImageHandle image = DrawnText(folder);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    EXPECT_EQ(patient::RecogniseImageText(image), patient::kOcrTextCopied);
    EXPECT_EQ(ClipboardText(), "Testpatient 1911");
    const auto serving = ServingProcesses(platform::NativePath(platform::JoinPath(folder, "ocrmain")));
    ASSERT_EQ(serving.size(), 1u);
    const fs::path textFile = serving[0][2];
    EXPECT_EQ(textFile.parent_path(), fs::path(platform::NativePath(platform::RuntimeFolder())));
    EXPECT_FALSE(fs::exists(textFile));
    EXPECT_EQ(fs::status(textFile.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    clipboard->setText("before");
    imaging::Rect region;
    // A drag from the lower right to the upper left at half size around the line.
    ASSERT_TRUE(patient::MapOcrRegion(350, 65, 20, 20, 0.5, 0, 0, 900, 160, &region));
    EXPECT_EQ(region.left, 40);
    EXPECT_EQ(region.bottom, 131);
    ASSERT_EQ(imaging::CropImage(image, region), imaging::kOk);
    EXPECT_EQ(patient::RecogniseImageText(image), patient::kOcrTextCopied);
    EXPECT_EQ(ClipboardText(), "Testpatient 1911");
    EXPECT_FALSE(platform::FileExists(platform::JoinPath(folder, "ocr.pbm")));
    EXPECT_TRUE(boxes.Boxes().empty());
    imaging::DeleteImage(image);
    platform::SetProgramFolder(saved);
}

TEST(OcrRecognitionSerial, ClipboardUnderXvfb) {
    kvtest::TempFolder root;
    InstallOcrmain(root.Path());
    platform::ProcessOptions options;
    options.argv = {"xvfb-run", "-a", kvtest::SelfExecutable(), "--gtest_filter=OcrClipboardProbe.*"};
    options.extraEnvironment = {std::string(kProbeVariable) + "=" + root.Path(), "QT_QPA_PLATFORM=xcb"};
    options.hidden = false;
    const platform::RunResult run = platform::RunProcess(options, platform::RunBound{240000});
    EXPECT_TRUE(run.ExitedWith(0)) << "the probe failed or found no display: " << run.exitCode;
}

}  // namespace ocr_recognition_test
