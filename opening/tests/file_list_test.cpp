/*
 * Turns the files of a folder into the rows of the file list and checks what each row shows, which
 * files stay out and which rows belong to one patient. The fixture's Rows takes the path of the
 * list itself: names of the files that are ready, one row built per name, then the sort. Files are
 * written in three recognised kinds: with a trailer, with a suffix block, and as DICOM. The
 * remaining tests call the date, matching, column width and image list functions directly, without
 * going through the folder.
 */
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <filesystem>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/tests/patient_fixture.h"
#include "document/tests/own_file_fixtures.h"
#include "opening/file_list.h"
#include "platform/codepage.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace {

// A file of the imaging library's kinds is recognised by its suffix block; these bytes stand
// for its image data.
void WriteSuffixFile(const std::string& path, std::initializer_list<std::pair<const char*, const char*>> keys) {
    // The image bytes have to be written first, since WriteSuffixBlock works on a file that is
    // already there and writing the bytes later would replace the block.
    kvtest::WriteFileBytes(path, std::string(128, '\x11'));
    kv::SuffixList list{};
    for (const auto& [key, value] : keys) kv::SuffixSet(&list, key, value);
    ASSERT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
    kv::SuffixFree(&list);
}

// Writes a small DICOM file without pixels, since the rows need only its texts. The character set
// is UTF-8 (ISO_IR 192), so the names can be passed as UTF-8 literals.
void WriteDicomFile(const std::string& path, const char* id, const char* name, const char* birth, const char* study,
                    const char* owner = "Owner^Olga") {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    char uid[100];
    // On saving, DCMTK takes the class and instance identifiers of the file's meta header from
    // these two elements.
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_PatientID, id);
    ds->putAndInsertString(DCM_PatientName, name);
    ds->putAndInsertString(DCM_PatientBirthDate, birth);
    ds->putAndInsertString(DCM_StudyDate, study);
    ds->putAndInsertString(DCM_StudyDescription, "Thorax");
    ds->putAndInsertString(DCM_ReferringPhysicianName, "Smith");
    ds->putAndInsertString(DCM_ResponsiblePerson, owner);
    ds->putAndInsertString(DCM_Modality, "CR");
    // A failed ASSERT leaves only this helper. The calling test goes on and then fails on its row
    // count.
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// Builds the trailer as one leading byte followed by tagged entries for first name, last name and
// birth date. The date is day, month, year without separators: "07031961" is shown as 07.03.1961.
std::string StoeTrailer(const std::string& first, const std::string& last, const std::string& birth) {
    return std::string(1, '\x01') + fixtures::TrailerEntry(0x85, first) + fixtures::TrailerEntry(0x87, last) +
           fixtures::TrailerEntry(0x88, birth);
}

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override { context.folder = dir.Path(); }
    // The veterinary switch of the shell is global and would outlast the fixture, unlike
    // context.veterinary, which each test gets afresh.
    void TearDown() override { shell::VeterinaryVersion = 0; }

    // Runs the whole path from folder to sorted rows. A file for which BuildFileListRow returns
    // false gives no row, so a test can write more files than it expects rows. The lock flag is
    // cleared first and then handed to every row, so after the call it speaks for the whole
    // folder.
    std::vector<opening::FileListRow> Rows() {
        std::vector<opening::FileListRow> rows;
        lock = false;
        for (const std::string& name : opening::ReadyFileNames(dir.Path())) {
            opening::FileListRow row;
            if (opening::BuildFileListRow(context, name, &row, &lock)) rows.push_back(row);
        }
        opening::SortFileListRows(&rows);
        return rows;
    }

    kvtest::TempFolder dir;
    opening::FileListContext context;
    bool lock = false;
};

