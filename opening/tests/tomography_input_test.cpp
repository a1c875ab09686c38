// Command 11034: an image that arrived in the tomography input folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings_file.h"
#include "opening/document_commands.h"
#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

// Runs ShowTomographyInputImage once per setting with no open document, and checks what was
// opened, the display switches and the settings file.
TEST(TomographyInputImage, OpensTheImageAndSwitchesTheDisplaysOffUnlessTheSettingKeepsThem) {
    struct Case {
        int ctPrintStack;
        int displaysAfter;
        bool written;  // "active" = "0" of the three displays in "kolvanto.ini"
    };
    // With ctPrintStack 1 the three displays stay at 1 and no "kolvanto.ini" appears; with 0 they
    // go to 0 and the file stores that.
    const Case cases[] = {{1, 1, false}, {0, 0, true}};
    kvtest::TempFolder root;
    shell::SetRootFolder(root.Path());
    // The shared record is set aside so the calls run without one; it is put back at the end, as
    // is ctPrintStack.
    ImageRecord* const seriesRecord = shell::pVData;
    shell::pVData = nullptr;
    const int keptStack = shell::RemoteNodes.ctPrintStack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctPrintStack);
        // Each pass starts without the settings file, so finding it later proves that this pass
        // wrote it.
        platform::DeleteFile(root / "kolvanto.ini");
        const std::string arrived = root / "0001.dcm";
        kvtest::WriteFileBytes(arrived, "image");
        shell::RemoteNodes.ctPrintStack = c.ctPrintStack;
        // All three start at 1, so a 0 afterwards can only come from the calls below.
        shell::ToolWindows.dataOverlay = shell::ToolWindows.measurementOverlay = shell::ToolWindows.polygonShutter = 1;
        std::vector<std::string> opened;
        auto open = [&opened](const char* path) { opened.push_back(path); };
        auto noDocument = []() -> CKolvan32Doc* { return nullptr; };

        opening::ShowTomographyInputImage("", noDocument, open);
        EXPECT_TRUE(opened.empty());
        opening::ShowTomographyInputImage(arrived.c_str(), noDocument, open);
        EXPECT_EQ(opened, std::vector<std::string>{arrived});
        EXPECT_EQ(shell::ToolWindows.dataOverlay, c.displaysAfter);
        EXPECT_EQ(shell::ToolWindows.measurementOverlay, c.displaysAfter);
        EXPECT_EQ(shell::ToolWindows.polygonShutter, c.displaysAfter);
        const std::string ini = root / "kolvanto.ini";
        ASSERT_EQ(platform::FileExists(ini), c.written);
        if (c.written) {
            // The default of -1 keeps a missing key from passing as a stored 0.
            for (const char* section : {"rshutter", "messover", "dataover"})
                EXPECT_EQ(kv::IniReadInt(section, "active", -1, ini.c_str()), 0) << section;
        }
    }
    shell::RemoteNodes.ctPrintStack = keptStack;
    shell::pVData = seriesRecord;
    shell::SetRootFolder("");
}
