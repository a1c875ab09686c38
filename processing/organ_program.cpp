/*
 * Fills the process-wide records OrganProgram and PipelineSettings from settings files.
 * GetOKennDat reads both from a named processing file, while ReadOrganProgram reads only
 * OrganProgram, from one group and organ section of the organ file; SelectOrganByKennung searches
 * that file for a code and then calls ReadOrganProgram. Both readers pass their section through
 * Reader and ReadOrganKeys, so a missing key gets the same default from either source. Each makes
 * the program folder current before opening its file and applies the rules between switches after
 * the keys are in.
 */
#include "processing/organ_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace processing {

OrganProgramData OrganProgram;
PipelineSettingsData PipelineSettings;

namespace {

constexpr const char* kOrganFile = "rntorgan.ini";

// The settings files of these readers are found from the program folder.
void UseProgramFolder() { platform::SetCurrentFolder(shell::RootFolder()); }

// The readers' boxes are not translated and carry no message code.
void ShowReaderMessage(const std::string& text) {
    if (shell::ControlledOperation) return;
    platform::MessageBox(text, shell::ProgramDisplayName, platform::MB_OK);
}

// Settings series on one open handle of the settings cache; a negative handle gives defaults.
class Reader {
public:
    // Keeps the section pointer, not a copy, so the caller's string must outlive the Reader.
    Reader(int handle, const char* section) : handle_(handle), section_(section) {}

    int Int(const char* key, int defaultValue) const {
        return kv::IniGetInt(handle_, section_, key, defaultValue, 0);
    }
    // The low bits of the value, as the field keeps them.
    template <typename T>
    T Cut(const char* key, int defaultValue) const {
        // 300 read into an 8-bit unsigned field becomes 44 (300 - 256) without any message, so a
        // wider range in the file needs a wider field.
        return static_cast<T>(Int(key, defaultValue));
    }
    std::int32_t Low8(const char* key) const { return Int(key, 0) & 0xFF; }
    double Double(const char* key, const char* defaultText) const {
        char text[64];
        kv::IniGetString(handle_, section_, key, text, sizeof text, defaultText, 0);
        return kv::IniParseDouble(text);
    }
    void Text(const char* key, char* destination, int size, const char* defaultText = "") const {
        kv::IniGetString(handle_, section_, key, destination, size, defaultText, 0);
    }

private:
    int handle_;
    const char* section_;
};

void ReadMurip(const Reader& r, processing::MuripParams* m) {
    m->nsteps = r.Cut<std::uint16_t>("nsteps", 11);
    m->nlat = r.Cut<std::uint16_t>("nlat", 5);
    m->nedge = r.Cut<std::uint16_t>("nedge", 3);
    m->modus = r.Cut<std::int16_t>("modus", 0);
    m->xc = r.Double("xc", "1.00");
    m->contrast = r.Double("contrast", "0.80");
    m->flat = r.Double("flat", "1.40");
    m->fedge = r.Double("fedge", "1.70");
    for (int i = 0; i < 15; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "hand%d", i + 1);
        m->hand[i] = r.Double(key, "1.0");
    }
}

// The multiscale values, the grid keys and both filter stages, in the file's order.
void ReadProcessingKeys(const Reader& r, OrganProgramData* p, const char* rpfaDefault) {
    ReadMurip(r, &p->MuripParams);
    p->Raster = r.Int("Raster", 0);
    p->rmodus = r.Cut<std::uint16_t>("rmodus", 0);
    p->rpfa = r.Double("rpfa", rpfaDefault);
    p->rcmodus = r.Cut<std::int16_t>("rcmodus", 0);
    p->rcleanf = r.Double("rcleanf", "1.0");
    p->RTest = r.Int("RTest", 0);

    // With no keys at all VFlt is 0 while vu0enbl, vu1enbl and vmenbl are 1, so a record read from
    // an empty section differs from a zeroed one.
    p->VFlt = r.Int("VFlt", 0);
    p->vu0enbl = r.Int("vu0enbl", 1);
    p->vu0kern = r.Double("vu0kern", "1.00");
    p->vu0mult = r.Double("vu0mult", "0.80");
    p->vu1enbl = r.Int("vu1enbl", 1);
    p->vu1kern = r.Double("vu1kern", "2.00");
    p->vu1mult = r.Double("vu1mult", "0.30");
    p->vaenbl = r.Int("vaenbl", 0);
    p->vakern = r.Double("vakern", "1.00");
    p->vamult = r.Double("vamult", "0.50");
    p->vmenbl = r.Int("vmenbl", 1);
    p->vmkern = r.Double("vmkern", "0.10");

    p->NFlt = r.Int("NFlt", 0);
    p->nu0enbl = r.Int("nu0enbl", 1);
    p->nu0kern = r.Double("nu0kern", "1.00");
    p->nu0mult = r.Double("nu0mult", "0.80");
    p->nu1enbl = r.Int("nu1enbl", 1);
    p->nu1kern = r.Double("nu1kern", "2.00");
    p->nu1mult = r.Double("nu1mult", "0.30");
    p->naenbl = r.Int("naenbl", 0);
    p->nakern = r.Double("nakern", "1.00");
    p->namult = r.Double("namult", "0.50");
    p->nmenbl = r.Int("nmenbl", 1);
    p->nmkern = r.Double("nmkern", "0.10");
}

