#pragma once
// The current organ program and the site-wide pipeline switches: one set for the whole process,
// filled from "rntorgan.ini" (the site's organ programs) or from a processing settings file in
// folder "ini" (the file a scanner station names with an image), and read by the raw loaders,
// the filter chain, the multiscale step and the journals.
//
// Field names are the settings keys they are read from. Each field keeps the width shown beside
// it: an integer read into a narrower field keeps its low bits (an 8-bit field the low 8 bits).
// Texts are zero-terminated and cut to their buffers. The organ code, group name, organ name
// and worklist text are kept in the OEM code page while the OEM conversion is on.
//
// The organ code (ORGKENNUNG) and the organ name (AUFNAHME) are also the organ code and the
// order text of the current patient: the patient context reads and writes these two fields
// instead of keeping copies of its own.
#include <cstdint>
#include <string>

#include "processing/murip_params.h"

namespace processing {

inline constexpr int kGroupNameSize = 20;
inline constexpr int kOrganTextSize = 256;
inline constexpr int kWorkstationTextSize = 64;
inline constexpr int kFormatTextSize = 16;
inline constexpr int kBodyPartTextSize = 17;  // 16 characters and the terminator
inline constexpr int kOrganGroupCount = 16;
inline constexpr int kOrgansPerGroup = 24;

struct OrganProgramData {
    std::int32_t groupIndex = 0;  // of the organ last read from "rntorgan.ini"
    std::int32_t organIndex = 0;
    std::int32_t OrganLoaded = 0;  // 1 after a reader filled the record for the next exposure
    char groupName[kGroupNameSize] = {};
    char AUFNAHME[kOrganTextSize] = {};  // organ name
    char APLATZ[kWorkstationTextSize] = {};
    char FORMAT[kFormatTextSize] = {};
    std::uint8_t AUTOMAT = 0;
    std::int32_t dr_chn = 0;
    std::int32_t agf_sen = 0;
    std::int32_t agf_exp = 0;
    std::int32_t agf_opc = 0;
    std::uint8_t kV = 0;
    std::uint16_t mAs = 0;  // tenths of mAs
    std::int32_t ExKon = 0;
    std::uint8_t KURVE = 0;
    std::uint16_t SHIFT = 0;
    std::uint16_t STEIL = 0;
    std::uint16_t MIN = 0;
    std::uint16_t MAX = 0;
    std::uint8_t DREH = 0;
    std::uint8_t LP = 0;
    std::uint8_t GAIN = 0;
    std::int32_t OGAIN = 0;
    std::uint8_t APrae = 0;
    // The one current set of multiscale values; zero until an organ program is read.
    processing::MuripParams MuripParams = {0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0, {}};
    std::int32_t Raster = 0;
    std::uint16_t rmodus = 0;
    double rpfa = 0.0;
    std::int16_t rcmodus = 0;
    double rcleanf = 0.0;
    std::int32_t RTest = 0;
    // Pre-filter stage.
    std::int32_t VFlt = 0;
    std::int32_t vu0enbl = 0;
    double vu0kern = 0.0, vu0mult = 0.0;
    std::int32_t vu1enbl = 0;
    double vu1kern = 0.0, vu1mult = 0.0;
    std::int32_t vaenbl = 0;
    double vakern = 0.0, vamult = 0.0;
    std::int32_t vmenbl = 0;
    double vmkern = 0.0;
    // Post-filter stage.
    std::int32_t NFlt = 0;
    std::int32_t nu0enbl = 0;
    double nu0kern = 0.0, nu0mult = 0.0;
    std::int32_t nu1enbl = 0;
    double nu1kern = 0.0, nu1mult = 0.0;
    std::int32_t naenbl = 0;
    double nakern = 0.0, namult = 0.0;
    std::int32_t nmenbl = 0;
    double nmkern = 0.0;
    std::uint8_t O_LP = 0;
    std::uint8_t O_ORGAN = 0;
    std::uint8_t O_SUBORG = 0;
    std::uint8_t O_KONSTANZ = 0;
    std::int32_t O_SHUTTER = 0;  // the four switches below keep the low 8 bits of their value
    std::int32_t O_MINMAX = 0;
    std::int32_t O_RAWIMG = 0;
    std::int32_t O_LINEAR = 0;
    std::uint16_t O_LOFFSET = 0;
    std::int32_t O_LTYP = 0;
    char DCMORG[kBodyPartTextSize] = {};
    char AUFTEXT[kOrganTextSize] = {};     // worklist text
    char ORGKENNUNG[kOrganTextSize] = {};  // organ code
    std::int32_t ROISEARCH = 0;
    std::int32_t ROIX = 0;
    std::int32_t ROIY = 0;
};

// The current organ program (user-interface thread); zeroed at process start.
extern OrganProgramData OrganProgram;

struct PipelineSettingsData {
    std::int32_t denoise = 0;             // 0 .. 1
    std::int32_t shuttertyp = 0;          // 0 .. 1
    std::int32_t bildrand = 0;            // 0 .. 500 pixels
    std::int32_t linearisierungstyp = 2;  // 1 .. 2
    std::int32_t fehlerpixel = 0;         // 0 .. 1
    std::int32_t spikebreite_untergrenze = 0;  // at least 0
    std::int32_t spikebreite_obergrenze = 0;   // at least 0
    long maxpix = 65535;                  // 32 .. 65535
};

// The site-wide switches of the raw preprocessing.
extern PipelineSettingsData PipelineSettings;

// Start-up: PipelineSettings from the values start-up read from "kolvanto.ini" ([pixclean],
// [oshutter] "typ", [zevo] "linear", [dr-tech] "maxpix"); denoise keeps its value.
void SeedPipelineSettings();

// Fills PipelineSettings (section "GENERAL") and OrganProgram (the section named by the first
// eight characters of the organ code, else "default") from a processing settings file in folder
// "ini". The file name must be a bare name: one with a folder part, a drive or ".." is refused
// like a file that cannot be opened. Problems are shown in an untranslated box (suppressed under
// ControlledOperation). Group name, organ name, worklist text, organ code and the indices stay.
void GetOKennDat(const char* fileName, const char* organCode);

// Fills OrganProgram from section "ORGAN<g>-<o>" of "rntorgan.ini"; a missing file, section
// or key gives the defaults. Language-dependent names are taken from the suffixed keys from
// "Version" 110 on.
void ReadOrganProgram(std::int32_t group, std::int32_t organ);

// The key suffix of the language-dependent names of "rntorgan.ini" for a file of that "Version":
// the language suffix from 110 on, else empty.
std::string OrganKeySuffix(int version);

// "rntorgan.ini" opened through the settings cache from the program folder (IniOpen's result).
int OpenOrganFile();

// "rntorgan.ini" as the organ dialogs find it from the program folder (which they make current):
// true and its path when it exists; false and the path a new file gets when it does not (the
// dialogs then show no names instead of waiting for the file on every key).
bool FindOrganFile(std::string* path);

// The multiscale values, the grid keys (Raster to RTest) and both filter stages (VFlt to nmkern)
// of a section on an open settings handle into the record, with the readers' defaults except
// "rpfa", which defaults to rpfaDefault.
void ReadOrganProcessingKeys(int handle, const char* section, OrganProgramData* record, const char* rpfaDefault);

// Reads the first organ (lowest group, then lowest organ) whose ORGKENNUNG equals the code
// (an OEM text; compared case-sensitively in the ANSI code page). 1 found and read, 0 not
// found, or a missing or empty code.
int SelectOrganByKennung(const char* organCode);

// Both records back to their state at process start (tests).
void ResetOrganProgram();

}  // namespace processing
