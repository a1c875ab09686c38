#pragma once
// What a view shows while a tool asks its question: at every box of the given caption the view
// is repainted, as the window system may do at any moment while the box is up (the box covers
// it, a timer redraws it), and the painted picture is kept; the box is then answered by the
// handler bound before (the test's recorder).
#include <QImage>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/ui/dc.h"
#include "view/ui/kolvan32_view.h"

namespace {

class QuestionGrab {
public:
    QuestionGrab(view::ui::CKolvan32View* v, std::string caption) {
        previous_ = platform::SetMessageBoxHandler(
            [this, v, caption](const std::string& text, const std::string& boxCaption, unsigned type) {
                if (boxCaption == caption) {
                    v->Invalidate(false);
                    v->UpdateWindow();
                    if (v->BackBuffer()) shots_.push_back(v->BackBuffer()->copy());
                }
                return previous_ ? previous_(text, boxCaption, type) : platform::DefaultAnswer(type);
            });
    }
    ~QuestionGrab() { platform::SetMessageBoxHandler(previous_); }
    QuestionGrab(const QuestionGrab&) = delete;
    QuestionGrab& operator=(const QuestionGrab&) = delete;
    const std::vector<QImage>& Shots() const { return shots_; }

private:
    platform::MessageBoxHandler previous_;
    std::vector<QImage> shots_;
};

// The share of the pixels on the four edges of r (corners left out) that differ between the
// shot and the plain picture of the same view: 1 for an outline drawn over the whole edge.
[[maybe_unused]] double OutlineShare(const QImage& shot, const QImage& plain, platform::CRect r) {
    int on = 0, all = 0;
    const auto at = [&](int x, int y) {
        if (!shot.rect().contains(x, y) || !plain.rect().contains(x, y)) return;
        ++all;
        if (shot.pixel(x, y) != plain.pixel(x, y)) ++on;
    };
    for (int x = r.left + 2; x <= r.right - 2; ++x) {
        at(x, r.top);
        at(x, r.bottom);
    }
    for (int y = r.top + 2; y <= r.bottom - 2; ++y) {
        at(r.left, y);
        at(r.right, y);
    }
    return all ? static_cast<double>(on) / all : 0.0;
}

}  // namespace
