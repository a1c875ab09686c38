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

// Runs inside xvfb-run only (started by the test below): the program's recognition of the whole
// image and of a region, each read back from this process's clipboard.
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
