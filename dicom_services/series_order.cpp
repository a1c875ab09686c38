#include "dicom_services/series_order.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "context/patient_context.h"
#include "dicom/tomo_series_order.h"
#include "orders/order_file.h"
#include "platform/file_names.h"
#include "platform/whole_file.h"
#include "shell/shell_state.h"

namespace dicom_services {
namespace {

struct StartedOrder {
    SeriesOrderSource source;
    // The name and order text as the RIS sent them, kept with a work-list order put back.
    std::string nameUtf8, orderUtf8;
};

StartedOrder& Taken() {
    static StartedOrder taken;
    return taken;
}

// The taken order on disk until its patient is examined: the order file it goes back to, a line
// end, and its bytes as they go back. No closing purges "proto"; a run that did not end (a kill,
// a power cut) leaves it for the next series start.
std::string KeptOrderPath() { return shell::RootPath("proto/taken-order"); }

// Whether the order on disk is the running series' (the watcher thread settles it).
std::atomic<bool> keptOnDisk{false};

void KeepOrderOnDisk(const std::string& orderFile, const std::string& text) {
    if (orderFile.empty() || text.empty()) return;
    // One that could not be put back waits there: it is never written over.
    const bool written = !platform::FileExists(KeptOrderPath()) &&
                         platform::WriteWholeFile(KeptOrderPath(), orderFile + "\n" + text, {0666, true});
    if (!written)
        kv::WriteProtocol(("Series start: the order taken from " + orderFile +
                           " could not be kept on disk; it lives in memory until the series ends")
                              .c_str());
    keptOnDisk = written;
}

void ForgetOrderOnDisk() {
    if (keptOnDisk.exchange(false)) platform::DeleteFile(KeptOrderPath());
}

// The bytes of the order as it goes back and the order file it goes to.
std::string OrderText(const StartedOrder& taken, std::string* orderFile) {
    if (taken.source.fromWorkList) {
        *orderFile = orders::OrderFilePath();
        return orders::PatDatBlockText(orders::TakenOrder);
    }
    *orderFile = taken.source.orderFile;
    return taken.source.orderFileText;
}

}  // namespace

std::string OrderFileBytes(const std::string& path) {
    std::string text;
    if (std::FILE* f = platform::OpenFile(path, "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

int ReturnKeptOrder() {
    const std::string note = OrderFileBytes(KeptOrderPath());
    const std::size_t end = note.find('\n');
    if (end == std::string::npos || end == 0 || end + 1 >= note.size()) {
        if (!note.empty()) platform::DeleteFile(KeptOrderPath());
        return 0;
    }
    keptOnDisk = true;
    const std::string orderFile = note.substr(0, end);
    if (!orders::AppendOrderText(orderFile, note.substr(end + 1), 1)) {
        keptOnDisk = false;
        kv::WriteProtocol(("Series start: the order an earlier series took could not be put back into " + orderFile +
                           "; it stays kept in " + KeptOrderPath())
                              .c_str());
        return 0;
    }
    ForgetOrderOnDisk();
    kv::WriteProtocol(("Series start: the order an earlier series took, whose patient it did not examine, waits "
                       "again in " + orderFile)
                          .c_str());
    return 1;
}

void NoteSeriesOrder(const SeriesOrderSource& source) {
    dicom::SeriesOrderPatient order;
    if (source.ordered) {
        const context::PatientContextRecord& p = context::PatientContext;
        const context::NamesUtf8 names = context::CurrentNamesUtf8();
        order.id = context::OemToUtf8(p.shortCode);
        order.familyName = names.surname;
        order.givenName = names.firstName;
    }
    dicom::SetSeriesOrderPatient(order);
    Taken() = {source, context::PatientContext.nameUtf8, context::PatientContext.orderUtf8};
    if (source.ordered) {
        std::string orderFile;
        const std::string text = OrderText(Taken(), &orderFile);
        KeepOrderOnDisk(orderFile, text);
    }
}

void SettleExaminedOrder() {
    if (keptOnDisk && dicom::OrderPatientExamined()) ForgetOrderOnDisk();
}

int ReturnUndoneOrder() {
    StartedOrder& taken = Taken();
    const SeriesOrderSource source = taken.source;
    if (!source.ordered) return 0;
    if (dicom::OrderPatientExamined()) {
        taken.source = {};
        ForgetOrderOnDisk();
        return 0;
    }
    taken.source = {};
    std::string what;
    bool back = false;
    if (source.fromWorkList) {
        what = std::string("the order of ") + orders::TakenOrder.values[orders::kOrderKurz];
        back = orders::AppendPatDatOrder(taken.nameUtf8.c_str(), taken.orderUtf8.c_str()) != 0;
    } else if (!source.orderFileText.empty()) {
        what = "the order taken from " + source.orderFile;
        back = orders::AppendOrderText(source.orderFile, source.orderFileText, 6) != 0;
    } else {
        return 0;
    }
    if (!back) {
        kv::ShowCodedMessage("11620", "Worklist entry cannot be rewritten!");
        kv::WriteProtocol(("Series end: " + what + ", whose patient was not examined, could not be put back").c_str());
        return 0;
    }
    ForgetOrderOnDisk();
    kv::WriteProtocol(("Series end: " + what + ": the patient was not examined, the order waits again").c_str());
    return 1;
}

void EndSeriesOrder() {
    dicom::SetSeriesOrderPatient({});
    Taken() = {};
}

}  // namespace dicom_services
