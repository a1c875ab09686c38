#pragma once
// The printer: the system print dialog and a printer device to paint pages on. Its page values
// stand for the printable width and height in device pixels and the resolution in dots per
// inch. Each page is painted at the device origin, pixels kept as they are (no smoothing, no
// lossy compression in PDF output). A PDF file is written at 300 dots per inch.
//
// Unattended runs: when KOLVANTO_TEST_PRINT_PDF names a file, the dialog is answered by a PDF
// printer writing that file at KOLVANTO_TEST_PRINT_DPI dots per inch (default 300), on the paper
// and in the orientation of the print setup (A4 portrait when none was chosen), without margins;
// KOLVANTO_TEST_PRINT_PDF=cancel answers as a cancelled dialog. The print setup is a dialog
// named "PRINTSETUP" for the scripted answers of message_box.h.
#include <memory>

#include "imaging/image.h"

class QPrinter;
class QPainter;
class QWidget;

namespace platform::ui {

// A printer is there to print on: a system printer, or the PDF file the print dialog offers
// on every machine.
bool PrinterAvailable();
// The print setup: printer, paper and margins for the prints of this run; false when not
// confirmed.
bool ShowPrintSetup(QWidget* parent);

class Printer {
public:
    Printer();
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // The print dialog in print mode, page range fixed to 1 to 1; false when not confirmed.
    bool ShowPrintDialog(QWidget* parent);

    int HorzRes() const { return horzRes_; }
    int VertRes() const { return vertRes_; }
    int LogPixelsX() const { return logPixelsX_; }
    int LogPixelsY() const { return logPixelsY_; }

    // Document and page calls; false when the printer refused.
    bool StartDoc(const char* name);
    bool StartPage();
    // Paints the image's image rectangle into its device rectangle.
    bool PaintImage(imaging::ImageHandle image);
    bool EndPage();
    bool EndDoc();

private:
    void ReadPageValues();

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    int horzRes_ = 0, vertRes_ = 0, logPixelsX_ = 0, logPixelsY_ = 0;
    int pagesStarted_ = 0;
};

}  // namespace platform::ui
