// The order file: list entries, orders read for matching, taking an order out of the file,
// putting it back, and the matching rules.
#include "orders/order_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/tests/patient_fixture.h"
#include "document/display_services.h"
#include "orders/tests/orders_fixture.h"
#include "orders/worklist_table.h"
#include "platform/codepage.h"
#include "platform/whole_file.h"
#include "shell/language.h"

namespace {

using orderstest::OrdersTest;
using context::PatientContext;

std::string Block(const std::string& code, const std::string& surname, const std::string& order,
                  const std::string& extra = "") {
    return "[PATDAT]\nKURZ=" + code + "\nNACHNAME=" + surname + "\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\n" +
           "AUFTRAG=" + order + "\n" + extra;
}

class OrderFileTest : public OrdersTest {
public:
    std::FILE* Open(const std::string& content) {
        kvtest::WriteFileBytes(OrderFile(), content);
        return platform::OpenFile(OrderFile(), "rb");
    }
    // TakeOrder as the work-list dialog calls it: a copy made just before.
    int Take(int index, const std::string& appendedAfterCopy = "") {
        const std::string copyPath = root / "copy.ini";
        platform::CopyFile(OrderFile(), copyPath, false);
        if (!appendedAfterCopy.empty())
            kvtest::WriteFileBytes(OrderFile(), kvtest::ReadFileBytes(OrderFile()) + appendedAfterCopy);
        std::FILE* order = platform::OpenFile(OrderFile(), "rb");
        std::FILE* copy = platform::OpenFile(copyPath, "rb");
        const int result = orders::TakeOrder(order, copy, index);
        std::fclose(order);
        std::fclose(copy);
        return result;
    }
};

TEST_F(OrderFileTest, ListEntriesAndTheirFillIns) {
    std::FILE* f = Open(Block("P1", "Doe", "Thorax") + "PRAXISKENNUNG=PR7\n" + Block("", "", "Knee") +
                        "[PATDAT]\nKURZ=P3\nNACHNAME=Roe\nVORNAME=\nAUFTRAG=Hand\n");
    EXPECT_STREQ(orders::ReadOrderListEntry(f), "[PR7]   Doe, Anna, Birth.: 05.03.1948 Order: Thorax");
    EXPECT_STREQ(orders::ReadOrderListEntry(f),
                 "[]   11283\nSurname is missing, Anna, Birth.: 05.03.1948 Order: 11285\nPatient ID is missing!");
    EXPECT_STREQ(orders::ReadOrderListEntry(f), "[P3]   Roe, 11284\nNo first name, Birth.: Missing Order: Hand");
    EXPECT_STREQ(orders::ReadOrderListEntry(f), "");
    std::fclose(f);
    EXPECT_EQ(platform::SleepCount(), 0u);
}

TEST_F(OrderFileTest, EmptyOrderTextIsReadAgainOnce) {
    std::FILE* f = Open(Block("P1", "Doe", ""));
    EXPECT_STREQ(orders::ReadOrderListEntry(f),
                 "[P1]   Doe, Anna, Birth.: 05.03.1948 Order: 11286\nWorklist entry missing!");
    EXPECT_EQ(platform::SleepCount(), 1u);
    EXPECT_EQ(platform::SleptMilliseconds(), 1000u);
    std::fclose(f);
}

TEST_F(OrderFileTest, SmallLetterHeadersAndKeys) {
    const std::string lowerHeader = "[patdat]\nKURZ=P1\nNACHNAME=Doe\nGEBURTSDATUM=1.2.1950\nAUFTRAG=Hand\n";
    kvtest::WriteFileBytes(OrderFile(), lowerHeader);
    EXPECT_EQ(orders::OrderFileHasOrders(OrderFile().c_str()), 0);
    std::FILE* f = platform::OpenFile(OrderFile(), "rb");
    EXPECT_STREQ(orders::ReadOrderListEntry(f), "");
    std::fclose(f);
    char practice[256], code[256], place[256], surname[64], first[64], birth[16], order[128], sex[2], title[256];
    f = platform::OpenFile(OrderFile(), "rb");
    EXPECT_EQ(orders::ReadNextOrder(f, practice, code, place, surname, first, birth, order, sex, title), 0);
    std::fclose(f);
    EXPECT_EQ(Take(0), 1);
    EXPECT_STREQ(PatientContext.surname, "Doe");

    const std::string lowerKeys = "[PATDAT]\nkurz=P2\nnachname=Roe\nsex=W\nauftrag=Knee\n";
    f = Open(lowerKeys);
    EXPECT_EQ(orders::OrderFileHasOrders(OrderFile().c_str()), 1);
    ASSERT_EQ(orders::ReadNextOrder(f, practice, code, place, surname, first, birth, order, sex, title), 1);
    EXPECT_STREQ(code, "P2");
    EXPECT_STREQ(surname, "Roe");
    EXPECT_STREQ(sex, "W");
    EXPECT_STREQ(birth, "Missing");
    EXPECT_EQ(orders::ReadNextOrder(f, practice, code, place, surname, first, birth, order, sex, title), 0);
    std::fclose(f);
    f = Open(lowerKeys);
    // The list entry reads keys with their case: the code and the order text stay missing.
    EXPECT_STREQ(orders::ReadOrderListEntry(f),
                 "[Missing]   11283\nSurname is missing, 11284\nNo first name, Birth.: Missing Order: 11286\nWorklist "
                 "entry missing!");
    std::fclose(f);
    EXPECT_EQ(orders::ReadNextOrder(nullptr, practice, code, place, surname, first, birth, order, sex, title), 0);
}

TEST_F(OrderFileTest, OverlongLineIsCutAndItsTailIsNoLine) {
    const std::string longPlace = "ORT=" + std::string(1019, 'x') + "[PATDAT]\nKURZ=EVIL\n";
    std::FILE* f = Open(Block("P1", "Doe", "Hand", longPlace));
    char practice[256], code[256], place[256], surname[64], first[64], birth[16], order[128], sex[2], title[256];
    ASSERT_EQ(orders::ReadNextOrder(f, practice, code, place, surname, first, birth, order, sex, title), 1);
    EXPECT_STREQ(code, "EVIL");  // the real next line
    EXPECT_EQ(std::string(place), std::string(255, 'x'));
    EXPECT_EQ(orders::ReadNextOrder(f, practice, code, place, surname, first, birth, order, sex, title), 0);
    std::fclose(f);
}

TEST_F(OrderFileTest, TakingTheMiddleOfThreeOrders) {
    kvtest::WriteFileBytes(OrderFile(), Block("P0", "Alpha", "Hand", "UNKNOWN=1\nORT=Here  \n") +
                                            Block("P1", "Beta", "Knee", "TITEL=Dr.\nSEX=WX\nOKENN=ABCDEFGHIJKL\n") +
                                            Block("P2", "Gamma", "Foot"));
    EXPECT_EQ(Take(1), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()),
              "[PATDAT]\nKURZ=P0\nNACHNAME=Alpha\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\nAUFTRAG=Hand\nORT=Here\n"
              "[PATDAT]\nKURZ=P2\nNACHNAME=Gamma\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\nAUFTRAG=Foot\n");
    EXPECT_STREQ(PatientContext.shortCode, "P1");
    EXPECT_STREQ(PatientContext.sex, "W");
    EXPECT_STREQ(PatientContext.organCode, "ABCDEFGHIJ");
    EXPECT_STREQ(PatientContext.birthDay, "05");
    EXPECT_STREQ(PatientContext.birthYear, "1948");
    EXPECT_STREQ(orders::TakenOrder.values[orders::kOrderNachname], "Beta");
    EXPECT_STREQ(orders::TakenOrder.values[orders::kOrderGeburtsdatum], "05.03.1948");
    EXPECT_EQ(context::OrderPatientTitle, "Dr. Beta, Anna, 05.03.1948  -  Knee");
    EXPECT_STREQ(context::CurrentOrderText, "Knee");
    char prax[32] = "<none>";
    kv::IniReadString("auftrag", "tmpprax", "<none>", prax, sizeof prax, (root / "kolvanto.ini").c_str());
    EXPECT_STREQ(prax, "");
}

