// Stand-in for the journal printout program: "gdtzq2 <x> <y> <width> <height> -j [-D <root>]".
// The printout itself is outside the program; the stand-in appends its arguments (one line,
// each argument in brackets, so a folder with blanks stays one) to "proto/gdtzq2.log" below
// the folder it was started in, and ends with 0.
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::error_code ec;
    std::filesystem::create_directories("proto", ec);
    std::FILE* log = std::fopen("proto/gdtzq2.log", "a");
    if (!log) return 0;
    std::string line;
    for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " [" : "[") + argv[i] + "]";
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
    return 0;
}
