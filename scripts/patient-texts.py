#!/usr/bin/env python3
"""Lists the product files that read a patient's code-page texts directly.

A patient's name, place (the owner in the veterinary version) and order text are held in the
OEM code page of the practice system, with the form the RIS sent or the user typed kept beside
them where the code page lacks letters. What shows, prints, burns, mails or writes them reads
them through context/patient_context.h (CurrentPatientTexts, RecordPatientTexts,
SuffixPatientTexts and the functions built on them), which picks the kept form while it still
is the field and converts the field otherwise. A file that reads the fields itself shows "?"
for the letters the code page lacks.

Comments are left out. Reported in every other product file:
  - the fields `surname`, `firstName`, `place` and `exposureName` of a record or the patient
    context (`.` or `->`);
  - the patient context's order text (`PatientContext.order`, `p.order`);
  - the suffix keys of those texts as string literals: "T-FName", "T-VName", "ORT", "AUFN".
The owner's own fields ("H-FName", ...) have no kept form and are not checked.

ALLOWED names the files that touch the code-page fields by their nature, each with the reason;
NOT_YET_CONVERTED the sinks that still read them and are to go through the accessor. A file in
either list that no longer touches them is reported too, so that the lists only shrink.

    scripts/patient-texts.py [folder...]

Prints "file:line text" for each and exits 1 if any is found.
"""
import os
import re
import sys

import code_scan

FIELD = re.compile(r"(\w*)\s*(?:->|\.)\s*(?:surname|firstName|place|exposureName)\b")
# The accessor's results (context::PatientTextsUtf8, context::NamesUtf8) have fields of the same
# names: a variable declared as one, or taken from a call, is no code-page field.
RESULT = re.compile(r"\b(?:context::)?(?:PatientTextsUtf8|NamesUtf8)\s*&?\s*(\w+)\s*[=({;,]"
                    r"|\bauto\s*&?\s*(\w+)\s*=\s*(?:context::)?(?:Current|Record|Suffix)\w*(?:Texts|NamesUtf8)\s*\(")
CONTEXT_ORDER = re.compile(r"\b(?:PatientContext|SavedPatientContext|p)\s*\.\s*order\b")
KEY = re.compile(r'"(?:T-FName|T-VName|ORT|AUFN)"')