// The taken order's title names the patient and the order as the RIS sent them, letters the order
// file's code page lacks too, in both language versions: kept as the order's title and shown as the
// main window's.
std::string shownMainTitle;

TEST_F(OrderFileTest, TheOrdersTitleNamesThePatientAsSent) {
    const bool savedGerman = shell::GermanVersion;
    document::DisplaySink sink;
    sink.setMainWindowTitle = [](const char* t) { shownMainTitle = platform::Cp1252ToUtf8(t); };
    sink.setMainWindowTitleUtf8 = [](const std::string& t) { shownMainTitle = t; };
    document::BindDisplaySink(sink);
    const struct {
        std::string surname, firstName, order;  // UTF-8, as sent
    } cases[] = {{"Dvo\u0159\u00E1k", "\u0160imon", "H\u00FCfte\u2013Knie"},
                 {"\u0418\u0432\u0430\u043D\u043E\u0432", "\u041F\u0451\u0442\u0440", "H\u00FCfte\u2013Knie"}};
    for (const bool german : {false, true}) {
        shell::GermanVersion = german;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.surname + (german ? " German" : " English"));
            context::ResetPatientContext();
            shownMainTitle.clear();
            orders::PatDatOrder held{};
            orders::PutOrderValue(&held, orders::kOrderKurz, "P1");
            orders::PutOrderValue(&held, orders::kOrderNachname, kvtest::HeldOem(c.surname));
            orders::PutOrderValue(&held, orders::kOrderVorname, kvtest::HeldOem(c.firstName));
            orders::PutOrderValue(&held, orders::kOrderAuftrag, kvtest::HeldOem(c.order));
            kvtest::WriteFileBytes(OrderFile(), "[PATDAT]\nKURZ=P1\nNACHNAME=" + kvtest::HeldOem(c.surname) +
                                                    "\nVORNAME=" + kvtest::HeldOem(c.firstName) +
                                                    "\nGEBURTSDATUM=05.03.1948\nAUFTRAG=" + kvtest::HeldOem(c.order) +
                                                    "\nPRAXISKENNUNG=PR7\nTITEL=Dr.\n");
            ASSERT_TRUE(orders::KeepOrderName(OrderFile(), held, c.surname + "^" + c.firstName, c.order));
            ASSERT_EQ(Take(0), 1);
            const std::string title =
                "[PR7]: Dr. " + c.surname + ", " + c.firstName + ", 05.03.1948  -  " + c.order;
            EXPECT_EQ(context::OrderPatientTitle, title);
            EXPECT_EQ(shownMainTitle, title);
        }
    }
    document::BindDisplaySink({});
    shell::GermanVersion = savedGerman;
}

