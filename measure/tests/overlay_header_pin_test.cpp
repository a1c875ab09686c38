// The overlay's texts and geometry as a header gives them, whole: every key's lines over headers
// with values present, absent, empty and multi-valued, private exposure values as text and as
// unknown bytes, elements in sequences that must not count. Pinned, so that a faster reading of
// the header shows exactly what was shown before. The lines are UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "dcmtk/dcmdata/dcvrobow.h"
#include "document/image_record.h"
#include "measure/overlay_graphics.h"
#include "measure/overlay_texts.h"
#include "shell/settings_startup.h"

namespace {

using Attributes = std::vector<std::pair<DcmTagKey, const char*>>;

// Returns void because ASSERT_TRUE leaves a function by a bare return. A refused value ends this
// helper alone: the rest of the list stays out, and the calling test runs on.
void PutAll(DcmDataset* ds, const Attributes& attributes) {
    for (const auto& [tag, value] : attributes) {
        if (tag.getGroup() % 2) {  // private, as the reader's files carry it
            // The VR is stated because a private tag such as (0009,1001) has no entry in the
            // standard dictionary to take it from.
            auto* e = new DcmLongString(DcmTag(tag, EVR_LO));
            e->putString(value);
            // The dataset takes over the element, so nothing here deletes it; true lets it replace
            // one already held under the same tag.
            ds->insert(e, true);
        } else {
            ASSERT_TRUE(ds->putAndInsertString(tag, value).good()) << tag.toString().c_str();
        }
    }
}

// A private element read without its dictionary entry: unknown bytes.
void PutUnknown(DcmDataset* ds, const DcmTagKey& tag, const std::string& bytes) {
    // Pins the second form of one value: kSlice brings (0019,1015) as a long string through
    // PutAll, the first radiograph case as raw bytes through here.
    auto* e = new DcmOtherByteOtherWord(DcmTag(tag, EVR_UN));
    e->putUint8Array(reinterpret_cast<const Uint8*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    ds->insert(e, true);
}

// Elements below the top level never stand for the image's own.
void PutNested(DcmDataset* ds) {
    // The sequence, (0008,1140), sorts before the top-level name, kV and pixel spacing, so a
    // search that went into items would meet these values first: 999 in kv_ma, or 9 as the
    // spacing.
    DcmItem* item = nullptr;
    // Creates the sequence and its item 0 where the dataset has neither. The assertion keeps a
    // null item from being used below.
    ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, 0).good());
    item->putAndInsertString(DCM_PatientName, "Nested^Name");
    item->putAndInsertString(DCM_Modality, "CT");
    item->putAndInsertString(DCM_KVP, "999");
    item->putAndInsertString(DCM_PixelSpacing, "9\\9");
}

// Writes one line per field with its texts joined by a bar, as in "wincw=L: 300|W: 1200", in the
// order the container is walked. A field without texts and one with a single empty text both give
// "name=".
std::string Dump(const measure::OverlayTexts& texts) {
    std::string out;
    for (const auto& [key, lines] : texts) {
        out += key + "=";
        for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "|" : "") + lines[i];
        out += "\n";
    }
    return out;
}

// %g drops trailing zeros, so a position of 1.5, -2.0, 3.0 prints as "1.5,-2,3". The third part is
// the orientation flag, and the last one the spacing.
std::string Dump(const measure::OverlayGeometry& g) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s;%s;%d;%g,%g,%g;%g,%g,%g,%g,%g,%g;%dx%d;%g", g.modality.c_str(),
                  g.patientOrientation.c_str(), g.hasOrientation ? 1 : 0, g.position[0], g.position[1],
                  g.position[2], g.orientation[0], g.orientation[1], g.orientation[2], g.orientation[3],
                  g.orientation[4], g.orientation[5], g.rows, g.columns, g.spacing);
    return buffer;
}

