#pragma once
// The DICOM laser imagers of a workstation (sections "DCMIMG", "DCMIMG2" .. "DCMIMG4" of
// "kolvanto.ini") and the film formats they may offer.
#include <array>
#include <string>

namespace print {

struct FilmFormat {
    int button;           // id in the dialogs 292 and 293
    const char* caption;  // "14 IN X 17 IN"
    const char* key;      // "14INX17IN": 1 when the imager offers it
    const char* suffix;   // "14X17": of "DDX14X17" ...
    const char* config;   // "14x17.cfg", a bare name in the program folder
};
inline constexpr int kFilmFormatCount = 8;
extern const std::array<FilmFormat, kFilmFormatCount> kFilmFormats;
// The print client's configuration without a chosen format.
inline constexpr char kDefaultFilmConfig[] = "dicom-ps.cfg";

inline constexpr int kImagerCount = 4;
// "DCMIMG" for 1, "DCMIMG2" .. "DCMIMG4"; empty outside 1 to 4.
std::string ImagerSection(int number);

// One imager as read for printing (the print defaults).
struct LaserImager {
    int number = 0;
    std::string host, port, serverTitle, ownTitle;  // "TCPIP", "PORT", "SAE", "CAE"
    int DDX = 0, DDY = 0, DPX = 0, DPY = 0, WBD = 0;
};
LaserImager ReadLaserImager(int number);
// The names on the chooser's buttons; imager 1 defaults to its own AE title.
std::array<std::string, kImagerCount> ReadImagerNames();

// The film of one print: preset to the imager's defaults, replaced when a format is chosen.
struct FilmChoice {
    std::string config = kDefaultFilmConfig;
    int DDX = 0, DDY = 0, DPX = 0, DPY = 0;
    bool Complete() const { return DDX && DDY && DPX && DPY; }
};
FilmChoice DefaultFilm(const LaserImager& imager);
// The format is offered by the imager and its configuration file lies in the program folder.
bool FilmFormatOffered(int number, const FilmFormat& format);
// The format's film values and configuration file.
FilmChoice ReadFilmFormat(int number, const FilmFormat& format);

// The entries of the connection settings that are refused; 0 when they may be written.
// The code is the imager's of its range (imager 1 the first).
struct ImagerEntryCheck {
    const char* code = nullptr;  // "11729" ..
    const char* text = nullptr;
};
// An AE title of 1 to 16 characters without backslash or control character.
bool UsableAeTitle(const std::string& title);
// A port of digits only, 1 to 65535.
bool UsableImagerPort(const std::string& port);
ImagerEntryCheck CheckServerTitle(int number, const std::string& title);
ImagerEntryCheck CheckOwnTitle(int number, const std::string& title);
ImagerEntryCheck CheckImagerPort(int number, const std::string& port);

}  // namespace print