// APLATZ to O_LTYP, in the order both readers share; O_RAWIMG only from a processing file.
void ReadOrganKeys(const Reader& r, OrganProgramData* p, bool withRawImage) {
    r.Text("APLATZ", p->APLATZ, sizeof p->APLATZ);
    r.Text("FORMAT", p->FORMAT, sizeof p->FORMAT);
    p->AUTOMAT = r.Cut<std::uint8_t>("AUTOMAT", 0);
    p->dr_chn = r.Int("dr_chn", 0);
    p->agf_sen = r.Int("agf_sen", 12);
    p->agf_exp = r.Int("agf_exp", 100);
    p->agf_opc = r.Int("agf_opc", 0);
    p->kV = r.Cut<std::uint8_t>("kV", 0);
    p->mAs = r.Cut<std::uint16_t>("mAs", 0);
    p->ExKon = r.Int("ExKon", 0);
    p->KURVE = r.Cut<std::uint8_t>("KURVE", 0);
    p->SHIFT = r.Cut<std::uint16_t>("SHIFT", 1000);
    p->STEIL = r.Cut<std::uint16_t>("STEIL", 10000);
    p->MIN = r.Cut<std::uint16_t>("MIN", 0);
    p->MAX = r.Cut<std::uint16_t>("MAX", 65535);
    p->DREH = r.Cut<std::uint8_t>("DREH", 0);
    p->LP = r.Cut<std::uint8_t>("LP", 0);
    p->GAIN = r.Cut<std::uint8_t>("GAIN", 0);
    p->OGAIN = r.Int("OGAIN", 120);
    p->APrae = r.Cut<std::uint8_t>("APrae", 0);
    ReadProcessingKeys(r, p, "0.01");
    p->O_LP = r.Cut<std::uint8_t>("O_LP", 0);
    p->O_ORGAN = r.Cut<std::uint8_t>("O_ORGAN", 0);
    p->O_SUBORG = r.Cut<std::uint8_t>("O_SUBORG", 0);
    p->O_KONSTANZ = r.Cut<std::uint8_t>("O_KONSTANZ", 0);
    p->O_SHUTTER = r.Low8("O_SHUTTER");
    p->O_MINMAX = r.Low8("O_MINMAX");
    if (withRawImage) p->O_RAWIMG = r.Low8("O_RAWIMG");
    p->O_LINEAR = r.Low8("O_LINEAR");
    p->O_LOFFSET = r.Cut<std::uint16_t>("O_LOFFSET", 0);
    p->O_LTYP = r.Int("O_LTYP", 0);
}

// A processing settings file is named from outside (the image's "procini"): only a bare name
// in folder "ini" is taken.
bool AcceptableSettingsName(const char* name) {
    // These two hold no separator, so the character search below would let them through; its colon
    // turns away drive names such as "c:x.ini".
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

// Overwrites every field, so values from SeedPipelineSettings last only until a processing file is
// opened: a key missing there gives the default here, not the seeded value.
void ReadPipelineSettings(int handle) {
    const Reader r(handle, "GENERAL");
    PipelineSettingsData& s = PipelineSettings;
    s.denoise = std::clamp(r.Int("denoise", 0), 0, 1);
    s.shuttertyp = std::clamp(r.Int("shuttertyp", 0), 0, 1);
    s.bildrand = std::clamp(r.Int("bildrand", 0), 0, 500);
    s.linearisierungstyp = std::clamp(r.Int("linearisierungstyp", 2), 1, 2);
    s.fehlerpixel = std::clamp(r.Int("fehlerpixel", 0), 0, 1);
    s.spikebreite_untergrenze = std::max(r.Int("spikebreite_untergrenze", 0), 0);
    s.spikebreite_obergrenze = std::max(r.Int("spikebreite_obergrenze", 0), 0);
    char text[32];
    // Parsed by strtol, then limited: a text without leading digits gives 0 and ends as 32,
    // "100000" ends as 65535.
    r.Text("maxpix", text, sizeof text, "65535");
    s.maxpix = std::clamp(std::strtol(text, nullptr, 10), 32L, 65535L);
}

}  // namespace

