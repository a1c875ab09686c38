#pragma once
// The patient and order of the next exposure registered at a CR reader that takes a
// registration file and the outside tool "riruzev", which hands it over by DICOM.
#include <string>

namespace xray {

// How long riruzev may run before it is ended and the registration counts as failed.
inline constexpr int kRegistrationToolBoundMs = 10 * 60 * 1000;

// The bytes of "wlist/patdat.cfg" (LF line ends).
std::string RegistrationFileText(const char* firstName, const char* surname, const char* patientCode,
                                 const char* birthYear, const char* birthMonth, const char* birthDay,
                                 const char* sex, const char* comment, const char* accessionNumber,
                                 const char* studyId, unsigned examNumber);

// Writes the registration file into the program folder's "wlist" and runs riruzev on it.
// 1 registered, 0 failed (the coded box shown).
int RegisterPatientAtReader(const char* ownTitle, const char* calledTitle, const char* host, unsigned short port,
                            const char* firstName, const char* surname, const char* patientCode,
                            const char* birthYear, const char* birthMonth, const char* birthDay, const char* sex,
                            const char* comment, const char* accessionNumber, const char* studyId,
                            unsigned examNumber);

}  // namespace xray
