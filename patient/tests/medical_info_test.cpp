// What the medical and veterinary information read from STOE, suffix and DICOM files, and the
// technical information of the probes and the imaging layer.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <sys/resource.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "context/tests/patient_fixture.h"
#include "dicom/dicom_load.h"
#include "document/tests/own_file_fixtures.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "patient/file_info.h"
#include "patient/medical_info.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace medical_info_test {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Tags = std::vector<std::pair<DcmTagKey, std::string>>;

// Builds small image files in a temporary folder and reads them back through the medical
// information. The recorder takes the message boxes, so failures can be tested without a user.
class InfoFiles : public ::testing::Test {
protected:
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = platform::JoinPath(root.Path(), name);
        kvtest::WriteFileBytes(path, bytes);
        return path;
    }
    // An RRAW file of 4 x 4 pixels with a suffix block of the keys.
    std::string Rraw(const std::string& name, const Keys& keys, bool gzip = false) {
        // The header says 8 x 8, which is the size the technical information reads back further
        // down. The -1 with an empty trailer makes a file without patient data of its own.
        const std::string raw = fixtures::StoeFile(8, 8, -1, "", "RRAW");
        // Compression comes before the suffix block is added, so the block follows the compressed
        // stream and is not part of it.
        const std::string path = Write(name, gzip ? fixtures::Gzip(raw) : raw);
        // Starts out empty through the braces; SuffixSet fills it, and it has to be released with
        // SuffixFree once the block is on disk.
        kv::SuffixList list{};
        for (const auto& [k, v] : keys) kv::SuffixSet(&list, k.c_str(), v.c_str());
        // With no keys the file is left without any block, which is a different input from a block
        // that lacks a certain key.
        if (!keys.empty()) {
            EXPECT_EQ(kv::WriteSuffixBlock(path.c_str(), &list), 1);
        }
        kv::SuffixFree(&list);
        return path;
    }
    // Writes a DICOM file with the tags on top of a minimal header. With part10 false the bare
    // dataset is written, without the preamble and the meta header, which the reader then reports
    // as ACR-NEMA.
    std::string Dicom(const std::string& name, const Tags& tags, bool part10 = true, int rows = 8, int columns = 8) {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4.5");
        ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
        ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        // The tags are applied last, so a case may replace a value set above.
        for (const auto& [tag, value] : tags) {
            // These two elements hold binary 16-bit numbers, so the table's text is converted
            // first; stoi throws on text that is no number.
            if (tag == DCM_PregnancyStatus || tag == DCM_ExposuresOnPlate)
                ds->putAndInsertUint16(tag, static_cast<Uint16>(std::stoi(value)));
            else if (tag.getGroup() == 0x0019)
                ds->putAndInsertString(DcmTag(tag, EVR_LO), value.c_str());
            else
                ds->putAndInsertString(tag, value.c_str());
        }
        const std::string path = platform::JoinPath(root.Path(), name);
        EXPECT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL,
                                  EPD_noChange, 0, 0, part10 ? EWM_fileformat : EWM_dataset)
                        .good());
        return path;
    }
    // Reads a file that is expected to be accepted and returns its texts by field id. A wrong
    // result is recorded as a failure with the path, and the caller goes on with whatever was
    // filled.
    std::map<int, std::string> Read(const std::string& path, bool veterinary = false) {
        patient::MedicalInfo info;
        EXPECT_EQ(patient::ReadMedicalInfo(path.c_str(), veterinary, &info), patient::kMedicalInfoOk) << path;
        return info.fields;
    }
};

// ---- medical information: the Part's edge cases and the mends, one table ----

