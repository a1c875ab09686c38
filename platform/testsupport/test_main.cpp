// Main of every test program: a QApplication on the offscreen platform with the project's
// screen file, and a runtime folder of the program's own for this run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testsupport/test_support.h"
#include "platform/ui/resources.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM")) {
        std::string qpa = "offscreen:configfile=" + kvtest::ScriptsFolder() + "/offscreen-1280x1024.json";
        setenv("QT_QPA_PLATFORM", qpa.c_str(), 1);
    }
    kvtest::TempFolder runtime;
    setenv("KOLVANTO_RUNTIME_DIR", runtime.Path().c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    QApplication app(argc, argv);
    platform::ui::RegisterResources();
    return RUN_ALL_TESTS();
}
