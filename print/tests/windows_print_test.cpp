// Printing composed pages: three pages into a PDF keep the page images' pixels, and the printer
// gamma outside 3 to 300 prints as 1.0.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/ui/printer.h"
#include "print/print_pages.h"
#include "print/print_settings.h"
#include "print/tests/print_test_fixture.h"
#include "print/ui/print_commands.h"

namespace {

namespace fs = std::filesystem;

struct Raster {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// A binary PPM as pdftoppm writes it.
Raster ReadPpm(const std::string& path) {
    Raster r;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    int maxValue = 0;
    if (std::fscanf(f, "P6 %d %d %d", &r.width, &r.height, &maxValue) == 3 && std::fgetc(f) != EOF) {
        r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
        if (std::fread(r.rgb.data(), 1, r.rgb.size(), f) != r.rgb.size()) r.rgb.clear();
    }
    std::fclose(f);
    return r;
}

// A page with stripes and a gradient, so that a shift or a resampling shows.
imaging::ImageHandle PatternPage(int w, int h, int bits, int seed) {
    imaging::ImageHandle page = 0;
    imaging::CreateImage(w, h, bits, &page);
    const int bpp = bits / 8;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c)
                pixels[(static_cast<std::size_t>(y) * w + x) * bpp + c] =
                    static_cast<unsigned char>(((x / 7 + y / 5 + seed) % 2) ? (x * 255 / w + c * 40 + seed * 30) : 20 + c * 60);
    imaging::WritePixelRect(page, imaging::Rect{0, 0, w - 1, h - 1}, pixels.data());
    return page;
}

class WindowsPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf = env.folder / "out.pdf";
        setenv("KOLVANTO_TEST_PRINT_PDF", pdf.c_str(), 1);
        setenv("KOLVANTO_TEST_PRINT_DPI", "50", 1);
    }
    void TearDown() override {
        unsetenv("KOLVANTO_TEST_PRINT_PDF");
        unsetenv("KOLVANTO_TEST_PRINT_DPI");
        print::DeletePrintPages();
    }
    printtest::PrintEnvironment env;
    std::string pdf;
};

TEST_F(WindowsPrintTest, ThreePagesKeepTheirPixels) {
    kvtest::WriteFileBytes(env.folder / "kolvanto.ini", "[remoteprint]\nWin_Gamma=2\n");
    platform::ui::Printer printer;
    ASSERT_TRUE(printer.ShowPrintDialog(nullptr));
    EXPECT_EQ(printer.LogPixelsX(), 50);
    EXPECT_EQ(printer.LogPixelsY(), 50);
    const int w = printer.HorzRes(), h = printer.VertRes();
    ASSERT_GT(w, 400);
    ASSERT_GT(h, 580);
    const int depths[] = {24, 8, 24};
    std::vector<imaging::ImageHandle> copies;
    for (int i = 0; i < 3; ++i) {
        // Table order counts, gaps are skipped.
        print::PrintPageTable[i * 2] = PatternPage(w, h, depths[i], i);
        imaging::ImageHandle copy = 0;
        imaging::DuplicateImage(print::PrintPageTable[i * 2], &copy);
        copies.push_back(copy);
    }
    // "Win_Gamma" 2 prints with 1.0.
    ASSERT_TRUE(print::ui::SendPagesToPrinter(printer, print::ReadPrintGamma("Win_Gamma")));

    platform::ProcessOptions run;
    run.argv = {"pdftoppm", "-r", "50", pdf, env.folder / "page"};
    ASSERT_EQ(platform::RunProcess(run, 60000), 0) << "pdftoppm (poppler-utils) is needed";
    for (int i = 0; i < 3; ++i) {
        const Raster r = ReadPpm(env.folder / ("page-" + std::to_string(i + 1) + ".ppm"));
        ASSERT_FALSE(r.rgb.empty()) << i;
        const int cw = std::min(w, r.width), ch = std::min(h, r.height);
        long close = 0, all = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                imaging::PixelValue p;
                imaging::ReadPixel(copies[static_cast<std::size_t>(i)], x, y, &p);
                const unsigned char* q = &r.rgb[(static_cast<std::size_t>(y) * r.width + x) * 3];
                ++all;
                if (std::abs(q[0] - p.red) <= 2 && std::abs(q[1] - p.green) <= 2 && std::abs(q[2] - p.blue) <= 2) ++close;
            }
        EXPECT_GE(static_cast<double>(close) / all, 0.995) << "page " << i + 1;
    }
    EXPECT_FALSE(fs::exists(env.folder / "page-4.ppm"));
    for (imaging::ImageHandle c : copies) imaging::DeleteImage(c);
}

