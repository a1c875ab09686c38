// Reading 1,000 keys of a 2,000-line settings file: one-off reads (each finds and scans the
// file), one cached handle, and Qt's QSettings in INI format on the same file.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/settings_file.h"

namespace {

// At 20 lines per section, the 100 sections give the 2,000 lines that the printed summary computes
// again from these constants.
constexpr int kSections = 100;
constexpr int kKeysPerSection = 19;  // + the section line = 20 lines per section
constexpr int kKeysRead = 10;        // per section: 1,000 in all

// One key to read and the value it must return. qtKey holds the same key in QSettings'
// "Section/Key" form, built beforehand so that the timed loop does not pay for joining strings.
struct Key {
    std::string section, key, value;
    QString qtKey;
};

std::string g_path;
std::vector<Key> g_keys;

// Writes the file and fills g_keys in the same order. It must run before any reader, since the
// readers take the path and the keys from these globals.
void MakeFile() {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "kv-settings-bench";
    std::filesystem::create_directories(folder);
    g_path = (folder / "bench.ini").string();
    // Truncating replaces a file left over from an earlier run, and binary mode keeps the line
    // ends as plain newlines.
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    char section[32], key[32], value[32];
    for (int s = 0; s < kSections; ++s) {
        std::snprintf(section, sizeof section, "Section%03d", s);
        out << '[' << section << "]\n";
        for (int k = 0; k < kKeysPerSection; ++k) {
            std::snprintf(key, sizeof key, "Key%02d", k);
            // The value names its own section and key: s = 7, k = 3 gives "Key03=Value_007_03". A
            // read that lands in the wrong section therefore returns a different value and fails
            // the check in main.
            std::snprintf(value, sizeof value, "Value_%03d_%02d", s, k);
            out << key << '=' << value << '\n';
            // Only Key00 to Key09 are recorded; Key10 to Key18 are filler lines that are never
            // asked for.
            if (k < kKeysRead)
                g_keys.push_back({section, key, value, QString::fromLatin1(section) + '/' + QString::fromLatin1(key)});
        }
    }
}

std::vector<std::string> ReadOneOff() {
    std::vector<std::string> values;
    values.reserve(g_keys.size());
    // The 12-character values fit easily. The buffer is reused, so each value is copied into a
    // string before the next read overwrites it.
    char buffer[256];
    for (const Key& k : g_keys) {
        kv::IniReadString(k.section.c_str(), k.key.c_str(), "", buffer, sizeof buffer, g_path.c_str());
        values.emplace_back(buffer);
    }
    return values;
}

std::vector<std::string> ReadCached() {
    std::vector<std::string> values;
    values.reserve(g_keys.size());
    char buffer[256];
    // Opening and closing lie inside the timed function, so one iteration pays for them once and
    // spreads the cost over 1,000 reads.
    int handle = kv::IniOpen(g_path.c_str());
    for (const Key& k : g_keys) {
        kv::IniGetString(handle, k.section.c_str(), k.key.c_str(), buffer, sizeof buffer, "", 0);
        values.emplace_back(buffer);
    }
    kv::IniClose(handle);
    return values;
}

std::vector<std::string> ReadQt() {
    std::vector<std::string> values;
    values.reserve(g_keys.size());
    QSettings settings(QString::fromStdString(g_path), QSettings::IniFormat);
    // The conversion to std::string is timed too, because all three readers must deliver the same
    // type for the comparison in main.
    for (const Key& k : g_keys) values.push_back(settings.value(k.qtKey).toString().toStdString());
    return values;
}

void BM_OneOff(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadOneOff());
}
void BM_Cached(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadCached());
}
void BM_QSettings(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadQt());
}

BENCHMARK(BM_OneOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QSettings)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
    MakeFile();
    std::vector<std::string> expected;
    for (const Key& k : g_keys) expected.push_back(k.value);
    // g_keys order makes the vectors comparable element by element. A mismatch ends the run before
    // any timing, as times of readers that return different values mean nothing.
    if (ReadOneOff() != expected || ReadCached() != expected || ReadQt() != expected) {
        std::fprintf(stderr, "the readers disagree on the values\n");
        return 1;
    }
    std::printf("%zu keys read from a file of %d lines; all three readers agree\n", g_keys.size(),
                kSections * (kKeysPerSection + 1));

    benchmark::Initialize(&argc, argv);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double qt = reporter.times["BM_QSettings"];
    // A benchmark left out by a command-line filter has no entry, so the lookup gives 0 and the
    // ratios are skipped instead of dividing by zero.
    if (qt > 0) {
        std::printf("one-off / QSettings: %.2f\n", reporter.times["BM_OneOff"] / qt);
        std::printf("cached  / QSettings: %.2f\n", reporter.times["BM_Cached"] / qt);
    }
    std::filesystem::remove_all(std::filesystem::path(g_path).parent_path());
    return 0;
}
