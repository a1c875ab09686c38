/*
 * Picks the program for a text file and starts it without waiting; the argument list is built
 * first, so that a failure can name the program that was tried.
 */
#include "patient/report_viewer.h"

#include <cstdlib>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace patient {

std::vector<std::string> TextViewerArguments(const std::string& file) {
    // The whole value counts as one program name; options in it are not split off. Unset or empty
    // means notepad.exe, which gives way to xdg-open when only that is found. Another viewer that
    // is not found keeps its configured name, so the first argument is never empty.
    const char* configured = std::getenv("ZQ_VIEW_PROG");
    const std::string editor = configured && *configured ? configured : "notepad.exe";
    std::string program = platform::FindProgram(platform::ProgramFolder(), editor);
    // The Windows text editor, where this platform has none: the desktop opens the file in its own.
    if (program.empty() && platform::EqualNoCase1252(platform::FileNamePart(editor), "notepad.exe"))
        program = platform::FindProgram("", "xdg-open");
    return {program.empty() ? editor : program, platform::NativePath(file)};
}

bool StartTextViewer(const std::string& file) {
    platform::ProcessOptions options;
    options.argv = TextViewerArguments(file);
    options.hidden = false;
    platform::Process viewer;  // not waited for: reaped in the background
    if (viewer.Start(options)) return true;
    const std::string text = kv::FormatText(
        kv::Translate("The program \"%s\" cannot be started.\nThe program that opens reports and comments is set by "
                      "the environment variable \"ZQ_VIEW_PROG\"."),
        options.argv[0].c_str());
    // Written before the box, which waits for the user; it also records the file, which the box
    // leaves out.
    kv::WriteProtocol(("text viewer: " + options.argv[0] + " cannot be started for " + file).c_str());
    platform::MessageBox(text, kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONWARNING);
    return false;
}

}  // namespace patient
