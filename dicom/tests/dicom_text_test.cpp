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

}  // namespace
