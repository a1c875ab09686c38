#include "patient/ui/patient_entry_dialogs.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "capture/ui/journal_dialogs.h"
#include "context/patient_context.h"
#include "controls/on_screen_keyboard.h"
#include "controls/ui/dialog_texts.h"
#include "dicom/tomo_series_files.h"
#include "document/file_type.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "orders/order_file.h"
#include "orders/ui/xray_journal_dialogs.h"
#include "orders/xray_journal.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "shell/view_flags.h"

namespace patient::ui {

using platform::ui::CWnd;

// The entry logic's fields over the dialog's controls; the dialog remembers the field focused
// last.
class EntryFields : public orders::ui::DialogJournalFields {
public:
    explicit EntryFields(CManPatient* dialog) : DialogJournalFields(dialog), d_(dialog) {}
    void Focus(int id) override {
        d_->lastFocus_ = id;
        DialogJournalFields::Focus(id);
    }

private:
    CManPatient* d_;
};

namespace {

// A full birth day or month moves the focus on by itself; the Tab the user presses out of
// habit right after it must not move it once more, else the month lands in the year. The
// first Tab into the still empty field is taken; a typed key or leaving the field ends this.
class AdvancedFieldTab : public QObject {
public:
    explicit AdvancedFieldTab(QLineEdit* field) : QObject(field), field_(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_) return false;
        if (event->type() == QEvent::FocusOut) {
            deleteLater();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool tab = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            field_->removeEventFilter(this);
            deleteLater();
            return tab && field_->text().isEmpty();
        }
        return false;
    }

private:
    QLineEdit* field_;
};

}  // namespace

CManPatient::CManPatient(platform::UINT templateId, bool veterinary, CWnd* parent) : CDialog(templateId, parent) {
    state_.veterinary = veterinary;
}

bool CManPatient::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    controls::StartOnScreenKeyboard();
    state_.edit = m_edit != 0;
    EntryFields fields(this);
    FillPatientEntry(fields, Active(), &state_);
    return false;
}

bool CManPatient::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    const unsigned code = platform::HIWORD(wParam);
    EntryFields fields(this);
    if (code == platform::ui::EN_SETFOCUS) {
        controls::ShowOnScreenKeyboard();
        return true;
    }
    if (code == platform::EN_CHANGE && (id == kEntryBirthDay || id == kEntryBirthMonth)) {
        const int before = lastFocus_;
        lastFocus_ = 0;
        PatientEntryFieldChanged(fields, id);
        if (!lastFocus_) lastFocus_ = before;
        else if (CWnd* next = GetDlgItem(lastFocus_))
            if (auto* edit = qobject_cast<QLineEdit*>(next->GetWidget())) new AdvancedFieldTab(edit);
        return true;
    }
    const bool handled = CDialog::OnCommand(wParam, lParam);  // radios check themselves first
    if (code == platform::BN_CLICKED) {
        if (id == kEntryVideo || id == kEntryScanner || id == kEntryTomography) PatientEntryTypeClicked(fields, id);
        if (id == kEntryMale || id == kEntryFemale) controls::MinimizeOnScreenKeyboard();
    }
    return handled;
}

void CManPatient::OnOK() {
    EntryFields fields(this);
    if (PatientEntryOk(fields, Active(), &state_)) EndDialog(1);
}

void CManPatient::OnCancel() { EndDialog(0); }

bool CManPatient::DestroyWindow() {
    controls::CloseOnScreenKeyboard();
    return CDialog::DestroyWindow();
}

int RunPatientEntry(CWnd* parent, ImageRecord* image, bool veterinary, bool edit) {
    CVetManPatient vet(parent);
    CManPatient human(parent);
    CManPatient& dialog = veterinary ? static_cast<CManPatient&>(vet) : human;
    dialog.m_edit = edit ? 1 : 0;
    dialog.activeImage = [image] { return image; };
    return dialog.DoModal() == 1 ? 1 : 0;
}

