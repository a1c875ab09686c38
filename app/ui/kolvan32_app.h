#pragma once
// The application object: one for the run, made before start-up. Its table carries the
// commands that belong to the program as a whole.
#include "platform/ui/application.h"

namespace app::ui {

class CKolvan32App : public platform::ui::CWinApp {
public:
    CKolvan32App();
    ~CKolvan32App() override;

    bool InitInstance() override;
    int ExitInstance() override;

    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map();

    // Command 57664: the About box, modal.
    void OnAppAbout();
};

}  // namespace app::ui
