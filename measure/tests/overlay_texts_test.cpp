// The field texts of the data overlay: the suffix route over record fixtures, the DICOM route
// over data sets, the pure helpers and the line rules of the columns.
#include "measure/overlay_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "context/patient_context.h"
#include "context/tests/patient_fixture.h"
#include "document/image_record.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"

namespace {

using TextLines = std::vector<std::string>;

// The overlay, site and version settings are globals, so each test saves them first and puts them
// back at the end; otherwise one test's choice would decide the next one's texts.
class OverlayTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedOverlay = shell::Overlay;
        savedVet = shell::VeterinaryVersion;
        savedSite = shell::Site;
        shell::Overlay = shell::OverlaySettings{};
        shell::VeterinaryVersion = 0;
        document::InitImageRecord(&record);
        record.keysRead = 1;
    }
    void TearDown() override {
        document::ReleaseImageRecord(&record);
        shell::Overlay = savedOverlay;
        shell::VeterinaryVersion = savedVet;
        shell::Site = savedSite;
    }
    void Key(const char* key, const char* value) { kv::SuffixSet(record.suffixList, key, value); }
    // The data set chooses the route: a null pointer makes the texts come from the suffix keys and
    // the record, a data set makes them come from the DICOM attributes, with the keys as an
    // addition.
    measure::OverlayTexts Build(bool dicom = false) {
        measure::OverlayTexts texts;
        measure::BuildOverlayTexts(&record, dicom ? dataset.getDataset() : nullptr, &texts);
        return texts;
    }
    // Gives an empty list for an absent field, the same as for a field present without lines. An
    // expected {} in the tables therefore means that nothing is shown, not which of the two it
    // was.
    static TextLines At(const measure::OverlayTexts& t, const char* key) {
        const auto it = t.find(key);
        return it == t.end() ? TextLines{} : it->second;
    }
    void Put(const DcmTagKey& tag, const char* value) {
        if (tag.getGroup() % 2) {  // a private element as the reader's files carry it
            auto* e = new DcmLongString(DcmTag(tag, EVR_LO));
            e->putString(value);
            // The data set owns the element from here on. The early return keeps a private value
            // from being inserted a second time by the general call below.
            dataset.getDataset()->insert(e, true);
            return;
        }
        dataset.getDataset()->putAndInsertString(tag, value);
    }

    ImageRecord record;
    DcmFileFormat dataset;
    shell::OverlaySettings savedOverlay;
    shell::SiteSettings savedSite;
    int savedVet = 0;
};

