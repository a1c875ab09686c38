/*
 * Passes notice calls to a bound sink held in a function-local static, which is constructed at
 * first use, however early that comes.
 */
#include "shell/notice_window.h"

#include <utility>

namespace shell {
namespace {

NoticeSink& BoundNotice() {
    static NoticeSink sink;
    return sink;
}

}  // namespace

void BindNoticeSink(NoticeSink sink) { BoundNotice() = std::move(sink); }

void ShowNotice(unsigned templateId) {
    if (BoundNotice().show) BoundNotice().show(templateId);
}

void DestroyNotice() {
    if (BoundNotice().destroy) BoundNotice().destroy();
}

}  // namespace shell
