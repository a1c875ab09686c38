#pragma once
// Switches of the image view that live for the run only.

namespace view {

// Synchronised browsing of series (view command 32937); off at start.
extern int SynchronisedBrowsing;
// Every open image is a mammogram (or the mammography arrangement was forced); set by the
// mammography arrangement.
extern int AllMammography;

}  // namespace view
