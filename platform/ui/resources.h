#pragma once
// Registers the program's resources (dialog templates) from the texts compiled into it. Called
// once by main and by every test main, before any dialog is made.
namespace platform::ui {

// False when a resource file could not be read; the problems are written to stderr.
bool RegisterResources();

}  // namespace platform::ui
