/*
 * Builds a small text file describing a patient and study, writes it to disk and runs an outside
 * tool that is handed the file's path together with the connection values. Control runs strictly
 * in that order: text, file, tool, exit code. A failed step shows its own coded message and ends
 * the call with 0, so the tool never starts on a file that was not completely written. Only an
 * exit code of 0 from the tool counts as success.
 */
#include "xray/reader_registration.h"

#include <cstdio>
#include <filesystem>

#include "base/coded_message.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait_cursor.h"
#include "platform/whole_file.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/cr_database.h"

namespace xray {

namespace {

// Null becomes empty text, because building a std::string from a null pointer is undefined.
std::string RegistrationText(const char* t) { return t ? t : ""; }

// Write permission is added first because Windows refuses to delete a read-only file. Both calls
// report through the error code instead of throwing, so a missing file is no problem and the
// caller still gets to show its message.
void RemoveRegistrationFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    std::filesystem::remove(path, ec);
}

// Only marked for translation here; the constant itself holds the English text.
constexpr const char* kRegistrationFatalCaption = kv::N_("Fatal internal error");

}  // namespace

std::string RegistrationFileText(const char* firstName, const char* surname, const char* patientCode,
                                 const char* birthYear, const char* birthMonth, const char* birthDay,
                                 const char* sex, const char* comment, const char* accessionNumber,
                                 const char* studyId, unsigned examNumber) {
    // The caret separates surname and first name as in a DICOM person name: "Muster" and "Anna"
    // give "Muster^Anna", and two nulls give "^". The umlaut replacement works on ANSI text, so
    // the OEM conversion has to come first.
    const std::string name = kv::ReplaceUmlautsAnsi(kv::OemToAnsiText(RegistrationText(surname) + "^" + RegistrationText(firstName)));
    std::string text = "[[KOLVANTO]]\n[PATIENT]\n";
    text += "NAME=" + name + "\n";
    text += "PATIENTID=" + kv::OemToAnsiText(RegistrationText(patientCode)) + "\n";
    // The parts are joined as they come, without padding: "1980", "03" and "07" give 19800307,
    // while a month of "3" would give only seven digits.
    text += "BIRTHDATE=" + RegistrationText(birthYear) + RegistrationText(birthMonth) + RegistrationText(birthDay) + "\n";
    text += std::string("SEX=") + CrSexLetter(sex) + "\n";
    text += "COMMENTS=" + kv::ReplaceUmlautsAnsi(kv::OemToAnsiText(RegistrationText(comment))) + "\n";
    text += "[STUDY]\n";
    text += "ACCESSIONNUMBER=" + RegistrationText(accessionNumber) + "\n";
    text += "STUDYID=" + RegistrationText(studyId) + "\n";
    text += "EXAMINATION=" + std::to_string(examNumber) + "\n";
    return text;
}

int RegisterPatientAtReader(const char* ownTitle, const char* calledTitle, const char* host, unsigned short port,
                            const char* firstName, const char* surname, const char* patientCode,
                            const char* birthYear, const char* birthMonth, const char* birthDay, const char* sex,
                            const char* comment, const char* accessionNumber, const char* studyId,
                            unsigned examNumber) {
    platform::WaitCursorScope wait;
    const std::string folder = platform::ProgramFolder();
    const std::string file = platform::JoinPath(platform::JoinPath(folder, "wlist"), "patdat.cfg");
    const std::string text = RegistrationFileText(firstName, surname, patientCode, birthYear, birthMonth, birthDay,
                                                  sex, comment, accessionNumber, studyId, examNumber);
    platform::WholeFileWriter out;
    if (!out.Open(file)) {
        // After a failed open or write no registration file should remain, since one left there
        // could describe another patient.
        RemoveRegistrationFile(platform::NativePath(file));
        kv::ShowCodedMessage("12343",
                             kv::N_("Error when opening file!\nCheck the network and computer first and inform the "
                                    "service personnel if necessary!"),
                             kRegistrationFatalCaption, platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    // The text counts as written only once the commit succeeds too.
    if (!out.Write(text) || !out.Commit()) {
        RemoveRegistrationFile(platform::NativePath(file));
        kv::ShowCodedMessage("12337",
                             kv::N_("Internal error when writing file!\nCheck the network and computer first and "
                                    "inform the service personnel if necessary!"),
                             kRegistrationFatalCaption, platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    platform::ProcessOptions options;
    const std::string program = platform::FindProgram(folder, "riruzev.exe");
    // If the search finds nothing, the plain name in the program folder is tried; should that not
    // start either, the 12344 message below reports it.
    options.argv = {program.empty() ? platform::JoinPath(folder, "riruzev") : program};
    if (shell::DebugOutput) options.argv.insert(options.argv.end(), {"-v", "-d"});
    // Host, port and file are positional and follow the options. A null title or host still takes
    // its place as an empty argument, so the later ones do not shift.
    options.argv.insert(options.argv.end(), {"-aet", RegistrationText(ownTitle), "-aec", RegistrationText(calledTitle), RegistrationText(host),
                                             std::to_string(port), platform::NativePath(file)});
    options.workingFolder = folder;
    options.hidden = !shell::DebugOutput;
    // The reader may never answer: the tool is ended after its bound and counts as failed.
    const platform::RunResult result =
        platform::RunProcess(options, platform::RunBound{kRegistrationToolBoundMs, 200, 2000});
    if (!result.Started()) {
        kv::ShowCodedMessage("12344", kv::N_("Data transfer software cannot be executed!"),
                             kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK | platform::MB_ICONWARNING);
        return 0;
    }
    // Any other ending, including a run stopped at its time limit, falls through to the
    // transmission error.
    if (result.ExitedWith(0)) return 1;
    kv::ShowCodedMessage("11256", kv::N_("Error in data transmission. Check the settings!"),
                         kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_OK | platform::MB_ICONWARNING);
    return 0;
}

}  // namespace xray