// Four files give three rows, because the plain PGM picture is not one of the recognised kinds.
// The names are chosen so that the sorted order differs from the order of the file names.
TEST_F(FileListTest, EachKindOfFileGivesItsRow) {
    const std::string stoe = fixtures::StoeFile(4, 4, 0, "");
    const std::string trailer = StoeTrailer("anna", "berg", "07031961");
    kvtest::WriteFileBytes(dir / "03151030.11s", fixtures::StoeFile(4, 4, static_cast<int>(trailer.size()), trailer));
    // The suffix block holds its texts in the OEM code page, where 0x81 is the u umlaut. The row
    // has it in Windows-1252 as 0xFC.
    WriteSuffixFile(dir / "02678405.11c", {{"PKZL", "MUECAR6105"}, {"T-FName", "M\x81ller"}, {"T-VName", "Carl"},
                                           {"T-GTag", "01"}, {"T-GMon", "05"}, {"T-GJhr", "1961"},
                                           {"AUFN", "Hand"}, {"T-BTime", "0267840511"}, {"TITEL", "Dr."},
                                           {"ref-physician", "Jones"}});
    // The study date has only six digits here. It is still read, as year, month and day: "980507"
    // becomes 07.05.1998.
    WriteDicomFile(dir / "img.dcm", "4711", "Doe^John", "19700321", "980507");
    kvtest::WriteFileBytes(dir / "note.pgm", fixtures::PgmFile("P5", 2, 2, 255, "abcd"));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // Sorted by surname without regard to case: BERG, Doe, Müller.
    EXPECT_EQ(rows[0].name, "03151030.11s");
    // The last name was written as "berg", so the row shows it in capitals for this kind of file.
    EXPECT_EQ(rows[0].columns[3], "BERG");
    EXPECT_EQ(rows[0].columns[5], "07.03.1961");
    // The trailer has no description, so the file's own name stands in that column. The date
    // beside it comes from the name too: 0315 is 15 March, 1030 the time, and the extension's 11
    // the year 2011.
    EXPECT_EQ(rows[0].columns[6], "03151030.11s");
    EXPECT_EQ(rows[0].columns[7], "15.03.2011 10:30");
    // No key was written into the trailer, so the row has to form one. It has ten characters, the
    // same length as "MUECAR6105".
    EXPECT_EQ(rows[0].key.size(), 10u);
    EXPECT_EQ(rows[1].columns[0], "4711");
    EXPECT_EQ(rows[1].columns[1], "Smith");
    EXPECT_EQ(rows[1].columns[3], "Doe");
    EXPECT_EQ(rows[1].columns[4], "John");
    EXPECT_EQ(rows[1].columns[5], "21.03.1970");
    EXPECT_EQ(rows[1].columns[6], "Thorax");
    EXPECT_EQ(rows[1].columns[7], "07.05.1998");
    EXPECT_EQ(rows[2].columns[3], "M\xfcller");
    EXPECT_EQ(rows[2].columns[2], "Dr.");
    EXPECT_EQ(rows[2].columns[5], "01.05.1961");
    EXPECT_EQ(rows[2].columns[6], "Hand");
    // T-BTime is "0267840511": 2678405 seconds into the year, then 11 for 2011. That is five
    // seconds past midnight on 1 February.
    EXPECT_EQ(rows[2].columns[7], "01.02.2011 00:00");
    EXPECT_FALSE(lock);
    (void)stoe;
}

// In the veterinary version column 3 holds the owner and column 4 the animal. The H- parts are
// joined with commas, and ORT stands in when there are none. The rows come in the order of the
// owners' texts; by the animals' names Bello would come first.
TEST_F(FileListTest, VeterinaryRowsShowTheOwner) {
    context.veterinary = true;
    WriteSuffixFile(dir / "a.11c", {{"PKZL", "K1"}, {"T-FName", "Rex"}, {"H-Titel", "Dr."}, {"H-FName", "Berg"},
                                    {"H-VName", "Eva"}});
    WriteSuffixFile(dir / "b.11c", {{"PKZL", "K2"}, {"T-FName", "Bello"}, {"ORT", "Hof Linde"}});
    WriteDicomFile(dir / "c.dcm", "K3", "Mia^X", "20200101", "20210101");
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].columns[3], "Dr., Berg, Eva");
    EXPECT_EQ(rows[0].columns[4], "Rex");
    EXPECT_EQ(rows[1].columns[3], "Hof Linde");
    // The owner of a DICOM file is shown as the file holds it, with its '^', whereas of "Mia^X"
    // only the part before the '^' is the animal's name.
    EXPECT_EQ(rows[2].columns[3], "Owner^Olga");
    EXPECT_EQ(rows[2].columns[4], "Mia");
    // The file does have a study description, "Thorax", but a veterinary row leaves this column
    // empty.
    EXPECT_EQ(rows[2].columns[6], "");
    // Empty parts leave no comma behind, whichever part is the only one given.
    EXPECT_EQ(opening::VeterinaryOwnerText("", "", "Berg", ""), "Berg");
    EXPECT_EQ(opening::VeterinaryOwnerText("", "", "", "Eva"), "Eva");
}

