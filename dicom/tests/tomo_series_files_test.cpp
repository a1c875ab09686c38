#include "dicom/tomo_series_files.h"

#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "base/suffix_block.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/dicom_whole.h"
#include "dicom/tests/dicom_conformance.h"
#include "dicom/tests/dicom_fixture.h"
#include "dicom/tests/dicom_test_files.h"
#include "document/work_folders.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "shell/language.h"
#include "shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class TomoSeriesFilesTest : public dicomtest::TomoSeriesTest {
protected:
    // A received image, its width telling it apart; its bytes.
    std::string Image(const std::string& name, int width = 40) {
        dicomtest::ImageSpec shape;
        shape.width = width;
        EXPECT_TRUE(dicomtest::WriteImage(shape, dicomtest::Syntax::kExplicit, Path(name)));
        return ReadAll(Path(name));
    }
};

TEST_F(TomoSeriesFilesTest, CompilesTheMembersAndDeletesThem) {
    const std::string a = Image("tomoin/a.dcm", 40), b = Image("tomoin/b.dcm", 42), c = Image("tomoin/c.dcm", 44);
    std::snprintf(context::ExposureContext.checkText, sizeof context::ExposureContext.checkText, "checked");
    ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), 3);
    const std::string data = ReadAll(collect);
    std::string expected = "ZQDCMS\n#*count*#3\n";
    for (const auto& [name, bytes] : {std::pair{"a.dcm", a}, std::pair{"b.dcm", b}, std::pair{"c.dcm", c}})
        expected += std::string("#*name*#") + name + "\n#*size*#" + std::to_string(bytes.size()) + "\n" + bytes;
    expected += "#*lastfile*#\n#*count*#3\n";
    EXPECT_EQ(data.substr(0, expected.size()), expected);
    kv::SuffixList keys{};
    ASSERT_TRUE(kv::ReadSuffixBlock(collect.c_str(), &keys, nullptr));
    char value[32];
    kv::SuffixGet(&keys, "TEIL", value, sizeof value);
    EXPECT_STREQ(value, "3");
    kv::SuffixGet(&keys, "CHECK", value, sizeof value);
    EXPECT_STREQ(value, "checked");
    kv::SuffixFree(&keys);
    EXPECT_EQ(series->pageCount, 3);
    EXPECT_TRUE(fs::is_empty(fs::path(root.Path()) / "tomoin"));
    EXPECT_FALSE(fs::exists(collect + ".part"));
}

// The series record of a fluoroscopy or a reader's arrival is an X-ray record without pixels:
// its default window (0 to 65535) must not go into the collection, where it would stand over the
// window the members' loader takes from their files.
TEST_F(TomoSeriesFilesTest, TheSeriesRecordsEmptyWindowStaysOutOfTheCollection) {
    Image("tomoin/a.dcm");
    kv::SuffixSet(series->suffixList, "R-Min0", "0");
    kv::SuffixSet(series->suffixList, "R-Max0", "65535");
    kv::SuffixSet(series->suffixList, "R-TYP", "RAW");
    ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), 1);
    kv::SuffixList keys{};
    ASSERT_TRUE(kv::ReadSuffixBlock(collect.c_str(), &keys, nullptr));
    char value[32];
    for (const char* key : {"R-Min0", "R-Max0"}) EXPECT_EQ(kv::SuffixGet(&keys, key, value, sizeof value), 0) << key;
    EXPECT_GT(kv::SuffixGet(&keys, "R-TYP", value, sizeof value), 0);
    kv::SuffixFree(&keys);
}

