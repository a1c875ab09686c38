/*
 * Keeps one chooser callback for the whole program, so printing can ask for a preset text without
 * knowing the dialog; a later binding replaces the earlier.
 */
#include "print/multi_scribor.h"

#include "base/protocol_log.h"

namespace print {
namespace {

MultiScriborRunner& Runner() {
    static MultiScriborRunner runner;
    return runner;
}

}  // namespace

void BindMultiScriborDialog(MultiScriborRunner runner) { Runner() = std::move(runner); }

int RunMultiScribor(char* text, std::size_t size) {
    if (!Runner()) {
        kv::WriteProtocol("RunMultiScribor: no chooser bound, closed without a choice");
        return 0;
    }
    return Runner()(text, size);
}

}  // namespace print