TEST_F(InfoFiles, SuffixFieldsTable) {
    // For T-BTime the first eight digits are seconds since the start of a year made of 31-day
    // months. 27174051 seconds are 314 days and 44451 seconds, thus ten months and 4 days, the
    // 05.11., at 12:20.51. What follows is the year: "04" and "2004" both give 2004, "99" gives
    // 1999. The short "27174" is 7 h 32 min 54 s on the first day, with no year.
    struct Case {
        // An unrelated key such as AUFN stands where a case wants a suffix block that lacks the
        // field's own key; the field must then show its text for an unknown value.
        Keys keys;
        // The exposures are numbered through the key's last digit. KV_ and MAS share one row of
        // ids in steps of two, so the third pair is 1153 and 1154, while DAP and PCM count up by
        // one, to 1165 and 1171.
        int field;
        // For the exposure index the prefix depends on other keys: EUNIT wins if present,
        // otherwise the maker AGFA gives "lgM", and another maker or none gives "S".
        std::string expected;
    } cases[] = {
        {{{"T-BTime", "2717405104"}}, 1127, "05.11.2004  12:20.51"},
        {{{"T-BTime", "271740512004"}}, 1127, "05.11.2004  12:20.51"},
        {{{"T-BTime", "27174"}}, 1127, "01.01.  07:32.54"},  // no year: never bytes past the value
        {{{"T-BTime", "2717405199"}}, 1127, "05.11.1999  12:20.51"},
        {{{"SWERT", "123"}, {"MANU", "AGFA"}}, 1760, "lgM123"},
        {{{"SWERT", "123"}, {"MANU", "Fuji"}}, 1760, "S123"},
        {{{"SWERT", "123"}}, 1760, "S123"},
        {{{"SWERT", "123"}, {"EUNIT", "EXI"}, {"MANU", "AGFA"}}, 1760, "EXI123"},
        {{{"SEX", "w"}}, 1231, "female"},
        {{{"SEX", "s"}}, 1231, "male"},
        {{{"SEX", "x"}}, 1231, "?"},
        {{{"AUFN", "x"}}, 1231, "?"},
        {{{"GRAV", "3"}}, 1331, "Yes"},
        {{{"GRAV", "9"}}, 1331, "-"},
        {{{"FRMX", "35"}}, 1133, "35 X ?"},
        {{{"AUFN", "x"}}, 1131, "Unknown"},
        // The words an image stores in German show in the screen's language.
        {{{"ZUORD", "automatisch"}}, 1131, "Automatic"},
        {{{"ZUORD", "manuell"}}, 1131, "Manual"},
        {{{"AUTO", "nein"}}, 1134, "No"},
        {{{"AUTO", "ja"}}, 1134, "Yes"},
        {{{"BEFU", "nein"}}, 1132, "No"},
        // A title the order file's code page could not hold, as the RIS sent it.
        {{{"TITEL", "??."}, {"DCM_PATTITLE", "\u0394\u03C1."}}, 1751, "\u0394\u03C1."},
        {{{"TITEL", "Dr."}}, 1751, "Dr."},
        {{{"AUFN", "x"}}, 1136, "-"},
        {{{"T-GTag", "01"}, {"T-GMon", "02"}, {"T-GJhr", "1960"}}, 1125, "01.02.1960"},
        {{{"KV_3", "70"}, {"MAS3", "12.5"}, {"DAP3", "4.1"}, {"PCM3", "20"}}, 1153, "70"},
        {{{"KV_3", "70"}, {"MAS3", "12.5"}, {"DAP3", "4.1"}, {"PCM3", "20"}}, 1154, "12.5"},
        {{{"KV_3", "70"}, {"MAS3", "12.5"}, {"DAP3", "4.1"}, {"PCM3", "20"}}, 1165, "4.1"},
        {{{"KV_3", "70"}, {"MAS3", "12.5"}, {"DAP3", "4.1"}, {"PCM3", "20"}}, 1171, "20"},
    };
    // Gives each case a file of its own. It is raised while the name is built, so the messages
    // below use n - 1 for the case just read.
    int n = 0;
    for (const Case& c : cases) {
        const auto fields = Read(Rraw("case" + std::to_string(n++) + ".raw", c.keys));
        // Stops the test with the field's number if the reader did not fill it; at() on the next
        // line would throw instead.
        ASSERT_TRUE(fields.count(c.field)) << c.field;
        EXPECT_EQ(fields.at(c.field), c.expected) << "case " << n - 1;
    }
}

TEST_F(InfoFiles, CheckTextAndCollectionSource) {
    // The same object is used for both reads on purpose: the second file has no CHECK key, so the
    // text of the first must be gone and not carried over.
    patient::MedicalInfo info;
    ASSERT_EQ(patient::ReadMedicalInfo(Rraw("c.raw", {{"CHECK", "checked"}}).c_str(), false, &info), 0);
    EXPECT_EQ(info.checkText, "checked");
    ASSERT_EQ(patient::ReadMedicalInfo(Rraw("d.raw", {{"AUFN", "x"}}).c_str(), false, &info), 0);
    EXPECT_EQ(info.checkText, "");
}