TEST_F(TomoSeriesFilesTest, FolderAndPatternChooseTheMembers) {
    fs::create_directories(fs::path(root.Path()) / "other" / "sub");
    WriteText(Path("other/x.dcm"), "X");
    Image("tomoin/y.dcm");
    WriteText(Path("tomoin/z.txt"), "Z");
    EXPECT_EQ(dicom::WriteTomoCollectFile("", Path("other").c_str()), 1);  // the folder "sub" is no member
    EXPECT_NE(ReadAll(collect).find("#*name*#x.dcm\n"), std::string::npos);
    EXPECT_EQ(dicom::WriteTomoCollectFile(Path("tomoin/*.dcm").c_str(), ""), 1);
    EXPECT_NE(ReadAll(collect).find("#*name*#y.dcm\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(root.Path()) / "tomoin" / "z.txt"));
}

TEST_F(TomoSeriesFilesTest, ThumbnailMember) {
    const int cases[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (const auto& c : cases) EXPECT_EQ(dicom::TomoThumbnailMember(c[0]), c[1]) << c[0];
}

TEST_F(TomoSeriesFilesTest, NothingToCompileWritesNothingAndKeepsAnOldSeries) {
    EXPECT_EQ(dicom::WriteTomoCollectFile("", ""), 0);
    EXPECT_FALSE(fs::exists(collect));
    WriteText(collect, "old series");
    EXPECT_EQ(dicom::WriteTomoCollectFile("", ""), 0);
    EXPECT_EQ(ReadAll(collect), "old series");
}

// An unpacked series' members are taken as they are: one that cannot be read fails the attempts.
TEST_F(TomoSeriesFilesTest, AMemberThatCannotBeReadFailsTenTimesAndKeepsTheOldSeries) {
    WriteText(collect, "old series");
    fs::create_directories(Path("tomoin/ser.zqd"));
    WriteText(Path("tomoin/ser.zqd/a.dcm"), "A");
    fs::create_symlink(fs::path(root.Path()) / "gone.dcm", Path("tomoin/ser.zqd/b.dcm"));
    EXPECT_EQ(dicom::WriteTomoCollectFile("", Path("tomoin/ser.zqd").c_str()), -4);
    EXPECT_EQ(ReadAll(collect), "old series");
    EXPECT_FALSE(fs::exists(collect + ".part"));
    EXPECT_TRUE(fs::exists(Path("tomoin/ser.zqd/a.dcm")));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_NE(boxes.Boxes()[0].text.find("11121"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[1].text.find("b.dcm"), std::string::npos);
}

// A received DICOM file that a full disk cut is set aside, not compiled into the series and
// deleted as if it were whole.
TEST_F(TomoSeriesFilesTest, ACutDicomMemberIsSetAsideNotCompiled) {
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, Path("tomoin/a.dcm")));
    const std::string whole = ReadAll(Path("tomoin/a.dcm"));
    WriteText(Path("tomoin/b.dcm"), whole.substr(0, whole.size() - 100));
    ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), 1);
    EXPECT_NE(ReadAll(collect).find("#*name*#a.dcm"), std::string::npos);
    EXPECT_EQ(ReadAll(collect).find("#*name*#b.dcm"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("tomoin/b.dcm")));
    EXPECT_EQ(ReadAll(Path(std::string(dicom::kCutFilesFolder) + "/b.dcm")), whole.substr(0, whole.size() - 100));
    EXPECT_NE(ReadAll(Path("proto/kolvanto.pro")).find("b.dcm is incomplete"), std::string::npos);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(dicom::kCutFilesFolder), std::string::npos);
}

// Many members that do not read whole are judged with one look through the processes for their
// writers, not one look each (a thousand cut files beside hundreds of processes took minutes).
TEST_F(TomoSeriesFilesTest, ManyCutMembersAreJudgedWithOneLookForTheirWriters) {
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, Path("tomoin/a.dcm")));
    const std::string whole = ReadAll(Path("tomoin/a.dcm"));
    constexpr int kCut = 30;
    for (int i = 0; i < kCut; ++i)
        WriteText(Path("tomoin/cut" + std::to_string(i) + ".dcm"), whole.substr(0, whole.size() - 100));
    const std::uint64_t walks = platform::WriterLookWalkCount();
    ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), 1);
    EXPECT_EQ(platform::WriterLookWalkCount() - walks, 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Path(dicom::kCutFilesFolder)), fs::directory_iterator()), kCut);
}

