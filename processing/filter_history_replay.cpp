#include "processing/filter_history_replay.h"

#include <string>

#include "base/protocol_log.h"

namespace processing {

// TODO(processing/filter_history): the history replay replaces this stand-in.
int ApplyFilterHistory(ImageRecord*, const char* history, int) {
    kv::WriteProtocol((std::string("ApplyFilterHistory: not built yet, history not replayed: ") + (history ? history : ""))
                          .c_str());
    return -1;
}

// TODO(processing/filter_history): the history replay replaces this stand-in.
int ApplyDisplayFilterHistory(ImageRecord*, const char* history) {
    kv::WriteProtocol(
        (std::string("ApplyDisplayFilterHistory: not built yet, history not replayed: ") + (history ? history : ""))
            .c_str());
    return -1;
}

}  // namespace processing
