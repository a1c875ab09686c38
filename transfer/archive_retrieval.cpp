// Archive retrieval: the requests of an exchange file, and fetching each requested image into
// "picin" from the folders the workstation reaches, then from archive CDs.
#include "transfer/archive_retrieval.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/archive_requests.h"
#include "context/patient_context.h"
#include "document/collection_file.h"
#include "document/display_services.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace transfer {

namespace {

// The archive folders of "nurobild.ini" worth searching: number k with its "cd_nr", in order
// of k. Sections that are not there hold no number any disk id can have (-1), so only the
// sections present and the folder being filled need to be kept.
struct ArchiveFolderTable {
    int current = -1;              // "akt_verz"
    std::map<int, int> diskNumber;  // k -> "cd_nr", k < "anzahl"
};

// Read whole and closed again at once: the file stays locked while it is open, and other
// workstations writing it would fail for as long as the copies take.
ArchiveFolderTable ArchiveReadFolderTable() {
    ArchiveFolderTable table;
    if (shell::ServerLocation.imageFolder.empty()) return table;
    const std::string file = platform::JoinPath(shell::ServerLocation.imageFolder, "nurobild.ini");
    const int h = kv::IniOpen(file.c_str());
    const int count = std::max(0, kv::IniGetInt(h, "verzeichnisse", "anzahl", 0, 0));
    table.current = kv::IniGetInt(h, "verzeichnisse", "akt_verz", -1, 0);
    std::string section;
    for (int at = kv::IniNextSection(h, &section, -1); at >= 0; at = kv::IniNextSection(h, &section, at)) {
        if (section.size() < 3 || !platform::EqualNoCase1252(std::string_view(section).substr(0, 2), "cd")) continue;
        // Only the names the numbered reads would find: "cd" and k in decimal, as written.
        const std::string digits = section.substr(2);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const int k = std::atoi(digits.c_str());
        if (digits != std::to_string(k) || k >= count) continue;
        if (!table.diskNumber.count(k))
            table.diskNumber[k] = kv::IniGetInt(h, kv::FormatText("cd%d", k).c_str(), "cd_nr", -1, 0);
    }
    if (table.current >= 0 && table.current < count && !table.diskNumber.count(table.current))
        table.diskNumber[table.current] = -1;
    if (h >= 0) kv::IniClose(h);
    return table;
}

// The value of the disk id's leading digits (0 when it begins with none), saturating.
int ArchiveDiskNumber(const char* diskId) {
    long long value = 0;
    for (const char* c = diskId; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + (*c - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

// A folder below a configured one; none when that is not configured.
std::string ArchiveBelow(const std::string& base, const std::string& name) {
    return base.empty() ? std::string() : platform::JoinPath(base, name);
}

// Searches the folder for the request's name; the first entry found that is no folder is
// copied (inflated when it is gzip) into "picin" under its own name. The "picin" path, or an
// empty text when nothing was found or the copy failed.
std::string ArchiveTrySource(const std::string& folder, const char* name) {
    if (folder.empty()) return {};
    for (const platform::FileEntry& e : platform::ListFolder(folder, name)) {
        if (e.folder) continue;
        // The name found lands in "picin": a name from a foreign folder or disc must stay there.
        if (!context::IsPlainArchiveName(e.name.c_str())) {
            kv::WriteProtocol(("Archived image refused, no plain name: " + e.name).c_str());
            return {};
        }
        const std::string source = platform::JoinPath(folder, e.name);
        const std::string target = platform::JoinPath(shell::RootPath("picin"), e.name);
        if (!document::CopyGzipToPlainFile(source.c_str(), target.c_str())) return {};
        return target;
    }
    return {};
}

// The folder phase for one request: the sources in order, the first success wins.
void ArchiveFetchFromFolders(int i, const ArchiveFolderTable& table) {
    context::ArchiveRequestListRecord& list = context::ArchiveRequestList;
    const char* name = list.fileName[i];
    const std::string server = shell::ServerLocation.folder;
    auto fetched = [&](const std::string& folder) {
        if (ArchiveTrySource(folder, name).empty()) return false;
        list.pending[i] = 0;
        return true;
    };
    if (platform::EqualNoCase1252(list.diskId[i], "unbefund")) {
        const std::string path = ArchiveTrySource(shell::Folders.unchangedDiagnosisFolder, name);
        if (!path.empty()) {
            list.pending[i] = 0;
            kv::CopyStringN(list.fetchedPath[i], path.c_str(), context::kArchivePathSize - 1);
            return;
        }
    }
    if (fetched(ArchiveBelow(server, "derma"))) return;
    if (fetched(shell::RootPath("inbuff"))) return;
    if (shell::Folders.altEndAb[0] && fetched(shell::Folders.altEndAb)) return;
    const int diskNumber = ArchiveDiskNumber(list.diskId[i]);
    for (const auto& [k, number] : table.diskNumber)
        if ((number == diskNumber || k == table.current) &&
            fetched(ArchiveBelow(server, kv::FormatText("cd%d", k))))
            return;
    for (const char* station : shell::WorkstationTable)
        if (station[0] && fetched(ArchiveBelow(station, "inbuff"))) return;
}

int ArchivePendingCount() {
    int pending = 0;
    for (int i = 0; i < context::ArchiveRequestList.count; ++i) pending += context::ArchiveRequestList.pending[i] ? 1 : 0;
    return pending;
}

bool ArchiveDiskStillPending(const std::string& diskId) {
    for (int i = 0; i < context::ArchiveRequestList.count; ++i)
        if (context::ArchiveRequestList.pending[i] && diskId == context::ArchiveRequestList.diskId[i]) return true;
    return false;
}

// Every pending request of any disk against the root of every ready drive D to Z.
void ArchiveScanDrives() {
    context::ArchiveRequestListRecord& list = context::ArchiveRequestList;
    for (int drive = 4; drive <= 26; ++drive) {
        if (!kv::IsDriveReady(drive)) continue;
        const char root[] = {static_cast<char>('A' + drive - 1), ':', '\\', '\0'};
        const std::string folder = platform::MapWindowsPath(root);
        for (int i = 0; i < list.count; ++i)
            if (list.pending[i] && !ArchiveTrySource(folder, list.fileName[i]).empty()) list.pending[i] = 0;
    }
}

// The CD phase: one prompt per disk id still missing, then the drives; repeated while the
// user wants it.
void ArchiveFetchFromCds() {
    context::ArchiveRequestListRecord& list = context::ArchiveRequestList;
    while (ArchivePendingCount() > 0) {
        std::vector<std::string> disks;
        for (int i = 0; i < list.count; ++i) {
            if (!list.pending[i]) continue;
            bool known = false;
            for (const std::string& d : disks) known = known || d == list.diskId[i];
            if (!known) disks.emplace_back(list.diskId[i]);
        }
        for (const std::string& disk : disks) {
            // An image of this disk found on another disc meanwhile is not asked for again.
            if (!ArchiveDiskStillPending(disk)) continue;
            platform::MessageBox(
                kv::FormatText(kv::Translate("Insert CD with the name: <%s>\n\nand confirm with 'ENTER'."), disk.c_str()),
                kv::Translate("CD should be prepared"), platform::MB_OK);
            ArchiveScanDrives();
        }
        const int missing = ArchivePendingCount();
        if (missing == 0) return;
        for (int i = 0; i < list.count; ++i) {
            if (!list.pending[i]) continue;
            kv::ShowCodedText(
                "11329",
                kv::FormatText(kv::Translate("Image : %s on CD: %s was not found."), list.fileName[i], list.diskId[i]),
                "");
        }
        const int answer = kv::ShowCodedText(
            "11237",
            kv::FormatText(kv::Translate("%d image(s) have not been found. \n\nShould the search be repeated?"),
                           missing),
            "ERROR", platform::MB_YESNO | platform::MB_ICONWARNING);
        if (answer != platform::IDYES) return;
    }
}

}  // namespace

void FetchRequestedArchiveImages() {
    if (context::ArchiveRequestList.count <= 0) return;
    const ArchiveFolderTable table = ArchiveReadFolderTable();
    for (int i = 0; i < context::ArchiveRequestList.count; ++i)
        if (context::ArchiveRequestList.pending[i]) ArchiveFetchFromFolders(i, table);
    ArchiveFetchFromCds();
}

void BindArchiveRetrieval() { context::BindArchiveFetcher(&FetchRequestedArchiveImages); }

}  // namespace transfer
