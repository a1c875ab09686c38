/*
 * Asks for a file name until one can be opened or the user gives up, then prints the section's raw
 * values row by row and commits the finished file. ChooseName settles one round of questions and
 * its result steers the loop in WriteSectionFile. WriteTable reports its own failures, and Commit
 * is reached only after it has returned true.
 */
#include "view/section_export.h"

#include <cstdio>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/whole_file.h"

namespace view {

namespace {

constexpr const char* kWriteFailure =
    "Internal error when writing file!\nCheck the network and computer first and inform the service personnel if "
    "necessary!";

// Again sends the loop back to the name question, End leaves it without a file; the path is set
// only with Chosen.
enum class Named { Chosen, Again, End };

// One round of the name questions; the path of the chosen name in *path.
Named ChooseName(const std::function<bool(std::string*)>& askName, std::string* path) {
    std::string name;
    if (!askName(&name)) return Named::End;
    std::string candidate;
    // The order of the tests matters: the name goes into a path only once it is neither empty nor
    // more than a plain name.
    if (name.empty() || !platform::IsPlainName(name) ||
        !platform::ConfinedPath(platform::JoinPath(platform::ProgramFolder(), "export"), name, &candidate)) {
        // A name with a folder is refused because the file always goes into "export": say so.
        std::string text = kv::Translate("No filename!\nAbort? (Y/N)");
        if (!name.empty())
            text += "\n\n" + kv::FormatText(kv::Translate("Give a file name without a folder; the file is written into \"%s\"."),
                                             platform::JoinPath(platform::ProgramFolder(), "export").c_str());
        const int answer = kv::ShowCodedText("12267", text, "ERROR", platform::MB_YESNO);
        return answer == platform::IDYES ? Named::End : Named::Again;
    }
    // The question appears only for an existing file, and every answer but Yes leads back to the
    // name.
    if (platform::FileExists(candidate) &&
        kv::ShowCodedMessage("12330", "The file name already exists!\nOverwrite? (Y /N)", "ERROR",
                             platform::MB_YESNO) != platform::IDYES)
        return Named::Again;
    *path = candidate;
    return Named::Chosen;
}

void WriteFailed(const char* code) {
    kv::ShowCodedMessage(code, kWriteFailure, "ERROR", platform::MB_OK | platform::MB_ICONERROR);
}

// Writes the table value by value, so that a failure names the part that failed.
bool WriteTable(std::FILE* f, const ImageRecord* record, const SectionRect& s) {
    for (int y = s.y0; y <= s.y1; ++y) {
        // Rows lie width values apart; the cast makes the product a size_t, so a large image
        // cannot overflow int.
        const std::uint16_t* row = record->rawBuffer + static_cast<std::size_t>(y) * record->width;
        for (int x = s.x0; x <= s.x1; ++x) {
            // The last column gets no comma: the values 7, 8, 9 become "7","8","9".
            if (std::fprintf(f, x < s.x1 ? "\"%u\"," : "\"%u\"", static_cast<unsigned>(row[x])) < 0) {
                WriteFailed("11218");
                return false;
            }
        }
        if (std::fputs("\r\n", f) < 0) {
            WriteFailed("12334");
            return false;
        }
    }
    // Flushing here brings out write errors still hidden in the stream's buffer, before the table
    // counts as complete.
    if (std::fputs("\r\n", f) < 0 || std::fflush(f) != 0) {
        WriteFailed("12335");
        return false;
    }
    return true;
}

}  // namespace

bool WriteSectionFile(const ImageRecord* record, const SectionRect& section,
                      const std::function<bool(std::string*)>& askName) {
    std::string path;
    platform::WholeFileWriter out;
    std::FILE* f = nullptr;
    for (;;) {
        const Named named = ChooseName(askName, &path);
        if (named == Named::End) break;
        if (named == Named::Again) continue;
        if (out.Open(path) && (f = out.Stream()) != nullptr) break;
        if (kv::ShowCodedMessage("11216", "The file cannot be opened!\nAbort? (Y /N)", "ERROR", platform::MB_YESNO) ==
            platform::IDYES)
            break;
    }
    // A null stream stands for both ways of giving up: End from ChooseName, or Yes after a failed
    // open.
    if (!f) return false;
    bool written = false;
    if (!record || !record->rawBuffer) {
        kv::ShowCodedMessage("11217", "Memory error when accessing 16Bit raw data!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
    } else {
        written = WriteTable(f, record, section);
    }
    // The user's "Overwrite" takes effect only now that the whole table is there.
    if (written && !out.Commit()) {
        // A failed commit carries the same code as a failed final flush and also turns the result
        // to false.
        WriteFailed("12335");
        written = false;
    }
    return written;
}

}  // namespace view