TEST_F(InfoFiles, DicomFieldsTable) {
    // A person name has its parts separated by carets in the order family, given, middle, prefix,
    // so "Doe^John^Paul^Dr" fills 1123, 1124, 1750 and 1751. Parts that are absent give empty
    // fields.
    struct Case {
        // The cassette size comes from its own tag when present, otherwise from spacing times
        // pixel count: 0.1 mm x 2000 is 20 cm. A spacing that is missing, or too large for an
        // integer, gives "? x ?".
        Tags tags;
        // The exposure is shown in mAs: 12500 µAs become "12.50", while a value already in mAs is
        // passed on as "12". The private codes are hexadecimal character codes, so 31, 32, 33 read
        // "123", and decoding stops at the first one that is no printable byte.
        int field;
        // Dates and times are cut by position. From "2004" only the year can be taken, so day and
        // month come out empty and just the dots remain; the time "10" likewise leaves "10::".
        std::string expected;
    } cases[] = {
        {{{DCM_PatientName, "Doe^John^Paul^Dr"}}, 1123, "Doe"},
        {{{DCM_PatientName, "Doe^John^Paul^Dr"}}, 1124, "John"},
        {{{DCM_PatientName, "Doe^John^Paul^Dr"}}, 1750, "Paul"},
        {{{DCM_PatientName, "Doe^John^Paul^Dr"}}, 1751, "Dr"},
        {{{DCM_PatientName, "Doe"}}, 1124, ""},
        {{{DCM_PatientName, "Doe"}}, 1751, ""},
        {{{DCM_StudyDate, "20040315"}, {DCM_StudyTime, "101500"}}, 1127, "15.03.2004  10:15:00"},
        {{{DCM_StudyDate, "2004"}, {DCM_StudyTime, "10"}}, 1127, "..2004  10::"},  // short: empty parts
        {{{DCM_PatientBirthDate, "19700102"}}, 1125, "02.01.1970"},
        {{{DCM_PixelSpacing, "0.1\\0.1"}}, 1133, "20 x 25"},
        // Spacings beyond what an integer size holds.
        {{{DCM_PixelSpacing, "1e300\\1e300"}}, 1133, "? x ?"},
        {{{DCM_PixelSpacing, "-1e300\\1"}}, 1133, "? x ?"},
        {{{DCM_PixelSpacing, "9e9\\9e9"}}, 1133, "? x ?"},
        {{{DCM_CassetteSize, "35CMX43CM"}}, 1133, "35CMX43CM"},
        {{{DCM_Modality, "CR"}}, 1133, "? x ?"},
        {{{DCM_Modality, "CR"}}, 1231, "?"},
        {{{DCM_PatientSex, "F"}}, 1231, "female"},
        {{{DCM_PregnancyStatus, "2"}}, 1331, "poss."},
        {{{DCM_Modality, "CR"}}, 1331, "-"},
        {{{DCM_Modality, "CR"}}, 1128, "DICOM: "},
        {{{DCM_Modality, "CR"}}, 1148, "1"},
        {{{DCM_ExposureInuAs, "12500"}}, 1150, "12.50"},
        {{{DCM_Exposure, "12"}}, 1150, "12"},
        {{{DCM_ImageAndFluoroscopyAreaDoseProduct, "2.5"}}, 1163, "2.5dGycm\u00b2"},
        {{{DCM_BodyPartExamined, "CHEST "}, {DCM_ViewPosition, "PA"}, {DCM_StudyDescription, "Thorax"}},
         1129, "CHEST, PA, Thorax"},
        {{{DCM_InstitutionName, "Praxis"}, {DCM_ReferringPhysicianName, "Dr. X"}}, 1136, "Praxis"},
        {{{DCM_Modality, "CR"}}, 1136, "-"},
        {{{DCM_Modality, "CR"}}, 1130, "-"},
        {{{DCM_RelativeXRayExposure, "250"}, {DCM_Manufacturer, "Kodak"}}, 1760, "EI250"},
        {{{DCM_Sensitivity, "400"}}, 1760, "S400"},
        {{{DcmTagKey(0x0019, 0x1015), "31\\32\\33"}}, 1760, "lgM123"},
        {{{DcmTagKey(0x0019, 0x1015), "31\\10\\33"}}, 1760, "lgM1"},    // a control code ends the text
        {{{DcmTagKey(0x0019, 0x1015), "31\\131\\33"}}, 1760, "lgM1"},   // beyond 0xFF too
    };
    int n = 0;
    for (const Case& c : cases) {
        // 2500 rows and 2000 columns are passed for each case, as the cassette sizes in the table
        // are worked out from them.
        const auto fields = Read(Dicom("case" + std::to_string(n++) + ".dcm", c.tags, true, 2500, 2000));
        ASSERT_TRUE(fields.count(c.field)) << c.field;
        EXPECT_EQ(fields.at(c.field), c.expected) << "case " << n - 1;
    }
}