// A member whose receiver finishes it and lets go between the compilation's first read and its
// look for a writer is whole: it is compiled, not set aside.
TEST_F(TomoSeriesFilesTest, AMemberFinishedWhileItsWriterIsLookedForIsCompiled) {
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, Path("tomoin/a.dcm")));
    const std::string whole = ReadAll(Path("tomoin/a.dcm"));
    std::ofstream writer(Path("tomoin/b.dcm"), std::ios::binary | std::ios::trunc);
    writer << whole.substr(0, whole.size() / 2) << std::flush;
    platform::SetTestWriterLookObserver([&](std::string_view) {
        if (!writer.is_open()) return;
        writer << whole.substr(whole.size() / 2);
        writer.close();
    });
    const int members = dicom::WriteTomoCollectFile("", "");
    platform::SetTestWriterLookObserver({});
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(members, 2);
    EXPECT_NE(ReadAll(collect).find("#*name*#b.dcm"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path(dicom::kCutFilesFolder)));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A member a receiver writing in place is still at when the series is compiled (a process holds
// it open for writing, however long it has paused) is neither compiled nor called cut: it stays
// in the inbox for later, without a pause. One nobody writes is judged cut as it is. Another
// user's files, whose writers cannot be seen, are looked at twice across the settle pause: one
// that changed stays, one that stood still is cut.
TEST_F(TomoSeriesFilesTest, AMemberStillBeingWrittenStaysInTheInbox) {
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, Path("tomoin/a.dcm")));
    const std::string whole = ReadAll(Path("tomoin/a.dcm"));
    const std::string head = whole.substr(0, whole.size() / 2);
    const auto minuteAgo = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const char* name : {"arriving.dcm", "still.dcm"}) {
        WriteText(Path(std::string("tomoin/") + name), head);
        fs::last_write_time(Path(std::string("tomoin/") + name), minuteAgo);
    }
    // Only the administrator can give a file to another user.
    const bool foreign = ::geteuid() == 0;
    if (foreign)
        for (const char* name : {"foreign-arriving.dcm", "foreign-still.dcm"}) {
            WriteText(Path(std::string("tomoin/") + name), head);
            ASSERT_EQ(::chown(Path(std::string("tomoin/") + name).c_str(), 65534, 65534), 0);
        }
    std::ofstream writer(Path("tomoin/arriving.dcm"), std::ios::binary | std::ios::app);
    int pauses = 0;
    // Another user's writer finishes its file in place during the first pause of the compilation.
    platform::SetTestSleepObserver([&](unsigned ms) {
        if (ms != dicom::kReceivedSettleSeconds * 1000) return;
        if (pauses++ == 0 && foreign)
            std::ofstream(Path("tomoin/foreign-arriving.dcm"), std::ios::binary | std::ios::app) << whole.substr(head.size());
    });
    const int members = dicom::WriteTomoCollectFile("", "");
    platform::SetTestSleepObserver({});
    writer << whole.substr(head.size());
    writer.close();
    ASSERT_EQ(members, 1);
    EXPECT_EQ(pauses, foreign ? 1 : 0);
    const std::string data = ReadAll(collect);
    EXPECT_NE(data.find("#*name*#a.dcm"), std::string::npos);
    EXPECT_EQ(data.find("arriving.dcm"), std::string::npos);
    std::vector<std::string> staying{"arriving.dcm"}, setAside{"still.dcm"};
    if (foreign) {
        staying.push_back("foreign-arriving.dcm");
        setAside.push_back("foreign-still.dcm");
    }
    for (const std::string& name : staying) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(Path("tomoin/" + name)), whole);
        EXPECT_FALSE(fs::exists(Path(std::string(dicom::kCutFilesFolder) + "/" + name)));
        EXPECT_NE(ReadAll(Path("proto/kolvanto.pro")).find(name + " was still being written"), std::string::npos);
    }
    for (const std::string& name : setAside) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(Path(std::string(dicom::kCutFilesFolder) + "/" + name)), head);
        EXPECT_FALSE(fs::exists(Path("tomoin/" + name)));
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(std::to_string(setAside.size()) + " received image(s) were incomplete"),
              std::string::npos)
        << boxes.Boxes()[0].text;
}

