/*
 * Forwards commands from the core to whichever main frame has bound its three callbacks, kept in
 * one file-wide sink. Each callback is tested on its own at the call, so a partly filled sink
 * drops just the calls it lacks and logs them.
 */
#include "shell/frame_commands.h"

#include <string>

#include "base/protocol_log.h"

namespace shell {
namespace {

FrameCommandSink commandSink;

void Unbound(const char* how, unsigned id) {
    kv::WriteProtocol((std::string(how) + ": no main frame bound, command " + std::to_string(id) + " dropped").c_str());
}

}  // namespace

void BindFrameCommandSink(FrameCommandSink sink) { commandSink = sink; }

void PostFrameCommand(unsigned id, platform::LPARAM lParam) {
    if (commandSink.post) commandSink.post(id, lParam);
    else Unbound("PostFrameCommand", id);
}

void SendFrameCommand(unsigned id, platform::LPARAM lParam) {
    if (commandSink.send) commandSink.send(id, lParam);
    else Unbound("SendFrameCommand", id);
}

void CloseMainFrame(bool hide) {
    if (commandSink.close) commandSink.close(hide);
    else kv::WriteProtocol("CloseMainFrame: no main frame bound, WM_CLOSE dropped");
}

}  // namespace shell
