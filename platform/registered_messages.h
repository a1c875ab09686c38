#pragma once
// Registered window messages: a name maps to a number that is the same in every process of
// the program. The partner-link names have fixed numbers; other names are numbered in the
// order this process registers them. Between processes the name travels, not the number.
#include <string>

#include "platform/win_types.h"

namespace platform {

// The partner-link messages, with their fixed numbers.
inline constexpr const char* kPartnerMessageNames[] = {
    "ZQShutterEdit", "ZQEscapeMessage", "ZQAltEnterMessage", "ZQActivateMessage", "ZQControlMessage",
    "ZQZoomMessage", "ZQSMPTEfertig", "ZQFlagMessage", "ZQCloseImage",
};
inline constexpr UINT kFirstPartnerMessage = 0xC100;
inline constexpr UINT kFirstDynamicMessage = 0xC200;

// The number of a registered message (names compare without regard to case, as the system
// does); 0 for an empty name or when the number range is used up.
UINT RegisterWindowMessage(const std::string& name);

// The number of a name registered in this process; 0 when it was not (nothing is registered).
UINT RegisteredMessageNumber(const std::string& name);

// The name of a registered number; empty when the number was not registered in this process.
std::string RegisteredMessageName(UINT message);

}  // namespace platform
