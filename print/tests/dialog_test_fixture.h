#pragma once
// The dialogs over "kolvanto.ini": an existing settings file (a missing one is waited for on
// every read), its keys set and read, buttons pressed by id.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <string>

#include "base/settings_file.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/dialog.h"
#include "platform/window_messages.h"
#include "print/tests/print_test_fixture.h"
#include "shell/shell_state.h"

namespace printtest {

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { kvtest::WriteFileBytes(Ini(), "[remoteprint]\n"); }
    std::string Ini() const { return shell::KolvantoIniPath(); }
    void Put(const char* section, const char* key, const char* value) {
        kv::IniWriteString(section, key, value, Ini().c_str());
    }
    std::string Get(const char* section, const char* key) {
        std::string v;
        kv::IniReadString(section, key, "<none>", &v, Ini().c_str());
        return v;
    }
    static void Press(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(static_cast<unsigned>(id), platform::BN_CLICKED), 0);
    }
    static bool Enabled(platform::ui::CDialog& d, int id) { return d.GetDlgItem(id)->GetWidget()->isEnabled(); }
    // The dialog as a picture into $KOLVANTO_SCREENSHOTS, when set.
    static void Shot(platform::ui::CDialog& d, const char* name) {
        if (const char* shots = std::getenv("KOLVANTO_SCREENSHOTS")) {
            d.ShowWindow(platform::SW_SHOW);
            kvtest::RunEventsFor(50);
            d.GetWidget()->grab().save(QString::fromLocal8Bit(shots) + "/" + name);
        }
    }
    PrintEnvironment env;
    platform::MessageBoxRecorder boxes;
};

}  // namespace printtest