// The PDF file the print dialog offers on every machine is written at 300 dpi, not at Qt's
// 1,200 for PDF: an A4 page of those would be 140 million pixels to compose and compress.
TEST_F(WindowsPrintTest, ThePdfFileOfThePrintDialogIsWrittenAt300Dpi) {
    unsetenv("KOLVANTO_TEST_PRINT_PDF");
    const fs::path before = fs::current_path();
    fs::current_path(env.folder.Path());  // where the dialog would put its file
    bool answered = false;
    std::string seen;
    // The dialog answered from its own event loop: the PDF entry chosen, then confirmed.
    QTimer timer;
    timer.setInterval(20);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (answered) return;
        QPrintDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) {
            // A generous bound: a window waiting in its place is closed, the test fails naming it.
            if (++ticks > 3000)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* other = qobject_cast<QDialog*>(w); other && other->isVisible()) {
                        seen = other->windowTitle().toStdString();
                        other->reject();
                    }
            return;
        }
        for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
            const int pdfEntry = box->findText("Print to File (PDF)");
            if (pdfEntry >= 0) box->setCurrentIndex(pdfEntry);
        }
        answered = true;
        dialog->accept();
    });
    timer.start();
    platform::ui::Printer printer;
    const bool confirmed = printer.ShowPrintDialog(nullptr);
    timer.stop();
    fs::current_path(before);
    ASSERT_TRUE(answered) << seen;
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(printer.LogPixelsX(), 300);
    EXPECT_EQ(printer.LogPixelsY(), 300);
    // The paper of the locale (A4 or Letter) at 300 dpi, less its margins.
    EXPECT_GT(printer.HorzRes(), 2000);
    EXPECT_LE(printer.HorzRes(), 2550);
    EXPECT_LE(printer.VertRes(), 3510);
}

TEST_F(WindowsPrintTest, PrinterGammaOutsideItsRangeCountsAsOneHundred) {
    const std::pair<const char*, int> cases[] = {
        {"Win_Gamma=2\n", 100}, {"Win_Gamma=301\n", 100}, {"Win_Gamma=3\n", 3}, {"Win_Gamma=300\n", 300}, {"", 100}};
    for (auto [line, expected] : cases) {
        kvtest::WriteFileBytes(env.folder / "kolvanto.ini", std::string("[remoteprint]\n") + line);
        EXPECT_EQ(print::ReadPrintGamma("Win_Gamma"), expected) << line;
    }
}

TEST_F(WindowsPrintTest, CancelledPrintDialogEndsTheCommandSilently) {
    setenv("KOLVANTO_TEST_PRINT_PDF", "cancel", 1);
    env.OpenDocument(printtest::FilledImage(40, 30, 24, 0));
    platform::MessageBoxRecorder boxes;
    print::ui::RunPrintCommand(nullptr, false);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(WindowsPrintTest, ARefusedDocumentIsReported) {
    // The PDF cannot be written: the printer refuses the document.
    setenv("KOLVANTO_TEST_PRINT_PDF", (env.folder / "missing/out.pdf").c_str(), 1);
    env.OpenDocument(printtest::FilledImage(40, 30, 24, 0));
    platform::MessageBoxRecorder boxes;
    boxes.AnswerDialog("178", 1248);
    boxes.AnswerDialog("191", platform::IDOK);
    boxes.Answer({platform::IDYES, platform::IDOK});
    print::ui::RunPrintCommand(nullptr, false);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_NE(boxes.Boxes().back().text.find("12458"), std::string::npos);
    EXPECT_NE(boxes.Boxes().back().text.find("(BP)"), std::string::npos);
}

}  // namespace
