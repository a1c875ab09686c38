/*
 * Defines two switches shared across the view code, both initially 0.
 */
#include "view/view_flags.h"

namespace view {

int SynchronisedBrowsing = 0;
int AllMammography = 0;

}  // namespace view
