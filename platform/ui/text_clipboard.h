#pragma once
namespace platform::ui {

// Binds the core's clipboard texts to QClipboard: plain text as text/plain (converted from
// 1252), OEM text as "application/x-kolvanto-oemtext" beside its plain form.
void BindTextClipboard();

}  // namespace platform::ui