TEST_F(InfoFiles, PrivateCodesStayWithin255Characters) {
    std::string codes;
    // Four hundred times the code 41, the letter A, joined by backslashes, so the text would be
    // 400 characters long without the limit.
    for (int i = 0; i < 400; ++i) codes += i ? "\\41" : "41";
    EXPECT_EQ(patient::DecodeExposureCodes(codes).size(), 255u);
    // Parsing stops at the comma and yields 0, and 0 times any number of pixels is a size of 0.
    EXPECT_EQ(patient::CassetteFormatFromSpacing("0,1", 100, 100), "0 x 0");  // a comma is no decimal point
}

TEST_F(InfoFiles, AcrNemaSource) {
    // The same tags as in a case above that gives "DICOM: ". The only difference is the missing
    // file header, so the source text depends on the form of the file and not on its contents.
    EXPECT_EQ(Read(Dicom("acr.dcm", {{DCM_Modality, "CR"}}, false)).at(1128), "ACR-NEMA: ");
}

TEST_F(InfoFiles, StoeBranch) {
    // The trailer is a leading byte, the tagged entries and two zero bytes at the end. The
    // expected fields show what the tags hold: 0x85 the first name, 0x87 the surname and 0x88 the
    // birth date as day, month and year.
    const std::string trailer = std::string("\x01") + fixtures::TrailerEntry(0x85, "HANS") +
                                fixtures::TrailerEntry(0x87, "MUSTER") + fixtures::TrailerEntry(0x88, "15031970") +
                                std::string(2, '\0');
    // The file name is part of the test data. It reads as month, day, hour and minute with the
    // year in the extension, so "03151015.04X" is 15.03.2004 10:15. The header must give the
    // trailer's true length, hence the computed size.
    const std::string path = Write("03151015.04X",
                                   fixtures::StoeFile(4, 4, static_cast<int>(trailer.size()), trailer));
    const auto f = Read(path);
    EXPECT_EQ(f.at(1127), "15.03.2004  10:15");
    EXPECT_EQ(f.at(1123), "MUSTER");
    EXPECT_EQ(f.at(1124), "HANS");
    EXPECT_EQ(f.at(1125), "15.03.1970");
    EXPECT_EQ(f.at(1135), "DLR");
    EXPECT_EQ(f.at(1174), "-");
    // A name too short to hold the parts gives empty ones and keeps the separators.
    EXPECT_EQ(patient::CaptureTimeFromStoeName("abc"), "..  :");
}

