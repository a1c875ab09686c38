#pragma once
// The program's texts are Windows-1252; Qt's are Unicode.
#include <QString>
#include <string>

#include "platform/codepage.h"

namespace platform::ui {

inline QString FromCp1252(const std::string& s) { return QString::fromStdString(Cp1252ToUtf8(s)); }

}  // namespace platform::ui
