#pragma once
// Images on the system clipboard for the imaging layer (imaging/image_clipboard.h).
namespace platform::ui {

// Binds the imaging layer's clipboard to QClipboard; call once after the QApplication exists,
// from the GUI thread (which is where the program uses the clipboard).
void BindImageClipboard();

}  // namespace platform::ui