TEST_F(InfoFiles, VeterinaryTable) {
    // The owner field takes ORT when there is one. Otherwise it joins title, surname and first
    // name with commas and leaves out what is absent, so a first name alone has no stray comma.
    struct Case {
        Keys keys;
        int field;
        std::string expected;
    } cases[] = {
        {{{"H-Titel", "Dr."}, {"H-FName", "Meier"}, {"H-VName", "Anna"}}, 1734, "Dr., Meier, Anna"},
        {{{"H-FName", "Meier"}, {"H-VName", "Anna"}}, 1734, "Meier, Anna"},
        {{{"H-VName", "Anna"}}, 1734, "Anna"},
        {{{"ORT", "Hof Sonne"}, {"H-FName", "Meier"}}, 1734, "Hof Sonne"},
        {{{"ZUSNAME", "Dog"}, {"TITEL", "brown"}}, 1724, "Dog"},
        {{{"ZUSNAME", "Dog"}, {"TITEL", "brown"}}, 1725, "brown"},
        {{{"Tier.Transponder", "276098"}}, 1731, "276098"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto fields = Read(Rraw("vet" + std::to_string(n++) + ".raw", c.keys), true);
        EXPECT_EQ(fields.at(c.field), c.expected) << "case " << n - 1;
        // These ids belong to the human form. They must be absent from the map and not merely
        // empty, because the caller writes a text for whatever is in it.
        EXPECT_FALSE(fields.count(1760) || fields.count(1331) || fields.count(1163)) << "human fields";
    }
    const auto withOwner = Read(Dicom("owner.dcm", {{DCM_ResponsiblePerson, "Meier"}}), true);
    EXPECT_EQ(withOwner.at(1734), "Meier");
    // The veterinary form leaves a missing note empty, where the human form shows "-" for the same
    // lack.
    EXPECT_EQ(withOwner.at(1130), "");  // no image type: an empty note
    EXPECT_EQ(Read(Dicom("noowner.dcm", {{DCM_ImageType, "ORIGINAL"}}), true).at(1734), "");
}

// Medical info (F3) shows the name, the order text, the animal's owner and kennel as the RIS sent them or
// the user typed them: from the kept forms beside an image's code-page keys, and from a DICOM
// file in its own character set.
TEST_F(InfoFiles, PatientTextsShowAsSentOrTyped) {
    int n = 0;
    for (const kvtest::SentName& name : kvtest::SentNames()) {
        SCOPED_TRACE(name.language);
        // The owner is built in the form a user would see, surname first and separated by a comma,
        // because ORT is shown as it stands and not put together from parts.
        const std::string owner = std::string(name.surname) + ", " + name.firstName;
        // Each text goes in twice: as the code-page key, in the form HeldOem gives it, and in full
        // under its DCM_ key. The reader has to take the second, also where the first has lost
        // letters.
        const Keys keys = {{"T-FName", kvtest::HeldOem(name.surname)}, {"T-VName", kvtest::HeldOem(name.firstName)},
                           {"DCM_PATNAME", kvtest::CarriedName(name)},  {"AUFN", kvtest::HeldOem(name.order)},
                           {"DCM_PATORDER", name.order},                 {"ORT", kvtest::HeldOem(owner)},
                           {"DCM_PATPLACE", owner},
                           {"Tier.Zwingername", kvtest::HeldOem(name.firstName)},
                           {"DCM_PATKENNEL", name.firstName}};
        const std::string raw = Rraw("sent" + std::to_string(n) + ".raw", keys);
        for (const bool veterinary : {false, true}) {
            const auto f = Read(raw, veterinary);
            EXPECT_EQ(f.at(1123), name.surname);
            EXPECT_EQ(f.at(1124), name.firstName);
            EXPECT_EQ(f.at(1129), name.order);
            // The owner and the kennel are compared for the animal form alone; the name and the
            // order text must agree in both forms.
            if (veterinary) {
                EXPECT_EQ(f.at(1734), owner);
                EXPECT_EQ(f.at(1726), name.firstName);
            }
        }
        // The counter is raised only here, so the raw file and the DICOM file of one name share a
        // number.
        const std::string dcm = Dicom("sent" + std::to_string(n++) + ".dcm",
                                      {{DCM_SpecificCharacterSet, "ISO_IR 192"},
                                       // Ideographic and phonetic groups after the name's.
                                       {DCM_PatientName, kvtest::CarriedName(name) + "=\u738B^\u5C0F\u4E1C="},
                                       {DCM_ResponsiblePerson, std::string(name.surname) + "^" + name.firstName}});
        // Groups after the first equals sign are other spellings of the same name. They must not
        // end up in the surname or the first name.
        EXPECT_EQ(Read(dcm).at(1123), name.surname);
        EXPECT_EQ(Read(dcm).at(1124), name.firstName);
        const auto vet = Read(dcm, true);
        EXPECT_EQ(vet.at(1124), name.firstName);
        // From DICOM the owner is shown whole, caret included, unlike the patient's name, which is
        // split.
        EXPECT_EQ(vet.at(1734), std::string(name.surname) + "^" + name.firstName);
    }
}

// The operator and the note show as typed where the image keeps that beside its code-page key
// ("BEAR", "BEMK"), else that key converted; a kept form that no longer is the key is not shown.
TEST_F(InfoFiles, TheOperatorAndTheNoteShowAsTyped) {
    // The last case pairs a key with a kept form of a different name. The key was changed after
    // the kept form was written, so the key must win.
    const struct {
        Keys keys;
        std::string shown;
    } cases[] = {
        {{{"BEAR", kvtest::HeldOem("Dr. \u0141ukasiewicz")}, {"DCM_OPERATOR", "Dr. \u0141ukasiewicz"}},
         "Dr. \u0141ukasiewicz"},
        {{{"BEAR", kvtest::HeldOem("\u0418\u0432\u0430\u043d\u043e\u0432")},
          {"DCM_OPERATOR", "\u0418\u0432\u0430\u043d\u043e\u0432"}},
         "\u0418\u0432\u0430\u043d\u043e\u0432"},
        {{{"BEAR", kvtest::HeldOem("Dr. M\u00fcller")}}, "Dr. M\u00fcller"},
        {{{"BEAR", "Dr. Ho"}, {"DCM_OPERATOR", "Dr. \u0141ukasiewicz"}}, "Dr. Ho"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Keys keys = c.keys;
        // Makes the same pair for the note: BEAR becomes BEMK and DCM_OPERATOR becomes DCM_REMARK.
        // The loop runs over the case's own list, because adding to the list being walked would
        // invalidate its iterators.
        for (const auto& [key, value] : c.keys) keys.push_back({key == "BEAR" ? "BEMK" : "DCM_REMARK", value});
        const std::string raw = Rraw("operator" + std::to_string(n++) + ".raw", keys);
        for (const bool veterinary : {false, true}) {
            // Both fields must show the same text, as the note was filled from the operator's
            // values; 1161 is the operator and 1130 the note.
            EXPECT_EQ(Read(raw, veterinary).at(1161), c.shown);
            EXPECT_EQ(Read(raw, veterinary).at(1130), c.shown);
        }
    }
}

TEST_F(InfoFiles, TypesWithoutBranchKeepTemplateTexts) {
    // Read also checks that the result is the success code, so a PGM is accepted and simply has no
    // values to offer.
    const auto pgm = Read(Write("a.pgm", fixtures::PgmFile("P5", 8, 8, 255, std::string(64, 'x'))));
    EXPECT_TRUE(pgm.empty());
}

TEST_F(InfoFiles, FailureCodes) {
    // The number in the message depends on the form as well as on the failure: a missing file
    // gives 11224 for people and 12127 for animals.
    struct Case {
        std::string path;
        bool veterinary;
        int result;
        std::string code, caption;
    };
    const std::string noTrailer = Write("stoe.raw", fixtures::StoeFile(4, 4, -1, ""));
    std::string broken(128, '\0');
    broken += "DICM";
    // The first element claims 0x7FFF = 32767 bytes of value, but only 64 follow, so loading must
    // fail although the signature is right. The explicit length of 8 keeps the zero bytes, at
    // which the literal would otherwise end.
    broken += std::string("\x02\x00\x10\x00UI\xff\x7f", 8) + std::string(64, 'A');
    const std::string brokenDicom = Write("broken.dcm", broken);
    const Case cases[] = {
        {platform::JoinPath(root.Path(), "missing"), false, patient::kMedicalInfoWrongType, "11224", "INCORRECT FILE TYPE"},
        {platform::JoinPath(root.Path(), "missing"), true, patient::kMedicalInfoWrongType, "12127", "INCORRECT FILE TYPE"},
        {noTrailer, false, patient::kMedicalInfoRawNoData, "", "Image info"},
        {brokenDicom, false, patient::kMedicalInfoCannotLoad, "12128", "ERROR"},
        {brokenDicom, true, patient::kMedicalInfoCannotLoad, "12130", "File error"},
    };
    for (const Case& c : cases) {
        // The recorder is shared by all cases, so it is emptied to let the count of one below hold
        // for each case.
        boxes.Clear();
        patient::MedicalInfo info;
        const int result = patient::ReadMedicalInfo(c.path.c_str(), c.veterinary, &info);
        EXPECT_EQ(result, c.result) << c.path;
        // Reading only returns a code and showing the message is a separate step. Exactly one box
        // after both proves that the reader itself stays silent.
        patient::ShowMedicalInfoFailure(result, c.veterinary);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].caption, c.caption);
        EXPECT_EQ(boxes.Boxes()[0].text.rfind(c.code, 0), 0u) << boxes.Boxes()[0].text;
    }
}

