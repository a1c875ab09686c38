/*
 * Models the X-ray work list: column layout and widths, the rows of the order file, and taking or
 * deleting one order. ListWorklistOrders numbers the orders as it reads them, and that number is
 * what TakeWorklistOrder and DeleteWorklistOrder expect, so it holds for the file as it was
 * listed. Taking works through a temporary copy beside the order file; deleting is a take whose
 * effect on the current patient is put back afterwards.
 */
#include "orders/worklist_table.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "orders/order_file.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace orders {
namespace {

// A default of 0 hides a column until a width is stored for it, and -1 marks the order column,
// which gets what is left. Both tables need nine entries, with the index column at place 8; the
// veterinary one shows a column fewer and fills the gap with a second keyless entry.
constexpr WorklistColumn kHumanColumns[kWorklistColumnCount] = {
    {"Clinic:", "col0", 0},      {"Pat.-ID", "col1", 8},  {"Title:", "col7", 0},
    {"Surname:", "col2", 18},    {"First name:", "col3", 18}, {"Sex:", "col8", 0},
    {"Birth. :", "col4", 10},    {"Work list/Image:", "col5", -1}, {"c", nullptr, 0},
};
constexpr WorklistColumn kVeterinaryColumns[kWorklistColumnCount] = {
    {"Clinic:", "col0", 0},  {"Pat.-ID", "col1", 8},   {"Owner:", "col2", 18},
    {"Name:", "col3", 15},   {"Race:", "col4", 15},    {"Birth. :", "col5", 10},
    {"Work list/Image:", "col6", -1}, {"c", nullptr, 0}, {"c", nullptr, 0},
};

// The file copied line by line into a new "auftrag.tmp"; null when it cannot be made whole (a
// cut copy would make the taking drop orders that follow the cut).
std::FILE* WtCopyOrderFile(std::FILE* file) {
    std::rewind(file);
    std::string text;
    // A line longer than the buffer arrives in several pieces, which are joined again unchanged.
    char line[1024];
    while (std::fgets(line, sizeof line, file)) text += line;
    // fgets returns null at the end of the file and on a read error alike; ferror tells them
    // apart, so a partly read file is not taken for a whole one.
    if (std::ferror(file) || !platform::WriteWholeFile(WorklistCopyPath(), text)) return nullptr;
    return platform::OpenFile(WorklistCopyPath(), "rb");
}

}  // namespace

const WorklistColumn* WorklistColumns(bool veterinary) { return veterinary ? kVeterinaryColumns : kHumanColumns; }
const char* WorklistWidthSection(bool veterinary) { return veterinary ? "RNTAUFTV" : "RNTAUFTH"; }
int WorklistOrderColumn(bool veterinary) { return veterinary ? 6 : 7; }

int WorklistFontSize() { return std::clamp(shell::Fonts.order, 16, 72); }
// Multiplied before the division, so that little is lost to whole numbers: a width of 100 at font
// size 24 gives 150.
int ScaleByWorklistFont(int width, int fontSize) { return width * fontSize / 16; }

void ReadWorklistColumnWidths(bool veterinary, int averageCharWidth, int listWidth, int widths[kWorklistColumnCount]) {
    const std::string ini = shell::KolvantoIniPath();
    const WorklistColumn* columns = WorklistColumns(veterinary);
    // Sums the default widths, not the stored ones, of the columns so far. For the human list with
    // 8 pixels a character and a list of 800, the columns take 54 characters or 432 pixels, and
    // the order column defaults to 800 - 432 - 1 = 367.
    int before = 0;
    for (int i = 0; i < kWorklistColumnCount; ++i) {
        const WorklistColumn& c = columns[i];
        const int fallback = c.defaultChars < 0 ? listWidth - before - 1 : c.defaultChars * averageCharWidth;
        if (c.defaultChars > 0) before += fallback;
        widths[i] = c.key ? kv::IniReadInt(WorklistWidthSection(veterinary), c.key, fallback, ini.c_str()) : 0;
        // A negative width would make the list reject the column layout.
        widths[i] = std::max(widths[i], 0);
    }
}

void WriteWorklistColumnWidths(bool veterinary, const int widths[kWorklistColumnCount]) {
    const std::string ini = shell::KolvantoIniPath();
    const WorklistColumn* columns = WorklistColumns(veterinary);
    for (int i = 0; i < kWorklistColumnCount; ++i) {
        if (!columns[i].key) continue;
        const std::string value = std::to_string(static_cast<unsigned>(std::max(widths[i], 0)));
        kv::IniWriteString(WorklistWidthSection(veterinary), columns[i].key, value.c_str(), ini.c_str());
    }
}

void WidenPracticeColumn(bool veterinary, std::size_t length, int averageCharWidth, int listWidth,
                         int widths[kWorklistColumnCount]) {
    // A width already given to column 0 is kept; only a hidden column is widened.
    if (length == 0 || widths[0] != 0) return;
    widths[0] = static_cast<int>(length) * averageCharWidth;
    const int orderColumn = WorklistOrderColumn(veterinary);
    // The sum already includes the new column 0. With an identifier of 5 characters at 8 pixels
    // and the human defaults in a list of 800, the others take 432 + 40 = 472 and the order column
    // keeps 327.
    int others = 0;
    for (int i = 0; i < kWorklistColumnCount; ++i)
        if (i != orderColumn) others += widths[i];
    widths[orderColumn] = std::max(listWidth - others - 1, 0);
}

