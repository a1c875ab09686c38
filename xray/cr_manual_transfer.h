#pragma once
// The emergency transmission: the reader's images of a patient, listed for a choice by hand,
// and the transfer of the chosen one.
#include <string>
#include <vector>

namespace xray {

struct CrManualRow {
    std::string patientId, surname, firstName;
    std::string birth;        // "dd.mm.yyyy"
    std::string description;  // the study description, else body part and view position
    std::string imageDate;    // "dd.mm.yyyy" or "-"
    std::string imageTime;    // "hh:mm.ss" or "-"
    std::string sortKey;      // study date and time, at most 14 characters
    std::string guid, fileName;
};

// The reader's images whose patient name begins with the surname, "^" and the first name (the
// name's %, _ and ! taken literally), sorted by name and then oldest first; at most 1023.
// 1 rows found; -1 no connection ("No DataBase connection!") or no row (11034) shown.
int ListCrPatientImages(const std::string& surname, const std::string& firstName, std::vector<CrManualRow>* rows);

// Asks the reader for the chosen image (type 3: marks it delivered and copies it into
// "tomoin"; other types: records the print preference and, for 1 and 2, asks for delivery).
// 0 transferred, -1 failed.
int TransferCrImageManually(const CrManualRow& row);

// "<pattern>" for LIKE … ESCAPE '!': the text with %, _ and ! taken literally.
std::string CrLikeLiteral(const std::string& text);

}  // namespace xray
