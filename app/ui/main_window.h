#pragma once
#include <memory>

class QMainWindow;

namespace app::ui {

// The program's main window; closing it ends the program.
std::unique_ptr<QMainWindow> CreateMainWindow();

}  // namespace app::ui
