/*
 * Reads and trims the list of dose measurements that another program writes, one section per
 * measurement. DoseAreaFile keeps the file locked from Open to Close: Rows lists the sections and
 * notes malformed ones, and Close removes those before it writes the file back.
 * RemoveDoseMeasurements works without such an object and takes the lock itself for a short time.
 * The column widths are kept separately, in the program's own settings file.
 */
#include "orders/dose_area.h"

#include <algorithm>
#include <cstdio>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "shell/shell_state.h"

namespace orders {
namespace {

constexpr std::size_t kDoseMalformedLength = 20;
constexpr int kDoseLockTries = 20;
constexpr unsigned kDoseLockPauseMs = 100;

std::string DoseFilePath() { return shell::RootPath("ini/data.ini"); }

}  // namespace

DoseAreaFile::~DoseAreaFile() { Close(); }

bool DoseAreaFile::Open() {
    const std::string path = DoseFilePath();
    if (!platform::FileExists(path)) return false;
    for (;;) {
        handle_ = kv::IniOpen(path.c_str());
        if (handle_ >= 0) return true;
        // Only -2, the lock held elsewhere, leads to the question; another failure ends the loop
        // at once, since asking again would not help.
        if (handle_ != -2) break;
        const int answer =
            kv::ShowCodedMessage("11614", "Data file for dose measurement is rewritten right now. reload?\n Yes/No",
                                 "File-Lock", platform::MB_YESNO | platform::MB_ICONQUESTION);
        if (answer != platform::IDYES) break;
    }
    handle_ = -1;
    return false;
}

std::vector<DoseRow> DoseAreaFile::Rows(bool listMalformed) {
    std::vector<DoseRow> rows;
    if (handle_ < 0) return rows;
    std::string name, previous;
    int counter = 0;
    bool first = true;
    for (int index = kv::IniNextSection(handle_, &name, -1); index >= 0;
         index = kv::IniNextSection(handle_, &name, index)) {
        // Only a direct neighbour of the same name counts as repeated. The name is remembered even
        // for a malformed section, so its repetition is skipped as well.
        const bool repeated = !first && name == previous;
        first = false;
        previous = name;
        if (repeated) continue;
        if (name.size() <= kDoseMalformedLength && !listMalformed) {
            malformed_ = true;
            continue;
        }
        DoseRow row;
        kv::IniGetString(handle_, name.c_str(), "D", &row.dap, "", index);
        kv::IniGetString(handle_, name.c_str(), "KV", &row.kv, "", index);
        kv::IniGetString(handle_, name.c_str(), "mAs", &row.mas, "", index);
        row.time = DoseMeasurementTime(name);
        row.section = name;
        // Skipped sections use up no number, so the counter equals the row's position in the
        // returned vector.
        row.counter = counter++;
        rows.push_back(std::move(row));
    }
    return rows;
}

void DoseAreaFile::RemoveSection(const std::string& name) {
    if (handle_ < 0) return;
    while (kv::IniDeleteEntry(handle_, name.c_str(), "", 0) >= 0) {
    }
}

void DoseAreaFile::Close() {
    if (handle_ < 0) return;
    // Malformed sections go one by one while the file is still locked: the measurements the
    // meter wrote beside them stay.
    if (malformed_) {
        // The names are collected first and removed afterwards, because deleting during the walk
        // would shift the sections that the index counts. A name collected twice does no harm: the
        // second removal finds nothing.
        std::vector<std::string> names;
        std::string name;
        for (int index = kv::IniNextSection(handle_, &name, -1); index >= 0;
             index = kv::IniNextSection(handle_, &name, index))
            if (name.size() <= kDoseMalformedLength) names.push_back(name);
        for (const std::string& n : names) RemoveSection(n);
    }
    kv::IniClose(handle_);
    // Makes a second Close, such as the destructor's, do nothing.
    handle_ = -1;
}

bool RemoveDoseMeasurements(const std::vector<std::string>& sections) {
    if (sections.empty()) return true;
    const std::string path = DoseFilePath();
    if (!platform::FileExists(path)) return true;
    // Under the meter's lock like every change of the list; the meter holds it only while it
    // rewrites the file.
    int handle = kv::IniOpen(path.c_str());
    // The first try is made above, so a lock that stays costs at most 19 pauses of 100 ms, about
    // 1.9 seconds. Another error than -2 ends the waiting at once.
    for (int tries = 1; handle == -2 && tries < kDoseLockTries; ++tries) {
        platform::Sleep(kDoseLockPauseMs);
        handle = kv::IniOpen(path.c_str());
    }
    bool written = handle >= 0;
    if (written) {
        for (const std::string& name : sections)
            while (!name.empty() && kv::IniDeleteEntry(handle, name.c_str(), "", 0) >= 0) {
            }
        // The removal counts only once closing has written the file, so a failed close is reported
        // like a failed open.
        written = kv::IniClose(handle) == 0;
    }
    if (!written)
        kv::WriteProtocol(kv::FormatText("Dose list: %zu measurement(s) of a stored journal could not be removed",
                                         sections.size())
                              .c_str());
    return written;
}

std::string DoseMeasurementTime(const std::string& section) {
    std::string f[6];
    std::size_t start = 0;
    for (int i = 0; i < 6 && start <= section.size(); ++i) {
        const std::size_t dash = section.find('-', start);
        f[i] = section.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    return f[2] + "." + f[1] + "." + f[0] + " " + f[3] + ":" + f[4] + "." + f[5];
}

void ReadDoseColumnWidths(int averageCharWidth, int clientWidth, int widths[4]) {
    const std::string ini = shell::KolvantoIniPath();
    widths[0] = kv::IniReadInt("DOSEVIEW", "col0", 20 * averageCharWidth, ini.c_str());
    widths[1] = kv::IniReadInt("DOSEVIEW", "col1", 12 * averageCharWidth, ini.c_str());
    widths[2] = kv::IniReadInt("DOSEVIEW", "col2", 10 * averageCharWidth, ini.c_str());
    widths[3] = kv::IniReadInt("DOSEVIEW", "col3", clientWidth - widths[0] - widths[1] - widths[2] - 1, ini.c_str());
    bool tooWide = false;
    for (int i = 0; i < 4; ++i) {
        widths[i] = std::max(widths[i], 5);
        // One column wider than half the list discards all four stored widths. With a character
        // width of 8 and a client width of 400, a stored 250 exceeds 200, and the defaults 160,
        // 96, 80 and 63 are used.
        tooWide = tooWide || widths[i] > clientWidth / 2;
    }
    if (tooWide) {
        widths[0] = 20 * averageCharWidth;
        widths[1] = 12 * averageCharWidth;
        widths[2] = 10 * averageCharWidth;
        widths[3] = clientWidth - 42 * averageCharWidth - 1;
    }
}

void WriteDoseColumnWidths(const int widths[4]) {
    const std::string ini = shell::KolvantoIniPath();
    for (int i = 0; i < 4; ++i) {
        char key[16], value[16];
        std::snprintf(key, sizeof key, "col%d", i);
        std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(std::max(widths[i], 5)));
        kv::IniWriteString("DOSEVIEW", key, value, ini.c_str());
    }
}

}  // namespace orders