void SeedPipelineSettings() {
    PipelineSettingsData& s = PipelineSettings;
    s.shuttertyp = shell::CrReader.shutterType;
    s.bildrand = shell::PixelClean.drOff;
    s.linearisierungstyp = shell::CrReader.linear;
    s.fehlerpixel = shell::PixelClean.active;
    s.spikebreite_untergrenze = shell::PixelClean.low;
    s.spikebreite_obergrenze = shell::PixelClean.high;
    s.maxpix = std::clamp(shell::PixelClean.maxPix, 32L, 65535L);
}

void GetOKennDat(const char* fileName, const char* organCode) {
    OrganProgramData& p = OrganProgram;
    // Cleared before any check, so each early return leaves OrganLoaded at 0 while the fields
    // other than O_RAWIMG still hold the previous organ.
    p.OrganLoaded = 0;
    p.O_RAWIMG = 0;
    UseProgramFolder();

    if (!fileName) return ShowReaderMessage("GetOKennDat (): filename == NULL");
    if (!organCode) return ShowReaderMessage("GetOKennDat (): okenn == NULL");
    if (!*fileName) return ShowReaderMessage("GetOKennDat (): strlen(filename) == 0");
    if (!*organCode) return ShowReaderMessage("GetOKennDat (): strlen(okenn) == 0");

    // A refused name gets the handle -1 and shares the failure path of a file that does not open;
    // PipelineSettings is untouched there.
    const int handle = AcceptableSettingsName(fileName) ? kv::IniOpen(fileName) : -1;
    if (handle < 0) {
        const std::string text = kv::FormatText("GetOKennDat (): ini_load(%s) = %d", fileName, handle);
        if (!AcceptableSettingsName(fileName)) kv::WriteProtocol(text.c_str());
        return ShowReaderMessage(text);
    }

    // Read before the organ section is looked up, so the pipeline switches are taken even for an
    // unknown code.
    ReadPipelineSettings(handle);

    // Eight characters and the terminator; "ABCDEFGH1" and "ABCDEFGH2" therefore both select
    // section "ABCDEFGH".
    char section[9];
    kv::CopyStringN(section, organCode, 8);
    if (kv::IniFindLine(handle, section, nullptr, 0) < 0) {
        std::strcpy(section, "default");
        // Even without "default" the reading goes on: the keys then take their defaults and
        // OrganLoaded still becomes 1.
        if (kv::IniFindLine(handle, section, nullptr, 0) < 0)
            ShowReaderMessage("GetOKennDat (): okenn == default : unknown");
    }

    const Reader r(handle, section);
    ReadOrganKeys(r, &p, true);
    r.Text("DCMORG", p.DCMORG, sizeof p.DCMORG);
    p.ROISEARCH = r.Int("ROISEARCH", 0);
    p.ROIX = r.Int("ROIX", 25);
    p.ROIY = r.Int("ROIY", 25);

    // Must follow the key reading, since it overrides it: O_RAWIMG forces O_KONSTANZ on, and
    // O_KONSTANZ forces O_SHUTTER to 0. O_RAWIMG 1, O_KONSTANZ 0 and O_SHUTTER 1 in the file end
    // as 1, 1 and 0. ComputeRawWindow then lets zeros count towards the minimum.
    if (p.O_RAWIMG) {
        p.O_KONSTANZ = 1;
        p.O_SHUTTER = 0;
    } else if (p.O_KONSTANZ) {
        p.O_SHUTTER = 0;
    }

    kv::IniClose(handle);
    p.OrganLoaded = 1;
}

std::string OrganKeySuffix(int version) { return version >= 110 ? shell::LanguageCode : ""; }

// The result can be negative. Reading with it still works and gives defaults, but the callers
// close only a handle of 0 or more.
int OpenOrganFile() {
    UseProgramFolder();
    return kv::IniOpen(kOrganFile);
}

