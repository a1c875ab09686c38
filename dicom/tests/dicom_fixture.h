#pragma once
// Every global the DICOM loading reads or writes, back to its start value around each test,
// with the message boxes recorded and the files in a temporary work root.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "document/tests/record_fixture.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace dicomtest {

class DicomTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& name) const { return root / name; }
    // The texts of the boxes shown so far.
    std::string BoxTexts() const;

    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
};

// A tomography series being collected: its collection file "series.zqd" in the test folder is
// the current series record's, beside an empty "tomoin"; the clock runs 1000 times faster.
class TomoSeriesTest : public DicomTest {
protected:
    void SetUp() override {
        DicomTest::SetUp();
        platform::SetTimeScale(1000);
        std::filesystem::create_directories(Path("tomoin"));
        collect = Path("series.zqd");
        std::snprintf(series->filePath, sizeof series->filePath, "%s", collect.c_str());
        shell::pVData = series.get();
    }
    void TearDown() override {
        platform::SetTimeScale(1);
        DicomTest::TearDown();
    }
    kvtest::Record series;
    std::string collect;
};

}  // namespace dicomtest
