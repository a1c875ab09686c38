/*
 * Ties each test seam to its environment variable and reads it anew at each call, so a test can
 * change a value while the program runs.
 */
#include "platform/test_seams.h"

#include <cstdlib>

namespace platform {

// Has no default case, so that a compiler can warn when a new enumerator lacks its name here.
const char* TestSeamName(TestSeam seam) {
    switch (seam) {
        case TestSeam::Capture: return "KOLVANTO_TEST_CAPTURE";
        case TestSeam::FileDialogSelections: return "KOLVANTO_TEST_FILEDIALOG_SELECTIONS";
        case TestSeam::FirstPaintEnd: return "KOLVANTO_TEST_FIRST_PAINT_END";
        case TestSeam::FreeSpace: return "KOLVANTO_TEST_FREE_SPACE";
        case TestSeam::MessageBoxAnswers: return "KOLVANTO_TEST_MESSAGEBOX_ANSWERS";
        case TestSeam::MessageBoxLog: return "KOLVANTO_TEST_MESSAGEBOX_LOG";
        case TestSeam::ModemLines: return "KOLVANTO_TEST_MODEM_LINES";
        case TestSeam::Now: return "KOLVANTO_TEST_NOW";
        case TestSeam::PrintDpi: return "KOLVANTO_TEST_PRINT_DPI";
        case TestSeam::PrintPdf: return "KOLVANTO_TEST_PRINT_PDF";
        case TestSeam::ReceiverMemory: return "KOLVANTO_TEST_RECEIVER_MEMORY";
        case TestSeam::Screen: return "KOLVANTO_TEST_SCREEN";
        case TestSeam::TimeScale: return "KOLVANTO_TEST_TIME_SCALE";
        case TestSeam::WriteFail: return "KOLVANTO_TEST_WRITE_FAIL";
        case TestSeam::WriteKill: return "KOLVANTO_TEST_WRITE_KILL";
        case TestSeam::WritePath: return "KOLVANTO_TEST_WRITE_PATH";
    }
    return "";
}

// The pointer belongs to the environment and may go stale once the variable changes, so copy the
// text to keep it. A variable set to nothing gives an empty string, not null.
const char* TestSeamValue(TestSeam seam) { return std::getenv(TestSeamName(seam)); }

}  // namespace platform
