/*
 * Collects lines byte by byte from a C stream, and flattens values for the way back.
 */
#include "orders/text_lines.h"

namespace orders {

bool ReadWholeLine(std::FILE* file, std::string* line, bool* ended) {
    line->clear();
    if (ended) *ended = false;
    if (!file) return false;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') {
            if (ended) *ended = true;
            break;
        }
        line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // A lone "\n" gives true with an empty line, so blank lines are not taken for the end of the
    // file.
    return any;
}

std::string OneLineValue(const char* value) {
    std::string v = value ? value : "";
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    return v;
}

}  // namespace orders
