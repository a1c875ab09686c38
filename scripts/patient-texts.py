#!/usr/bin/env python3
"""Lists the product files that read a patient's code-page texts directly.

A patient's name, place (the owner in the veterinary version), kennel and order text are held in the
OEM code page of the practice system, with the form the RIS sent or the user typed kept beside
them where the code page lacks letters. What shows, prints, burns, mails or writes them reads
them through context/patient_context.h (CurrentPatientTexts, RecordPatientTexts,
SuffixPatientTexts and the functions built on them), which picks the kept form while it still
is the field and converts the field otherwise. A file that reads the fields itself shows "?"
for the letters the code page lacks.

Comments are left out. Reported in every other product file:
  - the fields `surname`, `firstName`, `place` and `exposureName` of a record, of the patient
    context or of any call's value (`.` or `->`) but the accessor's;
  - the order text of the patient context or the saved copy, also under another name (a
    reference, pointer or parameter of their types, `auto const&`, a lambda's `auto` parameter
    it is called with, a member or a function returning one declared in a header);
  - the order text as copied into the organ program's examination (`AUFNAHME`);
  - the kennel or stable name, the first of the animal texts (`animal[0]`, `animalTexts[0]`, or
    any of them by a computed index, `*r->animalTexts`, a loop over the array), also through a
    local name of the array;
  - the suffix keys of those texts as string literals: "T-FName", "T-VName", "ORT", "AUFN",
    "Tier.Zwingername", and the kennel's key through the table (`kAnimalKeys[0]`).
The owner's own fields ("H-FName", ...) have no kept form and are not checked.

ALLOWED names, line by line with the reason, the reads that fill the fields, copy them or write
a format that holds the code page by its definition; only the accessor's own file is allowed
whole. A listed line the file no longer reads is reported too, so that the list only shrinks.

    scripts/patient-texts.py [folder...]

Prints "file:line text" for each and exits 1 if any is found.
"""
import collections
import os
import re
import sys

import code_scan

FIELD = re.compile(r"(\w*)\s*(?:->|\.)\s*(?:surname|firstName|place|exposureName)\b")
# The accessor's results (context::PatientTextsUtf8, context::NamesUtf8) have fields of the same
# names: a variable declared as one, or taken from a call, is no code-page field.
RESULT = re.compile(r"\b(?:context::)?(?:PatientTextsUtf8|NamesUtf8)\s*&?\s*(\w+)\s*[=({;,]"
                    r"|\bauto\s*&?\s*(\w+)\s*=\s*(?:context::)?(?:Current|Record|Suffix)\w*(?:Texts|NamesUtf8)\s*\(")
# The calls whose value has those fields in UTF-8; any other call's value is read like a record.
ACCESSOR_CALL = re.compile(r"(?:\b(?:Current|Saved|Record|Suffix)\w*(?:Texts|NamesUtf8)|\bNamesUtf8Of)\s*$")
# The patient context and the saved copy, under their own names or another one (a reference, a
# pointer or a parameter of their types).
CONTEXT_NAMES = {"PatientContext", "SavedPatientContext", "p"}
CONTEXT_TYPE = r"\b(?:context::)?(?:PatientContextRecord|PatientFields)\s*(?:const\s*)?[&*]?\s*"
CONTEXT_ALIAS = re.compile(CONTEXT_TYPE + r"(\w+)\s*[=({;,)]"
                           r"|\bauto\s*(?:const\s*)?[&*]?\s*(?:const\s*)?(\w+)\s*=\s*&?\s*(?:context::)?(?:Saved)?PatientContext\b")
# A header's members of those types and the functions that return one: their reads in any file.
HEADER_MEMBER = re.compile(CONTEXT_TYPE + r"(\w+)\s*(?:[;={]|\()")
# A lambda with an `auto` parameter, called with the context or the saved copy: the parameter is it.
AUTO_LAMBDA = re.compile(r"\b(\w+)\s*=\s*\[[^\]]*\]\s*\(\s*(?:const\s*)?auto\s*(?:const\s*)?[&*]?\s*(\w+)\s*\)")
# The context's order text through a function's value (a function that returns the context).
CALL_ORDER = re.compile(r"\b(\w+)\s*\([^()]*\)\s*(?:->|\.)\s*order\b")
CONTEXT_ORDER = re.compile(r"\b(\w+)\s*(?:->|\.)\s*order\b")
# The kennel or stable name: the first animal text of the context or a record, or any one of them
# by a computed index.
INDEX = r"\[\s*(?:0|[A-Za-z_][\w:]*)\s*\]"
ANIMAL = r"(?:->|\.)\s*(?:animal|animalTexts)\b"
KENNEL = re.compile(ANIMAL + r"\s*" + INDEX)
# The whole array: its first text by `*`, or every text by a loop over it.
KENNEL_WHOLE = re.compile(r"\*\s*[\w:]+\s*" + ANIMAL + r"(?!\s*\[)"
                          r"|\bfor\s*\([^;()]*:\s*[\w:]+\s*" + ANIMAL + r"\s*\)")
# A local name for the array ("char(&animal)[n][m] = r->animalTexts;", "auto& a = p.animal;").
ANIMAL_ALIAS = re.compile(r"(\w+)\s*\)?\s*(?:\[[^\]]*\]\s*)*=\s*&?\s*[\w:]+\s*" + ANIMAL + r"\s*;")
# The kennel's key through the table of the animal keys.
KENNEL_KEY = re.compile(r"\bkAnimalKeys\s*\[\s*0\s*\]|\*\s*(?:\w+::)*kAnimalKeys\b")
# The organ program's examination, into which the order text is copied: its reads read that.
ORGAN_TEXT = re.compile(r"(?:->|\.)\s*AUFNAHME\b")
KEY = re.compile(r'"(?:T-FName|T-VName|ORT|AUFN|Tier\.Zwingername)"')