namespace {

// Never in the viewer, whatever the image; else in kModeDiagnosis or for an archive image.
bool EditPatientEnabled(const CKolvan32Doc* doc) {
    if (shell::ViewerMode) return false;
    return shell::OperatingMode == shell::kModeDiagnosis || (doc && doc->record.archiveFetch);
}

// A series takes the patient into its DICOM files, its collection file and its
// container at once.
void WriteSeriesPatient(ImageRecord* r) {
    const std::string container = r->seriesPath[0] ? r->seriesPath : r->filePath;
    kv::CopyText(r->seriesPath, container);
    std::string collect;
    if (!platform::ConfinedPath(platform::JoinPath(platform::ProgramFolder(), "tomoin"), r->workSubFolder, &collect)) {
        kv::WriteProtocol(("edit patient data: no series folder for " + container).c_str());
        return;
    }
    if (!dicom::RewriteSeriesDocument(r, container.c_str(), collect.c_str())) return;
    kv::WriteSuffixBlock(container.c_str(), r->suffixList);
}

// A DICOM file of its own (one image or the frames of a loop) holds its patient in its own
// elements, which everything that reads the file shows, sends and archives: the corrected patient
// and what the journal changed are written into it (the archive's original stays as it was).
bool OwnDicomFile(const ImageRecord* r) {
    const std::string path = platform::NormalizeSeparators(r->filePath);
    return !r->dicomSeries && !r->seriesDocument && !path.empty() &&
           document::DetectImageFileType(platform::NativePath(path).c_str()) == document::kFileTypeDicom;
}

// False, with a box, when the file cannot take it: the image then leaves by no road under the
// patient the file holds (ImageRecord::patientNotInFile).
bool WriteDicomImagePatient(ImageRecord* r, const dicom::DicomJournalKeys& journalBefore) {
    const std::string path = platform::NormalizeSeparators(r->filePath);
    r->patientNotInFile = dicom::WriteDicomFilePatient(r, path.c_str(), &journalBefore) ? 0 : 1;
    if (!r->patientNotInFile) return true;
    platform::MessageBox(kv::FormatText(kv::Translate("The corrected patient could not be written into the image file "
                                                      "%s!\nThe file keeps the patient it holds."),
                                        path.c_str()),
                         kv::Translate("!!! Edit patient data !!!"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

// The titles of the image (its window, the Window menu, the main window) name the patient as its
// view's activation built them: built again for the corrected one.
void ShowCorrectedTitles(CKolvan32Doc* doc) {
    for (platform::DocumentView* v : doc->Views())
        if (auto* view = dynamic_cast<platform::ui::CView*>(v); view && view->GetSafeHwnd() == shell::ActiveImageView)
            view->OnActivateView(true, view, nullptr);
}

void EditPatientData(CWnd* frame, const std::function<CKolvan32Doc*()>& activeDocument) {
    CKolvan32Doc* doc = activeDocument ? activeDocument() : nullptr;
    if (!EditPatientEnabled(doc)) return;
    kv::ShowCodedMessage(nullptr,
                         "ATTENTION !\n\nInvalid, incorrect or incomplete entries can result in incorrect allocation "
                         "or the inability to trace the image in the database!",
                         "!!! Edit patient data !!!", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    ImageRecord* r = doc ? &doc->record : nullptr;
    const dicom::DicomJournalKeys journalBefore = dicom::DicomFileJournalKeys(r);
    context::OrderPatientTitle.clear();
    if (RunPatientEntry(frame, r, shell::VeterinaryVersion != 0, true) == 0 || !r) return;
    int journal = 0;
    if (!r->xray && !r->rraw) {
        journal = capture::ui::RunVideoJournal(frame, r);
    } else {
        journal = orders::RunXrayJournal(r);
        context::SavedPatientContext.pregnancy = context::PatientContext.pregnancy;
    }
    if (journal == orders::kJournalAbandoned) return;
    if (OwnDicomFile(r)) WriteDicomImagePatient(r, journalBefore);
    else if (r->dicomSeries || r->pageCount > 1) WriteSeriesPatient(r);
    ShowCorrectedTitles(doc);
}

}  // namespace

void RegisterPatientEntryArm(CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    BindPatientEntryDialog([frame](ImageRecord* record, bool veterinary) {
        return RunPatientEntry(frame, record, veterinary, false) == 1 ? platform::IDOK : platform::IDCANCEL;
    });
    shell::RegisterCommandArm(shell::kEditPatientCommand, [frame, activeDocument](const shell::CommandCall&) {
        EditPatientData(frame, activeDocument);
    });
}

platform::MessageMapEntry EditPatientUpdateEntry(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kEditPatientCommand;
    e.update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        ui.Enable(EditPatientEnabled(activeDocument(target)));
    };
    return e;
}

}  // namespace patient::ui