// The rows show names and owners as sent or typed: a DICOM file's in its character set, an
// image's owner typed beside the code page's ("Dvořák, Antonín", not "Dvo?ák, Antonín").
TEST_F(FileListTest, RowsShowNamesAndOwnersAsSentOrTyped) {
    for (const bool veterinary : {false, true}) {
        context.veterinary = veterinary;
        for (const kvtest::SentName& n : kvtest::SentNames()) {
            SCOPED_TRACE(std::string(n.language) + (veterinary ? " veterinary" : ""));
            // Clears out the previous round, so the two rows expected below can only come from the
            // files written next.
            for (const std::string& name : opening::ReadyFileNames(dir.Path())) platform::DeleteFile(dir / name);
            const std::string owner = std::string(n.surname) + ", " + n.firstName;
            // HeldOem gives the owner as the code page can hold it. The typed form goes beside it
            // under kPlaceUtf8Key, and the row has to prefer that one.
            const std::string heldOwner = kvtest::HeldOem(owner);
            WriteSuffixFile(dir / "a.11c", {{"PKZL", "K1"}, {"T-FName", "Rex"}, {"ORT", heldOwner.c_str()},
                                            {context::kPlaceUtf8Key, owner.c_str()}});
            WriteDicomFile(dir / "b.dcm", "K2", kvtest::CarriedName(n).c_str(), "20200101", "20210101",
                           kvtest::CarriedName(n).c_str());
            const auto rows = Rows();
            ASSERT_EQ(rows.size(), 2u);
            // The sort depends on the names, which change with each language, so the rows are
            // found by key and not by position.
            const auto dicomRow = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.key == "K2"; });
            const auto suffixRow = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.key == "K1"; });
            ASSERT_TRUE(dicomRow != rows.end() && suffixRow != rows.end());
            // A row shows its UTF-8 text where it has one, else its code-page column.
            const auto shown = [](const auto& row, int column) {
                return row->shownUtf8[column].empty() ? platform::Cp1252ToUtf8(row->columns[column]) : row->shownUtf8[column];
            };
            if (veterinary) {
                EXPECT_EQ(shown(suffixRow, 3), owner);
                EXPECT_EQ(shown(dicomRow, 3), kvtest::CarriedName(n));
                EXPECT_EQ(shown(dicomRow, 4), n.surname);
            } else {
                EXPECT_EQ(shown(dicomRow, 3), n.surname);
                EXPECT_EQ(shown(dicomRow, 4), n.firstName);
            }
        }
    }
}