// The series holds exactly the files judged whole that nobody writes. A file its receiver is at
// (an empty one too: the receiver keeps an image's first bytes in its buffer) and one that
// appears after the files were judged stay in the inbox, where their receiver finishes them
// whole; they are no empty or cut page of the series. An empty file nobody writes (a receiver
// that ended before it wrote anything) is told and set aside, never a page.
TEST_F(TomoSeriesFilesTest, OnlyTheFilesJudgedWholeAreCompiled) {
    Image("tomoin/a.dcm");
    const std::string buffered = Image("buffered.dcm", 42), arriving = Image("arriving.dcm", 44),
                      late = Image("late.dcm", 46);
    std::ofstream bufferedWriter(Path("tomoin/buffered.dcm"), std::ios::binary);
    std::ofstream arrivingWriter(Path("tomoin/arriving.dcm"), std::ios::binary);
    arrivingWriter << arriving.substr(0, arriving.size() / 2) << std::flush;
    WriteText(Path("tomoin/crashed.dcm"), "");
    // A sender's next image begins while the inbox is looked through.
    std::ofstream lateWriter;
    platform::SetTestWriterLookObserver([&](std::string_view) {
        if (!lateWriter.is_open()) lateWriter.open(Path("tomoin/late.dcm"), std::ios::binary);
    });
    const int members = dicom::WriteTomoCollectFile("", "");
    platform::SetTestWriterLookObserver({});
    ASSERT_TRUE(lateWriter.is_open());
    bufferedWriter << buffered;
    arrivingWriter << arriving.substr(arriving.size() / 2);
    lateWriter << late;
    for (std::ofstream* w : {&bufferedWriter, &arrivingWriter, &lateWriter}) w->close();
    EXPECT_EQ(members, 1);
    const std::string data = ReadAll(collect);
    EXPECT_EQ(data.find("#*count*#1\n"), 7u);
    EXPECT_NE(data.find("#*name*#a.dcm"), std::string::npos);
    for (const char* name : {"buffered", "arriving", "late", "crashed"})
        EXPECT_EQ(data.find(name), std::string::npos) << name;
    EXPECT_EQ(ReadAll(Path("tomoin/buffered.dcm")), buffered);
    EXPECT_EQ(ReadAll(Path("tomoin/arriving.dcm")), arriving);
    EXPECT_EQ(ReadAll(Path("tomoin/late.dcm")), late);
    EXPECT_FALSE(fs::exists(Path("tomoin/a.dcm")));
    EXPECT_FALSE(fs::exists(Path("tomoin/crashed.dcm")));
    EXPECT_TRUE(fs::exists(Path(std::string(dicom::kCutFilesFolder) + "/crashed.dcm")));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("1 received image(s) were incomplete"), std::string::npos)
        << boxes.Boxes()[0].text;
}

// An image of an earlier series that its keeping could not move aside (a kept folder refusing
// writes) is no member of the next series: it stays in the inbox for the next keeping.
TEST_F(TomoSeriesFilesTest, AnEarlierSeriesImageThatStayedIsNoMember) {
    WriteText(Path("tomoin/old.dcm"), "OLD");
    platform::SetTestRefusedFolders({Path("tomoin-kept/earlier")});
    int stayed = 0;
    EXPECT_EQ(document::KeepWaitingImages("tomoin", "earlier", &stayed), "");
    platform::SetTestRefusedFolders({});
    EXPECT_EQ(stayed, 1);
    Image("tomoin/new.dcm");
    ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), 1);
    EXPECT_NE(ReadAll(collect).find("#*name*#new.dcm"), std::string::npos);
    EXPECT_EQ(ReadAll(collect).find("#*name*#old.dcm"), std::string::npos);
    EXPECT_EQ(ReadAll(Path("tomoin/old.dcm")), "OLD");
    // The next keeping takes it.
    EXPECT_FALSE(document::KeepWaitingImages("tomoin", "later", &stayed).empty());
    EXPECT_EQ(stayed, 0);
    EXPECT_EQ(ReadAll(Path("tomoin-kept/later/old.dcm")), "OLD");
}

