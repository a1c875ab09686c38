#pragma once
// The worklist order list "wlist/auflist.txt" of the work root: one "[AUFTRAG]" block per
// exposure handed to a CR reader, taken back when the reader's image returns.
#include <cstdint>

namespace orders {

// Appends one block; texts as given (OEM), cut to their widths, line ends made blanks.
// 1 when the whole block was written, -1 on failure (a box says why).
int AppendAuflistOrder(const char* accessionNumber, const char* patientCode, const char* checkText,
                       std::uint8_t organFilter, std::uint8_t curveType, std::uint16_t shift, std::uint16_t slope,
                       std::uint16_t windowMinimum, std::uint16_t windowMaximum, std::uint8_t kv, std::uint16_t mas,
                       const char* station, const char* practiceId, const char* nameAddition, const char* title,
                       const char* place, const char* kennelName, const char* castrated, const char* tattooLeft,
                       const char* tattooRight, const char* studBook, const char* transponder, const char* ring,
                       const char* breedingAnimal, const char* animalNumber, const char* animalAddition,
                       const char* memberNumber, const char* hospitalId, const char* ownerSurname,
                       const char* ownerFirstName, const char* ownerTitle, const char* ownerPostcode,
                       const char* ownerTown, const char* ownerStreet, const char* ownerPhone, const char* studyId);

// Takes the order of a returned image back from the order list, looked up by accession
// number, study instance UID or patient ID, and deletes the worklist file of each entry
// applied by accession. 1 when the list was read, -1 when it could not be opened.
int TakeAuflistOrder(const char* accessionNumber, const char* studyInstanceUid, const char* patientId);

}  // namespace orders
