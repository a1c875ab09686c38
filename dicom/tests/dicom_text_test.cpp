// A data set's texts rewritten in UTF-8 as the program's text reader reads them.
#include "dicom/dicom_text.h"

#include <gtest/gtest.h>

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"

namespace {

std::string Text(DcmItem* item, const DcmTagKey& tag) {
    OFString value;
    item->findAndGetOFStringArray(tag, value, OFFalse);
    return value.c_str();
}

// Each text in the set its item declares (an item of a sequence its own), one without a set in
// the station's 1252: all of them UTF-8 after, the data set declaring it and the item no set.
TEST(TextsToUtf8, EveryItemsTextsAreReadInTheirOwnSetAndTheDataSetDeclaresUtf8) {
    DcmDataset ds;
    ds.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    ds.putAndInsertString(DCM_PatientName, "M\xFCller-Wei\xDF^J\xF6rg");
    ds.putAndInsertString(DCM_StudyDescription, "Kn\xF6" "chel\\Fu\xDF");
    ds.putAndInsertString(DCM_Modality, "CR");
    DcmItem* item = nullptr;
    ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_RequestAttributesSequence, item, -2).good());
    item->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 126");
    item->putAndInsertString(DCM_RequestedProcedureDescription, "\xC8\xFE\xF1\xE1\xEA\xE1\xF2");
    ASSERT_TRUE(dicom::TextsToUtf8(&ds));
    EXPECT_EQ(Text(&ds, DCM_SpecificCharacterSet), "ISO_IR 192");
    EXPECT_EQ(Text(&ds, DCM_PatientName), "Müller-Weiß^Jörg");
    EXPECT_EQ(Text(&ds, DCM_StudyDescription), "Knöchel\\Fuß");
    EXPECT_EQ(Text(&ds, DCM_Modality), "CR");
    EXPECT_FALSE(item->tagExists(DCM_SpecificCharacterSet));
    EXPECT_EQ(Text(item, DCM_RequestedProcedureDescription), "Θώρακας");

    DcmDataset undeclared;
    undeclared.putAndInsertString(DCM_PatientName, "\x8Aimek^\x8E" "aneta");
    ASSERT_TRUE(dicom::TextsToUtf8(&undeclared));
    EXPECT_EQ(Text(&undeclared, DCM_SpecificCharacterSet), "ISO_IR 192");
    EXPECT_EQ(Text(&undeclared, DCM_PatientName), "Šimek^Žaneta");
}

// A data set whose texts are all ASCII keeps its set (or its lack of one): nothing to compare.
TEST(TextsToUtf8, AsciiTextsStayAsTheyAre) {
    for (const char* set : {"", "ISO_IR 100"}) {
        DcmDataset ds;
        if (set[0]) ds.putAndInsertString(DCM_SpecificCharacterSet, set);
        ds.putAndInsertString(DCM_PatientName, "Muster^Max");
        ASSERT_TRUE(dicom::TextsToUtf8(&ds));
        EXPECT_EQ(Text(&ds, DCM_SpecificCharacterSet), set);
        EXPECT_EQ(Text(&ds, DCM_PatientName), "Muster^Max");
    }
}

// A person name without the empty components at the end of each group and the empty groups at
// its end, each of several values on its own.
TEST(PersonName, TrimmedOfEachGroupsEmptyComponents) {
    const struct {
        const char *name, *trimmed;
    } cases[] = {
        {"SMITH^JOHN^^", "SMITH^JOHN"},
        {"Yamada^Tarou^^=山田^太郎", "Yamada^Tarou=山田^太郎"},
        {"Yamada^Tarou^^=山田^太郎^^=やまだ^たろう^ ", "Yamada^Tarou=山田^太郎=やまだ^たろう"},
        {"Wang^XiaoDong=王^小东=", "Wang^XiaoDong=王^小东"},
        {"=山田^太郎", "=山田^太郎"},
        {"A^B==c^d", "A^B==c^d"},
        {"A^^=\\B^C^ ", "A\\B^C"},
        {"^^==", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dicom::PersonNameTrimmed(c.name), c.trimmed) << c.name;
}

// Whose an image is: the ID where both carry one, the name as read without regard to case or
// padding, the birth date where both carry one.
TEST(SamePatient, OneRule) {
    const struct {
        const char* what;
        dicom::PatientIdentity a, b;
        bool same;
    } cases[] = {
        {"capitals and ß", {"MWJ100", "MÜLLER-WEISS^JÖRG", "19700203"}, {"MWJ100", "Müller-Weiß^Jörg", "19700203"}, true},
        {"padded group", {"YT0500", "Yamada^Tarou^^=山田^太郎", ""}, {"YT0500", "Yamada^Tarou=山田^太郎", ""}, true},
        {"a group one lacks", {"YT0500", "Yamada^Tarou", ""}, {"YT0500", "Yamada^Tarou=山田^太郎", ""}, true},
        {"a group both carry differs", {"", "Yamada^Tarou=山田^太郎", ""}, {"", "Yamada^Tarou=山田^次郎", ""}, false},
        {"no group both carry", {"", "Yamada^Tarou", ""}, {"", "=山田^太郎", ""}, false},
        {"a birth date missing", {"SJ0400", "SMITH^JOHN", "19700203"}, {"SJ0400", "SMITH^JOHN", ""}, true},
        {"two birth dates", {"SJ0400", "SMITH^JOHN", "19700203"}, {"SJ0400", "SMITH^JOHN", "19700204"}, false},
        {"an ID missing", {"SJ0400", "SMITH^JOHN", ""}, {"", "Smith^John", ""}, true},
        {"two IDs", {"SJ0400", "SMITH^JOHN", ""}, {"SJ0401", "SMITH^JOHN", ""}, false},
        {"one ID, two names", {"SJ0400", "SMITH^JOHN", ""}, {"SJ0400", "SMITH^JANE", ""}, false},
        {"one ID, a middle name more", {"SJ0400", "SMITH^JOHN", ""}, {"SJ0400", "SMITH^JOHN^A", ""}, false},
        {"a name missing", {"SJ0400", "SMITH^JOHN", ""}, {"SJ0400", "", ""}, false},
        {"nobody named", {"", "", ""}, {"", "^^", ""}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dicom::SamePatient(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(dicom::SamePatient(c.b, c.a), c.same) << c.what;
    }
}

}  // namespace