# The reads of the code-page fields that are no showing of them, file by file, each with its reason:
# a line of the file (its text, blanks aside) for each read. A read not listed, or listed once
# and found twice, is reported.
ALLOWED = {
    # The accessor itself, beside the patient context that holds the fields.
    "context/patient_context.cpp": "the one reading of the patient's texts; fills and saves the fields",
    "capture/derma_series.cpp": {
        "the series' keys from the patient and the chosen site": [
            'SetKey(r, "T-FName", r->surname);',
            'SetKey(r, "T-VName", r->firstName);',
            'const std::string order = GetKey(c, "AUFN");',
            'kv::CopyText(context::PatientContext.order, order);',
            'SetKey(c, "AUFN", context::PatientContext.order);',
            'SetKey(c, "AUFN", context::PatientContext.order);',
            'SetKey(r, "AUFN", PickedDermaText);',
            'SetDermaSeriesTitle(shell::pVData ? shell::pVData->exposureName : "", false);',
            'if (DermaSiteChosen && shell::pVData) SetDermaSeriesTitle(shell::pVData->exposureName);',
            'SetKey(r, "AUFN", PickedDermaText);',
            'kv::CopyText(r->exposureName, text);',
        ],
    },
    "capture/live_video.cpp": {
        "empties a new video record's fields": [
            'for (char* t : {r->imageTimeStamp, r->surname, r->firstName, r->device, r->sex, r->birthYear, r->birthMonth,',
            'r->birthDay, r->source, r->title, r->exposureName, r->patientShortCode, r->practiceIdentifier,',
            'r->nameAddition, r->place})',
        ],
    },
    "capture/video_journal.cpp": {
        "the journal's typed texts into the fields and keys, the kept forms beside them": [
            'if (!std::strcmp(key, "ORT")) return p.place;',
            'if (!std::strcmp(key, context::kAnimalKeys[i])) return p.animal[i];',
            'kv::CopyText(r->surname, p.surname);',
            'kv::CopyText(r->firstName, p.firstName);',
            'if (!std::strcmp(key, "T-FName")) v = p.surname;',
            'else if (!std::strcmp(key, "T-VName")) v = p.firstName;',
            'if (std::strlen(p.order) > kTypeMax) p.order[kTypeMax] = 0;',
            'const int focus = p.order[0] ? kJournalOperator : kJournalType;',
            'SetField(p.surname, ToOem(Cut(c.Text(kJournalSurname), kNameRead)));',
            'if (!p.surname[0]) {',
            'if (std::strlen(p.surname) < 3) SetField(p.surname, std::string(p.surname) + "   ");',
            'SetField(p.firstName, ToOem(Cut(c.Text(kJournalFirstName), kNameRead)));',
            'if (std::strlen(p.firstName) < 3) SetField(p.firstName, std::string(p.firstName) + "   ");',
            'SetPatientKeys(r, {"T-FName", "T-VName", "T-GTag", "T-GMon", "T-GJhr", "PKZL", "Study-ID", "Accession-No",',
            'SetField(p.surname, ToOem(Cut(c.Text(kJournalSurname), kNameRead)));',
            'SetField(p.firstName, ToOem(Cut(c.Text(kJournalFirstName), kNameRead)));',
            'SetPatientKeys(r, {"T-FName", "T-VName", "T-GTag", "T-GMon", "T-GJhr", "PKZL", "ZUSNAME", "TITEL", "ORT",',
            '"Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts",',
        ],
        "the journal's typed order text into its key, the kept form beside": [
            'set("AUFN", type);',
        ],
        "whether the names typed are still the test patient's, an ASCII comparison": [
            'const bool typedOverTestPatient = !context::IsTestPatientName(p.surname, p.firstName);',
        ],
    },
    "capture/video_journal.h": {
        "the journal's fields and their exchange keys": [
            '{1724, "ZUSNAME"},         {1725, "TITEL"},          {1727, "Tier.Kastriert"},   {1734, "ORT"},',
            '{1726, "Tier.Zwingername"}, {1728, "Tier.TaetoLinks"}, {1729, "Tier.TaetoRechts"},',
        ],
    },
    "dicom/avi_command.cpp": {
        "the video file's name from the names": [
            'name = std::string(r->ownerTexts[0]) + "_" + r->ownerTexts[1] + "-" + r->surname + "_" + r->firstName + "_";',
            'name = std::string(r->surname) + "_" + r->firstName + "_";',
        ],
    },
    "dicom/dicom_takeover.cpp": {
        "empties the animal texts of an order the user filed the images apart from": [
            "for (auto& field : f->animal) field[0] = '\\0';",
        ],
        "an order the user filed the images apart from leaves the current patient and its saved copy": [
            'Put(p.surname, r->surname);',
            'Put(p.firstName, r->firstName);',
            'for (char* field : {f->title, f->nameAddition, f->place, f->placeUtf8, f->kennelUtf8, f->memberNumber,',
        ],
        "a DICOM file's patient into the record's fields and their kept forms": [
            'if (shell::OperatingMode == shell::kModeImageAssignment && PatientContext.surname[0]) {',
            'Put(r->surname, PatientContext.surname);',
            'Put(r->firstName, PatientContext.firstName);',
            'Put(r->surname, name);',
            'Put(r->firstName, given ? given : "");',
            'Key(r, context::kNameUtf8Key, context::NameUtf8Kept(beside.c_str(), r->surname, r->firstName).c_str());',
            'if (!shell::VeterinaryVersion || !a.responsiblePerson[0] || r->place[0] || r->ownerTexts[0][0] ||',
            'Put(r->place, lineOf({surname, firstName}).c_str());',
            'Key(r, "ORT", r->place);',
            'const std::string kept = context::TextUtf8Kept(lineUtf8.c_str(), r->place);',
            'const std::string key = onlyPid ? std::string(a.patientId) : kv::FormatText("%s-%s", a.patientId, r->surname);',
            'const bool namesPatient = r->surname[0] || a->patientId[0];',
            'if (series.shortCode[0] && series.surname[0] && shell::OperatingSubMode != shell::kSubModeFluoroscopy &&',
            'const bool own = std::strcmp(a->studyDescription, PatientContext.order) != 0;',
            'const char* placeholderExam = context::SavedPatientContext.order;',
            'const char* joined = PatientContext.order + length;',
            'if (series.placeholder && !std::strncmp(PatientContext.order, placeholderExam, length) &&',
            'Put(PatientContext.order, own ? a->studyDescription : named.c_str());',
            'Put(PatientContext.surname, r->surname);',
            'Put(PatientContext.firstName, r->firstName);',
            'Put(s->surname, PatientContext.surname);',
            'Put(s->firstName, PatientContext.firstName);',
            'both("ORT", s->place, sizeof s->place, PatientContext.place);',
            'both(context::kAnimalKeys[i], s->animalTexts[i], kRecordTextSize, PatientContext.animal[i]);',
            'both("AUFN", s->exposureName, sizeof s->exposureName, PatientContext.order);',
            'if (!a->studyDescription[0]) Put(a->studyDescription, PatientContext.order);',
            'Put(saved.order, PatientContext.order);',
            'Put(saved.firstName, PatientContext.firstName);',
            'Put(saved.surname, PatientContext.surname);',
            'Put(series.surname, PatientContext.surname);',
            'if (r->firstName[0]) Put(PatientContext.firstName, r->firstName);',
            'if (r->surname[0]) Put(PatientContext.surname, r->surname);',
            'if (shell::VeterinaryVersion && r->place[0]) {',
            'Put(PatientContext.place, r->place);',
            'if (r->surname[0] || r->firstName[0]) context::TakeRecordTextsUtf8(r);',
            'if (a->bodyPart[0]) Put(PatientContext.order, a->bodyPart);',
            'if (PatientContext.order[0]) {',
            'if (a->seriesDescription[0] && !NamesItem(PatientContext.order, a->seriesDescription)) {',
            'const std::string order = kv::FormatText("%s, %s", PatientContext.order, a->seriesDescription);',
            'Put(PatientContext.order, order.c_str());',
            'Put(PatientContext.order, a->processingDescription);',
            'if (!PatientContext.order[0] && exposure.exposureNameOverride[0])',
            'Put(PatientContext.order, exposure.exposureNameOverride);',
            'if (!a->studyDescription[0]) Put(a->studyDescription, PatientContext.order);',
            'Put(r->exposureName, PatientContext.order);',
            'Key(r, "T-FName", r->surname);',
            'Key(r, "T-VName", r->firstName);',
            'Key(r, "AUFN", PatientContext.order);',
        ],
    },
    "dicom/dicom_write.cpp": {
        'keeps the order key as the series description key in the code page': [
            'if (u.seriesDescription.empty()) u.seriesDescription = SuffixText(r, "AUFN");',
            '{"Stable:%s", "Tier.Zwingername"},',
            'std::strcmp(p.key, "Tier.Zwingername")',
        ],
    },
    "dicom_services/series_start.cpp": {
        "the patient into the series' patient and the examination into the order text": [
            'kv::CopyText(context::TomoSeriesPatient.surname, p.surname);',
            'context::TomoSeriesPatient.placeholder = !ordered && p.shortCode[0] && p.surname[0];',
            'NoteFluoroscopyExamination(p.order, processing::OrganProgram.AUFNAHME);',
        ],
    },
    "document/own_formats.cpp": {
        "the trailers of the own file formats into the record's fields": [
            'items->firstName = data;',
            'items->surname = data;',
            'if (items.firstName) {',
            'CopyBounded(firstName, firstNameSize, items.firstName, static_cast<std::size_t>(items.firstNameLength));',
            'if (items.surname) {',
            'CopyBounded(surname, surnameSize, items.surname, static_cast<std::size_t>(items.surnameLength));',
        ],
    },
    "document/suffix_keys.cpp": {
        "the suffix keys of an image file into the record's fields": [
            '"Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts", "Tier.Zuchtbuchnummer",',
            'Text("T-FName", r.surname),',
            'Text("T-VName", r.firstName),',
            'Text("ORT", r.place),',
            'for (int i = 0; i < kAnimalTextCount; ++i) kv::SuffixGet(list, kAnimalKeys[i], r.animalTexts[i], kRecordTextSize);',
            'Text("AUFN", r.exposureName),       Text("Study-Desc", r.studyDescription),',
            'SetField(list, "T-FName", r.surname);',
            'SetField(list, "T-VName", r.firstName);',
        ],
    },
    "measure/overlay_texts.cpp": {
        "fills the record's empty fields from the image's keys": [
            'take("T-FName", r->surname, sizeof r->surname);',
            'take("T-VName", r->firstName, sizeof r->firstName);',
            'if (r->surname[0] || r->firstName[0]) name = OtSuffixName(r);',
            'if (OtField(r, r->place, "ORT").empty()) return {};',
        ],
        "fills the empty kennel field from the image's key, which the accessor then reads": [
            'OtField(r, animal[0], "Tier.Zwingername");',
        ],
    },
    "opening/archive_copy.cpp": {
        "the copy's order key and the anonymised fields": [
            'kv::CopyText(r->exposureName, ArchiveKeyText(*r, "AUFN"));',
            'SetArchiveKey(r, "AUFN", kv::AnsiToOemText(platform::Utf8ToCp1252(typedUtf8)).c_str());',
            '{r->surname, sizeof r->surname, "T-FName", "Testname"},',
            '{r->firstName, sizeof r->firstName, "T-VName", "Testpatient"},',
            '{r->place, sizeof r->place, "ORT", "Anonymus"},',
            '{r->animalTexts[0], kRecordTextSize, "Tier.Zwingername", ""},',
        ],
    },
    "opening/file_list.cpp": {
        "the rows' code-page names, which match rows and make the short code": [
            'row->firstName = first, row->surname = sur, row->birthDay = day, row->birthMonth = month, row->birthYear = year;',
            'row->firstName = FileListKey(list, "T-VName");',
            'row->surname = FileListKey(list, "T-FName");',
            'row->columns[6] = FileListKey(list, "AUFN");',
            'row->columns[3] = VeterinaryOwnerText(FileListKey(list, "ORT"), FileListKey(list, "H-Titel"), FileListKey(list, "H-FName"),',
            'row->columns[4] = row->surname;',
            'row->columns[3] = row->surname;',
            'row->columns[4] = row->firstName;',
            'if (s.key.empty() && s.firstName.empty() && s.surname.empty()) return {selected};',
            'case PatientMatch::ByNameUnlessVeterinary: byName = !s.surname.empty() && !veterinary; break;',
            'case PatientMatch::ByFirstName: byName = !s.firstName.empty(); break;',
            'case PatientMatch::ByName: byName = !s.surname.empty(); break;',
            'const bool match = byName ? FileListBeginsNoCase(r.firstName, s.firstName) && FileListBeginsNoCase(r.surname, s.surname) &&',
        ],
    },
    "opening/outside_image.cpp": {
        "empties the outside image's record fields": [
            'for (char* t : {r->imageTimeStamp, r->surname, r->device, r->sex, r->birthYear, r->birthMonth, r->birthDay,',
            'r->source, r->firstName})',
        ],
    },
    "orders/order_file.cpp": {
        'the order file ("[PATDAT]") and the list of orders, code page by definition': [
            ': OfFormat(human.c_str(), {lead, f.surname.c_str(), f.firstName.c_str(), f.birthDate.c_str(), f.order.c_str()});',
            'context::OrderTextsLoseLetters({f->surname, f->firstName, f->title}));',
            'f->mayBeWrong = f->mayBeWrong || context::OrderTextsChangeOnScreen({f->surname, f->firstName, f->title});',
            'const context::OrderCodePage codePage = context::JudgeOrderCodePage({f->surname, f->firstName, f->title});',
            'if (context::OrderWrittenByStation(orderFile, f->code.c_str(), nullptr, f->surname.c_str(), f->firstName.c_str()))',
            '{"OKENN", 11}, {"PRAXISKENNUNG", 256}, {"ZUSNAME", 256}, {"TITEL", 256}, {"ORT", 256},',
            '{"Tier.Zwingername", 256}, {"Tier.Kastriert", 256}, {"Tier.TaetoLinks", 256}, {"Tier.TaetoRechts", 256},',
            'const Slot slots[] = {{"KURZ=", &f->code, 256},       {"NACHNAME=", &f->surname, 64},',
            '{"VORNAME=", &f->firstName, 64}, {"GEBURTSDATUM=", &f->birthDate, 16},',
            '{"ORT=", &f->place, 256},        {"PRAXISKENNUNG=", &f->practice, 256},',
            'for (std::string* v : {&f->code, &f->surname, &f->firstName, &f->birthDate, &f->place, &f->practice, &f->order,',
            'const KeptOrderTexts keptTexts = utf8 ? KeptTextsOfOrder(orderFile, f.code.c_str(), nullptr, f.surname.c_str(),',
            'f.firstName.c_str(), f.order.c_str())',
            'const context::NamesUtf8 sent = context::NamesUtf8Of(kept.c_str(), f.surname.c_str(), f.firstName.c_str());',
            'for (std::string* v : {&f.code, &f.surname, &f.firstName, &f.birthDate, &f.place, &f.practice, &f.order})',
            'if (f.surname.empty()) f.surname = kv::FormatMessageCode("11283", kv::Translate("Surname is missing"));',
            'if (f.firstName.empty()) f.firstName = kv::FormatMessageCode("11284", kv::Translate("No first name"));',
            'for (std::string* v : {&f.code, &f.surname, &f.firstName, &f.birthDate, &f.place, &f.practice, &f.order, &vet, &human})',
            'f.surname = sent.surname;',
            'f.firstName = sent.firstName;',
            '? OfFormat(vet.c_str(), {lead, f.place.c_str(), f.surname.c_str(), f.firstName.c_str(), f.birthDate.c_str(),',
            'OfPut(place, 256, f.place);',
            'OfPut(surname, 64, f.surname);',
            'OfPut(firstName, 64, f.firstName);',
            'kv::CopyStringN(context::CurrentOrderText, kv::OemToAnsiText(std::string(context::PatientContext.order)).c_str(),',
            'OfPut(PatientContext.order, sizeof PatientContext.order, c[kOrderAuftrag]);',
            'OfPut(PatientContext.place, sizeof PatientContext.place, c[kOrderOrt]);',
            'OfPut(PatientContext.animal[i], context::kOrderValueSize, c[kOrderAnimalFirst + i]);',
            'OfPut(PatientContext.surname, sizeof PatientContext.surname, c[kOrderNachname]);',
            'OfPut(PatientContext.firstName, sizeof PatientContext.firstName, first);',
            'held.values[kOrderNachname], held.values[kOrderVorname], PatientContext.order, &chosen);',
            'kv::CopyText(p.nameUtf8, context::NameUtf8Holds(kept.name.c_str(), p.surname, p.firstName) ? kept.name : "");',
            'kv::CopyText(p.orderUtf8, context::OrderTextUtf8Kept(kept.orderText.c_str(), p.order));',
            "if (!context::TextUtf8Holds(p.placeUtf8, p.place)) p.placeUtf8[0] = '\\0';",
        ],
    },
    "orders/order_list.cpp": {
        'the list of orders, code page by definition': [
            '"APL", "PRAXISKENNUNG", "ZNAME", "TITEL", "ORT", "TZWINGER", "TKASTR", "TTATLINKS", "TTATRECHTS", "TZBUCH",',
            'case kAlPlace: return p.place;',
        ],
    },
    "orders/order_waiting.cpp": {
        'the waiting order\'s file ("PSELECT"), code page by definition': [
            'kv::IniReadString("PSELECT", "NACHNAME", "", s->surname, sizeof s->surname, path.c_str());',
            'kv::IniReadString("PSELECT", "VORNAME", "", s->firstName, sizeof s->firstName, path.c_str());',
            'if (NamesMatch(surname, s.surname) && NamesMatch(firstName, s.firstName) &&',
        ],
    },
    "orders/ui/order_commands.cpp": {
        'the image\'s names from "PSELECT" into the worklist\'s filter, both code page': [
            'list.filter.surname = selection.surname;',
            'list.filter.firstName = selection.firstName;',
        ],
    },
    "orders/ui/worklist_dialog.cpp": {
        "the extra order's text into the patient and its title through SetOrderPatientTitle": [
            'kv::CopyStringN(PatientContext.order, "Extraauftrag", sizeof PatientContext.order - 1);',
        ],
    },
    "orders/worklist_dataset.cpp": {
        "the patient's fields into the hand-over values, whose data set takes the kept forms beside them": [
            'r.surname = kv::OemToAnsiText(Text(v.surname));',
            'r.firstName = kv::OemToAnsiText(Text(v.firstName));',
            'r.patientName = PersonName(r.surname, r.firstName);',
            'context::NamesUtf8Of(context::PatientContext.nameUtf8, Text(v.surname), Text(v.firstName));',
            'v.firstName = p.firstName;',
            'v.surname = p.surname;',
            'v.examText = p.order;',
        ],
    },
    "orders/worklist_table.cpp": {
        "the worklist filter's names against the order file's, both code page": [
            'const bool matches = NamesMatch(surname, filter.surname.c_str()) &&',
            'NamesMatch(firstName, filter.firstName.c_str()) &&',
        ],
    },
    "orders/xray_journal.cpp": {
        "the record's fields and keys from the patient and the typed texts into it, the kept forms beside": [
            'else if (shell::Overlay.organonly || JournalModeIn({shell::kModeDiagnosis, shell::kModeSetAside, shell::kModeXrayService})) text = PatientContext.order;',
            'else text = std::string(processing::OrganProgram.groupName) + ", " + PatientContext.order;',
            'JournalPut(r->surname, PatientContext.surname);',
            'JournalPut(r->firstName, PatientContext.firstName);',
            'JournalPut(r->place, PatientContext.place);',
            'for (int i = 0; i < context::kAnimalFieldCount; ++i) JournalPut(r->animalTexts[i], PatientContext.animal[i]);',
            'JournalKey(r, "T-FName", PatientContext.surname);',
            'JournalKey(r, "T-VName", PatientContext.firstName);',
            'JournalKey(r, "ORT", PatientContext.place);',
            'for (int i = 0; i < context::kAnimalFieldCount; ++i) JournalKey(r, context::kAnimalKeys[i], PatientContext.animal[i]);',
            'take(PatientContext.surname, r->surname);',
            'take(PatientContext.firstName, r->firstName);',
            'take(PatientContext.place, r->place);',
            'for (int i = 0; i < context::kAnimalFieldCount; ++i) take(PatientContext.animal[i], r->animalTexts[i]);',
            'JournalKey(r, "AUFN", capture);',
            'if (!veterinary) JournalKey(r, "AUFN", JournalCaptureText());',
            'void JournalCancel(ImageRecord* record) { JournalKey(record, "T-FName", PatientContext.surname); }',
            'JournalKey(r, "AUFN", JournalCaptureText());',
            'PatientContext.order[50] = 0;',
            'if (!PatientContext.order[0]) focus = kCaptureField;',
            'JournalPut(p.surname, JournalTake(f, kSurnameField, 64));',
            'if (!p.surname[0]) return JournalFail(f, "11929", "Surname has not been stated!", kSurnameField, false);',
            'if (std::strlen(p.surname) < 3) std::strcat(p.surname, "   ");',
            'JournalPut(p.firstName, JournalTake(f, kFirstNameField, 64));',
            'if (std::strlen(p.firstName) < 3) std::strcat(p.firstName, "   ");',
            'JournalKey(r, "T-FName", p.surname);',
            'JournalKey(r, "T-VName", p.firstName);',
            'p.order[0] = 0;',
            'PatientContext.order[50] = 0;',
            'for (int i = 0; i < 8; ++i) f.SetText(kVetAnimalField1 + i, JournalAnsi(PatientContext.animal[i]));',
            'if (!PatientContext.order[0]) focus = kCaptureField;',
            'JournalPut(p.surname, JournalTake(f, kSurnameField, 64));',
            'JournalPut(p.firstName, JournalTake(f, kFirstNameField, 64));',
            'JournalPut(p.place, JournalTake(f, kVetPlaceField, 256));',
            'for (int i = 0; i < 8; ++i) JournalPut(p.animal[i], JournalTake(f, kVetAnimalField1 + i, 256));',
        ],
    },
    "patient/archive_request.cpp": {
        "empties the patient's names for an archive request": [
            "p.surname[0] = p.firstName[0] = p.note[0] = '\\0';",
        ],
    },
    "patient/gdt_import.cpp": {
        'GDT records, code page by definition': [
            "p.firstName[0] = p.surname[0] = p.note[0] = '\\0';",
            'std::memcpy(p.surname, p.importedSurname, sizeof p.surname);',
            'std::memcpy(p.firstName, p.importedFirstName, sizeof p.firstName);',
        ],
    },
    "patient/image_assignment.cpp": {
        "the practice database's exchange file": [
            'kv::IniWriteString(s, "NACHNAME", r->surname, path.c_str());',
            'kv::IniWriteString(s, "VORNAME", r->firstName, path.c_str());',
            "context::PatientContext.order[0] = '\\0';",
        ],
    },
    "patient/medical_info.cpp": {
        "the table of the veterinary fields' keys and controls": [
        ],
    },
    "patient/patient_entry.cpp": {
        'the typed texts into the fields, the kept forms beside them': [
            'const Entry fixed[] = {{"T-FName", p.surname},       {"T-VName", p.firstName},    {"T-GTag", p.birthDay},',
            '{"PKZL", p.shortCode},        {"AUFN", p.order},           {"BEMK", p.note},',
            '{"ZUSNAME", p.nameAddition},  {"ORT", p.place},            {"Mitgliedsnummer", p.memberNumber},',
            'if (!std::strcmp(key, context::kAnimalKeys[i])) return p.animal[i];',
            'if (!std::strcmp(key, "T-FName") || !std::strcmp(key, "T-VName")) return context::kPatientNameSize;',
            'const char* const kHumanKeys[] = {"T-FName", "T-VName", "TITEL", "T-GTag", "T-GMon", "T-GJhr", "PKZL", "PRAXISKENNUNG"};',
            '"T-FName",       "T-VName",          "T-GTag",          "T-GMon",           "T-GJhr",',
            '"PKZL",          "PRAXISKENNUNG",    "ZUSNAME",         "TITEL",            "ORT",',
            '"Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts", "Tier.Zuchtbuchnummer",',
            'for (const char* key : {"T-VName", "T-FName", "T-GTag", "T-GMon", "T-GJhr", "TITEL", "PKZL", "AUFN", "BEMK",',
            'kv::CopyText(c.p.surname, PaddedName(surname));',
            'kv::CopyText(c.p.firstName, PaddedName(ToOem(Cut(c.f.Text(kEntryFirstName), kNameRead))));',
            'kv::CopyText(c.p.order, out->order);',
            'kv::CopyText(r->exposureName, c.order);',
            'SetKey(r, "AUFN", c.order);',
            'const int focus = std::strlen(context::PatientContext.surname) < 3 ? kEntrySurname : kEntryPatientId;',
        ],
    },
    "print/print_selection.cpp": {
        "copies a page's record field by field": [
            'CopyArray(t->surname, s->surname);',
            'CopyArray(t->firstName, s->firstName);',
            'CopyArray(t->place, s->place);',
            'CopyArray(t->exposureName, s->exposureName);',
        ],
    },
    "processing/organ_program.cpp": {
        "the organ program's examination from its file, in the code page": [
            'r.Text(("AUFNAHME" + suffix).c_str(), p.AUFNAHME, sizeof p.AUFNAHME);',
            'if (!p.AUFNAHME[0] && !suffix.empty()) r.Text("AUFNAHME", p.AUFNAHME, sizeof p.AUFNAHME);',
            'kv::AnsiToOemText(p.AUFNAHME, p.AUFNAHME);',
        ],
    },
    "transfer/final_archive.cpp": {
        "the archived file's own name keys, beside which the kept forms travel": [
            'kv::SuffixSet(r->suffixList, "T-FName", r->surname);',
            'kv::SuffixSet(r->suffixList, "T-VName", r->firstName);',
        ],
    },
    "transfer/hand_over.cpp": {
        "the handed-over file's name from the names": [
            'std::snprintf(name, sizeof name, "%s_%s_%02d%02d%s_%02d%02d%02d", r->surname, r->firstName, s.day, s.month,',
            'name += std::string(r.surname) + "_" + r.firstName + "_" + r.birthDay + "." + r.birthMonth + "." + r.birthYear;',
        ],
    },
    "transfer/image_export.cpp": {
        'the order file ("[PATDAT]") handed with a mailed image, code page by definition': [
            '"Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts",',
            'line("NACHNAME", r.surname);',
            'line("VORNAME", r.firstName);',
            'line("AUFTRAG", r.exposureName);',
            'line("ORT", r.place);',
            'for (int i = 0; i < kAnimalTextCount; ++i) line(kAnimalKeys[i], r.animalTexts[i]);',
        ],
    },
    "view/ui/view_presets.cpp": {
        "hiding the scanner's text empties the place it came in": [
            "r->place[0] = '\\0';",
        ],
    },
    "xray/acquisition_cycle.cpp": {
        "not yet through the accessor: the examination, which holds the taken order's text, reaches these texts in the code page": [
            'return std::string(processing::OrganProgram.groupName) + ", " + processing::OrganProgram.AUFNAHME;',
            'if (shell::Overlay.organonly) return processing::OrganProgram.AUFNAHME;',
            'std::string CheckText() { return std::string(processing::OrganProgram.groupName) + " " + processing::OrganProgram.AUFNAHME; }',
            'std::string RingOrderText() { return shell::Overlay.organonly ? std::string(processing::OrganProgram.AUFNAHME) : GroupAndOrgan(); }',
        ],
    },
    "xray/cr_handover.cpp": {
        "the station's hand-over file into the organ program's examination": [
            '[&o](const char* file) { kv::CopyText(o.AUFNAHME, ReadText(file, "aufnahme", "", 256)); }});',
        ],
        "the station's hand-over file, code page by definition, its keys both ways with the kept forms beside": [
            't.push_back(Text("vname", p.firstName));',
            't.push_back(Text("fname", p.surname));',
            'if (context::NameUtf8Holds(kept.c_str(), p.surname, p.firstName)) kv::CopyText(p.nameUtf8, kept);',
            'else if (context::NameUtf8Holds(p.nameUtf8, p.surname, p.firstName))',
            't.push_back(Text("ort", p.place));',
            'for (int i = 0; i < context::kAnimalFieldCount; ++i) t.push_back(Text(kAnimal[i], p.animal[i]));',
            'auto& order = context::PatientContext.order;',
            'if (context::OrderTextUtf8Holds(kept.c_str(), p.order)) kv::CopyText(p.orderUtf8, kept);',
            'else if (context::OrderTextUtf8Holds(p.orderUtf8, p.order))',
        ],
    },
    "xray/cr_manual_transfer.cpp": {
        "the reader database's rows (its own names, not a record's)": [
            'r.surname = name.substr(0, caret);',
            'r.firstName = caret == std::string::npos ? std::string() : name.substr(caret + 1);',
            'if (r.surname.empty()) return false;',
            'const std::string an = a.surname + " " + a.firstName, bn = b.surname + " " + b.firstName;',
        ],
    },
    "xray/detector_import.cpp": {
        "not yet through the accessor: the examination, which holds the taken order's text, reaches these texts in the code page": [
            'if (OffersOwnOrder() && processing::OrganProgram.AUFNAHME[0])',
            'kv::SuffixSet(record->suffixList, dicom::kSeriesDescriptionKey, processing::OrganProgram.AUFNAHME);',
            'if (!context::ExposureContext.studyDescription[0]) kv::CopyText(context::ExposureContext.studyDescription, organ.AUFNAHME);',
        ],
        'the patient into the imported record and its keys': [
            'context::MakePatientShortCode(p.shortCode, record->firstName, record->surname, record->birthMonth,',
            'return shell::OperatingMode == shell::kModeManualAllocation && context::PatientContext.order[0];',
            'kv::CopyText(record->place, p.place);',
            'for (int i = 0; i < context::kAnimalFieldCount; ++i) kv::CopyText(record->animalTexts[i], p.animal[i]);',
            'kv::CopyText(record->animalTexts[context::kAnimalFieldCount], p.memberNumber);',
            'set("T-FName", record->surname);',
            'set("T-VName", record->firstName);',
            'set("ORT", record->place);',
            'for (int i = 0; i < context::kAnimalFieldCount; ++i) set(context::kAnimalKeys[i], record->animalTexts[i]);',
            'set("Mitgliedsnummer", record->animalTexts[context::kAnimalFieldCount]);',
            'set("AUFN", OffersOwnOrder() ? p.order : processing::OrganProgram.AUFNAHME);',
        ],
    },
    "xray/raw_pipeline.cpp": {
        "not yet through the accessor: the examination, which holds the taken order's text, reaches these texts in the code page": [
            'PutText(context::ExposureContext.studyDescription, sizeof context::ExposureContext.studyDescription, organ.AUFNAHME);',
        ],
        "the exposure's keys into the record and the patient, and the placeholders of empty names": [
            'PutKeyText(record->surname, record, "T-FName", 64);',
            'PutKeyText(record->firstName, record, "T-VName", 64);',
            'PutKeyText(record->exposureName, record, "AUFN", 256);',
            'PutText(organ.AUFNAHME, sizeof organ.AUFNAHME, record->exposureName);',
            'PutKeyText(record->place, record, "ORT", 256);',
            'PutText(record->animalTexts[i], kRecordTextSize, PipelineKey(record, context::kAnimalKeys[i], 256));',
            'PutText(p.surname, sizeof p.surname, record->surname);',
            'PutText(p.firstName, sizeof p.firstName, record->firstName);',
            'if (!record->firstName[0]) PutText(record->firstName, sizeof record->firstName, "???");',
            'if (!record->surname[0]) PutText(record->surname, sizeof record->surname, "???");',
        ],
    },
    "xray/raw_readers.cpp": {
        "the detectors' raw files into the record's fields": [
            'SetPatientKeyAndText(record, "ORT", record->place, p.place);',
            'SetPatientKeyAndText(record, context::kAnimalKeys[i], record->animalTexts[i], p.animal[i]);',
            'if (items.firstName) PutStoeText(record->firstName, sizeof record->firstName, items.firstName, items.firstNameLength);',
            'if (items.surname) PutStoeText(record->surname, sizeof record->surname, items.surname, items.surnameLength);',
            'const bool named = record->firstName[0] || record->surname[0];',
            'if (!record->firstName[0]) std::snprintf(record->firstName, sizeof record->firstName, "???");',
            'if (!record->surname[0]) std::snprintf(record->surname, sizeof record->surname, "???");',
            'context::MakePatientShortCode(p.shortCode, record->firstName, record->surname, record->birthMonth,',
            'kv::SuffixSet(record->suffixList, "T-FName", record->surname);',
            'kv::SuffixSet(record->suffixList, "T-VName", record->firstName);',
        ],
    },
    "xray/rraw_file.cpp": {
        "not yet through the accessor: the examination, which holds the taken order's text, reaches these texts in the code page": [
            'std::snprintf(processing::OrganProgram.AUFTEXT, sizeof processing::OrganProgram.AUFTEXT, "%s", processing::OrganProgram.AUFNAHME);',
            'processing::OrganProgram.AUFNAHME);',
        ],
        "the RRAW file's keys into the record's fields": [
            'CopyRrawKey(record, "T-VName", p.firstName, 64);',
            'CopyRrawKey(record, "T-FName", p.surname, 64);',
            'CopyRrawKey(record, "AUFN", processing::OrganProgram.AUFNAHME, processing::kOrganTextSize);',
        ],
    },
    "xray/ui/acquisition_commands.cpp": {
        "empties the animal texts for a new image": [
            "for (auto& field : p.animal) field[0] = '\\0';",
        ],
        "the names of the reader database's search into its dialog": [
            'std::snprintf(dialog.surname, sizeof dialog.surname, "%s", surname ? surname : "");',
            'std::snprintf(dialog.firstName, sizeof dialog.firstName, "%s", firstName ? firstName : "");',
        ],
    },
    "xray/ui/cr_database_dialogs.cpp": {
        "the reader database's rows and the typed names of its search": [
            'std::snprintf(surname, sizeof surname, "%s", names.surname);',
            'std::snprintf(firstName, sizeof firstName, "%s", names.firstName);',
            'const std::string texts[] = {r.surname, r.firstName, r.birth, r.description, r.imageDate, r.imageTime};',
        ],
    },
    "xray/ui/cr_intake.cpp": {
        "not yet through the accessor: the examination, which holds the taken order's text, reaches these texts in the code page": [
            'kv::CopyText(context::ExposureContext.checkText, std::string(RawInbox()) + " - " + processing::OrganProgram.AUFNAHME);',
        ],
    },
    "xray/ui/dicom_arrival.cpp": {
        "the arrived image's record and keys from the patient, and the names of the reader database's search": [
            'const CrNames names = CrDatabaseNames(context::PatientContext.surname, context::PatientContext.firstName);',
            'const int transferred = CycleDialogHooks().emergencyFor(names.surname.c_str(), names.firstName.c_str());',
            'kv::SuffixSet(list, "Study-Desc", description[0] ? description : context::PatientContext.order);',
            'kv::CopyText(r->surname, p.surname);',
            'kv::CopyText(r->firstName, p.firstName);',
            'kv::CopyText(context::PatientContext.order, processing::OrganProgram.AUFNAHME);',
        ],
    },
    "xray/ui/order_cycle.cpp": {
        "empties the last exposure's organ texts": [
            "processing::OrganProgram.AUFNAHME[0] = processing::OrganProgram.AUFTEXT[0] = processing::OrganProgram.groupName[0] = '\\0';",
        ],
        "the order text into the organ program, the fields into the readers' hand-over and the list of orders": [
            'kv::CopyText(processing::OrganProgram.AUFNAHME, p.order);',
            'return RegisterPatientAtReader(r.readerTitle, r.readerCalledTitle, r.readerHost, r.readerPort, v.firstName,',
            'v.surname, v.patientCode, v.birthYear, v.birthMonth, v.birthDay, v.sex,',
            'return AssignCrBodyPart(v.firstName, v.surname, v.patientCode, v.birthYear, v.birthMonth, v.birthDay, v.sex,',
            'p.place, p.animal[0], p.animal[1], p.animal[2], p.animal[3], p.animal[4], p.animal[5],',
        ],
        "a manual entry's empty order text, which the organ chosen fills": [
            'if (!p.order[0] && processing::OrganProgram.AUFNAHME[0]) {',
            'kv::CopyText(p.order, processing::OrganProgram.AUFNAHME);',
        ],
    },
}