TEST_F(OrderFileTest, BirthDatesAndShortFirstNames) {
    const struct {
        const char* date;
        const char* first;
        const char* day;
        const char* month;
        const char* year;
        const char* firstName;
    } cases[] = {
        {"5.3.48", "Al", "5", "3", "1948", "Al   "},
        {"0.0.0", "Anna", "01", "01", "1901", "Anna"},
        {"12.11.2001", "Bob", "12", "11", "2001", "Bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        kvtest::WriteFileBytes(OrderFile(), std::string("[PATDAT]\nKURZ=P\nNACHNAME=N\nVORNAME=") + c.first +
                                                "\nGEBURTSDATUM=" + c.date + "\nPRAXISKENNUNG=PX\nAUFTRAG=A\n");
        ASSERT_EQ(Take(0), 1);
        EXPECT_STREQ(PatientContext.birthDay, c.day);
        EXPECT_STREQ(PatientContext.birthMonth, c.month);
        EXPECT_STREQ(PatientContext.birthYear, c.year);
        EXPECT_STREQ(PatientContext.firstName, c.firstName);
        EXPECT_STREQ(PatientContext.practiceId, "PX");
    }
    // An index beyond the orders takes nothing.
    kvtest::WriteFileBytes(OrderFile(), Block("P0", "Alpha", "Hand"));
    std::strcpy(PatientContext.surname, "Kept");
    EXPECT_EQ(Take(1), 0);
    EXPECT_STREQ(PatientContext.surname, "Kept");
    EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()), Block("P0", "Alpha", "Hand"));
    // Without a surname the order is taken out but does not become the patient.
    kvtest::WriteFileBytes(OrderFile(), "[PATDAT]\nKURZ=P\nNACHNAME=\nAUFTRAG=A\n");
    EXPECT_EQ(Take(0), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()), "");
}

