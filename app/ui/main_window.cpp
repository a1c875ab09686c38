/*
 * Builds the main window with an MDI area as its central widget and returns it unshown; the caller
 * owns it.
 */
#include "app/ui/main_window.h"

#include <QMainWindow>
#include <QMdiArea>

namespace app::ui {

std::unique_ptr<QMainWindow> CreateMainWindow() {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("KOLVANTO"));
    window->setObjectName(QStringLiteral("KOLVANTO MAIN"));
    window->setCentralWidget(new QMdiArea(window.get()));
    window->resize(1024, 768);
    return window;
}

}  // namespace app::ui