// What a series file holds (the work sub-folder an open series document was unpacked into) is
// no image waiting: the keeping leaves it to its holder, and keeps only what nothing holds.
TEST_F(TomoSeriesFilesTest, TheKeepingLeavesWhatASeriesFileHolds) {
    fs::create_directories(Path("tomoin/20261217.01t"));
    WriteText(Path("tomoin/20261217.01t/m1.dcm"), "M1");
    WriteText(Path("tomoin/20261217.01t/m2.dcm"), "M2");
    WriteText(Path("tomoin/held.dcm"), "H");
    WriteText(Path("tomoin/loose.dcm"), "L");
    document::ForgetHeldInboxFiles();
    for (const char* f : {"tomoin/20261217.01t/m1.dcm", "tomoin/20261217.01t/m2.dcm", "tomoin/held.dcm"})
        document::NoteInboxFileHeld(Path(f));
    int stayed = 0;
    EXPECT_FALSE(document::KeepWaitingImages("tomoin", "k", &stayed).empty());
    EXPECT_EQ(stayed, 0);
    EXPECT_EQ(ReadAll(Path("tomoin-kept/k/loose.dcm")), "L");
    for (const char* f : {"tomoin/20261217.01t/m1.dcm", "tomoin/20261217.01t/m2.dcm", "tomoin/held.dcm"})
        EXPECT_TRUE(fs::exists(Path(f))) << f;
    EXPECT_FALSE(fs::exists(Path("tomoin-kept/k/20261217.01t")));
    // One member the holder does not hold: the folder is kept whole.
    WriteText(Path("tomoin/20261217.01t/m3.dcm"), "M3");
    EXPECT_FALSE(document::KeepWaitingImages("tomoin", "k2", &stayed).empty());
    EXPECT_EQ(ReadAll(Path("tomoin-kept/k2/20261217.01t/m3.dcm")), "M3");
    document::ForgetHeldInboxFiles();
}

// A whole object without an image that the receiver took beside the series (the scanner's dose
// report) is no page of the series and not deleted with its members: it is kept aside as what
// it is, and nothing calls it incomplete.
TEST_F(TomoSeriesFilesTest, AMemberWithoutImageIsKeptAsideNotCompiled) {
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, Path("tomoin/a.dcm")));
    ASSERT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, Path("tomoin/dose.dcm"),
                                      [](DcmDataset* ds) {
                                          for (const DcmTagKey& tag : {DCM_PixelData, DCM_Rows, DCM_Columns})
                                              delete ds->remove(tag);
                                          ds->putAndInsertString(DCM_SOPClassUID, UID_XRayRadiationDoseSRStorage);
                                      }));
    const std::string dose = ReadAll(Path("tomoin/dose.dcm"));
    ASSERT_EQ(dicom::WriteTomoCollectFile("", ""), 1);
    EXPECT_NE(ReadAll(collect).find("#*name*#a.dcm"), std::string::npos);
    EXPECT_EQ(ReadAll(collect).find("#*name*#dose.dcm"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("tomoin/dose.dcm")));
    EXPECT_EQ(ReadAll(Path(std::string(dicom::kNoImageFilesFolder) + "/dose.dcm")), dose);
    EXPECT_FALSE(fs::exists(Path(dicom::kCutFilesFolder)));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("hold no image (XRayRadiationDoseSRStorage)"), std::string::npos)
        << boxes.Boxes()[0].text;
}

