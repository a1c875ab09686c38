#pragma once
// The dose-area list: the dose meter's measurements in "ini/data.ini" of the work root, one
// section per measurement ("D", "KV", "mAs"), written by another program under the settings
// library's byte-0 lock. The list holds the file open (and locked) while it is shown; a
// measurement that is deleted is removed from the file when it is closed, one that is taken when
// the journal that took it is stored (until then it is in no other file).
#include <string>
#include <vector>

namespace orders {

struct DoseRow {
    std::string time;     // "day.month.year hour:minute.second" from the section name
    std::string dap, kv, mas;
    std::string section;  // the whole section name
    int counter = 0;      // running section counter (the row's item data)
};

class DoseAreaFile {
public:
    DoseAreaFile() = default;
    ~DoseAreaFile();
    DoseAreaFile(const DoseAreaFile&) = delete;
    DoseAreaFile& operator=(const DoseAreaFile&) = delete;

    // Opens the file with its lock; while another program holds the lock, asks "File-Lock"
    // (Yes tries again). False when the file is missing, cannot be opened or the user declined.
    bool Open();
    bool IsOpen() const { return handle_ >= 0; }
    // The measurements in file order, a section named like the one before it once. Names of 20
    // characters or fewer are malformed: listed only with listMalformed, else they set the
    // malformed flag.
    std::vector<DoseRow> Rows(bool listMalformed);
    // Removes every section of the name.
    void RemoveSection(const std::string& name);
    // Removes the malformed sections (when any was seen) inside the lock, then writes the file
    // back and releases it.
    void Close();
    bool MalformedSeen() const { return malformed_; }

private:
    int handle_ = -1;
    bool malformed_ = false;
};

// Removes the measurements of a stored journal (every section of each name) under the meter's
// lock, waiting a little while the meter rewrites the file. False when the file could not be
// written (they stay in the list).
bool RemoveDoseMeasurements(const std::vector<std::string>& sections);

// The time shown for a section name "year-month-day-hour-minute-second...".
std::string DoseMeasurementTime(const std::string& section);

// The widths of the four visible columns from [DOSEVIEW] of "kolvanto.ini" in the work root.
void ReadDoseColumnWidths(int averageCharWidth, int clientWidth, int widths[4]);
// Writes them back ("%u", each at least 5).
void WriteDoseColumnWidths(const int widths[4]);

}  // namespace orders
