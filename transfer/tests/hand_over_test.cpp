// Names and command lines of the hand-over to outside programs and of the AVI export.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/tests/record_fixture.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "transfer/hand_over.h"

namespace {

// Pins the strings that the hand-over and the AVI export build: DICOM file names, the check on
// typed names, the argument list for the planning program, and AVI names. Most tests run a table
// of inputs directly through one function and compare what it returns, so no document or command
// is needed. Where patient data is missing, a message box is expected as well, and a recorder
// catches it.
TEST(HandOverFileName, FollowsTheTimeStampOrTheImageDate) {
    struct Case {
        const char* stamp;
        const char* date;
        const char* surname;
        const char* expected;
    };
    // The first eight digits of a stamp count seconds since the start of the year: 3600050 is 41
    // days, 16 hours and 50 seconds, hence 11 February, 16:00:50. The last two digits give the
    // year, with 95 read as 1995 but 92 as 2092. Without a stamp the day comes from dicomDate and
    // the time is all zeros. Slash, backslash and tab each become an underscore, while dots stay.
    const Case cases[] = {
        {"0360005008", "", "Muster", "Muster_Eva_11022008_160050.DCM"},
        {"0360005095", "", "Muster", "Muster_Eva_11021995_160050.DCM"},
        {"0360005092", "", "Muster", "Muster_Eva_11022092_160050.DCM"},
        {"036000500012", "", "Muster", "Muster_Eva_11022012_160050.DCM"},
        {"", "20110303", "Muster", "Muster_Eva_03032011_000000.DCM"},
        {"0360005008", "", "../x\\y\tz", ".._x_y_z_Eva_11022008_160050.DCM"},
    };
    for (const Case& c : cases) {
        kvtest::Record r;
        r->keysRead = 1;
        std::strcpy(r->imageTimeStamp, c.stamp);
        std::strcpy(r->dicomDate, c.date);
        std::strcpy(r->surname, c.surname);
        std::strcpy(r->firstName, "Eva");
        EXPECT_EQ(transfer::HandOverFileName(r.get(), "11316"), c.expected) << c.stamp << c.date;
    }
}

TEST(HandOverFileName, WithoutPatientDataWarnsAndTakesTheFileName) {
    platform::MessageBoxRecorder boxes;
    kvtest::Record r;
    std::strcpy(r->fileName, "b.tif");
    EXPECT_EQ(transfer::HandOverFileName(r.get(), "12233"), "b.tif.DCM");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The number passed by the caller must turn up in the warning.
    EXPECT_NE(boxes.Boxes()[0].text.find("12233"), std::string::npos);
}

TEST(HandOverFileName, TypedNamesMayNotLeaveThePictureFolder) {
    EXPECT_TRUE(transfer::HandOverNameAcceptable("a_b.DCM"));
    // The backslash is refused like the slash, although POSIX paths do not treat it as a
    // separator.
    for (const char* name : {"", "..", "../a.DCM", "sub/a.DCM", "sub\\a.DCM"})
        EXPECT_FALSE(transfer::HandOverNameAcceptable(name)) << name;
}

TEST(PlanningProgramStart, ProgramFileOrFolder) {
    struct Case {
        const char* path;
        const char* par;
        std::vector<std::string> argv;
        const char* folder;
    };
    // A path ending in .EXE is the program itself and its parent becomes the working folder;
    // otherwise the path is a folder and nuro is appended. Parameters are split at blanks, /DCM
    // stands in for empty ones in the folder form, and the image comes last. The path /o is
    // shorter than the extension, so the ending test must cope with that.
    const Case cases[] = {
        {"/opt/plan/cad.EXE", "-a -b", {"/opt/plan/cad.EXE", "-a", "-b", "/t/x.DCM"}, "/opt/plan"},
        {"/opt/plan", "", {"/opt/plan/nuro", "/DCM", "/t/x.DCM"}, "/opt/plan"},
        {"/opt/plan", "-q", {"/opt/plan/nuro", "-q", "/t/x.DCM"}, "/opt/plan"},
        {"/o", "", {"/o/nuro", "/DCM", "/t/x.DCM"}, "/o"},
    };
    for (const Case& c : cases) {
        const transfer::PlanningStart s = transfer::PlanningProgramStart(c.path, c.par, "/t/x.DCM");
        EXPECT_EQ(s.argv, c.argv) << c.path;
        EXPECT_EQ(s.workingFolder, c.folder) << c.path;
    }
}

TEST(AviNames, DefaultNameAndExtension) {
    kvtest::Record r;
    std::strcpy(r->surname, "Bello");
    std::strcpy(r->firstName, "Rex:1");
    std::strcpy(r->birthDay, "01");
    std::strcpy(r->birthMonth, "02");
    std::strcpy(r->birthYear, "2003");
    std::strcpy(r->ownerTexts[0], "Maier");
    std::strcpy(r->ownerTexts[1], "Jo Ann");
    // Colon and blank turn into underscores. The flag puts the first two owner texts and a hyphen
    // in front.
    EXPECT_EQ(transfer::AviDefaultName(*r.get(), false), "Bello_Rex_1_01.02.2003.AVI");
    EXPECT_EQ(transfer::AviDefaultName(*r.get(), true), "Maier_Jo_Ann-Bello_Rex_1_01.02.2003.AVI");
    // Only a dot in the last path component counts, so /v.d/clip still gets .avi. One trailing dot
    // is completed to the extension, two are left alone.
    for (auto [typed, expected] : std::vector<std::pair<std::string, std::string>>{
             {"/v/clip", "/v/clip.avi"}, {"/v/clip.", "/v/clip.avi"}, {"/v/clip..", "/v/clip.."},
             {"/v/clip.mp4", "/v/clip.mp4"}, {"/v.d/clip", "/v.d/clip.avi"}})
        EXPECT_EQ(transfer::AviNameWithExtension(typed), expected) << typed;
}

}  // namespace
