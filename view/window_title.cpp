#include "view/window_title.h"

#include <cstdio>
#include <vector>

#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace view {

std::string FormatWindowTitle(const char* prefix, const char* title, const char* surname, const char* firstName,
                              const char* day, const char* month, const char* year, const char* order,
                              int seriesImageCount) {
    std::vector<char> buffer(4096);
    if (title && *title)
        std::snprintf(buffer.data(), buffer.size(), "%s%s %s, %s, %s.%s.%s  -  %s :%d", prefix, title, surname, firstName,
                      day, month, year, order, seriesImageCount);
    else
        std::snprintf(buffer.data(), buffer.size(), "%s%s, %s, %s.%s.%s  -  %s :%d", prefix, surname, firstName, day,
                      month, year, order, seriesImageCount);
    return buffer.data();
}

std::string BuildWindowTitle() {
    if (shell::ControlledOperation) return shell::ProgramDisplayName;
    const context::PatientContextRecord& p = context::PatientContext;
    return kv::OemToAnsiText(FormatWindowTitle(shell::TitlePrefix, p.title, p.surname, p.firstName, p.birthDay, p.birthMonth,
                                               p.birthYear, p.order, shell::SeriesImageCount.load()));
}

void RebuildWindowTitle() { document::SetMainWindowTitle(BuildWindowTitle().c_str()); }

}  // namespace view
