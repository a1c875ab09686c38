#pragma once
// The texts of the order taken last: kept with the patient context, which clears them when the
// patient goes. Filled by the orders' TakeOrder and the work-list dialog; user-interface thread
// only.
#include <string>

namespace context {

// The width of one order field.
inline constexpr int kOrderValueSize = 256;

// The title TakeOrder built for the taken order (UTF-8, the patient's texts as sent or typed) and
// its order text (1252).
inline std::string OrderPatientTitle;
inline char CurrentOrderText[kOrderValueSize] = {};

}  // namespace context
