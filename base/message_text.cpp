#include "base/message_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/embedded_resources.h"
#include "shell/language.h"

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

namespace {

// The arguments a printf format takes, one entry each ('*' for an int width or precision,
// else the length modifier and conversion letter); false for a format none may take.
bool FormatArguments(const char* format, std::string* out) {
    out->clear();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // A '%' that ends the text or stands before what no conversion begins with is a per-cent
        // sign ("all 100%", "PF %:"): such a text is shown, not filled. So is one before a blank
        // ("100% for"): no format here takes the blank flag.
        if (!*p) break;
        if (!std::strchr("-+#0'123456789.*hlLqjztdiouxXeEfFgGaAcspCn", *p)) continue;
        while (*p && std::strchr("-+#0'", *p)) ++p;
        auto widthOrPrecision = [&] {
            if (*p == '*') {
                out->append("*,");
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        };
        widthOrPrecision();
        if (*p == '$') return false;
        if (*p == '.') {
            ++p;
            widthOrPrecision();
        }
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p)) length.push_back(*p++);
        if (!*p || !std::strchr("diouxXeEfFgGaAcspC", *p)) return false;
        out->append(length);
        out->push_back(*p == 'i' ? 'd' : *p);
        out->push_back(',');
    }
    return true;
}

}  // namespace

bool SameFormatConversions(const char* original, const char* translation) {
    if (!original || !translation) return original == translation;
    std::string a, b;
    return FormatArguments(original, &a) && FormatArguments(translation, &b) && a == b;
}

const char* Translate(const char* text) {
    const char* translated = shell::CatalogueText(text);
    if (translated == text || !translated) return text;
    // A translation read by the format with other arguments would read what was never passed.
    return SameFormatConversions(text, translated) ? translated : text;
}

namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The string table: lines "<id> | <text>" of the files resources/strings/*.txt, read once.
const std::map<unsigned, std::string>& StringTable() {
    static const std::map<unsigned, std::string> table = [] {
        std::map<unsigned, std::string> t;
        for (const platform::EmbeddedFile& f : platform::EmbeddedResourceFiles()) {
            const std::string_view path = f.path ? f.path : "";
            if (path.rfind("strings/", 0) != 0) continue;
            std::string_view rest = f.Text();
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                std::string_view line = Trimmed(rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                if (line.empty() || line.front() == '#') continue;
                const std::size_t bar = line.find('|');
                if (bar == std::string_view::npos) continue;
                const std::string number(Trimmed(line.substr(0, bar)));
                char* stop = nullptr;
                const unsigned long id = std::strtoul(number.c_str(), &stop, 10);
                if (number.empty() || *stop) continue;
                t.emplace(static_cast<unsigned>(id), platform::Utf8ToCp1252(Trimmed(line.substr(bar + 1))));
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

const char* LoadResString(unsigned id) {
    const auto& table = StringTable();
    const auto it = table.find(id);
    if (it == table.end()) return nullptr;
    thread_local char buffer[kMessageBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", it->second.c_str());
    return buffer;
}

}  // namespace kv
