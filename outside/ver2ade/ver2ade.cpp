// Stand-in for the converter run on every DICOM file written under controlled operation:
// "ver2ade <image file> <DICOM file>". The partner program's converter carries the image's
// data into its own records; this stand-in only checks that it was given two paths of which
// the DICOM file exists, and ends with 0 (2 for a wrong call).
#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ver2ade <image file> <DICOM file>\n");
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(argv[2], ec)) {
        std::fprintf(stderr, "ver2ade: %s not found\n", argv[2]);
        return 2;
    }
    return 0;
}
