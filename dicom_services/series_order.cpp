#include "dicom_services/series_order.h"

#include <string>

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "context/patient_context.h"
#include "dicom/tomo_series_order.h"
#include "orders/order_file.h"

namespace dicom_services {
namespace {

struct TakenWorkListOrder {
    bool pending = false;
    // The name and order text as the RIS sent them, kept with the order put back.
    std::string nameUtf8, orderUtf8;
};

TakenWorkListOrder& Taken() {
    static TakenWorkListOrder taken;
    return taken;
}

}  // namespace

void NoteSeriesOrder(bool ordered, bool fromWorkList) {
    dicom::SeriesOrderPatient order;
    if (ordered) {
        const context::PatientContextRecord& p = context::PatientContext;
        const context::NamesUtf8 names = context::CurrentNamesUtf8();
        order.id = context::OemToUtf8(p.shortCode);
        order.familyName = names.surname;
        order.givenName = names.firstName;
    }
    dicom::SetSeriesOrderPatient(order);
    Taken() = {ordered && fromWorkList, context::PatientContext.nameUtf8, context::PatientContext.orderUtf8};
}

int ReturnUndoneOrder() {
    TakenWorkListOrder& taken = Taken();
    if (!taken.pending || !dicom::OrderLeftUndone()) return 0;
    taken.pending = false;
    const char* code = orders::TakenOrder.values[orders::kOrderKurz];
    if (!orders::AppendPatDatOrder(taken.nameUtf8.c_str(), taken.orderUtf8.c_str())) {
        kv::ShowCodedMessage("11620", "Worklist entry cannot be rewritten!");
        kv::WriteProtocol((std::string("Stop-Tomo: the order of ") + code + ", not examined, could not be put back").c_str());
        return 0;
    }
    kv::WriteProtocol((std::string("Stop-Tomo: the order of ") + code + " was not examined; it waits in the work list again").c_str());
    return 1;
}

void EndSeriesOrder() {
    dicom::SetSeriesOrderPatient({});
    Taken() = {};
}

}  // namespace dicom_services
