/*
 * Runs the outside worklist query tool and turns its end into 1 or 0 with a message for the user.
 * RunWorklistQuery checks the settings, looks for the tool, adds the arguments of
 * WorklistQueryArguments and waits for the exit code within a time bound. BindWorklistQueryService
 * enters it among the start-up services.
 */
#include "orders/worklist_query.h"

#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait_cursor.h"
#include "shell/notice_window.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/startup_services.h"

namespace orders {
namespace {

// The tool lies in the work root, as the query names it; an installation that works in another
// folder (client operation) has it in the program folder.
std::string QueryTool() {
    std::string tool = platform::FindProgram(shell::RootFolder(), "rurovuru");
    // The work root wins when both folders hold the tool. An empty result means neither does, and
    // RunWorklistQuery then reports a failed start.
    if (tool.empty()) tool = platform::FindProgram(platform::ProgramFolder(), "rurovuru");
    return tool;
}

}  // namespace

bool WorklistQueryEnabled() {
    return shell::WorklistOperation && shell::WorklistSettings.queryHost[0] && shell::WorklistSettings.queryPort != 0;
}

// An empty title leaves out its option together with the value, so no option is followed by an
// empty argument. Time difference 0, host "ris", port 104 and no titles give: -tdf 0 ris 104
// wlistqry.dcm.
std::vector<std::string> WorklistQueryArguments(bool verbose) {
    const shell::WorklistSettingsData& w = shell::WorklistSettings;
    std::vector<std::string> args;
    if (verbose) args.insert(args.end(), {"-v", "-d"});
    args.insert(args.end(), {"-tdf", std::to_string(w.timeDifference)});
    if (w.queryTitle[0]) args.insert(args.end(), {"-aet", w.queryTitle});
    if (w.calledTitle[0]) args.insert(args.end(), {"-aec", w.calledTitle});
    args.insert(args.end(), {w.queryHost, std::to_string(w.queryPort), "wlistqry.dcm"});
    return args;
}

int RunWorklistQuery() {
    if (!WorklistQueryEnabled()) return 1;
    const bool verbose = shell::DebugOutput != 0;
    const std::string tool = QueryTool();
    platform::ProcessOptions options;
    options.argv = {platform::NativePath(tool)};
    for (std::string& a : WorklistQueryArguments(verbose)) options.argv.push_back(std::move(a));
    options.workingFolder = shell::RootFolder();
    options.extraEnvironment = {std::string(kOrderCodePageVariable) + "=" + OrderFileCodePage()};
    options.hidden = !verbose;
    if (verbose) options.logFile = shell::RootPath("proto/rurovuru.log");

    // Stays -1 when the tool was not found, so that case shares the message box with a failed
    // start.
    int code = -1;
    {
        // The inner block ends the wait cursor before a box or notice appears.
        platform::WaitCursorScope wait;
        if (!tool.empty()) code = platform::RunProcess(options, kWorklistQueryBoundMs);
    }
    if (code == -1) {
        kv::ShowCodedMessage("11257", "Data transfer software cannot be executed!", "KOLVANTO",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return 0;
    }
    if (code == 0) return 1;
    kv::WriteProtocol(code == platform::Process::StillActive
                          ? kv::FormatText("RunWorklistQuery: rurovuru ended after %d s", kWorklistQueryBoundMs / 1000).c_str()
                          : kv::FormatText("RunWorklistQuery: rurovuru ended with %d", code).c_str());
    shell::ShowNotice(kWorklistQueryNoticeTemplate);
    platform::Sleep(kWorklistQueryNoticeMs);
    shell::DestroyNotice();
    return 0;
}

void BindWorklistQueryService() {
    // The bound set is fetched, changed in one entry and bound again, so the other services stay
    // as they were.
    shell::StartupServices services = shell::BoundStartupServices();
    services.runWorklistQuery = RunWorklistQuery;
    shell::BindStartupServices(std::move(services));
}

}  // namespace orders
