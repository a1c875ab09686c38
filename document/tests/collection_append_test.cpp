// Appending a member to a collection: the size line must announce exactly the bytes that
// follow it, or every later member is read from the wrong place; a member name with a line
// break would end the name line early.
#include <gtest/gtest.h>

#include <string>

#include "document/collection_file.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/testsupport/test_support.h"

namespace {

using namespace document;

constexpr const char* kHeader = "ZQDERM\n#*count*#1\n";

TEST(CollectionAppend, BytesThatDifferFromTheSizeLineDeleteTheCollection) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string collection = dir / "series.col";
    ASSERT_EQ(WriteCollectionHeader(collection.c_str(), "ZQDERM", 1), 1);
    // The file system gives this file no size, yet it reads as several hundred bytes.
    EXPECT_EQ(AppendToCollectionFile("/proc/self/status", collection.c_str()), 0);
    EXPECT_FALSE(platform::FileExists(collection));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("11235\nInternal error when writing file(Coll-Cpy)!", 0), 0u)
        << boxes.Boxes()[0].text;
}

TEST(CollectionAppend, AMemberNameWithALineBreakIsRefused) {
    kvtest::TempFolder dir;
    platform::MessageBoxRecorder boxes;
    const std::string collection = dir / "series.col";
    for (const char* name : {"line\nbreak.img", "carriage\rreturn.img", "trailing.img\n"}) {
        SCOPED_TRACE(name);
        kvtest::WriteFileBytes(collection, kHeader);
        const std::string member = dir / name;
        kvtest::WriteFileBytes(member, "pixels");
        EXPECT_EQ(AppendToCollectionFile(member.c_str(), collection.c_str()), 0);
        // Nothing of the member reached the collection.
        EXPECT_EQ(kvtest::ReadFileBytes(collection), kHeader);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