// ---- technical information ----

std::map<int, std::string> Fields(const patient::FileInfoProbe& p) {
    return patient::FileInfoFields(p.info, p.source == patient::FileInfoSource::Library);
}

TEST_F(InfoFiles, TechnicalInfoTable) {
    // The program's display name forms the start of the format names for its own files, so it is
    // set to a known value before the table is compared.
    std::strncpy(shell::ProgramDisplayName, "KOLVANTO", sizeof shell::ProgramDisplayName);
    // A 1024 x 1024 8-bit image as TIFF through the imaging layer, and a PNG.
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(1024, 1024, 8, &image), imaging::kOk);
    const std::string tiff8 = platform::JoinPath(root.Path(), "grey8.tif");
    const std::string png = platform::JoinPath(root.Path(), "grey8.png");
    // The two saves choose the format differently: the first asks for TIFF outright, the second
    // goes by the ending of the name.
    ASSERT_EQ(imaging::SaveImage(image, tiff8, imaging::kSaveTiffAppend), imaging::kOk);
    ASSERT_EQ(imaging::SaveImage(image, png, imaging::kSaveByExtension), imaging::kOk);
    imaging::DeleteImage(image);
    // Besides the texts, each case fixes which reader must have answered: the program's own probe,
    // the 16-bit TIFF path or the imaging library. An 8-bit TIFF goes to the library, a 16-bit one
    // does not.
    struct Case {
        std::string path;
        patient::FileInfoSource source;
        // Only the fields named are compared. The size is that of an uncompressed bitmap: 1024 x
        // 1024 at 16 bits is 2097152 + 40 = 2097192 bytes, and at 8 bits a palette of 1024 bytes
        // is added to 1048576 + 40.
        std::map<int, std::string> expected;
    } cases[] = {
        {Dicom("frames.dcm", {}, true, 1024, 1024), patient::FileInfoSource::Probe,
         {{11028, "DICOM 3.0"}, {11030, "1 of 1"}, {11032, "1 x 1"}, {11027, "2048K (2097192 bytes)"}}},
        {Dicom("acr.dcm", {}, false), patient::FileInfoSource::Probe, {{11028, "ACR-NEMA 1.x / 2.x"}}},
        {Rraw("x.raw.gz", {}, true), patient::FileInfoSource::Probe,
         {{11028, "KOLVANTO-X-ray"}, {11029, "GZIP"}, {11026, "8 x 8"}}},
        {Write("derma.zqd", fixtures::Padded("ZQDERM")), patient::FileInfoSource::Probe,
         {{11028, "KOLVANTO-Derma series"}, {11027, "--"}, {11030, "--"}, {11032, "--"}, {11026, "--"}, {11025, "--"}}},
        {Write("t16.tif", fixtures::TiffFile(false, 1, 16, 1, 1)), patient::FileInfoSource::Tiff16,
         {{11028, "TIFF"}, {11029, "None"}, {11025, "16 bits per pixel"}}},
        {tiff8, patient::FileInfoSource::Library,
         {{11028, "TIFF"}, {11027, "1025K (1049640 bytes)"}, {11025, "8 bits per pixel"}}},
        {png, patient::FileInfoSource::Library, {{11028, "PNG"}, {11029, "Unknown"}}},
        {Write("c.pgm", "P5\n# made by a scanner\n3 2\n255\n" + std::string(6, 'x') + std::string(60, '\0')),
         patient::FileInfoSource::Probe, {{11028, "Gray - Bitmap (PGM)"}, {11026, "3 x 2"}}},
    };
    for (const Case& c : cases) {
        const patient::FileInfoProbe probe = patient::ProbeFileTechInfo(c.path.c_str());
        EXPECT_EQ(static_cast<int>(probe.source), static_cast<int>(c.source)) << c.path;
        const auto fields = Fields(probe);
        for (const auto& [id, text] : c.expected) EXPECT_EQ(fields.at(id), text) << c.path << " " << id;
    }
    EXPECT_EQ(patient::FormatName(44), "Unknown");
    // A row takes 400000 bytes and the whole 40000000000, more than 32 bits can hold. The braces
    // make the expected product 64 bits wide as well.
    EXPECT_EQ(patient::BitmapSize(100000, 100000, 32), 40 + std::int64_t{100000} * 400000);
}

