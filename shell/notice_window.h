#pragma once
// A modeless notice of a dialog template over the main window while core work blocks the
// user-interface thread (the start-up resend, a failed worklist query). The GUI binds it;
// unbound, nothing is shown. One notice at a time.
#include <functional>

namespace shell {

struct NoticeSink {
    std::function<void(unsigned templateId)> show;
    std::function<void()> destroy;
};
void BindNoticeSink(NoticeSink sink);

void ShowNotice(unsigned templateId);
void DestroyNotice();

}  // namespace shell
