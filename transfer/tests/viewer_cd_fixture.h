/*
 * Gives the CD tests a temporary work root, small file helpers and image documents that count as
 * open. WorkRootTest points the program's folders at the root, fixes the free disk space and
 * empties the open document table before each test, and undoes this afterwards. Open and
 * OpenSeries fill a record, write its files where asked and append the document to the shared
 * table, where commands over all shown images find it. The boxes recorder answers and keeps the
 * message boxes, which Codes reduces to their codes.
 */
#pragma once
// A work root with open image documents for the work-folder and viewer CD tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace cdtest {

namespace fs = std::filesystem;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    // Makes the missing parent folders first, since an ofstream creates only the file.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
    // A missing file reads as an empty string, so check existence separately where the difference
    // matters.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of the length without its bytes on disk.
inline void SparseFile(const std::string& path, std::uintmax_t length) {
    fs::create_directories(fs::path(path).parent_path());
    // The file must exist and be closed before resize_file can lengthen it.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, length);
}

inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // A missing folder gives an empty list, where the iterator would throw.
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The start state and settings reset, the root, program and current folder the root, the
// program's display name, no patient.
inline void EnterWorkRoot(const kvtest::TempFolder& root) {
    shell::ResetStartState();
    shell::ResetStartupSettings();
    shell::SetRootFolder(root.Path());
    platform::SetProgramFolder(root.Path());
    platform::SetCurrentFolder(root.Path());
    std::snprintf(shell::ProgramDisplayName, sizeof shell::ProgramDisplayName, "%s", "KOLVANTO");
    context::ResetPatientContext();
}

// Undoes EnterWorkRoot's start state, settings and root.
inline void LeaveWorkRoot() {
    // The program folder, current folder and patient context stay as they are until the next
    // EnterWorkRoot.
    shell::ResetStartState();
    shell::ResetStartupSettings();
    shell::SetRootFolder("");
}

class WorkRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnterWorkRoot(root);
        shell::OpenDocumentTable.Clear();
        shell::SuspendArrangement = 0;
        // 4 GiB, so results do not hang on the machine's real disk; a test may set less.
        platform::SetTestFreeSpace(4ull << 30);
        platform::SetTimeScale(1000);
    }
    void TearDown() override {
        // The fixture owns the documents. A test that deletes them itself must also clear docs, or
        // they are deleted twice here.
        for (CKolvan32Doc* d : docs) delete d;
        shell::OpenDocumentTable.Clear();
        platform::SetTestFreeSpace(UINT64_MAX);
        platform::SetTestNow(0);
        platform::SetTimeScale(0);
        LeaveWorkRoot();
    }
    // An open image of a file (created with the bytes unless empty).
    CKolvan32Doc* Open(const std::string& path, const std::string& bytes = "image") {
        auto* doc = new CKolvan32Doc;
        docs.push_back(doc);
        if (!path.empty()) {
            // Empty bytes leave the disk alone, for a file the test has already written.
            if (!bytes.empty()) WriteBytes(path, bytes);
            std::snprintf(doc->record.filePath, sizeof doc->record.filePath, "%s", path.c_str());
            std::snprintf(doc->record.fileName, sizeof doc->record.fileName, "%s",
                          fs::path(path).filename().c_str());
        }
        std::snprintf(doc->record.titleLine, sizeof doc->record.titleLine, "%s", "title");
        shell::OpenDocumentTable.Append(doc, 0);
        return doc;
    }
    // An open multi-file series of the members.
    CKolvan32Doc* OpenSeries(const std::vector<std::string>& members) {
        // The series has no file of its own, only its members' names.
        CKolvan32Doc* doc = Open("");
        ImageRecord& r = doc->record;
        r.seriesDocument = 1;
        r.pageCount = static_cast<int>(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            // An empty member name writes no file but keeps its slot and counts in pageCount.
            if (!members[i].empty()) WriteBytes(members[i], "member " + std::to_string(i));
            std::snprintf(r.imageNames[i], sizeof r.imageNames[i], "%s", members[i].c_str());
        }
        return doc;
    }
    std::string Path(const std::string& name) const { return root / name; }
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const platform::RecordedBox& b : boxes.Boxes())
            if (!b.dialog) codes.push_back(b.text.substr(0, b.text.find('\n')));
        return codes;
    }

    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    std::vector<CKolvan32Doc*> docs;
};

}  // namespace cdtest
