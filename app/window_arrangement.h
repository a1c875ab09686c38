#pragma once
// The arrangement of the image windows in the MDI client, which every subsystem asks for after
// opening, closing, rotating or zooming images.
namespace app {

// Lays all image child frames into the MDI client; nothing while SuspendArrangement is set.
void ArrangeImageWindows();

}  // namespace app