// A DICOM file's names and description outside 1252 (UTF-8, and Japanese through ISO 2022) are
// shown as the file has them; the owner of an animal too.
TEST_F(FileListTest, DicomRowsShowTheTextsAsTheFileHasThem) {
    // The file is built in the test itself because WriteDicomFile always declares UTF-8, while
    // these cases need their own character set. Each case gives the bytes as stored and,
    // separately, the UTF-8 texts a row should show.
    const struct {
        const char* set;
        std::string name, owner, study;     // as the file holds them
        std::string surname, first, ownerShown, studyShown;  // UTF-8
    } cases[] = {
        {"ISO_IR 192", "\u0141ukasiewicz^\u0141ucja", "Dvo\u0159\u00e1k^Anton\u00edn", "Zdj\u0119cie p\u0142uc",
         "\u0141ukasiewicz", "\u0141ucja", "Dvo\u0159\u00e1k^Anton\u00edn", "Zdj\u0119cie p\u0142uc"},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3", "\x1B$B;3ED\x1B(J", "\xB7\xAE\xB3\xCC\xDF",
         "\uFF94\uFF8F\uFF80\uFF9E", "\uFF80\uFF9B\uFF73", "\u5C71\u7530", "\uFF77\uFF6E\uFF73\uFF8C\uFF9F"},
        // The ideographic and phonetic groups after the first are no part of the first name.
        {"ISO_IR 192", "Wang^XiaoDong=\u738B^\u5C0F\u4E1C=", "Li^Na", "Thorax", "Wang", "XiaoDong", "Li^Na", "Thorax"},
    };
    for (const bool veterinary : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.set) + (veterinary ? " veterinary" : ""));
            context.veterinary = veterinary;
            std::filesystem::remove_all(dir / "x.dcm");
            DcmFileFormat file;
            DcmDataset* ds = file.getDataset();
            ds->putAndInsertString(DCM_SpecificCharacterSet, c.set);
            ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
            ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.9.7.1");
            ds->putAndInsertString(DCM_PatientID, "P1");
            ds->putAndInsertString(DCM_PatientName, c.name.c_str());
            ds->putAndInsertString(DCM_ResponsiblePerson, c.owner.c_str());
            ds->putAndInsertString(DCM_StudyDescription, c.study.c_str());
            ASSERT_TRUE(file.saveFile((dir / "x.dcm").c_str(), EXS_LittleEndianExplicit).good());
            const auto rows = Rows();
            ASSERT_EQ(rows.size(), 1u);
            // A row fills its UTF-8 text only where it needs one, so an empty entry means that the
            // 1252 column is what gets shown.
            const auto shown = [&rows](int column) {
                return rows[0].shownUtf8[column].empty() ? platform::Cp1252ToUtf8(rows[0].columns[column])
                                                         : rows[0].shownUtf8[column];
            };
            // The veterinary list moves the surname to column 4 and puts the owner in column 3, so
            // the first name has no column there.
            EXPECT_EQ(shown(3), veterinary ? c.ownerShown : c.surname);
            EXPECT_EQ(shown(4), veterinary ? c.surname : c.first);
            if (!veterinary) {
                EXPECT_EQ(shown(6), c.studyShown);
            }
        }
}

// The filter must match from the start of the key: "XMUECAR610" contains it one place further on
// and stays out. Case is ignored on both sides, as "MueCar" finds "MUECAR6105" and "muecar6199".
TEST_F(FileListTest, TheFilterTakesKeysThatBeginWithItInAnyCase) {
    WriteSuffixFile(dir / "a.11c", {{"PKZL", "MUECAR6105"}, {"T-FName", "A"}});
    WriteSuffixFile(dir / "b.11c", {{"PKZL", "XMUECAR610"}, {"T-FName", "B"}});
    WriteSuffixFile(dir / "c.11c", {{"PKZL", "muecar6199"}, {"T-FName", "C"}});
    context.filter = "MueCar";
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "a.11c");
    EXPECT_EQ(rows[1].name, "c.11c");
}

TEST_F(FileListTest, FilesBeingWrittenAndRowsPastTheLimitStayOut) {
    // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none, when
    // a text is put in front of a temporary.
    for (int i = 0; i < opening::kFileListRowLimit + 3; ++i)
        kvtest::WriteFileBytes(dir / std::string("f").append(std::to_string(i)), "x");
    // Three files more than the limit were written, and the list of names already stops at the
    // limit, before any row is built.
    EXPECT_EQ(opening::ReadyFileNames(dir.Path()).size(), static_cast<std::size_t>(opening::kFileListRowLimit));

    // A second folder is needed, since the first is full up to the limit and a missing name would
    // not be noticed there.
    kvtest::TempFolder small;
    kvtest::WriteFileBytes(small / "a", "x");
    kvtest::WriteFileBytes(small / "b", "x");
    const int fd = platform::OpenDescriptor(small / "b", platform::OpenFlags::ReadWrite);
    platform::FileLock writer;
    // The lock stands for another program still writing "b". The range may reach beyond the file's
    // single byte. While it is held, ReadyFileNames returns only "a".
    ASSERT_TRUE(writer.TryLock(fd, 0, 1024));
    EXPECT_EQ(opening::ReadyFileNames(small.Path()), std::vector<std::string>{"a"});
    writer.Unlock();
    platform::CloseDescriptor(fd);
}

