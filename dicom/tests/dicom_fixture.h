#pragma once
// Every global the DICOM loading reads or writes, back to its start value around each test,
// with the message boxes recorded and the files in a temporary work root.
#include <gtest/gtest.h>

#include <string>

#include "document/tests/record_fixture.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"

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

}  // namespace dicomtest