TEST_F(TomoSeriesFilesTest, RewritingASeriesDocumentWithoutUnpackedFilesKeepsItsFile) {
    kvtest::Record doc;
    std::snprintf(doc->fileName, sizeof doc->fileName, "ser2.zqd");
    const std::string file = Path("ser2.zqd");
    WriteText(file, "series");
    EXPECT_EQ(dicom::RewriteSeriesDocument(doc.get(), file.c_str(), Path("tomoin/ser2.zqd").c_str()), 1);
    EXPECT_EQ(ReadAll(file), "series");
    EXPECT_STREQ(series->filePath, file.c_str());
}

class TomoSeriesPatientTest : public TomoSeriesFilesTest {
protected:
    std::string Member(const std::string& name) {
        fs::create_directories(fs::path(root.Path()) / "tomoin" / "ser1.zqd");
        const std::string path = Path("tomoin/ser1.zqd/" + name);
        EXPECT_TRUE(dicomtest::WriteImage(dicomtest::ImageSpec{}, dicomtest::Syntax::kExplicit, path));
        return path;
    }
    static std::string Value(const std::string& path, const DcmTagKey& tag) {
        DcmFileFormat file;
        EXPECT_TRUE(file.loadFile(path.c_str()).good());
        OFString v;
        file.getDataset()->findAndGetOFString(tag, v);
        return v.c_str();
    }
    void Set(const char* key, const char* value) { kv::SuffixSet(record->suffixList, key, value); }
    kvtest::Record record;
};

TEST_F(TomoSeriesPatientTest, WritesThePatientIntoEveryMember) {
    const std::string a = Member("a.dcm"), b = Member("b.dcm");
    std::snprintf(record->fileName, sizeof record->fileName, "ser1.zqd");
    Set("PKZL", "P0815");
    Set("T-FName", "Muster");
    Set("T-VName", "Erika");
    Set("SEX", "w");
    Set("T-GJhr", "1960");
    Set("T-GMon", "02");
    Set("T-GTag", "01");
    Set("AUFN", "Thorax");
    Set("BEMK", "remark");
    Set("T-PraxName", std::string(80, 'P').c_str());
    Set("T-BTime", "0267840005");
    ASSERT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 1);
    for (const std::string& p : {a, b}) {
        EXPECT_EQ(Value(p, DCM_PatientName), "Muster^Erika");
        EXPECT_EQ(Value(p, DCM_PatientID), "P0815");
        EXPECT_EQ(Value(p, DCM_PatientSex), "F");
        EXPECT_EQ(Value(p, DCM_PatientBirthDate), "19600201");
        EXPECT_EQ(Value(p, DCM_StudyDescription), "Thorax");
        EXPECT_EQ(Value(p, DCM_PatientComments), "remark");
        EXPECT_EQ(Value(p, DCM_AcquisitionDate), "20050201");
        EXPECT_EQ(Value(p, DCM_AcquisitionTime), "000000.0");
        EXPECT_EQ(Value(p, DCM_InstitutionName).size(), 64u);
    }
    Set("T-BTime", "0000360097");
    Set("SEX", "x");
    ASSERT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 1);
    EXPECT_EQ(Value(a, DCM_AcquisitionDate), "19970101");
    EXPECT_EQ(Value(a, DCM_AcquisitionTime), "010000.0");
    EXPECT_EQ(Value(a, DCM_PatientSex), "O");
}