// The name's byte FC comes out as UTF-8 C3 BC and each caret as a blank, hence two blanks before
// "Dr.". Empty values such as the plate ID give no line, and of Op^One\Op^Two the first alone
// shows. The acquisition date wins over the series date. With modality CR the exposure time gives
// no time_slice line.
const Attributes kRadiograph = {
    {DCM_PatientName, "M\xFCller^Hans^^Dr."},
    {DCM_OtherPatientNames, "Alt^Eins\\Alt^Zwei"},
    {DCM_PatientComments, ""},
    {DCM_PatientBirthDate, "19700203"},
    {DCM_PatientID, "ID7"},
    {DCM_RETIRED_OtherPatientIDs, "X1\\X2"},
    {DCM_PatientSex, "F"},
    {DCM_PatientAge, ""},
    {DCM_AcquisitionDate, "20230405"},
    {DCM_SeriesDate, "20230101"},
    {DCM_AcquisitionTime, "121314.5"},
    {DCM_SeriesTime, "080000"},
    {DCM_Modality, "CR"},
    {DCM_Manufacturer, "Agfa"},
    {DCM_InstitutionName, "Klinik Nord"},
    {DCM_InstitutionAddress, "Weg 1"},
    {DCM_ReferringPhysicianName, "Dr^Who"},
    {DCM_StationName, "ST1"},
    {DCM_StudyDescription, "Thorax"},
    {DCM_SeriesDescription, ""},
    {DCM_OperatorsName, "Op^One\\Op^Two"},
    {DcmTagKey(0x0008, 0x4000), "series remark"},
    {DCM_BodyPartExamined, "CHEST"},
    {DCM_ViewPosition, "PA"},
    {DCM_KVP, "81.0"},
    {DCM_PlateID, ""},
    {DCM_ProtocolName, "Lunge pa"},
    {DCM_ExposureTime, "12"},
    {DCM_XRayTubeCurrent, "320"},
    {DCM_Exposure, "4"},
    {DCM_ImageAndFluoroscopyAreaDoseProduct, "0.25"},
    {DCM_BodyPartThickness, "21"},
    {DCM_RelativeXRayExposure, "1.95"},
    {DcmTagKey(0x0009, 0x1001), "private before"},
    {DCM_Sensitivity, "400"},
    {DCM_SeriesNumber, "3"},
    {DCM_InstanceNumber, "12"},
    {DCM_PatientOrientation, "A\\F"},
    {DCM_ImagePositionPatient, "1.5\\-2\\3"},
    {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
    {DCM_SliceLocation, ""},
    {DCM_ImageComments, "image remark"},
    {DCM_RETIRED_StudyComments, "study remark"},
    {DCM_PatientInstitutionResidence, "Station 4"},
    {DCM_Rows, "2048"},
    {DCM_Columns, "1536"},
    {DCM_PixelSpacing, "0.15\\0.16"},
    {DCM_WindowCenter, "2048"},
    {DCM_WindowWidth, "4096"},
};

// Incomplete and competing values. Position 10\20 reads as 10,20,0, and five orientation values
// leave the flag at 0. The empty PixelSpacing gives way to ImagerPixelSpacing, 0.5. ExposureInuAs
// 2500 shows as 2.50mAs ahead of Exposure 9. The private 4c\67 are hex codes for "Lg" and win over
// the relative exposure 7, with the prefix lgM although Fuji by itself gives S.
const Attributes kSlice = {
    {DCM_PatientName, "Roe^Ann"},
    {DCM_PatientBirthDate, "2001"},
    {DCM_PatientSex, "O"},
    {DCM_PatientAge, "023Y"},
    {DCM_StudyDate, "20240102"},
    {DCM_ContentTime, "0930"},
    {DCM_Modality, "CT"},
    {DCM_Manufacturer, "Fuji"},
    {DCM_StudyDescription, "Kopf"},
    {DCM_SeriesDescription, "axial"},
    {DCM_PatientAddress, "Hauptstr 1"},
    {DCM_PatientTelephoneNumbers, "0301\\0302"},
    {DCM_PatientSexNeutered, "ALTERED"},
    {DCM_BreedRegistrationNumber, "Z7"},
    {DCM_ResponsiblePerson, "Muster^^Max"},
    {DCM_SliceThickness, "2.5"},
    {DCM_KVP, "120"},
    {DCM_ContrastBolusVolume, "80"},
    {DCM_ReconstructionDiameter, "350"},
    {DCM_GantryDetectorTilt, "-5"},
    {DCM_ExposureTime, "1500"},
    {DCM_XRayTubeCurrent, "250"},
    {DCM_Exposure, "9"},
    {DCM_ExposureInuAs, "2500"},
    {DCM_ConvolutionKernel, "B30f\\smooth"},
    {DCM_RelativeXRayExposure, "7"},
    {DcmTagKey(0x0019, 0x1015), "4c\\67"},
    {DCM_Sensitivity, "12.5"},
    {DCM_SeriesNumber, "2"},
    {DCM_InstanceNumber, "7"},
    {DCM_ImagePositionPatient, "10\\20"},
    {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1"},
    {DCM_SliceLocation, "-12.5"},
    {DCM_Rows, "512"},
    {DCM_Columns, "512"},
    {DCM_PixelSpacing, ""},
    {DCM_ImagerPixelSpacing, "0.5\\0.5"},
};

// Zeros and absent geometry. ExposureInuAs 0 hides Exposure 9, so no mas line appears; dose 0
// becomes a dash before the thickness, "-/44". The empty name still gives a name line, and without
// a pixel spacing the geometry reports 1.
const Attributes kMammogram = {
    {DCM_PatientName, ""},
    {DCM_Modality, "MG"},
    {DCM_Manufacturer, "KODAK"},
    {DCM_PatientOrientation, "p\\fl"},
    {DCM_RelativeXRayExposure, "1800"},
    {DCM_Sensitivity, "3e9"},
    {DCM_ExposureInuAs, "0"},
    {DCM_Exposure, "9"},
    {DCM_ImageAndFluoroscopyAreaDoseProduct, "0"},
    {DCM_BodyPartThickness, "44"},
    {DCM_InstitutionName, "Praxis"},
    {DCM_EstimatedRadiographicMagnificationFactor, "1.1"},
    {DCM_SpatialResolution, "-1"},
};

struct PinCase {
    const char* name;
    // Points at a list the case does not own, so that list must outlive the table; the empty one
    // is therefore declared ahead of it.
    const Attributes* attributes;
    std::string unknownExposure;  // (0019,1015) as unknown bytes when not empty
    bool nested;
    // Suffix keys for the record. An empty list also leaves keysRead at 0, so it stands for a
    // record whose keys were not read.
    std::vector<std::pair<const char*, const char*>> keys;
    bool xray;
    const char* texts;
    const char* geometry;
};

class OverlayHeaderPinTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedOverlay = shell::Overlay;
        savedVet = shell::VeterinaryVersion;
        shell::Overlay = shell::OverlaySettings{};
        // The cases need these two settings: orient for the mammogram's "R-MLO" line, hstrasse to
        // put the slice's address on the street line. They come after the reset, which would undo
        // them.
        shell::Overlay.orient = 1;
        shell::Overlay.hstrasse = 1;
        shell::VeterinaryVersion = 0;
    }
    void TearDown() override {
        shell::Overlay = savedOverlay;
        shell::VeterinaryVersion = savedVet;
    }
    shell::OverlaySettings savedOverlay;
    int savedVet = 0;
};

