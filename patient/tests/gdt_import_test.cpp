#include "patient/gdt_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/text_utils.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/shell_state.h"

namespace {

// One GDT line with its length field counting the CR LF.
std::string GdtLine(const std::string& field, const std::string& content) {
    const std::size_t n = 3 + 4 + content.size() + 2;
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", n);
    return std::string(length) + field + content + "\r\n";
}

struct LineResult {
    int result = 0, field = 0;
    std::string content;
};

LineResult ReadOne(const kvtest::TempFolder& folder, const std::string& bytes, int contentSize = 254) {
    const std::string path = folder / "line.gdt";
    kvtest::WriteFileBytes(path, bytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    LineResult r;
    char content[300] = {};
    r.result = patient::ReadGdtLine(f, &r.field, content, contentSize);
    r.content = content;
    std::fclose(f);
    return r;
}

TEST(GdtLine, Fields) {
    kvtest::TempFolder folder;
    struct Case {
        std::string bytes;
        int result, field;
        std::string content;
    } cases[] = {
        {"01380006311\r\n", 1, 8000, "6311"},
        {"01380006311\n", 1, 8000, "6311"},           // LF alone
        {"01380006311", 1, 8000, "6311"},             // last line without its end
        {"0093101\r\n", 1, 3101, ""},                 // empty content
        {"0053101Meier\r\n", 1, 3101, "Meier"},       // length below 9: to the line end
        {"9993101Meier\r\n", 1, 3101, "Meier"},       // length beyond the line
        {"0123101MeierX\r\n", 1, 3101, "Mei"},        // the length field rules
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const LineResult r = ReadOne(folder, c.bytes);
        EXPECT_EQ(r.result, c.result);
        if (!c.result) continue;
        EXPECT_EQ(r.field, c.field);
        EXPECT_EQ(r.content, c.content);
    }
}

TEST(GdtLine, LongLineReadWholeAndCut) {
    kvtest::TempFolder folder;
    const std::string longContent(300, 'x');
    const std::string path = folder / "long.gdt";
    kvtest::WriteFileBytes(path, "9993101" + longContent + "\r\n" + GdtLine("3102", "Anna"));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    int field = 0;
    char content[64];
    ASSERT_EQ(patient::ReadGdtLine(f, &field, content, sizeof content), 1);
    EXPECT_EQ(field, 3101);
    EXPECT_EQ(std::string(content), std::string(63, 'x'));
    ASSERT_EQ(patient::ReadGdtLine(f, &field, content, sizeof content), 1);  // no tail line
    EXPECT_EQ(field, 3102);
    EXPECT_STREQ(content, "Anna");
    EXPECT_EQ(patient::ReadGdtLine(f, &field, content, sizeof content), 0);
    std::fclose(f);
}

class GdtImport : public ::testing::Test {
protected:
    void SetUp() override {
        shell::SetRootFolder(folder_.Path());
        std::filesystem::create_directories(folder_ / "gdtin");
        context::ResetPatientContext();
        context::ClearArchiveRequestList();
        german_ = shell::GermanVersion;
        shell::GermanVersion = true;
    }
    void TearDown() override {
        shell::GermanVersion = german_;
        shell::SetRootFolder("");
        context::ResetPatientContext();
        context::ClearArchiveRequestList();
    }
    std::string Write(const std::string& bytes, const std::string& name = "patient.gdt") {
        const std::string path = folder_ / ("gdtin/" + name);
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    kvtest::TempFolder folder_;
    bool german_ = true;
};

TEST_F(GdtImport, WholePatientFile) {
    auto& p = context::PatientContext;
    std::strcpy(p.order, "Thorax");
    std::strcpy(p.note, "old note");
    std::strcpy(p.organCode, "OK1");
    // Exact bytes as a practice system writes them (CP437 umlauts).
    const std::string bytes = std::string("01380006311\r\n") + "0143000P1234\r\n" + "0153101M\x81ller\r\n" +
                              "0133102J\x94rg\r\n" + "017310305031975\r\n" + "0103110" "2\r\n" +
                              "0236325A1234P0001.DCM\r\n";
    ASSERT_EQ(bytes.substr(13, 14), "0143000P1234\r\n");
    const std::string path = Write(bytes);
    EXPECT_EQ(patient::ImportGdtFile(path.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_STREQ(p.shortCode, "P1234");
    EXPECT_STREQ(p.surname, "M\x81ller");
    EXPECT_STREQ(p.importedSurname, "M\x81ller");
    EXPECT_STREQ(p.firstName, "J\x94rg");
    EXPECT_STREQ(p.birthDay, "05");
    EXPECT_STREQ(p.birthMonth, "03");
    EXPECT_STREQ(p.birthYear, "1975");
    EXPECT_STREQ(p.sex, "W");
    EXPECT_STREQ(p.note, "");
    EXPECT_STREQ(p.order, "Thorax");  // left as it was
    EXPECT_STREQ(p.organCode, "OK1");
    const auto& list = context::ArchiveRequestList;
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.diskId[0], "A1234");
    EXPECT_STREQ(list.fileName[0], "P0001.DCM");
    EXPECT_EQ(list.pending[0], 1);
}

TEST_F(GdtImport, LfAndCrlfFilesAlike) {
    std::string crlf = GdtLine("8000", "6311") + GdtLine("3101", "Meier") + GdtLine("3103", "050375") +
                       GdtLine("3110", "3");
    std::string lf = crlf;
    for (std::size_t i; (i = lf.find("\r\n")) != std::string::npos;) lf.erase(i, 1);
    for (const std::string& bytes : {crlf, lf}) {
        std::strcpy(context::PatientContext.sex, "M");
        ASSERT_EQ(patient::ImportGdtFile(Write(bytes).c_str()), 1);
        EXPECT_STREQ(context::PatientContext.surname, "Meier");
        EXPECT_STREQ(context::PatientContext.birthDay, "05");
        EXPECT_STREQ(context::PatientContext.birthMonth, "03");
        EXPECT_STREQ(context::PatientContext.birthYear, "1975");
        EXPECT_STREQ(context::PatientContext.sex, "");
    }
}

TEST_F(GdtImport, RecordTypeAndMissingFile) {
    auto& p = context::PatientContext;
    std::strcpy(p.surname, "Previous");
    std::strcpy(p.shortCode, "OLD");
    const std::string rejected = Write(GdtLine("8000", "6310") + GdtLine("3101", "Other"));
    EXPECT_EQ(patient::ImportGdtFile(rejected.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(rejected));
    EXPECT_STREQ(p.surname, "Previous");
    EXPECT_STREQ(p.shortCode, "");

    EXPECT_EQ(patient::ImportGdtFile((folder_ / "none.gdt").c_str()), 0);

    // Without a record type the file is accepted.
    EXPECT_EQ(patient::ImportGdtFile(Write(GdtLine("3101", "Solo")).c_str()), 1);
    EXPECT_STREQ(p.surname, "Solo");
    EXPECT_STREQ(p.birthYear, "");
}

TEST_F(GdtImport, ArchiveReferences) {
    std::string bytes = GdtLine("8000", "6311");
    bytes += GdtLine("6325", "A0001../x.dcm");
    bytes += GdtLine("6325", "A0001sub/x.dcm");
    bytes += GdtLine("6325", "A0001C:x.dcm");
    for (int i = 0; i < 31; ++i) bytes += GdtLine("6325", "D0001F" + std::to_string(i) + ".DCM");
    bytes += GdtLine("3101", "NeverRead");
    ASSERT_EQ(patient::ImportGdtFile(Write(bytes).c_str()), 1);
    const auto& list = context::ArchiveRequestList;
    // The refused names count among the 32 references read; the 33rd line is never read.
    EXPECT_EQ(list.count, 29);
    EXPECT_STREQ(list.fileName[0], "F0.DCM");
    EXPECT_STREQ(list.fileName[28], "F28.DCM");
    EXPECT_STREQ(context::PatientContext.surname, "");

    // Names and disk ids longer than their fields are cut.
    ASSERT_EQ(patient::ImportGdtFile(Write(GdtLine("6325", "ABCDE" + std::string(200, 'n'))).c_str()), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(std::strlen(list.fileName[0]), 127u);
}

// Bytes that are no patient: the same seed gives the same bytes.
std::string RandomBytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// A request cut inside a line (the practice system still writing it, or a copy broken off), or
// bytes that hold no GDT line, is no patient: it is refused with a box naming it and kept in
// "gdtin-failed", and the patient shown stays who it was.
TEST_F(GdtImport, CutOrForeignRequestsAreRefusedAndKept) {
    const std::string whole = GdtLine("8000", "6311") + GdtLine("3000", "P77") +
                              GdtLine("3101", "M\x81ller-\x99zt\x81rk") + GdtLine("3102", "J\x81rgen") +
                              GdtLine("3103", "05031975") + GdtLine("6325", "A1234P0001.DCM");
    // Random bytes in whole lines of 64: none of them of GDT form.
    std::string randomLines = RandomBytes(4096, 8);
    for (std::size_t i = 0; i < randomLines.size(); ++i)
        if (randomLines[i] == '\n' || i % 64 == 63) randomLines[i] = i % 64 == 63 ? '\n' : ' ';
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut inside the first name", whole.substr(0, whole.find("J\x81rgen") + 2)},
        {"last line without its end", whole.substr(0, whole.size() - 2)},
        {"last line without its line feed", whole.substr(0, whole.size() - 1)},
        {"cut inside the length field", whole + "01"},
        {"4 KB of random bytes", RandomBytes(4096, 7)},
        {"random lines", randomLines},
        {"no line of GDT form", "Patient: Meier\r\n"},
        {"an empty file", ""},
    };
    platform::MessageBoxRecorder boxes;
    auto& p = context::PatientContext;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(p.surname, "Previous");
        std::strcpy(p.birthYear, "1950");
        boxes.Clear();
        std::filesystem::remove_all(folder_ / "gdtin-failed");
        const std::string path = Write(c.bytes);
        EXPECT_EQ(patient::ImportGdtFile(path.c_str()), 0);
        EXPECT_FALSE(std::filesystem::exists(path));
        const std::string kept = folder_ / "gdtin-failed/patient.gdt";
        EXPECT_EQ(kvtest::ReadFileBytes(kept), c.bytes);
        EXPECT_STREQ(p.surname, "Previous");
        EXPECT_STREQ(p.birthYear, "1950");
        EXPECT_EQ(context::ArchiveRequestList.count, 0);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "The patient file from the practice system is incomplete or no GDT file and was not taken:\n"
                  "patient.gdt\nIt is kept as " + kept);
        EXPECT_EQ(boxes.Boxes()[0].caption, "ERROR");
    }
}

// A second refused request of the same name never replaces the first one kept.
TEST_F(GdtImport, RefusedRequestsOfOneNameAreAllKept) {
    platform::MessageBoxRecorder boxes;
    for (const char* bytes : {"first", "second", "third"}) EXPECT_EQ(patient::ImportGdtFile(Write(bytes).c_str()), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(folder_ / "gdtin-failed/patient.gdt"), "first");
    EXPECT_EQ(kvtest::ReadFileBytes(folder_ / "gdtin-failed/patient.gdt.1"), "second");
    EXPECT_EQ(kvtest::ReadFileBytes(folder_ / "gdtin-failed/patient.gdt.2"), "third");
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_NE(boxes.Boxes()[2].text.find("It is kept as " + (folder_ / "gdtin-failed/patient.gdt.2")), std::string::npos);
}

// Whole requests that are odd but not cut are taken as before: a last line whose length field
// reaches beyond it (its content runs to the line end), lines ended by LF alone, and an
// end-of-file mark behind the last line end.
TEST_F(GdtImport, WholeRequestsWithOddEndsAreTaken) {
    platform::MessageBoxRecorder boxes;
    const std::string head = GdtLine("8000", "6311") + GdtLine("3102", "Anna");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length beyond the last line", head + "0993101Meier\r\n"},
        {"LF line ends", "01380006311\n0143101Meier\n"},
        {"Ctrl-Z behind the last line", head + GdtLine("3101", "Meier") + "\x1A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.bytes);
        EXPECT_EQ(patient::ImportGdtFile(path.c_str()), 1);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_STREQ(context::PatientContext.surname, "Meier");
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "gdtin-failed"));
}

// The names are taken from the character set the record declares (9206: 1 German 7-bit,
// 2 or none IBM 437, 3 ISO 8859-1) into the program's own texts, in either language: what the
// user sees (the text through OemToAnsiText, the main window's title) is the name the practice
// system sent.
std::string gdtMainTitle;

TEST_F(GdtImport, NamesComeFromTheDeclaredCharacterSet) {
    document::DisplaySink sink;
    sink.setMainWindowTitle = [](const char* t) { gdtMainTitle = "1252: " + platform::Cp1252ToUtf8(t); };
    sink.setMainWindowTitleUtf8 = [](const std::string& t) { gdtMainTitle = t; };
    document::BindDisplaySink(sink);
    struct Case {
        const char* charset;  // nullptr: no 9206 line
        std::string surname, firstName;
    } cases[] = {
        {"1", "M}ller-Sch|n", "J|rg ~"},
        {"2", "M\x81ller-Sch\x94n", "J\x94rg \xE1"},
        {nullptr, "M\x81ller-Sch\x94n", "J\x94rg \xE1"},
        {"3", "M\xFCller-Sch\xF6n", "J\xF6rg \xDF"},
    };
    for (bool german : {true, false}) {
        shell::GermanVersion = german;
        for (const Case& c : cases) {
            std::string bytes = GdtLine("8000", "6311");
            if (c.charset) bytes += GdtLine("9206", c.charset);
            bytes += GdtLine("3101", c.surname) + GdtLine("3102", c.firstName);
            ASSERT_EQ(patient::ImportGdtFile(Write(bytes).c_str()), 1);
            const std::string where = std::string(german ? "German, " : "English, ") + (c.charset ? c.charset : "none");
            EXPECT_EQ(kv::OemToAnsiText(context::PatientContext.surname), "M\xFCller-Sch\xF6n") << where;
            EXPECT_EQ(kv::OemToAnsiText(context::PatientContext.firstName), "J\xF6rg \xDF") << where;
            EXPECT_EQ(gdtMainTitle, "PATIENT IMAGE - M\u00FCller-Sch\u00F6n, J\u00F6rg \u00DF, Birth.: ..") << where;
            // The German version keeps the OEM code page of the image files.
            if (german) {
                EXPECT_STREQ(context::PatientContext.surname, "M\x81ller-Sch\x94n") << where;
            }
        }
    }
    document::BindDisplaySink({});
}

}  // namespace