TEST_F(InfoFiles, TiffSampleRangeIsReported) {
    const patient::FileInfoProbe probe =
        patient::ProbeFileTechInfo(Write("t16.tif", fixtures::TiffFile(false, 1, 16, 1, 1)).c_str());
    // Checked first, because the sample range is taken from the opened TIFF; for this 16-bit file
    // it spans the full 0 to 65535.
    EXPECT_TRUE(probe.tiffOpened);
    EXPECT_EQ(probe.minSample, 0u);
    EXPECT_EQ(probe.maxSample, 65535u);
}

TEST_F(InfoFiles, OwnFormatRefusals) {
    patient::FileTechInfo info;
    // The codes tell the causes apart: -2030 for a file that isn't there, -2100 for a known
    // signature with a header that is cut short or unreadable, and -2061 for contents of no known
    // format.
    EXPECT_EQ(patient::GetOwnFormatFileInfo(platform::JoinPath(root.Path(), "none").c_str(), &info), -2030);
    EXPECT_EQ(patient::GetOwnFormatFileInfo(Write("short", "STOE").c_str(), &info), -2100);
    EXPECT_EQ(patient::GetOwnFormatFileInfo(Write("bad.pgm", fixtures::Padded("P5\nx y\n255\n")).c_str(), &info),
              -2100);
    EXPECT_EQ(patient::GetOwnFormatFileInfo(Write("other", fixtures::Padded("hello")).c_str(), &info), -2061);
    // Two GiB of zeros compress to about two MB: refused without inflating it into memory.
    std::string zeros(std::size_t{1} << 24, '\0');
    std::string bomb;
    const std::string member = fixtures::Gzip(zeros);
    // A gzip file may consist of several members in a row, which a reader inflates as one stream.
    // The large input is therefore built by repeating one small compressed piece.
    for (int i = 0; i < 80; ++i) bomb += member;  // concatenated members inflate to 1.25 GiB
    // Gives the same code as an unknown format.
    EXPECT_EQ(patient::GetOwnFormatFileInfo(Write("bomb.gz", bomb).c_str(), &info), -2061);
}

