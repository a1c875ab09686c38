/*
 * Adds nothing to CMDIChildWnd: the message map is empty and chained to the base's, and
 * PreCreateWindow just forwards.
 */
#include "app/ui/child_frame.h"

namespace app::ui {

CChildFrame::CChildFrame() = default;

CChildFrame::~CChildFrame() = default;

const platform::MessageMap& CChildFrame::Map() {
    static const platform::MessageMap map(&CMDIChildWnd::Map(), {});
    return map;
}

bool CChildFrame::PreCreateWindow(platform::ui::CREATESTRUCT& cs) { return CMDIChildWnd::PreCreateWindow(cs); }

}  // namespace app::ui
