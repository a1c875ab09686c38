#pragma once
// A written DICOM object judged by the outside checkers: DCMTK's dcmdump (no error or warning
// line) and dicom3tools' dciodvfy (no error line). Tests of every folder that writes DICOM use it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/find_program.h"
#include "platform/process.h"

namespace dicomtest {

// Standard output and error of the checker run on the file, through a log in logFolder.
inline std::string CheckerOutput(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& logFolder) {
    const std::string log = logFolder + "/checker.log";
    platform::ProcessOptions o;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.logFile = log;
    EXPECT_NE(platform::RunProcess(o, 60000), -1) << program;
    std::string text;
    if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
        char buf[4096];
        std::size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, k);
        std::fclose(f);
    }
    std::filesystem::remove(log);
    return text;
}

// The lines of text that begin with one of the prefixes.
inline std::string CheckerLines(const std::string& text, std::initializer_list<const char*> prefixes) {
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) {
                found += line + "\n";
                break;
            }
        start = end + 1;
    }
    return found;
}

inline void ExpectConformantDicom(const std::string& file, const std::string& logFolder) {
    const std::string dump = CheckerOutput("dcmdump", {"-E", file}, logFolder);
    EXPECT_EQ(CheckerLines(dump, {"E:", "W:"}), "") << file << "\n" << dump.substr(0, 2000);
    const std::string verifier = platform::FindProgram("", "dciodvfy");
    ASSERT_FALSE(verifier.empty()) << "dciodvfy (Debian package dicom3tools) is not installed";
    const std::string report = CheckerOutput(verifier, {file}, logFolder);
    EXPECT_EQ(CheckerLines(report, {"Error"}), "") << file << "\n" << report;
}

}  // namespace dicomtest
