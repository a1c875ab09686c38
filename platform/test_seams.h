#pragma once
// The installed program's test seams: the environment variables through which a test drives an
// unattended run of the real program. Each has its line here, and the program reads them only
// through TestSeamValue. Unset, the program behaves as for a user.
namespace platform {

enum class TestSeam {
    Capture,               // KOLVANTO_TEST_CAPTURE: "pattern" lists a built-in test capture device
    FileDialogSelections,  // KOLVANTO_TEST_FILEDIALOG_SELECTIONS: a file whose lines answer the file dialogs
    FirstPaintEnd,         // KOLVANTO_TEST_FIRST_PAINT_END: a file opened at start; ends after the first paint
    FreeSpace,             // KOLVANTO_TEST_FREE_SPACE: the free disk space reported, in bytes
    MessageBoxAnswers,     // KOLVANTO_TEST_MESSAGEBOX_ANSWERS: a script of answers to message boxes and dialogs
    MessageBoxLog,         // KOLVANTO_TEST_MESSAGEBOX_LOG: a file each message box and dialog is written to
    ModemLines,            // KOLVANTO_TEST_MODEM_LINES: a file of the scripted status lines of serial ports
    Now,                   // KOLVANTO_TEST_NOW: the clock's start, seconds since 1970
    PrintDpi,              // KOLVANTO_TEST_PRINT_DPI: the resolution of the PDF printer below (300)
    PrintPdf,              // KOLVANTO_TEST_PRINT_PDF: the print dialog answered by a PDF printer writing that file
    ReceiverMemory,        // KOLVANTO_TEST_RECEIVER_MEMORY: what the receiving server's associations may hold together
    Screen,                // KOLVANTO_TEST_SCREEN: the screens, "WxH[,WxH…]"
    TimeScale,             // KOLVANTO_TEST_TIME_SCALE: pauses and periods last 1/N of their time
    WriteFail,             // KOLVANTO_TEST_WRITE_FAIL: from the Nth whole-file write on, writes fail (a full disk)
    WriteKill,             // KOLVANTO_TEST_WRITE_KILL: at the Nth whole-file write the process is killed half-way
    WritePath,             // KOLVANTO_TEST_WRITE_PATH: the two above count only files whose path contains it
};

// The seam's value, or null when it is not set.
const char* TestSeamValue(TestSeam seam);
// Its variable's name, for the tests that set it.
const char* TestSeamName(TestSeam seam);

}  // namespace platform