// Two GiB of zeros in some two MB of gzip, and a quarter of that behind a DICOM start: the
// technical and medical information and the DICOM loader refuse them without holding more
// than the bound of the inflation (a suite of its own, so that the peak measured is this
// test's).
TEST(GzipBombInfo, RefusedWithinTheInflationBound) {
    kvtest::TempFolder root;
    const std::string member = fixtures::Gzip(std::string(std::size_t{16} << 20, '\0'));
    std::string dicomStart(128, '\0');
    dicomStart += "DICM";
    // The second stream starts with a compressed preamble and "DICM", so its first inflated bytes
    // look like DICOM and the refusal has to come later than the check of the signature.
    std::string zeros, dicom = fixtures::Gzip(dicomStart);
    // 128 members of 16 MiB make 2 GiB, and the 32 members added to the DICOM start make 512 MiB.
    for (int i = 0; i < 128; ++i) zeros += member;
    for (int i = 0; i < 32; ++i) dicom += member;
    // On Linux ru_maxrss is given in KiB, so the division yields MiB. It is the highest value so
    // far and does not fall again, which is why the test compares it before and after.
    const auto peakMb = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024;
    };
    platform::MessageBoxRecorder boxes;
    // The pairs hold references to the two strings, so neither is copied for the loop.
    for (const auto& [name, bytes] : {std::pair<const char*, const std::string&>{"zeros.gz", zeros}, {"dicom.gz", dicom}}) {
        SCOPED_TRACE(name);
        const std::string path = platform::JoinPath(root.Path(), name);
        kvtest::WriteFileBytes(path, bytes);
        // Taken once the compressed data is built and written, so that the memory needed for
        // preparing it is not charged to the readers.
        const long before = peakMb();
        const patient::FileInfoProbe probe = patient::ProbeFileTechInfo(path.c_str());
        EXPECT_EQ(static_cast<int>(probe.source), static_cast<int>(patient::FileInfoSource::None));
        patient::MedicalInfo info;
        EXPECT_NE(patient::ReadMedicalInfo(path.c_str(), false, &info), patient::kMedicalInfoOk);
        kvtest::Record record;
        EXPECT_NE(dicom::LoadDicomImage(path.c_str(), record.get()), 0);
        // One limit for all three readers together. Inflating even the smaller stream in full
        // would take 512 MiB and exceed it.
        EXPECT_LT(peakMb() - before, 300);
    }
}

}  // namespace medical_info_test
