// Process-wide options of the imaging layer and the defaults the main frame sets.
#include "imaging/image_options.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/image.h"

namespace imaging {
namespace {

// The options are process-wide and outlast a test, so this one is first set to 1: the 0 read later
// can then only come from SetImagingDefaults.
TEST(ImageOptions, DefaultsOfTheMainFrame) {
    SetIntegerOption(kOptionDefaultCleared, 1);
    SetImagingDefaults();
    // The starting values differ from the expected ones, so a getter that wrote nothing would be
    // noticed.
    long a = 0, b = 0, cleared = -1;
    double numeric = 0;
    EXPECT_EQ(GetIntegerOption(kOptionDefaultA, &a), kOk);
    EXPECT_EQ(GetIntegerOption(kOptionDefaultB, &b), kOk);
    EXPECT_EQ(GetNumericOption(kOptionDefaultNumeric, &numeric), kOk);
    EXPECT_EQ(GetIntegerOption(kOptionDefaultCleared, &cleared), kOk);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(numeric, 1.0);
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(GetTextFace(), "Arial");
}

TEST(ImageOptions, KeptByNumberWithinRange) {
    // Integer and numeric options are kept apart: number 7 holds 42 and 2.5 at the same time.
    EXPECT_EQ(SetIntegerOption(7, 42), kOk);
    EXPECT_EQ(SetNumericOption(7, 2.5), kOk);
    long v = 0;
    double d = 0;
    EXPECT_EQ(GetIntegerOption(7, &v), kOk);
    EXPECT_EQ(GetNumericOption(7, &d), kOk);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(ClearOption(7), kOk);
    // A cleared option still reads successfully, as 0.
    EXPECT_EQ(GetIntegerOption(7, &v), kOk);
    EXPECT_EQ(v, 0);
    // The nearest numbers outside the valid range of 0 to 255.
    for (int bad : {-1, 256}) {
        EXPECT_EQ(SetIntegerOption(bad, 1), kErrorArgument);
        EXPECT_EQ(GetNumericOption(bad, &d), kErrorArgument);
        EXPECT_EQ(ClearOption(bad), kErrorArgument);
    }
    EXPECT_EQ(GetIntegerOption(1, nullptr), kErrorArgument);
}

TEST(ImageOptions, TextFaceNamesAreBounded) {
    EXPECT_EQ(SetTextFace(""), kErrorArgument);
    // One character more than the longest name allowed.
    EXPECT_EQ(SetTextFace(std::string(kMaxTextFaceLength + 1, 'x')), kErrorArgument);
    EXPECT_EQ(SetTextFace("DejaVu Sans"), kOk);
    EXPECT_EQ(GetTextFace(), "DejaVu Sans");
    // The defaults replace a face set earlier, which also leaves the shared state as other tests
    // expect it.
    SetImagingDefaults();
    EXPECT_EQ(GetTextFace(), "Arial");
}

}  // namespace
}  // namespace imaging
