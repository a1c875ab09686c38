#pragma once
// Spool files of the print server: the writer of the pages. The file format and its header
// codec are in document/spool_format.h.
#include <string>

#include "document/spool_format.h"
#include "imaging/image.h"

namespace print {

// ---- the print server ------------------------------------------------------------------------

// Section "PRINT" of "pserv.ini" in the server folder; every key 0 when missing.
struct PrintServerSettings {
    int GDX = 0, GDY = 0, GOX = 0, GOY = 0, DDX = 0, DDY = 0, DPX = 0, DPY = 0, CLR = 0, WBD = 0;
    // Printable size and resolution are all known.
    bool Usable() const { return DDX && DDY && DPX && DPY; }
};
// "pserv.ini" in the server folder (a Windows path is mapped).
std::string PrintServerFile(const char* serverPath, const char* name);
PrintServerSettings ReadPrintServerSettings(const char* serverPath);

// "%04u%02u%02u%02u%02u%02u%03u.00p" of the current UTC time (the platform's clock).
std::string BuildSpoolName();

// What WriteSpoolPage reports: 0 written; 12322 no row buffer; 12323 the file could not be
// created or fully written, or the page does not fit the header's fields (no file is left).
enum SpoolWriteResult { kSpoolWritten = 0, kSpoolNoMemory = 12322, kSpoolNotWritten = 12323 };

// Writes one page image (8 or 24 bits) as a spool file into "<serverPath>\spool", placed at
// (GOX, GOY) with the print size DDX x DDY. lastName holds the name written last in this run:
// a new name equal to it, or one another workstation created meanwhile, is built again after
// 10 ms. *writtenPath receives the file written. The caller shows the message of the code.
int WriteSpoolPage(imaging::ImageHandle page, const PrintServerSettings& server, const char* serverPath,
                   std::string* lastName, std::string* writtenPath = nullptr);
// Shows the box of a non-zero WriteSpoolPage code.
void ReportSpoolWriteFailure(int code);

}  // namespace print