// The members declare a character set that holds the patient's texts and their own: Latin-1
// where everything fits, else UTF-8 (Š and Ž of a 1252 name; a member written in UTF-8 by its
// device), and the name and order text as the RIS sent them where the record's texts are still
// those.
TEST_F(TomoSeriesPatientTest, TheMembersTextsInACharacterSetThatHoldsThem) {
    const struct {
        const char* what;
        const char* ownSet;  // the member's, as its device wrote it; null: none
        const char* surname;  // 1252
        const char* nameKey;  // as the RIS sent it
        const char* characterSet;
        const char* name;  // as read, UTF-8
        const char* order = "Thorax";     // the record's, 1252
        const char* orderKey = "";        // as the RIS sent it
        const char* description = "Thorax";  // the study's, as read
    } cases[] = {
        {"Latin-1", nullptr, "M\xFCller", "", "ISO_IR 100", "M\u00FCller^Erika"},
        {"S with caron", nullptr, "\x8Aimek", "", "ISO_IR 192", "\u0160imek^Erika"},
        {"a member in UTF-8", "ISO_IR 192", "M\xFCller", "", "ISO_IR 192", "M\u00FCller^Erika"},
        {"the name as sent", nullptr, "Dvo?\xE1k", "Dvo\u0159\u00E1k^Erika", "ISO_IR 192", "Dvo\u0159\u00E1k^Erika"},
        {"the order text as sent", nullptr, "M\xFCller", "", "ISO_IR 192", "M\u00FCller^Erika", "Ruka ?", "Ruka \u0159",
         "Ruka \u0159"},
        {"an order text changed since", nullptr, "M\xFCller", "", "ISO_IR 100", "M\u00FCller^Erika", "Hand",
         "Ruka \u0159", "Hand"},
    };
    shell::GermanVersion = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = Member("a.dcm");
        if (c.ownSet) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(a.c_str()).good());
            file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, c.ownSet);
            file.getDataset()->putAndInsertString(DCM_SeriesDescription, "\xC3\x9C" "bersicht");
            ASSERT_TRUE(file.saveFile(a.c_str(), EXS_LittleEndianExplicit).good());
        }
        std::snprintf(record->fileName, sizeof record->fileName, "ser1.zqd");
        Set("T-FName", c.surname);
        Set("T-VName", "Erika");
        Set(context::kNameUtf8Key, c.nameKey);
        Set("AUFN", c.order);
        Set(context::kOrderUtf8Key, c.orderKey);
        ASSERT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 1);
        const auto read = dicomtest::PydicomTexts(a, {"SpecificCharacterSet", "PatientName", "StudyDescription"},
                                                  root.Path());
        EXPECT_EQ(read[0], c.characterSet);
        EXPECT_EQ(read[1], c.name);
        EXPECT_EQ(read[2], c.description);
        if (c.ownSet) {
            EXPECT_EQ(dicomtest::PydicomTexts(a, {"SeriesDescription"}, root.Path())[0], "\u00DCbersicht");
        }
        fs::remove(a);
    }
}

// A member that cannot be written whole on a full disk is a failure: it stays as it was, the
// rest is not tried, and the user is told.
TEST_F(TomoSeriesPatientTest, AFullDiskKeepsTheMemberAndIsAFailure) {
    struct SeamReset {
        ~SeamReset() { platform::SetTestWriteFailure(0); }
    } reset;
    const std::string a = Member("a.dcm"), b = Member("b.dcm");
    const std::string oldA = ReadAll(a), oldB = ReadAll(b);
    std::snprintf(record->fileName, sizeof record->fileName, "ser1.zqd");
    Set("T-FName", "Muster");
    platform::SetTestWriteFailure(1, "ser1.zqd");
    EXPECT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 0);
    platform::SetTestWriteFailure(0);
    EXPECT_TRUE(ReadAll(a) == oldA);
    EXPECT_TRUE(ReadAll(b) == oldB);
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("tomoin/ser1.zqd")), {}), 2);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("a.dcm"), std::string::npos);
    EXPECT_NE(ReadAll(Path("proto/kolvanto.pro")).find("the member is unchanged"), std::string::npos);
    EXPECT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 1);
    EXPECT_EQ(Value(a, DCM_PatientName), "Muster");  // one component, without a separator after it
}

TEST_F(TomoSeriesPatientTest, AMissingFolderIsNoFailureAndAForeignNameStaysOutside) {
    std::snprintf(record->fileName, sizeof record->fileName, "absent.zqd");
    EXPECT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 1);
    std::snprintf(record->fileName, sizeof record->fileName, "..");
    EXPECT_EQ(dicom::WriteTomoSeriesPatient(record.get()), 0);
}

}  // namespace
