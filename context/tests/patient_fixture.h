#pragma once
// The current patient as the tests of every folder that reads it set it.
#include <cstdio>

#include "context/patient_context.h"

namespace kvtest {

// The fields of the current patient a test gives (in the record's order); a field left null
// keeps what it holds.
struct PatientFields {
    const char* shortCode = nullptr;
    const char* surname = nullptr;
    const char* firstName = nullptr;
    const char* birthDay = nullptr;
    const char* birthMonth = nullptr;
    const char* birthYear = nullptr;
    const char* order = nullptr;
    const char* sex = nullptr;
    const char* title = nullptr;
};

inline void SetPatient(const PatientFields& f) {
    context::PatientContextRecord& p = context::PatientContext;
    const auto put = [](auto& field, const char* text) {
        if (text) std::snprintf(field, sizeof field, "%s", text);
    };
    put(p.shortCode, f.shortCode);
    put(p.surname, f.surname);
    put(p.firstName, f.firstName);
    put(p.birthDay, f.birthDay);
    put(p.birthMonth, f.birthMonth);
    put(p.birthYear, f.birthYear);
    put(p.order, f.order);
    put(p.sex, f.sex);
    put(p.title, f.title);
}

}  // namespace kvtest