TEST_F(OverlayHeaderPinTest, TextsAndGeometryOfWholeHeaders) {
    const Attributes none;
    // The strings hold the whole dump, so an additional field fails a case just as a missing one
    // does. "only nested" expects exactly what "empty header" does.
    const PinCase cases[] = {
        {"radiograph", &kRadiograph, "32\\2E\\31 ", true, {}, true,
         "atime=2023.04.05  12:13:14\n"
         "bkomm=image remark\n"
         "bodypart=CHEST, PA\n"
         "commend=Station 4\n"
         "dap=0.25dGycm\xC2\xB2""/21\n"
         "dob=1970.02.03\n"
         "instadress=Weg 1\n"
         "institut=Klinik Nord\n"
         "kv_ma=81.0kV 320mA\n"
         "lgm=lgM2.1\n"  // unknown bytes read as the text they hold, as under a known VR
         "mas=4mAs\n"
         "name=M\xC3\xBC""ller Hans  Dr.\n"
         "oname=Alt^Eins\n"
         "opatid=X1\n"
         "operator=Op^One\n"
         "patid=ID7\n"
         "protoname=Lunge pa\n"
         "refphys=Dr^Who\n"
         "sekomm=series remark\n"
         "sens=S400\n"
         "sex_age=F\n"
         "station=ST1\n"
         "stkomm=study remark\n"
         "studydesc=Thorax\n"
         "wincw=L: 300|W: 1200\n"
         "zoom=Z: 50%\n",
         "CR;A\\F;1;1.5,-2,3;1,0,0,0,1,0;2048x1536;0.15"},
        {"radiograph with keys", &kRadiograph, "", false,
         {{"T-FName", "Suffix"}, {"T-VName", "Sam"}, {"EUNIT", "EI"}, {"H-PLZ", "12345"}, {"H-Ort", "Stadt"},
          {"BEMK", "key remark"}, {"KV_1", "70"}},
         false, "atime=2023.04.05  12:13:14\n"
         "bkomm=key remark\n"
         "bodypart=CHEST, PA\n"
         "commend=Station 4\n"
         "dap=0.25dGycm\xC2\xB2""/21\n"
         "dob=1970.02.03\n"
         "hort=City:12345 Stadt\n"
         "instadress=Weg 1\n"
         "institut=Klinik Nord\n"
         "kv_ma=70kV 320mA\n"
         "lgm=EI1.95\n"
         "mas=4mAs\n"
         "name=Suffix Sam\n"
         "oname=Alt^Eins\n"
         "opatid=X1\n"
         "operator=Op^One\n"
         "patid=ID7\n"
         "protoname=Lunge pa\n"
         "refphys=Dr^Who\n"
         "sekomm=series remark\n"
         "sens=S400\n"
         "sex_age=F\n"
         "station=ST1\n"
         "stkomm=study remark\n"
         "studydesc=Thorax\n"
         "wincw=L: 300|W: 1200\n"
         "zoom=Z: 50%\n",
         "CR;A\\F;1;1.5,-2,3;1,0,0,0,1,0;2048x1536;0.15"},
        {"slice", &kSlice, "", true, {}, false, "atime=2024.01.02  09:30\n"
         "contrast=80ml|+C\n"
         "dob=2001\n"
         "halter=Owner:Muster, Max\n"
         "hstrasse=Adr.: Hauptstr 1\n"
         "htelefon=Phone: 0301\n"
         "kastriert=cap.: ALTERED\n"
         "kernel=B30f\n"
         "kv_ma=120kV 250mA\n"
         "lgm=lgMLg\n"
         "mas=2.50mAs\n"
         "name=Roe Ann\n"
         "no_tilt=S#2I#7  -5deg\n"
         "recodiam=A=350mm\n"
         "sens=S12.500\n"
         "sex_age=O / 023Y\n"
         "slice=-12.5mm\n"
         "studydesc=Kopf, axial\n"
         "time_slice=1.5s 2.5mm\n"
         "wincw=L: 300|W: 1200\n"
         "zoom=Z: 50%\n"
         "zuchtbuch=ZB-Nr.: Z7\n",
         "CT;;0;10,20,0;1,0,0,0,1,0;512x512;0.5"},
        {"mammogram", &kMammogram, "", false, {}, true, "dap=-/44\n"
         "institut=Praxis\n"
         "lgm=EI1800\n"
         "name=\n"
         "orient=R-MLO\n"
         "sens=S3000000000.000\n"
         "wincw=L: 300|W: 1200\n"
         "zoom=Z: 50%\n",
         "MG;p\\fl;0;0,0,0;0,0,0,0,0,0;0x0;1"},
        {"empty header", &none, "", false, {}, false, "name=\n"
         "wincw=L: 300|W: 1200\n"
         "zoom=Z: 50%\n",
         ";;0;0,0,0;0,0,0,0,0,0;0x0;1"},
        {"only nested", &none, "", true, {}, false, "name=\n"
         "wincw=L: 300|W: 1200\n"
         "zoom=Z: 50%\n",
         ";;0;0,0,0;0,0,0,0,0,0;0x0;1"},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        PutAll(ds, *c.attributes);
        if (!c.unknownExposure.empty()) PutUnknown(ds, DcmTagKey(0x0019, 0x1015), c.unknownExposure);
        if (c.nested) PutNested(ds);
        ImageRecord record;
        document::InitImageRecord(&record);
        record.keysRead = c.keys.empty() ? 0 : 1;
        for (const auto& [key, value] : c.keys) kv::SuffixSet(record.suffixList, key, value);
        record.xray = c.xray ? 1 : 0;
        // Window and zoom come from the record: the radiograph's header says 2048 and 4096, yet
        // the lines show 300 and 1200. Zoom 0.5 gives "Z: 50%".
        record.windowCentre = 300;
        record.windowWidth = 1200;
        record.zoom = 0.5;
        measure::OverlayTexts texts;
        measure::BuildOverlayTexts(&record, ds, &texts);
        measure::OverlayGeometry geometry;
        measure::ReadOverlayGeometry(ds, &geometry);
        // EXPECT rather than ASSERT, so that a mismatch still reaches the release at the end of
        // the loop and the remaining cases run.
        EXPECT_EQ(Dump(texts), c.texts);
        EXPECT_EQ(Dump(geometry), c.geometry);
        // A second reading of the same header gives the same.
        measure::OverlayTexts again;
        // Uses the same record on purpose: whatever the first build stored in it must not change
        // the second result.
        measure::BuildOverlayTexts(&record, ds, &again);
        EXPECT_EQ(again, texts);
        document::ReleaseImageRecord(&record);
    }
}

}  // namespace
