/*
 * Composes pages from the open images and sends them to a laser imager. RunLaserImagerPrint asks
 * for imager and film, then lets the collage and selection dialogs fill PrintPageTable.
 * SendPagesToImager empties that table, writing each valid page to a file in the export folder and
 * starting a thread that hands it to the tcpprt.exe client. OnUpdateLaserImagerPrint decides when
 * the command is available.
 */
#include <filesystem>
#include <string>

#include "base/coded_message.h"
#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "print/laser_imager.h"
#include "print/laser_print_file.h"
#include "print/print_pages.h"
#include "print/print_settings.h"
#include "print/ui/collage_dialog.h"
#include "print/ui/image_selection_dialog.h"
#include "print/ui/laser_imager_dialogs.h"
#include "print/ui/print_commands.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace print::ui {
namespace {

constexpr char kClient[] = "tcpprt.exe";

}  // namespace

void SendPagesToImager(const LaserImager& imager, const FilmChoice& film, std::time_t started) {
    const std::string folder = platform::JoinPath(platform::ProgramFolder(), "export");
    std::error_code ec;
    std::filesystem::create_directories(platform::NativePath(folder), ec);
    const std::string program = platform::FindProgram(platform::ProgramFolder(), kClient);
    for (int i = 0; i < kPrintPageCount; ++i) {
        // A reference, so that setting it to 0 below clears the table's own slot and the deleted
        // image cannot be used again through it.
        imaging::ImageHandle& page = PrintPageTable[i];
        if (!imaging::IsValidImage(page)) continue;
        const std::string path = ReserveLaserPrintFile(folder, static_cast<unsigned long>(started));
        const int rc = path.empty() ? kLaserNotCreated : WriteLaserDicomFile(path.c_str(), page);
        // The image is released whether or not the file was written; from here on the file is the
        // only copy.
        imaging::DeleteImage(page);
        page = 0;
        if (rc != kLaserFileWritten) {
            kv::ShowCodedMessage("12292", "Error when saving the image!", "ERROR",
                                 platform::MB_OK | platform::MB_ICONWARNING);
            if (!path.empty()) std::filesystem::remove(platform::NativePath(path), ec);
            // A failed page is reported and its partial file removed, but the following pages are
            // still sent.
            continue;
        }
        auto* job = new TcpPrintJob;
        // When the client is not found, its bare name is passed on instead of a full path.
        job->argv = TcpPrintArguments(program.empty() ? std::string(kClient) : program, imager, film.config, path,
                                      shell::DebugOutput != 0);
        job->file = path;
        job->workingFolder = platform::ProgramFolder();
        job->visible = shell::DebugOutput != 0;
        // Once the thread has started, job is no longer touched here. Only if the start fails do
        // file and job still belong to this function, which then removes both.
        if (!platform::StartThread(RunTcpPrintJob, job)) {
            std::filesystem::remove(platform::NativePath(path), ec);
            delete job;
        }
    }
}

void RunLaserImagerPrint(platform::ui::CWnd* frame, CKolvan32Doc* doc) {
    if (!doc || !imaging::IsValidImage(doc->record.displayImage)) return;
    // Pages left from an earlier print would otherwise be sent along with the new ones.
    DeletePrintPages();
    const std::time_t started = platform::Now();
    CLasSelect chooser(frame);
    if (chooser.DoModal() != platform::IDOK) {
        kv::ShowCodedText("12315", Framed(12, "Printing request cancelled!", 16));
        return;
    }
    const LaserImager imager = chooser.chosen;
    const int limit = Read16MBSwitch("C16Laser", 1);
    CLasForm form(frame);
    form.imager = imager.number;
    // Preset because the film dialog can end without a choice; Complete() below then decides
    // whether this default is enough to print with.
    form.film = DefaultFilm(imager);
    form.DoModal();
    const FilmChoice film = form.film;
    if (!film.Complete()) {
        kv::ShowCodedMessage("12321", "No infos from the server. Check the installations!");
        return;
    }
    CCollage collage(frame);
    CPSelect select(frame);
    // Both dialogs get the same film geometry, since ComposePages is given the two of them.
    SetPrintPage(&collage, &select, film.DDX, film.DDY, film.DPX, film.DPY);
    select.greyPages = 1;
    select.whiteBackground = imager.WBD;
    select.limit16MB = limit;
    select.inverse = 1;
    collage.paperWarning = select.paperWarning = 0;
    const PrintCodes codes{"12462", "12463", "11204", 12, 16, "Error when printing! (LI)"};
    // Any result but 0 ends the command before a file is written.
    if (ComposePages(&collage, &select, codes, frame) != 0) return;
    SendPagesToImager(imager, film, started);
}

void OnUpdateLaserImagerPrint(platform::CCmdUI* ui, const CKolvan32Doc* doc) {
    char host[64] = {};
    kv::IniReadString("DCMIMG", "TCPIP", "", host, sizeof host, shell::KolvantoIniPath().c_str());
    const std::string folder = platform::ProgramFolder();
    // The config file must exist and have content, since a size of 0 also keeps the command
    // disabled.
    ui->Enable(doc != nullptr && host[0] != '\0' && !platform::FindProgram(folder, kClient).empty() &&
               platform::FileSize(platform::JoinPath(folder, kDefaultFilmConfig)) > 0 && shell::OperatingMode != shell::kModeViewer);
}

}  // namespace print::ui
