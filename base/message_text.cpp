#include "base/message_text.h"

#include <cstdio>
#include <string>

#include "base/protocol_log.h"

namespace kv {

const char* FormatMessageCode(const char* code, const char* message) {
    // Worker threads build messages too; each thread gets its own buffer.
    thread_local char buffer[kMessageBufferSize];
    const bool hasCode = code && *code;
    const bool hasMessage = message && *message;
    if (hasCode && hasMessage) std::snprintf(buffer, sizeof buffer, "%s\n%s", code, message);
    else if (hasCode) std::snprintf(buffer, sizeof buffer, "%s", code);
    else if (hasMessage) std::snprintf(buffer, sizeof buffer, "%s", message);
    else buffer[0] = '\0';
    return buffer;
}

const char* LoadResString(unsigned id) {
    // TODO(resources): the string table of the registered resources answers here once it
    // exists; until then no id has a text.
    const std::string line = "LoadResString: no string table for id " + std::to_string(id);
    WriteProtocol(line.c_str());
    return nullptr;
}

}  // namespace kv
