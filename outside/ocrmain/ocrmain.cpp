// ocrmain: recognises the text of a PBM image and puts it on the clipboard.
//   ocrmain /i <image> /o clip [/e] [/r]     (unknown switches are ignored)
//   ocrmain /i <image> /o <file>             the text written to a file instead
// Exit codes: 0 text recognised and handed over, 1 no text found, 2 the image cannot be read,
// 3 the recognition engine or the clipboard is not available.
//
// An X11 clipboard lives only as long as its owner, so the text is served by a child process
// ("--serve <text file>") that keeps it until another program takes the clipboard over or ten
// minutes have passed; this process ends once the child owns it.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"

namespace {

constexpr int kServeMinutes = 10;
constexpr int kHandOverWaitMs = 10000;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\f')) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == '\n' || text[start] == ' ')) ++start;
    return text.substr(start);
}

// 0 and the UTF-8 text, 2 when the image cannot be read, 3 without the engine.
int Recognise(const std::string& image, std::string* text) {
    PIX* pix = pixRead(platform::NativePath(image).c_str());
    if (!pix) return 2;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "deu+eng") != 0 && api->Init(nullptr, "eng") != 0) {
        pixDestroy(&pix);
        return 3;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetImage(pix);
    std::unique_ptr<char[]> utf8(api->GetUTF8Text());
    *text = Trimmed(utf8 ? utf8.get() : "");
    api->End();
    pixDestroy(&pix);
    return 0;
}

// The child: takes the text file, owns the clipboard, removes the file to say so, and serves.
int Serve(int argc, char** argv, const std::string& textFile) {
    std::ifstream in(platform::NativePath(textFile), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    in.close();
    QGuiApplication application(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromUtf8(buffer.str()));
    QGuiApplication::processEvents();
    platform::DeleteFile(textFile);
    QObject::connect(clipboard, &QClipboard::dataChanged, &application, [clipboard] {
        if (!clipboard->ownsClipboard()) QGuiApplication::quit();
    });
    QTimer::singleShot(kServeMinutes * 60 * 1000, &application, &QGuiApplication::quit);
    return application.exec();
}

// The text for the child in a file of this user's alone: in the user's private runtime folder
// (mode 0700), made afresh with mode 0600, never one that was there before. Empty on failure.
std::string WritePrivateTextFile(const std::string& text) {
    const std::string folder = platform::RuntimeFolder();
    const std::string stem = "ocrmain-" + std::to_string(platform::CurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = platform::JoinPath(folder, stem + "-" + std::to_string(attempt) + ".txt");
        const int fd = platform::OpenDescriptor(
            path, platform::OpenFlags::Write | platform::OpenFlags::Create | platform::OpenFlags::Exclusive, 0600);
        if (fd < 0) continue;
        const bool written = platform::WriteDescriptor(fd, text.data(), text.size());
        if (platform::CloseDescriptor(fd) && written) return path;
        platform::DeleteFile(path);
        return std::string();
    }
    return std::string();
}

int HandToClipboard(const std::string& text) {
    if (!std::getenv("DISPLAY")) return 3;
    const std::string textFile = WritePrivateTextFile(text);
    if (textFile.empty()) return 3;
    platform::ProcessOptions options;
    options.argv = {platform::NativePath(platform::JoinPath(platform::ProgramFolder(), "ocrmain")), "--serve",
                    platform::NativePath(textFile)};
    // The clipboard must be the display's, not a private one of another platform plugin.
    options.extraEnvironment = {"QT_QPA_PLATFORM=xcb"};
    platform::Process child;
    if (!child.Start(options)) {
        platform::DeleteFile(textFile);
        return 3;
    }
    for (int waited = 0; waited < kHandOverWaitMs; waited += 50) {
        if (!platform::FileExists(textFile)) return 0;
        if (!child.Running()) break;
        platform::Sleep(50);
    }
    platform::DeleteFile(textFile);
    child.Terminate(1000);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    platform::InitProgramFolder(argv[0]);
    if (argc == 3 && std::string(argv[1]) == "--serve") return Serve(argc, argv, platform::FromNativePath(argv[2]));
    std::string image, output = "clip";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "/i" || a == "-i") && i + 1 < argc) image = platform::FromNativePath(argv[++i]);
        else if ((a == "/o" || a == "-o") && i + 1 < argc) output = argv[++i];
    }
    if (image.empty()) return 2;
    std::string text;
    if (const int rc = Recognise(image, &text); rc != 0) return rc;
    if (text.empty()) return 1;
    if (output != "clip") {
        return platform::WriteWholeFile(platform::FromNativePath(output), text + '\n') ? 0 : 3;
    }
    return HandToClipboard(text);
}
