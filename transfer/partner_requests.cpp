/*
 * Exchanges requests and replies with a partner program as plain text on the clipboard. A read
 * brings the clipboard text into ReplyArea, checks its first line and splits the rest into a word
 * and arguments. The reply builders only return text; PutReply writes a reply into the same
 * ReplyArea and puts it on the clipboard. A read therefore overwrites the last reply, and
 * RepeatReply sends whatever the buffer holds at that moment.
 */
#include "transfer/partner_requests.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "base/clipboard_text.h"
#include "base/text_utils.h"
#include "document/kolvan32_doc.h"
#include "shell/command_bus.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace transfer {

char ReplyArea[kReplyAreaSize] = {};
int EmptyRequestCount = 0;

namespace {

constexpr int kMostEmptyNotices = 10;

// The word must be given in lower case, since only the text is lowered. The size check comes first
// so that the loop does not read past the end of a short line.
bool StartsWithNoCase(const std::string& text, const char* word, std::size_t count) {
    if (text.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

RequestWord ClassifyRequestWord(const std::string& line) {
    if (StartsWithNoCase(line, "loadfile", 8)) return RequestWord::kLoadFile;
    if (StartsWithNoCase(line, "mailfile", 8)) return RequestWord::kMailFile;
    // Eight characters decide, so "PrintFile" matches here as well.
    if (StartsWithNoCase(line, "printfil", 8)) return RequestWord::kPrintFile;
    if (StartsWithNoCase(line, "stitch", 6)) return RequestWord::kStitch;
    if (StartsWithNoCase(line, "loadmess", 8)) return RequestWord::kLoadMess;
    return RequestWord::kNone;
}

bool ParsePartnerRequest(const std::string& text, PartnerRequest* request) {
    const std::vector<std::string> lines = Lines(text);
    // Two lines must exist before begin() + 2 may be formed below; with exactly two, the arguments
    // come out empty. On false the request is left as it was.
    if (lines.size() < 2 || !StartsWithNoCase(lines[0], "zq:", 3)) return false;
    request->word = ClassifyRequestWord(lines[1]);
    request->arguments.assign(lines.begin() + 2, lines.end());
    return true;
}

bool ReadPartnerRequest(PartnerRequest* request) {
    int oem = 0;
    ReplyArea[0] = '\0';
    kv::GetClipboardText(nullptr, ReplyArea, kReplyAreaSize, &oem);
    if (oem) {
        const std::string converted = kv::OemToAnsiText(ReplyArea);
        std::memcpy(ReplyArea, converted.c_str(), std::min<std::size_t>(converted.size() + 1, kReplyAreaSize));
    }
    const std::string text = ReplyArea;
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || !StartsWithNoCase(lines[0], "zq:", 3)) {
        // Calls 1 to 10 without a request send the notice, the eleventh stays silent and sets the
        // count back to 0, so the twelfth sends it again.
        if (EmptyRequestCount < kMostEmptyNotices) {
            shell::SendPartnerMessage(shell::kZQControlMessage, 1, 0);
            ++EmptyRequestCount;
        } else {
            EmptyRequestCount = 0;
        }
        return false;
    }
    // This fails when the "zq:" line stands alone: no notice goes out and the count keeps its
    // value.
    if (!ParsePartnerRequest(text, request)) return false;
    EmptyRequestCount = 0;
    return true;
}

void PutReply(const std::string& text) {
    // One byte is kept for the terminator: a text of 12288 bytes is cut to 12287.
    const std::size_t n = std::min<std::size_t>(text.size(), kReplyAreaSize - 1);
    std::memcpy(ReplyArea, text.data(), n);
    ReplyArea[n] = '\0';
    kv::SetClipboardText(nullptr, ReplyArea, 0);
}

void RepeatReply() { kv::SetClipboardText(nullptr, ReplyArea, 0); }

std::string ArrangementReply() {
    return "zq:\n" + std::to_string(shell::FixedArrangement.columns) + "\n" + std::to_string(shell::FixedArrangement.rows);
}

std::string CurrentPathReply(const CKolvan32Doc* current) {
    return current ? std::string("zq:\n") + current->record.filePath : std::string(kSyncErrorReply);
}

std::string OpenImagesReply(const CKolvan32Doc* current) {
    if (!current) return kSyncErrorReply;
    std::string reply = "zq:\n";
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        const CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc) continue;
        const std::string line = std::string(doc->record.filePath) + "\n";
        // A path cut in the middle would name another file: the list stops before it.
        if (reply.size() + line.size() > kReplyAreaSize - 1) break;
        reply += line;
    }
    return reply;
}

}  // namespace transfer
