#pragma once
// The arrangement of the image windows in the MDI client, which every subsystem asks for after
// opening, closing, rotating or zooming images.
namespace app {

// Lays all image child frames into the MDI client; nothing while SuspendArrangement is set.
void ArrangeImageWindows();

// Closes every image window (CloseAllActive set meanwhile).
void CloseAllImages();
// Opens every open image again from its file.
void ReloadAllImages();

// The width of the main frame on or across a second screen: [Screen] "moni2fdx", the
// full-screen width while that was not read.
int SecondScreenFrameWidth();

// The usable frame size inside a client rectangle of clientWidth x clientHeight: less half the
// second-screen frame width when the main frame spans two screens (or the screen is narrower
// than that width without fixed coordinates), then less the child frame's borders (dialog
// frames in the tomography display mode, else sizing frames and the caption).
void ChildAreaOfClient(int clientWidth, int clientHeight, int* width, int* height);

}  // namespace app
