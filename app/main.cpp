#include <QApplication>
#include <QMainWindow>

#include "app/ui/main_window.h"
#include "platform/paths.h"
#include "platform/ui/gui_bindings.h"
#include "platform/ui/resources.h"

int main(int argc, char** argv) {
    platform::InitProgramFolder(argc > 0 ? argv[0] : nullptr);
    QApplication application(argc, argv);
    platform::ui::RegisterResources();
    QApplication::setQuitOnLastWindowClosed(true);
    platform::ui::BindGuiServices();
    platform::ui::QuitOnTerminationSignals();

    auto window = app::ui::CreateMainWindow();
    window->show();
    return QApplication::exec();
}
