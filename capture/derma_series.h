#pragma once
// The dermatology series: every body site has its own page file ("<code>.DSV": grabbed in
// "video", finished in "tomoin"), and all site files of a patient form one "ZQDERM"
// collection that is archived and fetched back at the next visit. Command 11035 starts a
// visit, command 11036 takes the site the body-site map picked. The series record (pVData)
// holds the current site, the collection record (pDData) the collection.
#include <string>

#include "shell/frame_timers.h"

struct ImageRecord;

namespace capture {

inline constexpr int kDermaMemberMax = 1023;
inline constexpr int kDermaNameSize = 260;

// Member states: 1 chosen now, 2 from the archived collection, 3 photographed this visit.
struct DermaMemberEntry {
    char name[kDermaNameSize] = {};
    int state = 0;
};
struct DermaMemberTableRecord {
    DermaMemberEntry entries[kDermaMemberMax];
    int count = 0;
    int current = -1;
};
extern DermaMemberTableRecord DermaMemberTable;

// Grabbing in the dermatology mode is allowed only while a site is chosen.
extern int DermaSiteChosen;
// The site the map picked and its display text; read by command 11036.
extern char PickedDermaCode[16];
extern char PickedDermaText[300];
// The collection name ("%08lu.%02dd", or the archived collection's MASTER) and the visit's
// time stamp ("%08lu%02d").
extern char DermaMaster[16];
extern char DermaVisitStamp[16];

// Command 11035.
void StartDermaSeries(shell::FrameTimerHost& host);
// Command 11036.
void ChooseDermaSite(shell::FrameTimerHost& host);
// Finishes the current site's page file into "tomoin". 1 done, 0 failed (reported).
int ImportDermaCameraImage();
// The current patient into a site's or the collection's record: names and birth date, the name
// as typed or sent, and the keys "PKZL", "T-FName", "T-VName", "T-GTag", "T-GMon", "T-GJhr".
void SetDermaPatientKeys(ImageRecord* record);
// A grab added a page to the current site: its entry becomes state 3.
void MarkDermaSiteTaken();
// The first member entry whose name begins with the code (case-insensitive), or -1.
int FindDermaMember(const char* code);
// The main window's title with the site's display text in place of the order text; the title
// that follows a grab goes without the title prefix.
void SetDermaSeriesTitle(const char* siteText, bool withPrefix = true);
// After a grab in the dermatology mode: the title with the current site and the new count.
void SetDermaGrabTitle();
// Back from the stills' window (command 32837 in the dermatology mode): the series title with
// the site being photographed, and the body-site map shown again, which the stills' window
// closed, so that the next site can be picked.
void ResumeDermaSeries(shell::FrameTimerHost& host);

// Everything back to the start (tests).
void ResetDermaSeries();

}  // namespace capture