// An order file in the other code page than the station's (850 from practice software on an
// English station, 1252 on a German one) is read in that code page when its names plainly are:
// they read with no letter, or a small letter beginning the name, in the station's code page and
// with letters only in the other. Names that read as letters either way stay in the station's.
// Every reader of an order gets the same names and order text, and taking it says so; where the
// station's code page lacks a letter of the names, or the code page cannot be told, the protocol
// and the list's row say the names may be wrong.
TEST_F(OrderFileTest, AnOrderInTheOtherCodePageIsReadInItsOwn) {
    const bool savedGerman = shell::GermanVersion;
    const struct {
        const char* what;
        bool german;    // the station: 850 for the German version, else 1252
        bool file850;   // the code page the file was written in
        std::string surname, firstName;  // 1252, as the practice meant them
        std::string shownSurname;        // 1252, as every reader gives it
        bool other;                      // read in the other code page
        bool told = false;               // read in the station's, which cannot be told from the other
        bool changed = false;            // read in the other, whose letters the station's lacks
    } cases[] = {
        {"o umlaut, 850 on English", false, true, "Schr\xF6" "der", "Anna", "Schr\xF6" "der", true},
        {"o umlaut, 1252 on English", false, false, "Schr\xF6" "der", "Anna", "Schr\xF6" "der", false},
        {"o umlaut, 850 on German", true, true, "Schr\xF6" "der", "Anna", "Schr\xF6" "der", false},
        {"o umlaut, 1252 on German", true, false, "Schr\xF6" "der", "Anna", "Schr\xF6" "der", true},
        {"u umlauts, 850 on English", false, true, "M\xFCller", "J\xFCrgen", "M\xFCller", true},
        {"u umlauts, 1252 on German", true, false, "M\xFCller", "J\xFCrgen", "M\xFCller", true},
        {"sharp s, 1252 on German", true, false, "Wei\xDF", "Anna", "Wei\xDF", true},
        {"sharp s, 850 on German", true, true, "Wei\xDF", "Anna", "Wei\xDF", false},
        // ß in 850 is á in 1252, a letter of many names: the first name tells.
        {"sharp s with a u umlaut, 850 on English", false, true, "Wei\xDF", "J\xFCrgen", "Wei\xDF", true},
        // ... or the sharp s after a vowel, where an acute vowel seldom stands.
        {"sharp s alone, 850 on English", false, true, "Wei\xDF", "Anna", "Wei\xDF", true},
        // Ü in 850 is š in 1252: a small letter cannot begin a name.
        {"capital U umlaut beginning the name, 850 on English", false, true, "\xDCnal", "Anna", "\xDCnal", true},
        // Š in 1252 is è in 850: a letter both ways on the English station.
        {"S caron, 1252 on English", false, false, "\x8Aimon", "Jan", "\x8Aimon", false},
        {"S caron, 1252 on German", true, false, "\x8Aimon", "Jan", "Simon", true, false, true},
        {"Z caron and s caron, 1252 on German", true, false, "\x8Eivko\x9A", "Jan", "Zivkos", true, false, true},
        // A 1252 en dash or apostrophe reads as a letter in 850 where no name has one (û before a
        // capital, Æ after one); 850 lacks them.
        {"en dash, 1252 on German", true, false, "Smith\x96Jones", "Anna", "Smith-Jones", true, false, true},
        {"apostrophe, 1252 on German", true, false, "O\x92" "Brien", "Sean", "O'Brien", true, false, true},
        // Punctuation names hold is no evidence: O’Brien, Smith–Jones, D‘Angelo, O´Brien stay.
        {"apostrophe, 1252 on English", false, false, "O\x92" "Brien", "Sean", "O\x92" "Brien", false},
        {"en dash, 1252 on English", false, false, "Smith\x96Jones", "Anna", "Smith\x96Jones", false},
        {"opening quote, 1252 on English", false, false, "D\x91" "Angelo", "Anna", "D\x91" "Angelo", false},
        {"acute accent, 850 on German", true, true, "O\xB4" "Brien", "Sean", "O\xB4" "Brien", false},
        // Letters that read as letters both ways: the likelier names win.
        {"a umlaut, 1252 on German", true, false, "Sch\xE4" "fer", "Anna", "Sch\xE4" "fer", true},
        {"i and e acute, 1252 on German", true, false, "Garc\xED" "a", "Jos\xE9", "Garc\xED" "a", true},
        {"a acute, 1252 on German", true, false, "Nov\xE1k", "Anna", "Nov\xE1k", true},
        {"C cedilla, 1252 on German", true, false, "\xC7" "elik", "Anna", "\xC7" "elik", true},
        {"y acute, 850 on English", false, true, "Vesel\xFD", "Anna", "Vesel\xFD", true},
        // Ä in 850 is Ž in 1252: either begins a name; read in the station's and told.
        {"capital A umlaut beginning the name, 850 on English", false, true, "\xC4schbacher", "Anna", "\x8Eschbacher",
         false, true},
        {"plain ASCII, English", false, true, "Miller", "John", "Miller", false},
        {"plain ASCII, German", true, false, "Miller", "John", "Miller", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::GermanVersion = c.german;
        context::ResetPatientContext();
        kvtest::WriteFileBytes(root / "proto/kolvanto.pro", "");
        const auto written = [&c](const std::string& text) { return c.file850 ? platform::Cp1252ToCp850(text) : text; };
        const std::string order = "H\xFC" "fte";
        kvtest::WriteFileBytes(OrderFile(), "[PATDAT]\nKURZ=P1\nNACHNAME=" + written(c.surname) + "\nVORNAME=" +
                                                written(c.firstName) + "\nGEBURTSDATUM=05.03.1948\nAUFTRAG=" +
                                                written(order) + "\nPRAXISKENNUNG=PR7\n");
        // The file's bytes as shown when read in 850 or in 1252.
        const bool readIn850 = c.german != c.other;
        const auto read = [&](const std::string& text) {
            return readIn850 ? platform::Cp850ToCp1252(written(text)) : written(text);
        };
        const std::string firstName = read(c.firstName);
        const std::string row = "[PR7]   " + c.shownSurname + ", " + firstName + ", Birth.: 05.03.1948 Order: " +
                                read(order) + (c.told || c.changed ? "  (name may be wrong)" : "");
        const auto shown = [](const char* held) { return kv::OemToAnsiText(std::string(held)); };
        // The list.
        std::FILE* f = platform::OpenFile(OrderFile(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(orders::ReadOrderListEntry(f), row);
        std::fclose(f);
        // The matching readers.
        f = platform::OpenFile(OrderFile(), "rb");
        char practice[256], code[256], place[256], surname[64], first[64], birth[16], text[128], sex[2], title[256];
        ASSERT_EQ(orders::ReadNextOrder(f, practice, code, place, surname, first, birth, text, sex, title), 1);
        std::fclose(f);
        EXPECT_EQ(shown(surname), c.shownSurname);
        EXPECT_EQ(shown(first), firstName);
        EXPECT_EQ(shown(text), read(order));
        // The single-order reader.
        context::ReadPatDatFile(OrderFile().c_str());
        EXPECT_EQ(shown(PatientContext.surname), c.shownSurname);
        EXPECT_EQ(shown(PatientContext.firstName), firstName);
        EXPECT_EQ(shown(PatientContext.order), read(order));
        // Taking it.
        ASSERT_EQ(Take(0), 1);
        EXPECT_EQ(shown(PatientContext.surname), c.shownSurname);
        EXPECT_EQ(context::OrderPatientTitle, platform::Cp1252ToUtf8("[PR7]: " + c.shownSurname + ", " + firstName +
                                                                     ", 05.03.1948  -  " + read(order)));
        const std::string protocol = Protocol();
        EXPECT_EQ(protocol.find("TakeOrder: the order of patient ID P1 is taken in code page ") != std::string::npos,
                  c.other)
            << protocol;
        EXPECT_EQ(protocol.find("ReadPatDatFile: the order of patient ID P1 in ") != std::string::npos, c.other)
            << protocol;
        for (const char* reader : {"TakeOrder: the names of the order of patient ID P1 read as names in code page ",
                                   "ReadPatDatFile: the names of the order of patient ID P1 in "})
            EXPECT_EQ(protocol.find(reader) != std::string::npos, c.told) << protocol;
        for (const char* reader : {"TakeOrder: the names of the order of patient ID P1 hold letters code page ",
                                   "ReadPatDatFile: the names of the order of patient ID P1 hold letters code page "})
            EXPECT_EQ(protocol.find(reader) != std::string::npos, c.changed) << protocol;
    }
    shell::GermanVersion = savedGerman;
}

// 850's dotless i has no 1252 letter: an 850 order on the English station loses it, and says so.
TEST_F(OrderFileTest, ALetterTheStationLacksIsNeverChangedSilently) {
    const bool savedGerman = shell::GermanVersion;
    shell::GermanVersion = false;
    kvtest::WriteFileBytes(root / "proto/kolvanto.pro", "");
    kvtest::WriteFileBytes(OrderFile(), "[PATDAT]\nKURZ=P1\nNACHNAME=Y\xD5ld\xD5z\nVORNAME=Ay\x87" "e\n"
                                        "GEBURTSDATUM=05.03.1948\nAUFTRAG=Thorax\nPRAXISKENNUNG=PR7\n");
    std::FILE* f = platform::OpenFile(OrderFile(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(orders::ReadOrderListEntry(f)),
              "[PR7]   Yildiz, Ay\xE7" "e, Birth.: 05.03.1948 Order: Thorax  (name may be wrong)");
    std::fclose(f);
    context::ReadPatDatFile(OrderFile().c_str());
    EXPECT_STREQ(PatientContext.surname, "Yildiz");
    ASSERT_EQ(Take(0), 1);
    const std::string protocol = Protocol();
    for (const char* reader : {"TakeOrder: the names of the order of patient ID P1 hold letters code page 1252 lacks",
                               "ReadPatDatFile: the names of the order of patient ID P1 hold letters code page 1252 lacks"})
        EXPECT_NE(protocol.find(reader), std::string::npos) << protocol;
    shell::GermanVersion = savedGerman;
}

// An outside program's order whose names a station cannot show as sent: the work list the user
// takes orders from marks it as the waiting-information window does, and taking it tells the
// protocol which letters changed. An order shown as sent is not marked.
TEST_F(OrderFileTest, EveryListMarksAnOrderWhoseLettersChangeAndTakingItTells) {
    const bool savedGerman = shell::GermanVersion;
    const struct {
        const char* what;
        bool german;                      // the station: 850 for the German version, else 1252
        std::string surname, firstName;   // the file's bytes
        std::string shownSurname;         // 1252, as the lists show it
        const char* told;                 // what the protocol says on taking it; null: nothing
    } cases[] = {
        {"Czech letters of 1252 on the German station", true, "\x8Atastn\xFD", "Tom\xE1\x9A", "Stastn\xFD",
         "TakeOrder: the names of the order of patient ID P1 hold letters code page 850 lacks"},
        {"an en dash of 1252 on the German station", true, "Smith\x96Jones", "Anna", "Smith-Jones",
         "TakeOrder: the names of the order of patient ID P1 hold letters code page 850 lacks"},
        {"a dotless i of 850 on the German station", true, "Y\xD5lmaz", "Ayd\xD5n", "Yilmaz",
         "TakeOrder: the names of the order of patient ID P1 hold letters code page 1252 lacks: they are shown as "
         "Yilmaz, Aydin"},
        {"o tilde of 850 on the English station", false, "Sim\xE4" "es", "Ana", "Sim\xE4" "es",
         "TakeOrder: the names of the order of patient ID P1 read as names in code page 1252 and in 850 alike"},
        {"Czech letters of 1252 on the English station", false, "\x8Atastn\xFD", "Tom\xE1\x9A", "\x8Atastn\xFD",
         nullptr},
        {"umlauts of 850 on the German station", true, "M\x81ller", "J\x94rg", "M\xFCller", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::GermanVersion = c.german;
        context::ResetPatientContext();
        kvtest::WriteFileBytes(root / "proto/kolvanto.pro", "");
        kvtest::WriteFileBytes(OrderFile(), "[PATDAT]\nKURZ=P1\nNACHNAME=" + c.surname + "\nVORNAME=" + c.firstName +
                                                "\nGEBURTSDATUM=05.03.1948\nAUFTRAG=Thorax\n");
        const std::string mark = c.told ? "  (name may be wrong)" : "";
        // The work list.
        std::FILE* f = platform::OpenFile(OrderFile(), "rb");
        ASSERT_NE(f, nullptr);
        int read = 0;
        const std::vector<orders::WorklistRow> rows = orders::ListWorklistOrders(f, false, {}, &read);
        std::fclose(f);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].cells[orders::kWorklistSurnameColumn], c.shownSurname);
        EXPECT_EQ(rows[0].cells[orders::WorklistOrderColumn(false)], "Thorax" + mark);
        // The waiting-information window.
        f = platform::OpenFile(OrderFile(), "rb");
        const std::string entry = orders::ReadOrderListEntryUtf8(f, OrderFile());
        std::fclose(f);
        EXPECT_NE(entry.find("   " + platform::Cp1252ToUtf8(c.shownSurname) + ", "), std::string::npos) << entry;
        EXPECT_EQ(entry.size() - entry.rfind("Thorax"), 6 + mark.size()) << entry;
        // Taking it.
        ASSERT_EQ(Take(0), 1);
        EXPECT_EQ(kv::OemToAnsiText(std::string(PatientContext.surname)), c.shownSurname);
        const std::string protocol = Protocol();
        if (c.told)
            EXPECT_NE(protocol.find(c.told), std::string::npos) << protocol;
        else
            EXPECT_EQ(protocol.find("may be wrong"), std::string::npos) << protocol;
    }
    shell::GermanVersion = savedGerman;
}

// What the station's own tools wrote (the query tool, an order put back) is read as written, with
// no guess at its code page: each such order has its line beside the file. The same bytes from
// another program are judged by their letters.
TEST_F(OrderFileTest, TheStationsOwnOrdersAreReadAsWritten) {
    const bool savedGerman = shell::GermanVersion;
    const struct {
        const char* what;
        bool german;
        std::string surname;    // 1252, as meant
        std::string guessed;    // 1252, as another program's order is read
        bool told = false;      // another program's order is marked as perhaps wrong
    } cases[] = {
        {"apostrophe on English", false, "O\x92" "Brien", "O\x92" "Brien"},
        {"en dash on English", false, "Smith\x96Jones", "Smith\x96Jones"},
        {"opening quote on English", false, "D\x91" "Angelo", "D\x91" "Angelo"},
        {"acute accent on German", true, "O\xB4" "Brien", "O\xB4" "Brien"},
        // o tilde in 850 is a umlaut in 1252, which reads no better before its e: undecided, read
        // in the station's and marked.
        {"o tilde on German", true, "Sim\xF5" "es", "Sim\xF5" "es", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shell::GermanVersion = c.german;
        for (const bool own : {true, false}) {
            SCOPED_TRACE(own ? "own" : "another's");
            context::ResetPatientContext();
            platform::DeleteFile(OrderFile());
            platform::DeleteFile(orders::OrderNamesPath(OrderFile()));
            kvtest::WriteFileBytes(root / "proto/kolvanto.pro", "");
            orders::PatDatOrder order{};
            orders::PutOrderValue(&order, orders::kOrderKurz, "P1");
            orders::PutOrderValue(&order, orders::kOrderNachname, kv::AnsiToOemText(c.surname));
            orders::PutOrderValue(&order, orders::kOrderVorname, "Anna");
            orders::PutOrderValue(&order, orders::kOrderGeburtsdatum, "05.03.1948");
            orders::PutOrderValue(&order, orders::kOrderAuftrag, "Hand");
            ASSERT_EQ(orders::AppendPatDatBlock(OrderFile(), order, 1), 1);
            if (own) {
                ASSERT_TRUE(orders::KeepOrderName(OrderFile(), order, ""));
            }
            const std::string expected = own ? c.surname : c.guessed;
            context::ReadPatDatFile(OrderFile().c_str());
            EXPECT_EQ(kv::OemToAnsiText(std::string(PatientContext.surname)), expected);
            std::FILE* f = platform::OpenFile(OrderFile(), "rb");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(orders::ReadOrderListEntry(f), "[P1]   " + expected + ", Anna, Birth.: 05.03.1948 Order: Hand" +
                                                         (c.told && !own ? "  (name may be wrong)" : ""));
            std::fclose(f);
            ASSERT_EQ(Take(0), 1);
            EXPECT_EQ(kv::OemToAnsiText(std::string(PatientContext.surname)), expected);
            const std::string protocol = Protocol();
            EXPECT_EQ(protocol.find("TakeOrder: the order of patient ID P1 is taken in code page ") != std::string::npos,
                      expected != c.surname)
                << protocol;
            // Put back, it is the station's own.
            ASSERT_EQ(orders::AppendPatDatOrder(), 1);
            ASSERT_EQ(Take(0), 1);
            EXPECT_EQ(kv::OemToAnsiText(std::string(PatientContext.surname)), expected);
        }
    }
    shell::GermanVersion = savedGerman;
}

TEST_F(OrderFileTest, AnOrderAppendedBetweenCopyAndTakeSurvives) {
    kvtest::WriteFileBytes(OrderFile(), Block("P0", "Alpha", "Hand") + Block("P1", "Beta", "Knee"));
    const std::string late = "[PATDAT]\nKURZ=LATE\nNACHNAME=Late\nAUFTRAG=Foot\n";
    EXPECT_EQ(Take(0, late), 1);
    EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()), Block("P1", "Beta", "Knee") + late);
    const auto left = platform::ListFolder(root / "orders");
    ASSERT_EQ(left.size(), 1u);  // no temporary file stays behind
    EXPECT_EQ(left[0].name, "auftrag.ini");
}

TEST_F(OrderFileTest, AppendWritesTheTakenOrderByteForByte) {
    kvtest::WriteFileBytes(OrderFile(), Block("P1", "Beta", "Knee\r", "H-Tel=0171\r\n12\n"));
    ASSERT_EQ(Take(0), 1);
    // A value holding a line break stays on its line.
    std::strcpy(orders::TakenOrder.values[orders::kOrderOrt], "A\nB");
    ASSERT_EQ(orders::AppendPatDatOrder(), 1);
    std::string expected = "[PATDAT]\n";
    for (int k = 0; k < orders::kOrderKeyCount; ++k) {
        std::string value = orders::TakenOrder.values[k];
        if (k == orders::kOrderOrt) value = "A B";
        expected += std::string(orders::OrderKeyName(k)) + "=" + value + "\n";
    }
    EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()), expected);
    EXPECT_NE(expected.find("KURZ=P1\nNACHNAME=Beta\nVORNAME=Anna\nGEBURTSDATUM=05.03.1948\nSEX=\nAUFTRAG=Knee\n"),
              std::string::npos);
    EXPECT_NE(expected.find("H-Tel=0171\n"), std::string::npos);
}

