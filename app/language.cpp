#include "app/language.h"

namespace app {

bool GermanVersion = true;

}  // namespace app
