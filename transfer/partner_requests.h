#pragma once
// The partner program's requests on the clipboard: the reply area, the request text and its
// words, the question replies and the count of commands that found no request.
#include <string>
#include <vector>

class CKolvan32Doc;

namespace transfer {

inline constexpr int kReplyAreaSize = 12288;
extern char ReplyArea[kReplyAreaSize];
extern int EmptyRequestCount;

inline constexpr char kDoneReply[] = "bs:\ngmhccvhzlnalyu";
inline constexpr char kSyncErrorReply[] = "zq:\nkolvantosyncfehler";

enum class RequestWord { kNone, kLoadFile, kMailFile, kPrintFile, kStitch, kLoadMess };

struct PartnerRequest {
    RequestWord word = RequestWord::kNone;
    std::vector<std::string> arguments;  // lines 3 and following, empty lines skipped
};

// The word of a request's second line, by its leading characters, in any case.
RequestWord ClassifyRequestWord(const std::string& line);
// False when the text is no request (empty, or line 1 not beginning with "zq:") or has no
// second line.
bool ParsePartnerRequest(const std::string& text, PartnerRequest* request);

// Command 33084's first steps: the clipboard text into ReplyArea (OEM text converted); false
// and, at most ten times in a row, the ZQControlMessage notice when there is no request.
bool ReadPartnerRequest(PartnerRequest* request);

// The reply into ReplyArea (cut to fit) and onto the clipboard.
void PutReply(const std::string& text);
// Command 33100: ReplyArea onto the clipboard again.
void RepeatReply();

// Replies to the questions 3 to 5 of command 33083 (current: the active image's document,
// null without one); question 5's list ends with the last whole line that fits ReplyArea.
std::string ArrangementReply();
std::string CurrentPathReply(const CKolvan32Doc* current);
std::string OpenImagesReply(const CKolvan32Doc* current);

}  // namespace transfer
