/*
 * Checks tables of functions that are looked up in a shared library at run time. A table works
 * like the linked zlib when the library and every listed name are found; otherwise ok is false,
 * the pointers are null and the error names what was missing. The directly linked zlib calls
 * supply the expected values.
 */
#include "platform/on_demand_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

// Declared only: no library defines it.
extern "C" int kv_function_no_library_has(int);

namespace {

#define KV_ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
KV_ON_DEMAND_FUNCTIONS(ZlibFunctions, Zlib, "libz.so.1", KV_ZLIB_FUNCTIONS)

#define KV_ABSENT_LIBRARY_FUNCTIONS(X) X(zlibVersion)
KV_ON_DEMAND_FUNCTIONS(AbsentLibrary, Absent, "libkv-no-such-library.so.7", KV_ABSENT_LIBRARY_FUNCTIONS)

#define KV_PARTLY_THERE_FUNCTIONS(X) X(zlibVersion) X(kv_function_no_library_has)
KV_ON_DEMAND_FUNCTIONS(PartlyThere, Partly, "libz.so.1", KV_PARTLY_THERE_FUNCTIONS)

TEST(OnDemandLibraryTest, TheLibrarysFunctionsAnswerAsWhenLinked) {
    ASSERT_TRUE(Zlib().ok) << Zlib().error;
    EXPECT_STREQ(Zlib().zlibVersion(), zlibVersion());
    const char text[] = "KOLVANTO";
    const auto bytes = reinterpret_cast<const Bytef*>(text);
    // sizeof counts the terminating zero as well, so the minus one leaves just the eight letters
    // for both checksums.
    EXPECT_EQ(Zlib().crc32(0, bytes, sizeof text - 1), crc32(0, bytes, sizeof text - 1));
    // Opened once: the same table on every call.
    EXPECT_EQ(&Zlib(), &Zlib());
}

TEST(OnDemandLibraryTest, AMissingLibraryOrFunctionLeavesNoFunctionAndSaysWhy) {
    EXPECT_FALSE(Absent().ok);
    EXPECT_EQ(Absent().zlibVersion, nullptr);
    EXPECT_NE(Absent().error.find("libkv-no-such-library.so.7"), std::string::npos) << Absent().error;

    // One function missing: none is offered, not the ones found.
    EXPECT_FALSE(Partly().ok);
    EXPECT_EQ(Partly().zlibVersion, nullptr);
    // The error has to name the function here, since the library itself was found.
    EXPECT_EQ(Partly().kv_function_no_library_has, nullptr);
    EXPECT_NE(Partly().error.find("kv_function_no_library_has"), std::string::npos) << Partly().error;
}

}  // namespace