bool FindOrganFile(std::string* path) {
    UseProgramFolder();
    return kv::IniResolvePath(kOrganFile, path) == 1;
}

void ReadOrganProcessingKeys(int handle, const char* section, OrganProgramData* record, const char* rpfaDefault) {
    ReadProcessingKeys(Reader(handle, section), record, rpfaDefault);
}

// Has no failure exit: with a missing file or an index the file does not have, each lookup falls
// back to its default and OrganLoaded still becomes 1.
void ReadOrganProgram(std::int32_t group, std::int32_t organ) {
    OrganProgramData& p = OrganProgram;
    p.groupIndex = group;
    p.organIndex = organ;
    const int handle = OpenOrganFile();

    const std::string suffix = OrganKeySuffix(kv::IniGetInt(handle, "Fileinfo", "Version", 0, 0));

    const Reader groups(handle, "ORGTYP");
    groups.Text(kv::FormatText("ORGAN%d%s", group, suffix.c_str()).c_str(), p.groupName, sizeof p.groupName);
    // An empty translated name falls back to the plain key; with an empty suffix both keys are the
    // same, so the second read is skipped.
    if (!p.groupName[0] && !suffix.empty())
        groups.Text(kv::FormatText("ORGAN%d", group).c_str(), p.groupName, sizeof p.groupName);

    // Group 3 and organ 7 give "ORGAN3-7". The string needs a name because r points into it until
    // the last key is read.
    const std::string section = kv::FormatText("ORGAN%d-%d", group, organ);
    const Reader r(handle, section.c_str());
    r.Text(("AUFNAHME" + suffix).c_str(), p.AUFNAHME, sizeof p.AUFNAHME);
    if (!p.AUFNAHME[0] && !suffix.empty()) r.Text("AUFNAHME", p.AUFNAHME, sizeof p.AUFNAHME);
    ReadOrganKeys(r, &p, false);
    if (p.O_KONSTANZ) p.O_SHUTTER = 0;
    r.Text("DCMORG", p.DCMORG, sizeof p.DCMORG);
    r.Text(("AUFTEXT" + suffix).c_str(), p.AUFTEXT, sizeof p.AUFTEXT);
    r.Text("ORGKENNUNG", p.ORGKENNUNG, sizeof p.ORGKENNUNG);
    p.ROISEARCH = r.Int("ROISEARCH", 0);
    p.ROIX = r.Int("ROIX", 25);
    p.ROIY = r.Int("ROIY", 25);

    if (handle >= 0) kv::IniClose(handle);
    p.OrganLoaded = 1;

    // The texts arrive in the ANSI code page and are converted in place, once per read; a second
    // pass over the same buffer would convert text already converted. SelectOrganByKennung turns
    // its argument the other way before comparing.
    kv::AnsiToOemText(p.ORGKENNUNG, p.ORGKENNUNG);
    kv::AnsiToOemText(p.groupName, p.groupName);
    kv::AnsiToOemText(p.AUFNAHME, p.AUFNAHME);
    kv::AnsiToOemText(p.AUFTEXT, p.AUFTEXT);
}

int SelectOrganByKennung(const char* organCode) {
    if (!organCode || !*organCode) return 0;
    const std::string code = kv::OemToAnsiText(organCode);
    const int handle = OpenOrganFile();
    // Visits up to 16 × 24 = 384 sections and stops at the first match, so a duplicate code
    // further on is not reached. An organ without the key reads as "", which the non-empty code
    // does not equal.
    for (int g = 0; g < kOrganGroupCount; ++g) {
        for (int o = 0; o < kOrgansPerGroup; ++o) {
            char value[kOrganTextSize];
            kv::IniGetString(handle, kv::FormatText("ORGAN%d-%d", g, o).c_str(), "ORGKENNUNG", value, sizeof value,
                             "", 0);
            if (code != value) continue;
            // Closed first because ReadOrganProgram opens the file itself.
            if (handle >= 0) kv::IniClose(handle);
            platform::Sleep(10);
            ReadOrganProgram(g, o);
            return 1;
        }
    }
    if (handle >= 0) kv::IniClose(handle);
    return 0;
}

void ResetOrganProgram() {
    // Restores the member initialisers, not the readers' defaults: SHIFT becomes 0 rather than
    // 1000, while linearisierungstyp goes back to 2 and maxpix to 65535.
    OrganProgram = OrganProgramData{};
    PipelineSettings = PipelineSettingsData{};
}

}  // namespace processing