def opening_call(blanked, close):
    """The text before the call whose closing parenthesis stands at `close`."""
    depth = 0
    for at in range(close, -1, -1):
        depth += {")": 1, "(": -1}.get(blanked[at], 0)
        if depth == 0:
            return blanked[:at]
    return ""


def header_names(root):
    """The members of the context's types that headers declare, and the functions returning one."""
    return {m.group(1) for path, blanked in code_scan.sources(root) if path.endswith((".h", ".hpp"))
            for m in HEADER_MEMBER.finditer(blanked)}


def context_names(blanked, declared):
    """The names under which one file reads the patient context or the saved copy."""
    contexts = CONTEXT_NAMES | declared | {name for m in CONTEXT_ALIAS.finditer(blanked) for name in m.groups() if name}
    for m in AUTO_LAMBDA.finditer(blanked):
        if re.search(r"\b" + m.group(1) + r"\s*\(\s*&?\s*(?:context::)?(?:Saved)?PatientContext\b", blanked):
            contexts.add(m.group(2))
    return contexts


def hits_of(blanked, raw, declared=frozenset()):
    """The offsets of the reads of code-page texts in one file."""
    results = {name for m in RESULT.finditer(blanked) for name in m.groups() if name}
    contexts = context_names(blanked, declared)
    hits = [m.start() for m in CONTEXT_ORDER.finditer(blanked) if m.group(1) in contexts]
    hits += [m.start() for m in CALL_ORDER.finditer(blanked) if m.group(1) in contexts]
    for m in FIELD.finditer(blanked):
        before = blanked[:m.start()].rstrip()
        if m.group(1) in results:
            continue
        if not m.group(1) and before.endswith(")") and ACCESSOR_CALL.search(opening_call(before, len(before) - 1)):
            continue
        hits.append(m.start())
    hits += [m.start() for m in KENNEL.finditer(blanked)]
    hits += [m.start() for m in KENNEL_WHOLE.finditer(blanked)]
    for alias in {m.group(1) for m in ANIMAL_ALIAS.finditer(blanked)}:
        name = re.escape(alias)
        hits += [m.start() for m in re.finditer(r"(?<![\w.>])" + name + r"\s*" + INDEX + r"|\*\s*" + name + r"\b(?!\s*\[)"
                                                r"|\bfor\s*\([^;()]*:\s*" + name + r"\s*\)", blanked)]
    hits += [m.start() for m in KENNEL_KEY.finditer(blanked)]
    hits += [m.start() for m in ORGAN_TEXT.finditer(blanked)]
    # A key is a literal in the code, not a word of a comment.
    hits += [m.start() for m in KEY.finditer(raw) if blanked[m.start()] == '"']
    return hits


def findings(root):
    on_tree = os.path.realpath(root) == os.path.realpath(code_scan.ROOT)
    declared = header_names(root)
    for path, blanked in code_scan.sources(root):
        raw = code_scan.read(f"{root}/{path}", blank=False)
        allowed = ALLOWED.get(path, {})
        if isinstance(allowed, str):
            continue
        lines = raw.splitlines()
        numbers = sorted({blanked.count("\n", 0, at) + 1 for at in hits_of(blanked, raw, declared)})
        left = collections.Counter(text for texts in allowed.values() for text in texts)
        for number in numbers:
            text = lines[number - 1].strip()
            if left[text] > 0:
                left[text] -= 1
            else:
                yield path, number, text
        if on_tree:
            for text in sorted(left.elements()):
                yield path, 0, f"listed, but no longer read: take it off the list: {text}"
    if on_tree:
        for path in sorted(set(ALLOWED) - {p for p, _ in code_scan.sources(root, blank=False)}):
            yield path, 0, "listed, but no such file: take it off the list"


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "No file reads the patient's code-page texts directly."))
