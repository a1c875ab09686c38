/*
 * Reads the print settings from the ini file at every call, replacing gammas outside the accepted
 * range, and looks through the open documents for the paper warning.
 */
#include "print/print_settings.h"

#include <string>

#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace print {

// Not pulled to the nearest limit: 3 and 300 stay, while 2 and 301 both become 100.
int ClampPrintGamma(int percent) { return percent < 3 || percent > 300 ? 100 : percent; }

int ReadPrintGamma(const char* key) {
    return ClampPrintGamma(kv::IniReadInt("remoteprint", key, 100, shell::KolvantoIniPath().c_str()));
}

int Read16MBSwitch(const char* key, int defaultValue) {
    return kv::IniReadInt("remoteprint", key, defaultValue, shell::KolvantoIniPath().c_str()) == 1 ? 1 : 0;
}

int PaperWarningFlag() {
    if (shell::Overlay.nopaperwarning) return 0;
    const shell::DocumentTable& table = shell::OpenDocumentTable;
    for (int i = 0; i < table.count; ++i)
        if (const CKolvan32Doc* doc = table.docs[i])
            if (!doc->record.opticalScanner && doc->record.keysRead) return 1;
    return 0;
}

}  // namespace print