// The listed folder is also the diagnosis folder here, the place from which unrecognised files are
// moved. Either mode gives no row for the file, but only mode 1 moves it to the waste folder, with
// its content unchanged. Mode 2 has to run first, because after mode 1 there is nothing left to
// list.
TEST_F(FileListTest, UnrecognisedFilesLeaveTheDiagnosesWorklistOnlyInModeOne) {
    kvtest::TempFolder waste;
    context.diagnosisFolder = dir.Path();
    context.wasteFolder = waste.Path();
    kvtest::WriteFileBytes(dir / "junk.bin", std::string(200, 'j'));
    context.operatingMode = 2;
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(platform::FileExists(dir / "junk.bin"));
    context.operatingMode = 1;
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(platform::FileExists(dir / "junk.bin"));
    EXPECT_EQ(kvtest::ReadFileBytes(waste / "junk.bin"), std::string(200, 'j'));
}

// A name is month, day, hour and minute in eight digits, with the year in the extension. A stamp
// is the second of the year in eight digits followed by the two-digit year. Years 93 and 95 fall
// in the 1900s and 11 in the 2000s. Seven digits, a letter among them, or a stamp without its year
// give an empty text.
TEST(FileListTexts, DatesOfNamesAndStamps) {
    struct Case {
        std::string text, date;
        bool stamp;
    } cases[] = {
        {"03151030.11s", "15.03.2011 10:30", false}, {"12312359.93s", "31.12.1993 23:59", false},
        {"abc.11s", "", false},                      {"0315103.11s", "", false},
        {"1234567a.11s", "", false},                 {"0267840511", "01.02.2011 00:00", true},
        {"0000000095", "01.01.1995 00:00", true},    {"02764805", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stamp ? opening::FileListStampText(c.text) : opening::StoeNameDate(c.text), c.date) << c.text;
}

TEST(FileListMatch, PatientsMatchByNamesOrByKey) {
    // Month and day are the same for every row, so two patients of one name can differ only in the
    // year passed in.
    auto row = [](const char* key, const char* first, const char* sur, const char* y) {
        opening::FileListRow r;
        r.key = key, r.firstName = first, r.surname = sur, r.birthYear = y, r.birthMonth = "05", r.birthDay = "01";
        return r;
    };
    const std::vector<opening::FileListRow> rows = {
        row("MUECAR6105", "Carl", "Mueller", "1961"), row("MUECAR6105", "CARL", "MUELLER", "1961"),
        row("MUECAR6105", "Carl", "Mueller", "1962"), row("OTHER", "Carl", "Mueller", "1961"),
        row("", "", "", "00"),                        row("", "", "", "00"),
    };
    using opening::PatientMatch;
    // By name, case and key do not count, so row 3 with its key "OTHER" belongs to the patient,
    // and row 2, born in 1962, does not. By key, as in the veterinary version, it is the other way
    // round: row 2 is taken and row 3 left out.
    EXPECT_EQ(opening::MatchPatientRows(rows, 0, PatientMatch::ByNameUnlessVeterinary, false), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(opening::MatchPatientRows(rows, 0, PatientMatch::ByNameUnlessVeterinary, true), (std::vector<int>{0, 1, 2}))
        << "veterinary: by key although names are present";
    // Rows 4 and 5 are equal in every field, all of them empty but the date. They must not match
    // each other, or an action on one nameless image would take in the others.
    EXPECT_EQ(opening::MatchPatientRows(rows, 4, PatientMatch::ByName, false), std::vector<int>{4})
        << "a row without identity stands for itself";
    EXPECT_EQ(opening::MatchPatientRows(rows, 5, PatientMatch::ByFirstName, false), std::vector<int>{5});
}

// Names the code page lost every letter of match only where they were sent the same: "Delete all"
// must not take another patient's images.
TEST(FileListMatch, NamesAsSentTellThePatientsApart) {
    // Both surnames have six letters, none of which the code page can hold, so their held forms
    // are the same. Key, first name and birth date agree as well, which leaves the UTF-8 surname
    // as the only difference.
    const std::string ivanov = "\u0418\u0432\u0430\u043d\u043e\u0432", petrov = "\u041f\u0435\u0442\u0440\u043e\u0432";
    // Copied from texts, not assigned from literals: GCC 12 at -O3 takes a short literal assigned to
    // a row's text for a copy beyond any object's size (-Wstringop-overflow) where there is none.
    auto row = [](const std::string& surnameUtf8, const std::string& first) {
        static const std::string key = "K", year = "1961", month = "05", day = "01";
        opening::FileListRow r;
        r.key = key, r.firstName = first, r.surname = kvtest::HeldOem(surnameUtf8), r.birthYear = year;
        r.birthMonth = month, r.birthDay = day, r.surnameUtf8 = surnameUtf8, r.firstNameUtf8 = first;
        return r;
    };
    const std::vector<opening::FileListRow> rows = {row(ivanov, "Max"), row(petrov, "Max"), row(ivanov, "MAX")};
    // Row 2 is the same patient with the first name in capitals, so the comparison of the sent
    // names keeps ignoring case where it can.
    EXPECT_EQ(opening::MatchPatientRows(rows, 0, opening::PatientMatch::ByName, false), (std::vector<int>{0, 2}));
    EXPECT_EQ(opening::MatchPatientRows(rows, 1, opening::PatientMatch::ByName, false), std::vector<int>{1});
}

TEST(FileViewWidths, WidthsAboveHalfTheListBringBackAllDefaults) {
    kvtest::TempFolder dir;
    const std::string ini = dir / "kolvanto.ini";
    const opening::FileViewWidths defaults = opening::DefaultFileViewWidths(8, 1000);
    // Column 3 gets what the other widths leave of the list: 1000 - 8 * 60 - 2 = 518.
    EXPECT_EQ(defaults.col[3], 1000 - 8 * (18 + 18 + 10 + 14) - 1 - 1);
    // Values that are too small are raised to a minimum and not rejected, and the minimum differs
    // between columns: 2 becomes 5 in column 1, and 0 becomes 1 in column 5.
    kvtest::WriteFileBytes(ini, "[FILEVIEW]\ncol0=100\ncol1=2\ncol3=300\ncol5=0\n");
    opening::FileViewWidths w = opening::ReadFileViewWidths(ini, 8, 1000);
    EXPECT_EQ(w.col[0], 100);
    EXPECT_EQ(w.col[1], 5);
    EXPECT_EQ(w.col[5], 1);
    // Half of the list is 500, so the 501 of column 4 is too wide. The whole set is then dropped,
    // including the valid 100 and 300.
    kvtest::WriteFileBytes(ini, "[FILEVIEW]\ncol0=100\ncol3=300\ncol4=501\n");
    w = opening::ReadFileViewWidths(ini, 8, 1000);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(w.col[i], defaults.col[i]) << i;
}

// The mode picks the folder, and the derma flag changes mode 0 from "picin" to "tomoin". Of the
// modes tried, only 3 and 16 set the lock.
TEST(ImageListCommand, TitleFolderAndLockByOperatingMode) {
    kvtest::TempFolder root;
    shell::SetRootFolder(root.Path());
    kv::CopyText(shell::Folders.roentPath, "/x-rays");
    struct Case {
        int mode;
        bool derma;
        const char* folder;
        int lock;
    } cases[] = {{0, false, "picin", 0}, {0, true, "tomoin", 0},  {2, false, "picin", 0}, {3, false, "/x-rays", 1},
                 {9, false, "patpic", 0}, {16, false, "unproc", 1}, {7, false, "", 0}};
    for (const Case& c : cases) {
        const opening::ImageListRequest r = opening::ImageListRequestFor(c.mode, c.derma);
        // In the table a folder with a leading '/' is taken as it stands, another name lies below
        // the root, and an empty one means the root folder itself.
        const std::string folder = c.folder[0] == '/' ? std::string(c.folder)
                                   : c.folder[0] ? shell::RootPath(c.folder)
                                                 : shell::RootFolder();
        EXPECT_EQ(r.folder, folder) << c.mode;
        EXPECT_EQ(r.loadAllLock, c.lock) << c.mode;
    }
    // Mode 16 allows the list only while the open value is 0, and mode 3 only with the derma flag.
    // Mode 1 allows it even with an open value of 3.
    struct Enable {
        int mode, open;
        bool derma, enabled;
    } enables[] = {{1, 3, false, true}, {9, 0, false, true}, {16, 0, false, true}, {16, 1, false, false},
                   {3, 0, false, false}, {3, 0, true, true},  {0, 0, false, false}};
    for (const Enable& e : enables) EXPECT_EQ(opening::ImageListEnabled(e.mode, e.open, e.derma), e.enabled) << e.mode;
    // Both settings are global, and the root folder named here is removed when the test ends, so
    // later tests must not find them set.
    shell::Folders.roentPath[0] = '\0';
    shell::SetRootFolder("");
}

}  // namespace