# Files that legitimately touch the code-page fields.
ALLOWED = {
    # The accessor itself, beside the patient context that holds the fields.
    "context/patient_context.cpp": "the one reading of the patient's texts; fills and saves the fields",
    # Readers that fill the fields from what holds them in the code page.
    "document/suffix_keys.cpp": "the suffix keys of an image file into the record's fields",
    "document/own_formats.cpp": "the trailers of the own file formats into the record's fields",
    "xray/rraw_file.cpp": "the RRAW file's keys into the record's fields",
    "xray/raw_readers.cpp": "the detectors' raw files into the record's fields",
    "dicom/dicom_takeover.cpp": "a DICOM file's patient into the record's fields and their kept forms",
    "patient/patient_entry.cpp": "the typed texts into the fields, the kept forms beside them",
    # File formats that hold the code page by their definition.
    "orders/order_file.cpp": "the order file (\"[PATDAT]\") and the list of orders, code page by definition",
    "patient/gdt_import.cpp": "GDT records, code page by definition",
    # Copies and clears of a record's fields, which read none for a reader.
    "print/print_selection.cpp": "copies a page's record field by field",
    "view/ui/view_presets.cpp": "hiding the scanner's text empties the place it came in",
    "capture/live_video.cpp": "empties a new video record's fields",
    "patient/archive_request.cpp": "empties the patient's names for an archive request",
    # Names of files and folders, whose bytes are 1252 inside the program.
    "dicom/avi_command.cpp": "the video file's name from the names",
    "transfer/hand_over.cpp": "the handed-over file's name from the names",
    "xray/raw_pipeline.cpp": "the exposure's keys into the record and the patient, and the placeholders of empty names",
    "xray/detector_import.cpp": "the patient into the imported record and its keys",
    # Files and keys in the code page by their definition, written from the fields.
    "transfer/final_archive.cpp": "the archived file's own name keys, beside which the kept forms travel",
    "patient/image_assignment.cpp": "the practice database's exchange file",
    "orders/order_list.cpp": "the list of orders, code page by definition",
    "orders/order_waiting.cpp": "the waiting order's file (\"PSELECT\"), code page by definition",
    "transfer/image_export.cpp": "the order file (\"[PATDAT]\") handed with a mailed image, code page by definition",
    # Fillers whose shown texts read the accessor.
    "capture/video_journal.cpp": "the journal's typed texts into the fields and keys, the kept forms beside them",
    "capture/video_journal.h": "the journal's fields and their exchange keys",
    "capture/derma_series.cpp": "the series' keys from the patient and the chosen site",
    "measure/overlay_texts.cpp": "fills the record's empty fields from the image's keys",
    "opening/archive_copy.cpp": "the copy's order key and the anonymised fields",
    "opening/outside_image.cpp": "empties the outside image's record fields",
    "opening/file_list.cpp": "the rows' code-page names, which match rows and make the short code",
    "dicom/dicom_write.cpp": "keeps the order key as the series description key in the code page",
    "orders/worklist_dataset.cpp": "the patient's fields into the hand-over values, whose data set takes the kept forms beside them",
    "xray/cr_handover.cpp": "the station's hand-over file, code page by definition, its keys both ways with the kept forms beside",
    # Searches by name in what holds the code page, and the rows of the reader's database.
    "orders/ui/order_commands.cpp": "the image's names from \"PSELECT\" into the worklist's filter, both code page",
    "orders/worklist_table.cpp": "the worklist filter's names against the order file's, both code page",
    "xray/cr_manual_transfer.cpp": "the reader database's rows (its own names, not a record's)",
    "xray/ui/cr_database_dialogs.cpp": "the reader database's rows and the typed names of its search",
    "xray/ui/acquisition_commands.cpp": "the names of the reader database's search into its dialog",
    # Fills of the patient and the record, whose texts they show read through the accessor.
    "orders/xray_journal.cpp": "the record's fields and keys from the patient and the typed texts into it, the kept forms beside",
    "orders/ui/worklist_dialog.cpp": "the extra order's text into the patient and its title through SetOrderPatientTitle",
    "xray/ui/dicom_arrival.cpp": "the arrived image's record and keys from the patient, and the names of the reader database's search",
    "xray/ui/order_cycle.cpp": "the order text into the organ program, the fields into the readers' hand-over and the list of orders",
    "dicom_services/series_start.cpp": "the patient into the series' patient and the examination into the order text",
}

# Not yet converted: files that still read the code-page fields themselves. Each is to read the
# patient's texts through the accessor (or, where it only fills fields or writes a format that
# holds the code page, to move to ALLOWED with its reason).
NOT_YET_CONVERTED: set = set()


def findings(root):
    for path, blanked in code_scan.sources(root):
        raw = code_scan.read(f"{root}/{path}", blank=False)
        results = {name for m in RESULT.finditer(blanked) for name in m.groups() if name}
        hits = [m.start() for m in CONTEXT_ORDER.finditer(blanked)]
        for m in FIELD.finditer(blanked):
            before = blanked[:m.start()].rstrip()
            if m.group(1) in results or (not m.group(1) and before.endswith(")")):
                continue
            hits.append(m.start())
        # A key is a literal in the code, not a word of a comment.
        hits += [m.start() for m in KEY.finditer(raw) if blanked[m.start()] == '"']
        listed = path in ALLOWED or path in NOT_YET_CONVERTED
        if hits and not listed:
            lines = raw.splitlines()
            for number in sorted({blanked.count("\n", 0, at) + 1 for at in hits}):
                yield path, number, lines[number - 1].strip()
        elif listed and not hits and os.path.realpath(root) == os.path.realpath(code_scan.ROOT):
            yield path, 0, "listed, but reads no code-page patient text: take it off the list"


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "No file reads the patient's code-page texts directly."))
