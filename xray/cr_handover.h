#pragma once
// The two files exchanged with a CR station's scanner server: the worklist "zevo.ini" the
// program writes (sections "PATDAT" and "SCANDAT") and the parameter file "savedat.ini" the
// server writes back (section "LASTPIC", the same keys plus the scanner's). Both come from one
// key table over the current patient, the organ program and the hand-over values.
#include <string>

namespace xray {

// Writes the worklist key by key into the settings file at path: "PATDAT" in table order
// (without the keys only the server writes), then "SCANDAT". The organ code is emptied
// afterwards. False when a key could not be written.
bool WriteZevoWorklist(const char* path);

// Reads "LASTPIC" of the parameter file into the patient, the organ program and the hand-over
// values, key by key in table order. Image name, time stamp and date default to the intake's
// own; a server's text for them is taken only in the intake's own form (it names files).
void ReadSavedatParameters(const char* path);

// "Image Width", "Image Height" and "biXPelsPerMeter" of the parameter file (0 when missing).
struct SavedatSize {
    int width = 0;
    int height = 0;
    int pixelsPerMeter = 0;
};
SavedatSize ReadSavedatSize(const char* path);
// The scanner's own keys ("aktgain" ... "ei360") and the pixel size in µm from the resolution
// (1000000 / pixels per metre, 0 without one) into the detector hand-over.
void ReadSavedatScannerValues(const char* path, const SavedatSize& size);

}  // namespace xray
