#pragma once
// A program folder with "ini/rntorgan.ini" for the organ dialogs; the current folder starts
// elsewhere, so the dialogs have to make the program folder current themselves. Start state,
// language and the organ program are reset around each test.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dialog.h"
#include "processing/organ_program.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace organtest {

class OrganFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        std::filesystem::create_directories(root_ + "/ini");
        std::filesystem::create_directories(root_ + "/proto");
        std::filesystem::create_directories(elsewhere_);
        shell::SetRootFolder(root_);
        platform::SetCurrentFolder(elsewhere_);
        Reset();
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        Reset();
        shell::SetRootFolder("");
        platform::SetCurrentFolder(saved_);
    }
    static void Reset() {
        processing::ResetOrganProgram();
        shell::ResetStartState();
        shell::LanguageCode[0] = '\0';
        shell::GermanVersion = true;
    }

    void WriteOrganFile(const std::string& text) { kvtest::WriteFileBytes(OrganPath(), text); }
    std::string OrganPath() const { return root_ + "/ini/rntorgan.ini"; }
    // A key of the file as it is now; "<none>" when missing.
    std::string Key(const char* section, const char* key) const {
        std::string value;
        return kv::IniReadString(section, key, "<none>", &value, OrganPath().c_str()) ? value : "<none>";
    }
    // KV_ORGAN_SHOTS names a folder for pictures of the dialogs.
    static void Shot(platform::ui::CDialog& d, const char* name) {
        const char* shots = std::getenv("KV_ORGAN_SHOTS");
        if (!shots) return;
        QWidget* w = d.GetWidget();
        w->show();
        w->adjustSize();
        w->grab().toImage().save(QString::fromStdString(std::string(shots) + "/" + name));
    }

    kvtest::TempFolder tmp_;
    std::string root_ = tmp_ / "root";
    std::string elsewhere_ = tmp_ / "elsewhere";
    std::string saved_;
    platform::MessageBoxRecorder boxes_;
};

}  // namespace organtest
