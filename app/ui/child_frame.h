#pragma once
// The frame of every image window, made by the document template for each opened image.
#include "platform/ui/frames.h"

namespace app::ui {

class CChildFrame : public platform::ui::CMDIChildWnd {
public:
    CChildFrame();
    ~CChildFrame() override;

    const platform::MessageMap* GetMessageMap() const override { return &Map(); }
    static const platform::MessageMap& Map();

protected:
    bool PreCreateWindow(platform::ui::CREATESTRUCT& cs) override;
};

}  // namespace app::ui
