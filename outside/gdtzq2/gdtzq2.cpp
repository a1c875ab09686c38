// Stand-in for the practice system's converter and journal printout program:
//   gdtzq2 <x> <y> <width> <height> -j [-D <root>]     journal printout
//   gdtzq2 <x> <y> <width> <height> -z -D <root>       assignment of an image in the practice
//   gdtzq2 <x> <y> <width> <height> <PKZL> [-D <root>] archived images of a patient
// Every start appends its arguments (one line, each argument in brackets, so a folder with
// blanks stays one) to "proto/gdtzq2.log" below the folder it was started in. The practice
// database is simulated by records beside the program: "-z" copies "gdtzq2_patient.ini" (the
// patient and examination the user would choose) to "<root>/ini/auftrag.ini", the patient form
// copies "gdtzq2_archive.ini" (an archive request) to "<root>/ini/patdat.ini"; without its
// record nothing is written, as when the user leaves without choosing. The root is the working
// folder without -D.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_names.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::error_code ec;
    fs::create_directories("proto", ec);
    if (std::FILE* log = std::fopen("proto/gdtzq2.log", "a")) {
        std::string line;
        for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " [" : "[") + argv[i] + "]";
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
    if (argc < 6) return 0;
    const std::string form = argv[5];
    if (form == "-j") return 0;
    fs::path root = fs::current_path(ec);
    for (int i = 6; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "-D") root = argv[i + 1];
    const fs::path beside = fs::absolute(argv[0], ec).parent_path();
    const fs::path record = beside / (form == "-z" ? "gdtzq2_patient.ini" : "gdtzq2_archive.ini");
    if (!fs::exists(record, ec)) return 0;
    fs::create_directories(root / "ini", ec);
    // Whole under the name: the program may be reading the order file right now.
    const fs::path target = root / "ini" / (form == "-z" ? "auftrag.ini" : "patdat.ini");
    return platform::CopyFile(platform::FromNativePath(record.string()), platform::FromNativePath(target.string()), false)
               ? 0
               : 1;
}
