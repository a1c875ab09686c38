#include "document/dicom_uid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DicomUid, RootsAndValidity) {
    EXPECT_EQ(document::NormalizeUidRoot("1.02.003"), "1.2.3");
    EXPECT_EQ(document::NormalizeUidRoot("1.0.5.00"), "1.0.5.0");
    // A RIS's study ID is digits, but only a rooted one is a UID.
    for (const char* uid : {"1.2.840.10008.1.2.1", "2.25.4711", "1", "1.39.5", "0.9.2342"})
        EXPECT_TRUE(document::IsValidUid(uid)) << uid;
    for (const char* uid : {"1.02", "1..2", "1.2a", "4711", "3.1", "0.4711", "1.40.2", "1.99999999999999999999", ""})
        EXPECT_FALSE(document::IsValidUid(uid)) << uid;
}

// An order known by its time stamp offers the modality a study UID under the program's root.
TEST(DicomUid, StudyUidForNumber) {
    const struct {
        const char* root;
        const char* number;
        const char* prefix;  // empty: no UID
    } cases[] = {
        {"1.2.392.200036", "20261215034512", "1.2.392.200036.20261215034512."},
        {"1.02.3", "20261215034512", "1.2.3.20261215034512."},
        {"", "20261215034512", "1.2.392.200036.20261215034512."},           // no root configured
        {"9.9", "20261215034512", "1.2.392.200036.20261215034512."},         // a root that is no OID
        {"1.2.392.200036", "0047-11", "1.2.392.200036.4711."},               // digits only, no leading zero
        // A root too long for the number too keeps the root and the random part.
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16", "20261215034512", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16."},
        {"1.2.392.200036", "", ""},
        {"1.2.392.200036", "abc", ""},
    };
    for (const auto& c : cases) {
        const std::string uid = document::StudyUidForNumber(c.root, c.number);
        if (!*c.prefix) {
            EXPECT_EQ(uid, "") << c.number;
            continue;
        }
        EXPECT_TRUE(document::IsValidUid(uid.c_str())) << uid;
        EXPECT_EQ(uid.rfind(c.prefix, 0), 0u) << uid;
    }
    EXPECT_NE(document::StudyUidForNumber("1.2.3", "4711"), document::StudyUidForNumber("1.2.3", "4711"));
}

}  // namespace