// The capture stamps can be followed by hand. In 0268240093 the last two digits are the year, 93,
// giving 1993, while 25 gives 2025. The rest, 2682400, is 31 x 86400 + 4000 seconds: 31 full days
// after 1 January is 1 February, and 4000 seconds is 01:06:40. In the month 13 row 32140800 is 372
// days, or twelve months of 31 days, and the stamp is refused.
TEST_F(OverlayTextsTest, SuffixRouteKeyTable) {
    const struct {
        const char* name;
        // Some rows turn on how keys combine. EUNIT goes before the prefix taken from MANU.
        // InstitutionName goes before T-PraxName. DCM_OPERATOR is shown while it still matches
        // BEAR, as "?ukasiewicz" does with its lost first letter; once BEAR says "Dr. Ho", the
        // older typed text is ignored.
        std::vector<std::pair<const char*, const char*>> keys;
        // Date order: 1 puts the year first, 1970.05.17, and 0 the day, 17.05.1970. An incomplete
        // date such as "1970" is left as it stands.
        int datengl;
        const char* field;
        // A missing half has its own form: a dose without thickness ends in "/-", a thickness
        // without dose starts with "-/". An owner's first name without a surname leaves the bare
        // label "Owner:".
        TextLines expected;
    } cases[] = {
        {"no T-BTime, no capture line", {}, 1, "atime", {}},
        {"capture stamp, year from 93 on is 19..", {{"T-BTime", "0268240093"}}, 1, "atime", {"1993.02.01  01:06:40"}},
        {"capture stamp below 93 is 20..", {{"T-BTime", "0000000025"}}, 0, "atime", {"01.01.2025  00:00:00"}},
        {"stamp not ten digits", {{"T-BTime", "02682400"}}, 1, "atime", {}},
        {"stamp with letters", {{"T-BTime", "02682400x5"}}, 1, "atime", {}},
        {"stamp naming month 13", {{"T-BTime", "3214080025"}}, 1, "atime", {}},
        {"birth date year first", {{"T-GJhr", "1970"}, {"T-GMon", "05"}, {"T-GTag", "17"}}, 1, "dob", {"1970.05.17"}},
        {"birth date day first", {{"T-GJhr", "1970"}, {"T-GMon", "05"}, {"T-GTag", "17"}}, 0, "dob", {"17.05.1970"}},
        {"short date as it stands", {{"T-GJhr", "1970"}}, 0, "dob", {"1970"}},
        {"W gives F", {{"SEX", "W"}}, 1, "sex_age", {"F"}},
        {"s gives M", {{"SEX", "s"}}, 1, "sex_age", {"M"}},
        {"o gives O", {{"SEX", "o"}}, 1, "sex_age", {"O"}},
        {"unknown letter gives nothing", {{"SEX", "X"}}, 1, "sex_age", {}},
        {"patient ID", {{"PKZL", "4711"}}, 1, "patid", {"4711"}},
        {"owner title and surname", {{"H-Titel", "Dr."}, {"H-FName", "Muster"}}, 1, "halter", {"Owner:Dr. Muster"}},
        {"owner with first name", {{"H-FName", "Muster"}, {"H-VName", "Max"}}, 1, "halter", {"Owner:Muster, Max"}},
        {"owner first name alone", {{"H-VName", "Max"}}, 1, "halter", {"Owner:"}},
        {"owner only the place", {{"ORT", "Hof"}}, 1, "halter", {"Owner: Hof"}},
        {"agfa in capitals", {{"MANU", "AGFA"}, {"SWERT", "2.1"}}, 1, "lgm", {"lgM2.1"}},
        {"unit before the manufacturer", {{"MANU", "AGFA"}, {"SWERT", "2.1"}, {"EUNIT", "EI"}}, 1, "lgm", {"EI2.1"}},
        {"unknown manufacturer", {{"SWERT", "300"}}, 1, "lgm", {"S300"}},
        {"kV alone", {{"KV_1", "70"}}, 1, "kv_ma", {"70kV"}},
        {"kV of 0", {{"KV_1", "0"}}, 1, "kv_ma", {}},
        {"mAs", {{"MAS1", "12.5"}}, 1, "mas", {"12.5mAs"}},
        {"dap with default unit", {{"DAP1", "3.2"}}, 1, "dap", {"3.2dGycm\xC2\xB2/-"}},
        {"dap and thickness", {{"DAP1", "3.2"}, {"DAPUNIT", "cGycm2"}, {"PCM1", "20"}}, 1, "dap", {"3.2cGycm2/20cm"}},
        {"thickness only", {{"PCM1", "20"}}, 1, "dap", {"-/20cm"}},
        {"study and series", {{"Study-Desc", "Thorax"}, {"AUFN", "pa"}}, 1, "studydesc", {"Thorax, pa"}},
        {"institution", {{"InstitutionName", "Klinik"}, {"T-PraxName", "Praxis"}}, 1, "institut", {"Klinik"}},
        {"practice when no institution", {{"T-PraxName", "Praxis"}}, 1, "institut", {"Praxis"}},
        {"image comment", {{"BEMK", "seitlich"}}, 1, "bkomm", {"seitlich"}},
        {"ring", {{"Tier.Ring", "R12"}}, 1, "ring", {"Ring-No.: R12"}},
        {"both tattoos", {{"Tier.TaetoRechts", "A1"}, {"Tier.TaetoLinks", "B2"}}, 1, "tatoo", {"R:A1 / L:B2"}},
        {"left tattoo", {{"Tier.TaetoLinks", "B2"}}, 1, "tatoo", {"L:B2"}},
        {"street", {{"H-Strasse", "Weg 1"}}, 1, "hstrasse", {"Str.: Weg 1"}},
        {"postcode and city", {{"H-PLZ", "12345"}, {"H-Ort", "Stadt"}}, 1, "hort", {"City:12345 Stadt"}},
        {"city alone", {{"H-Ort", "Stadt"}}, 1, "hort", {"City:Stadt"}},
        {"name from the keys", {{"T-FName", "Doe"}, {"T-VName", "John"}, {"TITEL", "Dr"}}, 1, "name", {"Doe John Dr"}},
        // The operator as typed where the image keeps that beside "BEAR" (OEM code page).
        {"operator as typed", {{"BEAR", "Dr. ?ukasiewicz"}, {"DCM_OPERATOR", "Dr. \u0141ukasiewicz"}}, 1, "operator",
         {"Dr. \u0141ukasiewicz"}},
        {"operator in the code page", {{"BEAR", "Dr. M\x81ller"}}, 1, "operator", {"Dr. M\u00fcller"}},
        {"operator typed before", {{"BEAR", "Dr. Ho"}, {"DCM_OPERATOR", "Dr. \u0141ukasiewicz"}}, 1, "operator",
         {"Dr. Ho"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record starts afresh for each row, because Build copies key values into its empty
        // fields. Without this, an owner or ring from one row would still be shown in the next.
        document::ReleaseImageRecord(&record);
        document::InitImageRecord(&record);
        record.keysRead = 1;
        for (const auto& [key, value] : c.keys) Key(key, value);
        shell::Overlay.datengl = c.datengl;
        EXPECT_EQ(At(Build(), c.field), c.expected);
    }
}

// Build also writes to the record: an empty animal or owner field takes its key's value, while a
// filled one wins over the key. Here Tier.Ring lands in animalTexts[6] and H-FName in
// ownerTexts[0], but "T-99" stays and "ignored" is never shown.
TEST_F(OverlayTextsTest, SuffixRouteFillsEmptyRecordFieldsAndKeepsThem) {
    Key("Tier.Ring", "R7");
    Key("H-FName", "Muster");
    std::strcpy(record.animalTexts[5], "T-99");  // present in the record: the key is not read
    Key("Tier.Transponder", "ignored");
    const auto t = Build();
    EXPECT_STREQ(record.animalTexts[6], "R7");
    EXPECT_STREQ(record.ownerTexts[0], "Muster");
    EXPECT_EQ(At(t, "transponder"), TextLines{"Transponder-No.: T-99"});
}

TEST_F(OverlayTextsTest, SuffixRouteWithoutKeys) {
    // With the flag at 0 the texts come from the record's own fields, and the institution from the
    // site settings.
    record.keysRead = 0;
    std::strcpy(record.surname, "Bello");
    std::strcpy(record.firstName, "Max");
    std::strcpy(record.nameAddition, "Jr");
    std::strcpy(record.exposureName, "Hand");
    std::strcpy(shell::Site.practiceName, "Tierarzt Hof");
    auto t = Build();
    EXPECT_EQ(At(t, "name"), TextLines{"Bello Max Jr"});
    EXPECT_EQ(At(t, "studydesc"), TextLines{"Hand"});
    EXPECT_EQ(At(t, "institut"), TextLines{"Tierarzt Hof"});

    // The veterinary version joins surname and first name with a hyphen instead of a blank.
    shell::VeterinaryVersion = 1;
    EXPECT_EQ(At(Build(), "name"), TextLines{"Bello-Max Jr"});
    // A place goes in front, set off by a semicolon, and the addition "Jr" drops out. The blank
    // after "Max" stays and is part of the expected text.
    std::strcpy(record.place, "Stall");
    EXPECT_EQ(At(Build(), "name"), TextLines{"Stall; Bello-Max "});
}

// A record whose keys were read but that carries no name keys (a DICOM series keeps its
// patient in the record alone) keeps its names; a name key the image carries replaces them.
TEST_F(OverlayTextsTest, SuffixRouteKeepsNamesTheImageHasNoKeysFor) {
    std::strcpy(record.surname, "Doe");
    std::strcpy(record.firstName, "John");
    // Build must not clear the names just because keysRead is 1 and no name key exists; the checks
    // below look at the record itself, since a later build would have nothing left to show.
    EXPECT_EQ(At(Build(), "name"), TextLines{"Doe John"});
    EXPECT_STREQ(record.surname, "Doe");
    EXPECT_STREQ(record.firstName, "John");
    // Unlike the animal and owner texts, a name key wins over a filled record field and is written
    // into it, so "Doe" becomes "Roe" in the record too.
    Key("T-FName", "Roe");
    Key("T-VName", "Jane");
    EXPECT_EQ(At(Build(), "name"), TextLines{"Roe Jane"});
    EXPECT_STREQ(record.surname, "Roe");
}

// The overlay shows the patient's name, the owner (the place), the kennel and the order text as sent or typed,
// where the image's keys hold them in the code page only as far as it has their letters.
TEST_F(OverlayTextsTest, PatientTextsShowAsSent) {
    for (const kvtest::SentName& n : kvtest::SentNames()) {
        SCOPED_TRACE(n.language);
        // With name keys present the version makes no difference to these fields: the name stays
        // "surname first name", without the hyphen or the place that the record's own names get
        // below.
        for (const int veterinary : {0, 1}) {
            document::ReleaseImageRecord(&record);
            document::InitImageRecord(&record);
            record.keysRead = 1;
            shell::VeterinaryVersion = veterinary;
            // Each text is stored twice, here in its code-page form, which may have lost letters,
            // and next under a UTF-8 key with the text as sent. The lines must show the second.
            Key("T-FName", kvtest::HeldOem(n.surname).c_str());
            Key("T-VName", kvtest::HeldOem(n.firstName).c_str());
            Key(context::kNameUtf8Key, kvtest::CarriedName(n).c_str());
            Key("ORT", kvtest::HeldOem(n.surname).c_str());
            Key(context::kPlaceUtf8Key, n.surname);
            Key("AUFN", kvtest::HeldOem(n.order).c_str());
            Key(context::kOrderUtf8Key, n.order);
            Key("Study-Desc", "Thorax");
            Key("Tier.Zwingername", kvtest::HeldOem(n.firstName).c_str());
            Key(context::kKennelUtf8Key, n.firstName);
            Key("BEMK", kvtest::HeldOem(n.order).c_str());
            Key(context::kNoteUtf8Key, n.order);
            const auto t = Build();
            EXPECT_EQ(At(t, "stall"), TextLines{n.firstName});
            EXPECT_EQ(At(t, "bkomm"), TextLines{n.order});
            EXPECT_EQ(At(t, "name"), TextLines{std::string(n.surname) + " " + n.firstName});
            EXPECT_EQ(At(t, "halter"), TextLines{std::string("Owner: ") + n.surname});
            EXPECT_EQ(At(t, "studydesc"), TextLines{std::string("Thorax, ") + n.order});
        }
    }
    // Without keys the record's own texts, the veterinary owner before the animal.
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    const kvtest::SentName& n = kvtest::SentNames()[0];
    // The code-page forms now sit in the record fields, with no T-FName, ORT or AUFN key beside
    // them. snprintf cuts a long name to the field and keeps it terminated.
    std::snprintf(record.surname, sizeof record.surname, "%s", kvtest::HeldOem(n.surname).c_str());
    std::snprintf(record.firstName, sizeof record.firstName, "%s", kvtest::HeldOem(n.firstName).c_str());
    // The first name serves as the place as well, so it appears twice in the expected line: before
    // the semicolon and after the hyphen.
    std::snprintf(record.place, sizeof record.place, "%s", kvtest::HeldOem(n.firstName).c_str());
    std::snprintf(record.exposureName, sizeof record.exposureName, "%s", kvtest::HeldOem(n.order).c_str());
    // The UTF-8 keys must be honoured even though the plain keys they normally accompany are
    // absent and the record holds the code-page text.
    kv::SuffixSet(record.suffixList, context::kNameUtf8Key, kvtest::CarriedName(n).c_str());
    kv::SuffixSet(record.suffixList, context::kPlaceUtf8Key, n.firstName);
    kv::SuffixSet(record.suffixList, context::kOrderUtf8Key, n.order);
    shell::VeterinaryVersion = 1;
    const auto t = Build();
    EXPECT_EQ(At(t, "name"), TextLines{std::string(n.firstName) + "; " + n.surname + "-" + n.firstName + " "});
    EXPECT_EQ(At(t, "studydesc"), TextLines{n.order});
}

// Zoom is a factor shown as a percentage, 1.5 giving 150%. Centre and width make two lines of one
// field, and a width of 0 removes both, even though the centre is still 40.
TEST_F(OverlayTextsTest, DisplayLines) {
    record.zoom = 1.5;
    record.windowWidth = 400;
    record.windowCentre = 40;
    const auto t = Build();
    EXPECT_EQ(At(t, "zoom"), TextLines{"Z: 150%"});
    EXPECT_EQ(At(t, "wincw"), (TextLines{"L: 40", "W: 400"}));
    record.windowWidth = 0;
    EXPECT_EQ(At(Build(), "wincw"), TextLines{});
}

// Rules that several rows share: the content date goes before the study date. ExposureTime is
// divided by 1000, so 1500 reads 1.5s, and ExposureInuAs likewise, so 2500 reads 2.50mAs. An
// ExposureInuAs of 0 still hides Exposure. A time of 1e300 is left out while the slice thickness
// beside it remains. Slice thickness and kernel are not shown for CR, nor the orientation label
// for CT.
TEST_F(OverlayTextsTest, DicomRouteKeyTable) {
    const struct {
        const char* name;
        std::vector<std::pair<DcmTagKey, const char*>> attributes;
        // Which side wins depends on the field. T-FName and T-VName, a listed SEX letter and
        // Study-Desc replace the header's value. MANU is used when the header names no
        // manufacturer, and Tier.Zuchtbuchnummer and H-Tel lose to the header's stud book number
        // and phone.
        std::vector<std::pair<const char*, const char*>> keys;  // with the suffix flag
        const char* field;
        TextLines expected;
    } cases[] = {
        {"only study date and time", {{DCM_StudyDate, "20240102"}, {DCM_StudyTime, "101500"}}, {}, "atime",
         {"2024.01.02  10:15:00"}},
        {"content date before study date",
         {{DCM_StudyDate, "20240102"}, {DCM_ContentDate, "20240105"}, {DCM_StudyTime, "1015"}}, {}, "atime",
         {"2024.01.05  10:15"}},
        {"caret name", {{DCM_PatientName, "Doe^John"}}, {}, "name", {"Doe John"}},
        // A header's texts are read in the set it declares; the names show whole (UTF-8).
        {"name in UTF-8", {{DCM_SpecificCharacterSet, "ISO_IR 192"}, {DCM_PatientName, "M\xC3\xBCller^J\xC3\xB6rg"}}, {},
         "name", {"M\xC3\xBCller J\xC3\xB6rg"}},
        {"name in Latin-2", {{DCM_SpecificCharacterSet, "ISO_IR 101"}, {DCM_PatientName, "Dvo\xF8\xE1k^\xA9imon"}}, {},
         "name", {"Dvo\u0159\u00e1k \u0160imon"}},
        {"name in Cyrillic", {{DCM_SpecificCharacterSet, "ISO_IR 144"}, {DCM_PatientName, "\xB8\xD2\xD0\xDD\xDE\xD2^\xBF\xF1\xE2\xE0"}},
         {}, "name", {"\u0418\u0432\u0430\u043d\u043e\u0432 \u041f\u0451\u0442\u0440"}},
        {"owner in Latin-2", {{DCM_SpecificCharacterSet, "ISO_IR 101"}, {DCM_ResponsiblePerson, "Dvo\xF8\xE1k^^Jan"}}, {},
         "halter", {"Owner:Dvo\u0159\u00e1k, Jan"}},
        {"suffix name replaces", {{DCM_PatientName, "Doe^John"}}, {{"T-FName", "Roe"}, {"T-VName", "Ann"}}, "name",
         {"Roe Ann"}},
        {"sex and age", {{DCM_PatientSex, "M"}, {DCM_PatientAge, "042Y"}}, {}, "sex_age", {"M / 042Y"}},
        {"age alone", {{DCM_PatientAge, "042Y"}}, {}, "sex_age", {"042Y"}},
        {"suffix sex only for listed letters", {{DCM_PatientSex, "M"}}, {{"SEX", "X"}}, "sex_age", {"M"}},
        {"suffix sex W", {{DCM_PatientSex, "M"}}, {{"SEX", "W"}}, "sex_age", {"F"}},
        {"manufacturer kept", {{DCM_Manufacturer, "Fuji"}, {DCM_RelativeXRayExposure, "200"}}, {{"MANU", "agfa"}},
         "lgm", {"S200"}},
        {"manufacturer from MANU", {{DCM_RelativeXRayExposure, "2.1"}}, {{"MANU", "agfa"}}, "lgm", {"lgM2.1"}},
        {"private exposure text", {{DcmTagKey(0x0019, 0x1015), "32\\2E\\31"}, {DCM_RelativeXRayExposure, "9"}}, {},
         "lgm", {"lgM2.1"}},
        {"CT kV and mA", {{DCM_Modality, "CT"}, {DCM_KVP, "120"}, {DCM_XRayTubeCurrent, "250"}}, {}, "kv_ma",
         {"120kV 250mA"}},
        {"mA alone", {{DCM_XRayTubeCurrent, "250"}}, {}, "kv_ma", {"250mA"}},
        {"time and slice", {{DCM_Modality, "CT"}, {DCM_ExposureTime, "1500"}, {DCM_SliceThickness, "5"}}, {},
         "time_slice", {"1.5s 5mm"}},
        {"slice only", {{DCM_Modality, "MR"}, {DCM_SliceThickness, "5"}}, {}, "time_slice", {"5mm"}},
        {"time_slice not for CR", {{DCM_Modality, "CR"}, {DCM_SliceThickness, "5"}}, {}, "time_slice", {}},
        {"microampere seconds", {{DCM_ExposureInuAs, "2500"}, {DCM_Exposure, "9"}}, {}, "mas", {"2.50mAs"}},
        {"zero microampere seconds hide mAs", {{DCM_ExposureInuAs, "0"}, {DCM_Exposure, "9"}}, {}, "mas", {}},
        {"dap with unit", {{DCM_ImageAndFluoroscopyAreaDoseProduct, "1.5"}}, {}, "dap", {"1.5dGycm\xC2\xB2/-"}},
        {"zero dap", {{DCM_ImageAndFluoroscopyAreaDoseProduct, "0"}}, {}, "dap", {}},
        {"no_tilt", {{DCM_Modality, "CT"}, {DCM_SeriesNumber, "2"}, {DCM_InstanceNumber, "7"}}, {}, "no_tilt",
         {"S#2I#7"}},
        {"no_tilt with tilt",
         {{DCM_Modality, "CT"}, {DCM_SeriesNumber, "2"}, {DCM_InstanceNumber, "7"}, {DCM_GantryDetectorTilt, "12"}},
         {}, "no_tilt", {"S#2I#7  12deg"}},
        {"contrast", {{DCM_Modality, "CT"}, {DCM_ContrastBolusVolume, "50"}}, {}, "contrast", {"50ml", "+C"}},
        {"slice location", {{DCM_Modality, "CT"}, {DCM_SliceLocation, "-12.5"}}, {}, "slice", {"-12.5mm"}},
        {"reconstruction diameter", {{DCM_Modality, "CT"}, {DCM_ReconstructionDiameter, "350"}}, {}, "recodiam",
         {"A=350mm"}},
        {"kernel not for CR", {{DCM_Modality, "CR"}, {DCM_ConvolutionKernel, "B30"}}, {}, "kernel", {}},
        {"whole sensitivity", {{DCM_Sensitivity, "200"}}, {}, "sens", {"S200"}},
        {"fraction sensitivity", {{DCM_Sensitivity, "12.5"}}, {}, "sens", {"S12.500"}},
        // Numbers beyond an integer are shown as decimals or left out, never cast.
        {"sensitivity beyond an integer", {{DCM_Sensitivity, "3e9"}}, {}, "sens", {"S3000000000.000"}},
        {"exposure time beyond an integer", {{DCM_Modality, "CT"}, {DCM_ExposureTime, "1e300"}, {DCM_SliceThickness, "5"}},
         {}, "time_slice", {"5mm"}},
        {"mammography label", {{DCM_Modality, "MG"}, {DCM_PatientOrientation, "p\\fl"}}, {}, "orient", {"R-MLO"}},
        {"mammography unknown", {{DCM_Modality, "MG"}, {DCM_PatientOrientation, "L\\P"}}, {}, "orient", {}},
        {"label only for MG", {{DCM_Modality, "CT"}, {DCM_PatientOrientation, "P\\L"}}, {}, "orient", {}},
        {"body part and view", {{DCM_BodyPartExamined, "CHEST"}, {DCM_ViewPosition, "PA"}}, {}, "bodypart",
         {"CHEST, PA"}},
        {"study from suffix", {{DCM_StudyDescription, "A"}, {DCM_SeriesDescription, "B"}},
         {{"Study-Desc", "C"}}, "studydesc", {"C, B"}},
        {"plate ID", {{DCM_PlateID, "P1"}}, {}, "apatid", {"ID: P1"}},
        {"stud book from DICOM", {{DCM_BreedRegistrationNumber, "Z7"}}, {{"Tier.Zuchtbuchnummer", "Z1"}},
         "zuchtbuch", {"ZB-Nr.: Z7"}},
        {"neutered", {{DCM_PatientSexNeutered, "ALTERED"}}, {}, "kastriert", {"cap.: ALTERED"}},
        {"phone", {{DCM_PatientTelephoneNumbers, "0301"}}, {{"H-Tel", "999"}}, "htelefon", {"Phone: 0301"}},
        {"responsible person", {{DCM_ResponsiblePerson, "Muster^^Max"}}, {}, "halter", {"Owner:Muster, Max"}},
        {"first values only", {{DcmTagKey(0x0010, 0x1000), "A\\B"}}, {}, "opatid", {"A"}},
        {"operator in Latin-2", {{DCM_SpecificCharacterSet, "ISO_IR 101"}, {DCM_OperatorsName, "Dvo\xF8\xE1k"}}, {},
         "operator", {"Dvo\u0159\u00e1k"}},
        {"operator typed in the keys", {{DCM_OperatorsName, "Dr. ?ukasiewicz"}},
         {{"BEAR", "Dr. ?ukasiewicz"}, {"DCM_OPERATOR", "Dr. \u0141ukasiewicz"}}, "operator", {"Dr. \u0141ukasiewicz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document::ReleaseImageRecord(&record);
        document::InitImageRecord(&record);
        // Rows without keys also cover the case that no keys were read, so their texts rest on the
        // header.
        record.keysRead = c.keys.empty() ? 0 : 1;
        for (const auto& [key, value] : c.keys) Key(key, value);
        shell::Overlay.orient = 1;
        // The data set is shared by the whole table. Without clearing it, a modality or exposure
        // value from an earlier row would switch lines on or off in this one.
        dataset.getDataset()->clear();
        for (const auto& [tag, value] : c.attributes) Put(tag, value);
        EXPECT_EQ(At(Build(true), c.field), c.expected);
    }
}

// One address attribute serves two fields. With both settings on it takes the street line and the
// city comes from the keys; with the street off it takes the city line, and "12345 Stadt" is no
// longer shown.
TEST_F(OverlayTextsTest, AddressUnderStreetThenCity) {
    record.keysRead = 1;
    Key("H-PLZ", "12345");
    Key("H-Ort", "Stadt");
    Put(DCM_PatientAddress, "Hauptstr 1");
    shell::Overlay.hstrasse = shell::Overlay.hort = 1;
    auto t = Build(true);
    EXPECT_EQ(At(t, "hstrasse"), TextLines{"Adr.: Hauptstr 1"});
    EXPECT_EQ(At(t, "hort"), TextLines{"City:12345 Stadt"});
    shell::Overlay.hstrasse = 0;  // then the address moves to the city line
    EXPECT_EQ(At(Build(true), "hort"), TextLines{"Adr.: Hauptstr 1"});
}

TEST_F(OverlayTextsTest, ComposedLinesAreCutToTheirBuffers) {
    // Joined with a comma and a blank, the two values would make 255 + 2 + 255 = 512 characters,
    // but 255 remain; the name is cut from 2000 to 1023. Both are one less than a power of two,
    // which leaves room for a terminating zero.
    const std::string full(255, 'a'), longName(2000, 'n');
    Put(DCM_BodyPartExamined, full.c_str());
    Put(DCM_ViewPosition, full.c_str());
    Put(DCM_PatientName, longName.c_str());
    record.keysRead = 0;
    const auto t = Build(true);
    // An ASSERT, because the next check reads element 0, which does not exist in an empty list.
    ASSERT_EQ(At(t, "bodypart").size(), 1u);
    EXPECT_EQ(At(t, "bodypart")[0].size(), 255u);
    EXPECT_EQ(At(t, "name")[0].size(), 1023u);
}

TEST(OverlayTextHelpers, Tables) {
    // Case does not matter, as "SIEMENS" and "konica" show, but the order of parts does:
    // "kodak_zevo" gives S and "zevo_kodak" gives Q, so looking for "kodak" anywhere in the name
    // would be wrong. An empty manufacturer gets S.
    const struct {
        const char* manufacturer;
        const char* prefix;
    } prefixes[] = {{"Fuji", "S"},        {"SIEMENS", "S"}, {"konica", "S"},    {"KonicaMinolta", "S"},
                    {"zevo", "S"},        {"kodak_zevo", "S"}, {"Philips", "S"}, {"Agfa", "lgM"},
                    {"KODAK", "EI"},      {"xcan", "X"},    {"zevo_kodak", "Q"}, {"Carestream", "S"},
                    {"", "S"}};
    for (const auto& p : prefixes) EXPECT_STREQ(measure::ExposureIndexPrefix(p.manufacturer), p.prefix) << p.manufacturer;

    // The label depends on the pair, not on the first letter: P\FL is R-MLO while P\FR is L-LMO.
    // Lower case is accepted, and a single value or an empty text gives an empty label.
    const struct {
        const char* orientation;
        const char* label;
    } labels[] = {{"P\\L", "R-CC"},   {"A\\R", "L-CC"},   {"P\\FL", "R-MLO"}, {"P\\R", "R-FB"},  {"A\\L", "L-FB"},
                  {"A\\FR", "L-MLO"}, {"P\\F", "R-ML"},   {"P\\FR", "L-LMO"}, {"A\\FL", "R-LMO"}, {"a\\f", "L-ML"},
                  {"P", ""},          {"", ""}};
    for (const auto& l : labels) EXPECT_STREQ(measure::MammographyViewLabel(l.orientation), l.label) << l.orientation;

    // Each value is the hex code of one character: 32, 2E, 31 give "2", ".", "1". Reading stops at
    // the first value that does not fit, rather than skipping it, so 32\zz\31 gives "2" and not
    // "21". The control code 1F, the form 0x31 and an empty last value end it too.
    const struct {
        const char* values;
        const char* text;
    } exposures[] = {{"32\\2E\\31", "2.1"}, {"32\\1F\\31", "2"}, {"32\\zz\\31", "2"}, {"32\\0x31", "2"},
                     {"", ""},               {"4c\\67", "Lg"},   {"32\\", "2"}};
    for (const auto& e : exposures) EXPECT_EQ(measure::PrivateExposureText(e.values), e.text) << e.values;

    // The flag true puts the year first. A text too short for a full date comes back unchanged
    // under either order.
    EXPECT_EQ(measure::ShownOverlayDate("20240102", true), "2024.01.02");
    EXPECT_EQ(measure::ShownOverlayDate("20240102", false), "02.01.2024");
    EXPECT_EQ(measure::ShownOverlayDate("2024", false), "2024");
}

TEST(OverlayTextHelpers, VideoCaptureLine) {
    // The first fourteen digits are date and time, with a point before the seconds: 101112 gives
    // 10:11.12. With zeros after them there is no scale, so the size 640 x 480 goes unused.
    EXPECT_EQ(measure::VideoCaptureLine("20250317101112000000", 640, 480),
              "Image from 17.03.2025 10:11.12, Image without scales");
    // The digits 100 at the end stand for 0.01 mm per pixel: 640 gives 6.40 mm and 480 gives 4.80
    // mm.
    EXPECT_EQ(measure::VideoCaptureLine("20250317101112000100", 640, 480),
              "Image from 17.03.2025 10:11.12, Section 6.40 x 4.80 mm");
    // A stamp too short to hold date and time gives an empty text rather than a partly filled
    // line.
    EXPECT_EQ(measure::VideoCaptureLine("2025", 640, 480), "");
}

}  // namespace
