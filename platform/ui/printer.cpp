#include "platform/ui/printer.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <cstdlib>
#include <cstring>

#include "platform/message_box.h"
#include "platform/test_seams.h"
#include "platform/ui/image_painting.h"

namespace platform::ui {
namespace {

// What the print setup chose; the print dialogs of the run start from it.
struct PrintSetup {
    bool chosen = false;
    QString printerName;
    QPageLayout layout;
};
PrintSetup& ChosenSetup() {
    static PrintSetup setup;
    return setup;
}

void ApplyChosenSetup(QPrinter* printer) {
    const PrintSetup& setup = ChosenSetup();
    if (!setup.chosen) return;
    printer->setPrinterName(setup.printerName);
    printer->setPageLayout(setup.layout);
}

// A PDF file is written at this resolution, chosen in the dialog or unattended: Qt's own for PDF
// (1,200 dpi) makes an A4 page of 140 million pixels, whose composing, converting and
// compressing took a minute and over a gigabyte, where 300 dpi is what paper shows of an image.
constexpr int kPdfDpi = 300;

}  // namespace

bool PrinterAvailable() {
    // The print dialog always offers "Print to File (PDF)", also on a machine without a system
    // printer, and the page set up for it counts as for any printer.
    return true;
}

bool ShowPrintSetup(QWidget* parent) {
    int scripted = 0;
    if (ScriptedDoModal("PRINTSETUP", &scripted)) return scripted == IDOK;
    QPrinter printer(QPrinter::HighResolution);
    ApplyChosenSetup(&printer);
    QPageSetupDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    ChosenSetup() = {true, printer.printerName(), printer.pageLayout()};
    return true;
}

Printer::Printer() = default;

Printer::~Printer() {
    if (painter_ && painter_->isActive()) painter_->end();
}

void Printer::ReadPageValues() {
    const QRect area = printer_->pageLayout().paintRectPixels(printer_->resolution());
    horzRes_ = area.width();
    vertRes_ = area.height();
    logPixelsX_ = printer_->logicalDpiX();
    logPixelsY_ = printer_->logicalDpiY();
}

bool Printer::ShowPrintDialog(QWidget* parent) {
    if (const char* pdf = TestSeamValue(TestSeam::PrintPdf); pdf && *pdf) {
        if (std::strcmp(pdf, "cancel") == 0) return false;
        int dpi = kPdfDpi;
        if (const char* d = TestSeamValue(TestSeam::PrintDpi); d && std::atoi(d) > 0) dpi = std::atoi(d);
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(QString::fromLocal8Bit(pdf));
        printer_->setResolution(dpi);
        printer_->setFullPage(true);
        // The paper and its orientation chosen in the print setup, as the dialog would start
        // from them; the margins stay zero so that the page values are those of the paper.
        const PrintSetup& setup = ChosenSetup();
        printer_->setPageSize(setup.chosen ? setup.layout.pageSize() : QPageSize(QPageSize::A4));
        printer_->setPageOrientation(setup.chosen ? setup.layout.orientation() : QPageLayout::Portrait);
        printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        ReadPageValues();
        return true;
    }
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    ApplyChosenSetup(printer_.get());
    QPrintDialog dialog(printer_.get(), parent);
    dialog.setPrintRange(QAbstractPrintDialog::PageRange);
    dialog.setMinMax(1, 1);
    dialog.setFromTo(1, 1);
    if (dialog.exec() != QDialog::Accepted) {
        printer_.reset();
        return false;
    }
    if (printer_->outputFormat() == QPrinter::PdfFormat) printer_->setResolution(kPdfDpi);
    ReadPageValues();
    return true;
}

bool Printer::StartDoc(const char* name) {
    if (!printer_) return false;
    printer_->setDocName(QString::fromLatin1(name));
    painter_ = std::make_unique<QPainter>();
    pagesStarted_ = 0;
    return painter_->begin(printer_.get());
}

bool Printer::StartPage() {
    if (!painter_ || !painter_->isActive()) return false;
    // The document opens with its first page.
    if (pagesStarted_++ == 0) return true;
    return printer_->newPage();
}

bool Printer::PaintImage(imaging::ImageHandle image) {
    if (!painter_ || !painter_->isActive()) return false;
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_->setRenderHint(QPainter::LosslessImageRendering, true);
    // The page is painted in device pixels, whatever the painter's own scale.
    painter_->resetTransform();
    return platform::ui::PaintImage(*painter_, image) == 0;
}

bool Printer::EndPage() { return painter_ && painter_->isActive(); }

bool Printer::EndDoc() {
    if (!painter_) return false;
    const bool ok = painter_->end();
    painter_.reset();
    return ok;
}

}  // namespace platform::ui
