#pragma once
// The patient entry dialogs "Patient and image data": CManPatient (template 159) and its
// veterinary twin CVetManPatient (template 276), and command 32946 "Edit patient data".
#include <functional>

#include "patient/patient_entry.h"
#include "platform/cmd_target.h"
#include "platform/ui/dialog.h"

class CKolvan32Doc;
struct ImageRecord;

namespace patient::ui {

class CManPatient : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 159 };
    explicit CManPatient(platform::ui::CWnd* parent = nullptr) : CManPatient(IDD, false, parent) {}
    bool DestroyWindow() override;

    int m_edit = 0;  // set before DoModal: 1 capture data editable and stored
    // The active image, looked up anew at opening and on OK; empty or null: the patient only.
    std::function<ImageRecord*()> activeImage;
    const PatientEntryState& State() const { return state_; }
    // The control that got the focus last through the entry logic (tests).
    int LastFocus() const { return lastFocus_; }

protected:
    CManPatient(platform::UINT templateId, bool veterinary, platform::ui::CWnd* parent);
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;  // ends with 0

private:
    ImageRecord* Active() const { return activeImage ? activeImage() : nullptr; }
    PatientEntryState state_;
    int lastFocus_ = 0;
    friend class EntryFields;
};

class CVetManPatient : public CManPatient {
public:
    enum : platform::UINT { IDD = 276 };
    explicit CVetManPatient(platform::ui::CWnd* parent = nullptr) : CManPatient(IDD, true, parent) {}
};

// Runs the dialog of the operation for the image: 1 after OK, 0 after Cancel.
int RunPatientEntry(platform::ui::CWnd* parent, ImageRecord* image, bool veterinary, bool edit);

// Binds RunPatientEntryDialog to these dialogs and registers command 32946.
void RegisterPatientEntryArm(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);
// The update handler of 32946 (one of the patient update entries of the main frame's map).
platform::MessageMapEntry EditPatientUpdateEntry(std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace patient::ui
