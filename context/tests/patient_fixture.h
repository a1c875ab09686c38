#pragma once
// The current patient as the tests of every folder that reads it set it.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "context/patient_context.h"
#include "platform/codepage.h"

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

// Names and order texts a RIS sends that the order file's code pages cannot hold whole, as
// surname, first name and order text in UTF-8.
struct SentName {
    const char* language;
    const char* surname;
    const char* firstName;
    const char* order;
};
inline const std::vector<SentName>& SentNames() {
    static const std::vector<SentName> names = {
        {"Czech", "Dvo\u0159\u00e1k", "Anton\u00edn \u0158eho\u0159", "Rentgen hrudn\u00edku \u2013 kontrola \u0159"},
        {"Polish", "\u0141ukasiewicz", "Ma\u0142gorzata", "Zdj\u0119cie p\u0142uc"},
        {"Turkish", "Y\u0131lmaz", "\u015e\u00fckr\u00fc", "G\u00f6\u011f\u00fcs grafisi"},
        {"Greek", "\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2", "\u0393\u03b9\u03ce\u03c1\u03b3\u03bf\u03c2",
         "\u0391\u03ba\u03c4\u03b9\u03bd\u03bf\u03b3\u03c1\u03b1\u03c6\u03af\u03b1 \u03b8\u03ce\u03c1\u03b1\u03ba\u03b1"},
        {"Russian", "\u0418\u0432\u0430\u043d\u043e\u0432", "\u0421\u0435\u0440\u0433\u0435\u0439", "\u0420\u0435\u043d\u0442\u0433\u0435\u043d \u0433\u0440\u0443\u0434\u0438"},
    };
    return names;
}
// A UTF-8 text as the order file holds it in the language's OEM code page (letters it lacks lost).
inline std::string HeldOem(const std::string& utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); }
// The carried form "surname^first name".
inline std::string CarriedName(const SentName& n) { return std::string(n.surname) + "^" + n.firstName; }
// The current patient as the order file holds a sent name (with `withOrder` its order text too),
// what was sent carried beside it; `f` gives the other fields.
inline void SetSentPatient(const SentName& n, PatientFields f = {}, bool withOrder = false) {
    const std::string surname = HeldOem(n.surname), firstName = HeldOem(n.firstName), order = HeldOem(n.order);
    f.surname = surname.c_str();
    f.firstName = firstName.c_str();
    if (withOrder) f.order = order.c_str();
    SetPatient(f);
    context::PatientContextRecord& p = context::PatientContext;
    std::snprintf(p.nameUtf8, sizeof p.nameUtf8, "%s", CarriedName(n).c_str());
    if (withOrder) std::snprintf(p.orderUtf8, sizeof p.orderUtf8, "%s", n.order);
}

}  // namespace kvtest
