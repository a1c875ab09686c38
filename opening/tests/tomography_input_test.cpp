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

TEST(TomographyInputImage, OpensTheImageAndSwitchesTheDisplaysOffUnlessTheSettingKeepsThem) {
    struct Case {
        int ctPrintStack;
        int displaysAfter;
        bool written;  // "active" = "0" of the three displays in "kolvanto.ini"
    };
    const Case cases[] = {{1, 1, false}, {0, 0, true}};
    kvtest::TempFolder root;
    app::SetRootFolder(root.Path());
    ImageRecord* const seriesRecord = app::pVData;
    app::pVData = nullptr;
    const int keptStack = app::RemoteNodes.ctPrintStack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ctPrintStack);
        platform::DeleteFile(root / "kolvanto.ini");
        const std::string arrived = root / "0001.dcm";
        kvtest::WriteFileBytes(arrived, "image");
        app::RemoteNodes.ctPrintStack = c.ctPrintStack;
        app::ToolWindows.dataOverlay = app::ToolWindows.measurementOverlay = app::ToolWindows.polygonShutter = 1;
        std::vector<std::string> opened;
        auto open = [&opened](const char* path) { opened.push_back(path); };
        auto noDocument = []() -> CKolvan32Doc* { return nullptr; };

        document::ShowTomographyInputImage("", noDocument, open);
        EXPECT_TRUE(opened.empty());
        document::ShowTomographyInputImage(arrived.c_str(), noDocument, open);
        EXPECT_EQ(opened, std::vector<std::string>{arrived});
        EXPECT_EQ(app::ToolWindows.dataOverlay, c.displaysAfter);
        EXPECT_EQ(app::ToolWindows.measurementOverlay, c.displaysAfter);
        EXPECT_EQ(app::ToolWindows.polygonShutter, c.displaysAfter);
        const std::string ini = root / "kolvanto.ini";
        ASSERT_EQ(platform::FileExists(ini), c.written);
        if (c.written) {
            for (const char* section : {"rshutter", "messover", "dataover"})
                EXPECT_EQ(kv::IniReadInt(section, "active", -1, ini.c_str()), 0) << section;
        }
    }
    app::RemoteNodes.ctPrintStack = keptStack;
    app::pVData = seriesRecord;
    app::SetRootFolder("");
}
