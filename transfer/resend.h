#pragma once
// The start-up resend: images whose transfer failed wait in "picout" (diagnosed, for the
// server's image folder) and "bufout" (waiting for diagnosis, for the diagnosis worklist
// folder) below the program folder. Each file is sent in name order and deleted only after
// every copy or upload for it succeeded; the first failure stops the resend and leaves that
// file and the later ones for the next start, and so does a termination signal, between two
// files. A file that cannot be read whole (a DICOM file
// cut short, a file of the program's own kinds without the suffix block it ends with; for the
// DICOM store any file that is not whole DICOM) is never sent: it is moved to "picout-failed"
// or "bufout-failed" beside its folder with a protocol line and a box, and the resend goes on.
#include <utility>

#include "shell/notice_window.h"

namespace transfer {

// Dialog templates of the notices shown while files are sent.
inline constexpr unsigned kPicoutNoticeTemplate = 144;
inline constexpr unsigned kBufoutNoticeTemplate = 253;

// The modeless notice while a resend runs: the program's notice service.
using ResendNoticeSink = shell::NoticeSink;
inline void BindResendNoticeSink(ResendNoticeSink sink) { shell::BindNoticeSink(std::move(sink)); }

// Every file of "picout" to the server's image folder (or its practice's target). 1 when all
// went (also for none), 0 after the first failure.
int ResendPicoutToServer();
// Every file of "picout" to the DICOM store peer of [nuroremote].
int ResendPicoutByDicomStore();
// Every file of "bufout" to the diagnosis worklist folder (or its practice's target).
int ResendBufoutToDiagServer();

}  // namespace transfer
