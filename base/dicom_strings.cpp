/*
 * Cleans DICOM strings for fixed-size buffers and prepares name parts for writing; the OEM variant
 * converts the plain copy in place.
 */
#include "base/dicom_strings.h"

#include <cstring>

#include "base/text_utils.h"

namespace kv {

int CopyDicomString(const char* source, char* destination, int size) {
    if (!destination || size <= 0) return 0;
    if (source) kv::CopyStringN(destination, source, static_cast<std::size_t>(size - 1));
    destination[size - 1] = '\0';
    int n = 0;
    // Compared as unsigned, codes from 0x80 up are kept; as negative signed characters they would
    // turn into blanks.
    for (; destination[n]; ++n)
        if (static_cast<unsigned char>(destination[n]) < 32) destination[n] = ' ';
    return n;
}

void CopyDicomStringOem(const char* source, char* destination, int size) {
    if (!destination || size <= 0) return;
    if (!source) {
        destination[size - 1] = '\0';
        return;
    }
    CopyDicomString(source, destination, size);
    kv::AnsiToOemText(destination, destination);
}

std::string DicomPersonName(std::string name) {
    // "Doe^Jane^^" becomes "Doe^Jane". For "^^" nothing is found, and npos + 1 wraps to 0, which
    // erases the whole text.
    name.erase(name.find_last_not_of('^') + 1);
    return name;
}

std::string DicomNameComponent(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') c = '/';
        else if (c == '=') c = '-';
        else if (c == '^' || byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return text;
}

}  // namespace kv
