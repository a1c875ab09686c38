/*
 * Lists a patient's images from the CR reader's database and hands the chosen one over. The
 * listing opens its own connection, matches names by pattern, turns each fetched row into a
 * CrManualRow, then filters and sorts. The transfer takes such a row, puts its guid into the
 * shared CrImageState and goes on by database type: types 1 and 2 end with a request file, the
 * others with a local copy of the image and the manualTransfer mark in CrFetchState.
 */
#include "xray/cr_manual_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <strings.h>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/translatable.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "xray/cr_database.h"
#include "xray/cr_fetch.h"
#include "xray/cr_odbc.h"

namespace xray {

namespace {


std::string CrDottedDate(const std::string& yyyymmdd) {
    // Text under eight characters gives "-"; "20240131" gives "31.01.2024", and what follows the
    // eighth character is ignored.
    if (yyyymmdd.size() < 8) return "-";
    return yyyymmdd.substr(6, 2) + "." + yyyymmdd.substr(4, 2) + "." + yyyymmdd.substr(0, 4);
}

// The keys are in lower case because ReadCrRow stores them so. The map is not const since [] adds
// an empty text for a column the row lacks.
CrManualRow CrManualRowOf(std::map<std::string, std::string>& c) {
    CrManualRow r;
    const std::string& name = c["patientname"];
    const auto caret = name.find('^');
    // Without a caret find returns npos, and substr then takes the whole name as the surname. Only
    // the first caret splits; later ones stay in the first name.
    r.surname = name.substr(0, caret);
    r.firstName = caret == std::string::npos ? std::string() : name.substr(caret + 1);
    r.patientId = c["patientid"];
    const std::string birth = c["patientbirthdate"];
    r.birth = birth.size() >= 8 ? CrDottedDate(birth) : birth;
    r.description = c["studydescription"];
    if (r.description.empty()) r.description = c["bodypartdicomname"] + " " + c["crsviewpositiondicomname"];
    const std::string date = c["studystartdate"], time = c["studystarttime"];
    r.imageDate = CrDottedDate(date);
    r.imageTime = time.size() < 6 ? "-" : time.substr(0, 2) + ":" + time.substr(2, 2) + "." + time.substr(4, 2);
    // Eight date digits and six time digits; cutting at 14 drops fractions of a second, which
    // would otherwise make the number larger when the sort compares it.
    r.sortKey = (date + time).substr(0, 14);
    r.guid = c["imageseriesguid"];
    r.fileName = c["imagefilename"];
    return r;
}

bool CrRowListed(const CrManualRow& r, int type) {
    if (r.surname.empty()) return false;
    if (type != 3) return true;
    // Type 3 is transferred by copying the processed file, so a row without that file is not
    // offered.
    const std::string processed = CrProcessedImagePath(r.fileName);
    return !processed.empty() && std::filesystem::exists(processed);
}

}  // namespace

std::string CrLikeLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '!') out += '!';
        out += c;
    }
    return out;
}

int ListCrPatientImages(const std::string& surname, const std::string& firstName, std::vector<CrManualRow>* rows) {
    rows->clear();
    CNewPatient db(shell::CrDatabaseLogin.databaseType);
    if (!db.OpenEx(CrConnectText(), 0)) {
        ShowCrPlainBox(kv::Translate("No DataBase connection!"));
        return -1;
    }
    // Surname "AB" with an empty first name gives "AB%^%". The caret is required, so a name stored
    // without one does not match.
    const std::string pattern = CrLikeLiteral(surname) + "%^" + CrLikeLiteral(firstName) + "%";
    if (!db.QueryFirstRow("SELECT pat.patientname, pat.patientbirthdate, pat.patientid, pat.studystartdate, "
                          "pat.studystarttime, pat.studydescription,img.imageseriesguid, img.imagefilename, "
                          "img.bodypartdicomname, img.crsviewpositiondicomname FROM patientstudy pat INNER JOIN "
                          "imageseries img ON img.patientstudyguid = pat.patientstudyguid WHERE pat.patientname "
                          "LIKE ? ESCAPE '!'",
                          {pattern})) {
        kv::ShowCodedMessage("11034", kv::N_("No suitable database entry has been found!"));
        return -1;
    }
    // QueryFirstRow has already fetched the first row, so it is read before the first Fetch. Rows
    // the filter drops do not count towards the limit.
    do {
        auto columns = ReadCrRow(db);
        CrManualRow r = CrManualRowOf(columns);
        if (CrRowListed(r, db.GetDbType())) rows->push_back(std::move(r));
    } while (rows->size() < 1023 && db.Fetch());
    db.FreeStatement();
    db.Close();
    // Names compare without regard to case. A 14-digit key such as 20240131143005 needs the 64-bit
    // atoll, and rows equal in both keep the database's order.
    std::stable_sort(rows->begin(), rows->end(), [](const CrManualRow& a, const CrManualRow& b) {
        const std::string an = a.surname + " " + a.firstName, bn = b.surname + " " + b.firstName;
        const int byName = strcasecmp(an.c_str(), bn.c_str());
        if (byName) return byName < 0;
        return std::atoll(a.sortKey.c_str()) < std::atoll(b.sortKey.c_str());
    });
    return 1;
}

int TransferCrImageManually(const CrManualRow& row) {
    std::snprintf(CrImageState.guids[0], sizeof CrImageState.guids[0], "%s", row.guid.c_str());
    const int type = shell::CrDatabaseLogin.databaseType;
    if (type == 3) {
        CNewPatient db(type);
        if (db.OpenEx(CrConnectText(), 0)) {
            // No statement is open on this object, so ExecDirect allocates one for the update and
            // frees it again before Close.
            db.ExecDirect("update imageseries set imagestatus = 10602, destinationstatus = 10606 where ImageSeriesGUID = ?",
                          {row.guid});
            db.Close();
        } else {
            ShowCrPlainBox(kv::Translate("No DataBase connection!"));
        }
    } else if (!RequestCrPrintPreference(row.fileName)) {
        return -1;
    }
    // Types 1 and 2 stop here: they only leave an empty request file, so neither the copy nor the
    // manualTransfer mark below applies to them.
    if (type == 1 || type == 2) {
        if (!CrCreateEmptyFile(CrDeliveryRequestPath(row.fileName, type == 2)))
            ShowCrPlainBox(kv::Translate("[ZQ276] Error when copying file (delivery_inbox)!"));
        return 0;
    }
    const std::string source = CrProcessedImagePath(row.fileName);
    const std::string target = CrLocalCopyPath(platform::ProgramFolder(), row.fileName);
    if (!CrCopyOver(source, target)) {
        ShowCrCopyFailure(source);
        return -1;
    }
    // Set only after the copy succeeded, so a failed copy leaves the mark and the file name as
    // they were.
    CrFetchState.manualTransfer = 1;
    std::snprintf(CrImageState.imageFileName, sizeof CrImageState.imageFileName, "%s", row.fileName.c_str());
    return 0;
}

}  // namespace xray