// A practice system's file whose last line has no line end: an order appended behind it starts on
// a line of its own, in the file's line ends, and both orders read.
TEST_F(OrderFileTest, AnOrderAppendedBehindALastLineWithoutItsEndStartsALineOfItsOwn) {
    for (const std::string end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end.size());
        const std::string practice = "[PATDAT]" + end + "KURZ=P1" + end + "NACHNAME=Beta" + end + "AUFTRAG=Knee";
        const std::string back = "[PATDAT]\r\nKURZ=P2\r\nNACHNAME=Gamma\r\nAUFTRAG=Hand\r\n";
        kvtest::WriteFileBytes(OrderFile(), practice);
        ASSERT_EQ(orders::AppendOrderText(OrderFile(), back, 1), 1);
        EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()), practice + end + back);
        std::FILE* f = platform::OpenFile(OrderFile(), "rb");
        ASSERT_NE(f, nullptr);
        std::string entries;
        for (std::string e; !(e = orders::ReadOrderListEntry(f)).empty();) entries += e + "|";
        std::fclose(f);
        EXPECT_NE(entries.find("Beta"), std::string::npos) << entries;
        EXPECT_NE(entries.find("Gamma"), std::string::npos) << entries;
    }
}

// The names and order texts the order file cannot hold whole, kept beside it, are the standing
// orders' only: an order taken out takes them to the patient and leaves the record, one put back
// brings them back, and keeping them again replaces the order's line. The record does not grow
// with the orders; its lines without an order text still read.
TEST_F(OrderFileTest, NamesBesideTheFileAreThoseOfItsOrders) {
    const auto oem = [](const char* utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); };
    struct Patient {
        std::string code, utf8Surname;
        orders::PatDatOrder order{};
        std::string Name() const { return utf8Surname + "^Anna"; }
    };
    std::vector<Patient> patients = {{"P1", "Dvo\u0159\u00E1k"}, {"P2", "\u0141ukasiewicz"}, {"P3", "\u0160imek"}};
    for (Patient& p : patients) {
        orders::PutOrderValue(&p.order, orders::kOrderKurz, p.code);
        orders::PutOrderValue(&p.order, orders::kOrderNachname, oem(p.utf8Surname.c_str()));
        orders::PutOrderValue(&p.order, orders::kOrderVorname, "Anna");
    }
    const auto kept = [this](const Patient& p) {
        return orders::KeptTextsOfOrder(OrderFile(), p.code.c_str(), "", p.order.values[orders::kOrderNachname], "Anna",
                                        "")
            .name;
    };
    // The first order's text as the RIS sent it, and as the order file holds it.
    const std::string sentOrder = "Rentgen ruky \u0159", heldOrder = oem(sentOrder.c_str());
    const auto keptOrder = [this, &heldOrder](const Patient& p) {
        return orders::KeptTextsOfOrder(OrderFile(), p.code.c_str(), "", p.order.values[orders::kOrderNachname], "Anna",
                                        heldOrder.c_str())
            .orderText;
    };
    const auto lines = [this] {
        const std::string text = kvtest::ReadFileBytes(orders::OrderNamesPath(OrderFile()));
        return std::count(text.begin(), text.end(), '\n');
    };
    kvtest::WriteFileBytes(OrderFile(), Block("P1", patients[0].order.values[orders::kOrderNachname], heldOrder) +
                                            Block("P2", patients[1].order.values[orders::kOrderNachname], heldOrder));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(orders::KeepOrderName(OrderFile(), patients[i].order, patients[i].Name(), i == 0 ? sentOrder : ""));
    EXPECT_EQ(lines(), 2);
    EXPECT_EQ(keptOrder(patients[0]), sentOrder);
    EXPECT_EQ(keptOrder(patients[1]), "");

    ASSERT_EQ(Take(0), 1);
    EXPECT_EQ(std::string(PatientContext.nameUtf8), patients[0].Name());
    EXPECT_EQ(std::string(PatientContext.orderUtf8), sentOrder);
    kvtest::WriteFileBytes(OrderFile(), kvtest::ReadFileBytes(OrderFile()) +
                                            Block("P3", patients[2].order.values[orders::kOrderNachname], "Hand"));
    ASSERT_TRUE(orders::KeepOrderName(OrderFile(), patients[2].order, patients[2].Name()));
    EXPECT_EQ(kept(patients[0]), "");
    EXPECT_EQ(keptOrder(patients[0]), "");
    EXPECT_EQ(kept(patients[1]), patients[1].Name());
    EXPECT_EQ(kept(patients[2]), patients[2].Name());
    EXPECT_EQ(lines(), 2);

    // Put back: the patient's name as sent stands beside the order again.
    ASSERT_EQ(orders::AppendPatDatOrder(), 1);
    EXPECT_EQ(kept(patients[0]), patients[0].Name());
    EXPECT_EQ(keptOrder(patients[0]), sentOrder);
    EXPECT_EQ(lines(), 3);
    PatientContext.nameUtf8[0] = '\0';
    PatientContext.orderUtf8[0] = '\0';
}

