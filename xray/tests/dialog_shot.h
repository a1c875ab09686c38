#pragma once
// A dialog grabbed to "<KV_CR_SHOTS>/<name>" when that variable names a folder, to look at it
// as a user would; nothing otherwise.
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "platform/ui/dialog.h"

namespace crtest {

inline void Shot(platform::ui::CDialog& d, const char* name) {
    const char* shots = std::getenv("KV_CR_SHOTS");
    if (!shots) return;
    QWidget* w = d.GetWidget();
    w->show();
    w->adjustSize();
    w->grab().toImage().save(QString::fromStdString(std::string(shots) + "/" + name));
}

}  // namespace crtest
