#pragma once
// Language of the workstation.
// TODO(app/language): the language module settles these values at start-up; only the
// German-version switch exists so far.

namespace app {

// On in the German version: German texts, and texts exchanged with OEM-code-page programs
// are converted (base/text_utils.h). On at process start.
extern bool GermanVersion;

}  // namespace app