// A disk that is full when the order file is written again (taking an order, putting one back):
// the caller hears of the failure and the orders stay as they were, with no temporary beside them.
TEST_F(OrderFileTest, AFailedWriteKeepsTheOrders) {
    const std::string orders = Block("P0", "Alpha", "Hand") + Block("P1", "Beta", "Knee");
    struct Case {
        const char* what;
        int (*run)(OrderFileTest&);
    } cases[] = {{"take", [](OrderFileTest& t) { return t.Take(1); }},
                 {"append", [](OrderFileTest&) { return orders::AppendPatDatOrder(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFileBytes(OrderFile(), orders);
        platform::SetTestWriteFailure(1, "auftrag.ini");
        EXPECT_EQ(c.run(*this), 0);
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(kvtest::ReadFileBytes(OrderFile()), orders);
        const auto left = platform::ListFolder(root / "orders");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].name, "auftrag.ini");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "orders"), {}), 1);
    }
}

TEST_F(OrderFileTest, AppendToAMissingFolderTriesSixTimes) {
    std::strcpy(shell::Folders.aufnPath, (root / "gone").c_str());
    EXPECT_EQ(orders::AppendPatDatOrder(), 0);
    EXPECT_EQ(platform::SleepCount(), 5u);
    EXPECT_EQ(platform::SleptMilliseconds(), 25000u);
}

