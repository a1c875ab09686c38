// "Print to PDF" of one exposure in one cell, as the print command runs it once the dialogs are
// answered: the PDF printer the print dialog gives, the one-cell layout, the image selection
// composing the page, the page sent through the printer gamma into the PDF file. Beside it the
// page of the print-page bench (a 3000 x 3000 8-bit X-ray fitted into 4480 x 4480 at 320 dpi,
// the lines burnt in), what a page costs. The print holds its page a few times over (the page,
// the cell's image, the PDF writer's copy) and compresses it losslessly into the file, which is
// most of its time: its goals are at most 5 times that page's memory added and 40 times its
// processor time. At Qt's 1,200 dpi for PDF an A4 page took 330 times the page's time and 58
// times its memory (14.6 s, 1.27 GB on a quiet machine); at 300 dpi 27 and 4.4 times.
//
// Run on one core, e.g. taskset -c 2 ./print_pdf_bench
#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench/bench_print.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/paths.h"
#include "platform/ui/printer.h"
#include "platform/whole_file.h"
#include "print/collage_layout.h"
#include "print/print_page_render.h"
#include "print/print_pages.h"
#include "print/print_selection.h"
#include "print/ui/print_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace {

constexpr int kOneCellLayout = 1248;  // "1_1_P"

struct Cost {
    bool done = false;
    kvbench::Span span;
    long addedKb = 0;
};

template <typename Work>
Cost CostOf(Work&& work) {
    Cost cost;
    const long before = kvbench::ResidentKilobytesResettingPeak();
    cost.span = kvbench::Measure([&] { cost.done = work(); });
    cost.addedKb = kvbench::PeakKilobytes() - before;
    return cost;
}

// The print-page bench's page.
bool RenderBenchPage(ImageRecord* record) {
    imaging::ImageHandle page = 0;
    int w = 0, h = 0;
    const bool done = kvbench::RenderBenchPage(record, &page, &w, &h);
    imaging::DeleteImage(page);
    return done;
}

// The command's steps after its dialogs: the PDF printer, the one-cell layout, the selection's
// page with the exposure placed, the pages sent.
bool PrintToPdf(const std::string& pdf, int* width, int* height, int* dpi) {
    setenv("KOLVANTO_TEST_PRINT_PDF", pdf.c_str(), 1);
    platform::ui::Printer printer;
    if (!printer.ShowPrintDialog(nullptr)) return false;
    *width = printer.HorzRes(), *height = printer.VertRes(), *dpi = printer.LogPixelsX();
    print::CollageLayout layout;
    layout.pageW = printer.HorzRes(), layout.pageH = printer.VertRes();
    layout.resX = printer.LogPixelsX(), layout.resY = printer.LogPixelsY();
    layout.ClearCells();
    if (!layout.ChooseLayout(kOneCellLayout)) return false;
    print::PrintSelection selection;
    selection.pageWidth = layout.pageW, selection.pageHeight = layout.pageH;
    selection.resX = layout.resX, selection.resY = layout.resY;
    selection.TakeLayout(layout);
    const bool composed = selection.Open() == 0 && selection.Place(0) == print::PrintSelection::kPlaced &&
                          selection.FinishPrint(false) == 0;
    selection.Close();
    const bool sent = composed && print::ui::SendPagesToPrinter(printer, 100);
    print::DeletePrintPages();
    return sent && std::filesystem::file_size(pdf) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string folder = (std::filesystem::temp_directory_path() / "kv-print-pdf-bench").string();
    std::filesystem::create_directories(folder);
    platform::SetProgramFolder(folder);
    // An installation has its settings file; without one every read waits for it to appear.
    kvbench::Require(platform::WriteWholeFile(folder + "/kolvanto.ini", "[serie]\r\nScrFrag=0\r\n"), "the settings file");
    shell::DataOverlayActive = 0;

    auto* doc = new CKolvan32Doc;
    kvbench::FillPrintExposure(&doc->record);
    shell::OpenDocumentTable.Append(doc, 0);

    const Cost page = CostOf([&] { return RenderBenchPage(&doc->record); });
    int width = 0, height = 0, dpi = 0;
    const std::string pdf = folder + "/print.pdf";
    const Cost print = CostOf([&] { return PrintToPdf(pdf, &width, &height, &dpi); });
    std::printf("print-page bench page %d x %d at %d dpi: %.1f ms (processor %.1f ms), peak memory added %.1f MB\n",
                kvbench::kPrintPage, kvbench::kPrintPage, kvbench::kPrintDpi, page.span.ms, page.span.cpuMs,
                page.addedKb / 1024.0);
    std::printf("print to PDF, one cell, page %d x %d at %d dpi: %.1f ms (processor %.1f ms), peak memory added "
                "%.1f MB, file %.1f MB\n",
                width, height, dpi, print.span.ms, print.span.cpuMs, print.addedKb / 1024.0,
                print.done ? std::filesystem::file_size(pdf) / 1048576.0 : 0.0);
    const bool done = page.done && print.done;
    kvbench::PrintGoal("print to PDF against a page", print.span.ms, print.span.cpuMs, page.span.ms, page.span.cpuMs,
                       40.0, kvbench::GoalBasis::Processor, done);
    const bool memory = page.addedKb > 0 && print.addedKb <= 5 * page.addedKb;
    std::printf("print to PDF memory added %.1f MB against the page's %.1f MB (goal <= 5.00 times: %s)\n",
                print.addedKb / 1024.0, page.addedKb / 1024.0, memory ? "met" : "NOT MET");
    shell::OpenDocumentTable.Clear();
    delete doc;
    std::filesystem::remove(pdf);
    return done ? 0 : 1;
}