std::vector<WorklistRow> ListWorklistOrders(std::FILE* file, bool veterinary, const WorklistFilter& filter,
                                            int* ordersRead) {
    std::vector<WorklistRow> rows;
    int read = 0;
    char practice[256], code[256], place[256], surname[64], firstName[64], birthDate[16], order[128], sex[2],
        title[256];
    bool mayBeWrong = false;
    while (file &&
           ReadNextOrder(file, practice, code, place, surname, firstName, birthDate, order, sex, title, &mayBeWrong)) {
        // Counted before the filter, so the index stays the order's place in the file: the third
        // order has index 2 even when the first two are not listed.
        const int index = read++;
        const bool matches = NamesMatch(surname, filter.surname.c_str()) &&
                             NamesMatch(firstName, filter.firstName.c_str()) &&
                             BirthDatesMatch(birthDate, filter.birthDate.c_str());
        if (!matches && !filter.showAll) continue;
        WorklistRow row;
        row.index = index;
        row.practice = kv::OemToAnsiText(practice);
        std::string* c = row.cells;
        c[0] = row.practice;
        c[1] = kv::OemToAnsiText(code);
        // The veterinary list reads the same fields differently: the owner comes from the place,
        // the animal's name from the surname and the race from the first name.
        if (veterinary) {
            c[2] = kv::OemToAnsiText(place);
            c[3] = kv::OemToAnsiText(surname);
            c[4] = kv::OemToAnsiText(firstName);
            c[5] = birthDate;
            c[6] = kv::OemToAnsiText(order);
        } else {
            c[2] = kv::OemToAnsiText(title);
            c[3] = kv::OemToAnsiText(surname);
            c[4] = kv::OemToAnsiText(firstName);
            c[5] = sex;
            c[6] = birthDate;
            c[7] = kv::OemToAnsiText(order);
        }
        c[kWorklistIndexColumn] = std::to_string(static_cast<unsigned>(index));
        const KeptOrderTexts kept = KeptTextsOfOrder(OrderFilePath(), code, nullptr, surname, firstName, order);
        const std::string& name = kept.name;
        if (!name.empty()) {
            // The kept name holds both parts around a caret: "Meyer^Anna" gives "Meyer" and
            // "Anna".
            row.surnameUtf8 = name.substr(0, name.find('^'));
            row.firstNameUtf8 = name.substr(name.find('^') + 1);
        }
        row.orderUtf8 = kept.orderText;
        row.nameMayBeWrong = mayBeWrong;
        if (mayBeWrong) {
            // The mark goes on both forms of the text, whichever is shown. An empty UTF-8 text
            // stays empty, because that says the 1252 cell holds the order whole.
            c[WorklistOrderColumn(veterinary)] += NameMayBeWrongMark();
            if (!row.orderUtf8.empty()) row.orderUtf8 += platform::Cp1252ToUtf8(NameMayBeWrongMark());
        }
        rows.push_back(std::move(row));
    }
    if (ordersRead) *ordersRead = read;
    return rows;
}

std::FILE* OpenOrderFileRetrying(const char* mode, int attempts) {
    const std::string path = OrderFilePath();
    // There is no pause before the first try, so five attempts wait at most four times 200 ms.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) platform::Sleep(200);
        if (std::FILE* f = platform::OpenFile(path, mode)) return f;
    }
    return nullptr;
}

std::string WorklistCopyPath() {
    const std::string path = OrderFilePath();
    const std::size_t slash = path.find_last_of("/\\");
    return platform::JoinPath(slash == std::string::npos ? std::string() : path.substr(0, slash), "auftrag.tmp");
}

int TakeWorklistOrder(int index) {
    std::FILE* file = OpenOrderFileRetrying("r+b", 5);
    if (!file) return 0;
    std::fflush(file);
    std::fclose(file);
    platform::Sleep(1);
    file = OpenOrderFileRetrying("r+b", 5);
    if (!file) return 0;
    std::FILE* copy = WtCopyOrderFile(file);
    // Without a whole copy nothing is taken, and the index is not looked up.
    const int taken = copy ? TakeOrder(file, copy, index) : 0;
    std::fclose(file);
    if (copy) std::fclose(copy);
    platform::DeleteFile(WorklistCopyPath());
    return taken;
}

void DeleteWorklistOrder(int index) {
    // Taking makes the order the current patient, so everything it may change is saved first and
    // put back afterwards, whether or not the take succeeded.
    const context::PatientContextRecord patient = context::PatientContext;
    const PatDatOrder taken = TakenOrder;
    std::string title = context::OrderPatientTitle, orderText = context::CurrentOrderText, practice;
    const std::string ini = shell::KolvantoIniPath();
    const bool hadPractice = kv::IniReadString("auftrag", "tmpprax", "", &practice, ini.c_str()) == 1;
    TakeWorklistOrder(index);
    context::PatientContext = patient;
    TakenOrder = taken;
    context::OrderPatientTitle = title;
    kv::CopyStringN(context::CurrentOrderText, orderText.c_str(), sizeof context::CurrentOrderText - 1);
    // A null value stands for a key that was not there before, instead of leaving an empty text in
    // its place.
    kv::IniWriteString("auftrag", "tmpprax", hadPractice ? practice.c_str() : nullptr, ini.c_str());
}

}  // namespace orders