TEST_F(OrderFileTest, OrderFolderByMode) {
    std::strcpy(shell::Folders.rntaPath, "/x-ray");
    std::strcpy(shell::Folders.aufnPath, "/plain");
    const struct {
        int mode, subMode;
        const char* path;
    } cases[] = {{3, 0, "/x-ray/auftrag.ini"},  {6, 0, "/x-ray/auftrag.ini"}, {13, 0, "/x-ray/auftrag.ini"},
                 {10, 3, "/x-ray/auftrag.ini"}, {10, 2, "/plain/auftrag.ini"}, {0, 0, "/plain/auftrag.ini"}};
    for (const auto& c : cases) {
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        EXPECT_EQ(orders::OrderFilePath(), c.path) << c.mode << "/" << c.subMode;
    }
    shell::OperatingMode = shell::kModeXray;
    shell::Folders.rntaPath[0] = '\0';
    EXPECT_EQ(orders::OrderFilePath(), "/plain/auftrag.ini");
}

TEST(OrderMatching, NamesAndBirthDates) {
    const struct {
        const char* a;
        const char* b;
        int names;
    } names[] = {
        {"M\x81ller", "Mueller", 1},   {"M\x81ller", "muellerson", 1}, {"Mueller", "Mu", 1},
        {"Meier", "Maier", 0},         {"", "Anyone", 1},              {nullptr, "Anyone", 1},
    };
    for (const auto& c : names) EXPECT_EQ(orders::NamesMatch(c.a, c.b), c.names) << (c.a ? c.a : "null") << " " << c.b;
    const struct {
        const char* a;
        const char* b;
        int match;
    } dates[] = {
        {"05.03.1948", "05.03.1949", 1}, {"05.03.1948", "05.03.1958", 0}, {"05.03.48", "05.03.1948", 0},
        {"05.03.1948", "06.03.1948", 0}, {"", "05.03.1948", 1},           {"05.03.48", "05.03.48", 1},
    };
    for (const auto& c : dates) EXPECT_EQ(orders::BirthDatesMatch(c.a, c.b), c.match) << c.a << " " << c.b;
}

}  // namespace
