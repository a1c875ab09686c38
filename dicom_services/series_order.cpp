#include "dicom_services/series_order.h"

#include <string>

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "context/patient_context.h"
#include "dicom/tomo_series_order.h"
#include "orders/order_file.h"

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

}  // namespace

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
}

int ReturnUndoneOrder() {
    StartedOrder& taken = Taken();
    const SeriesOrderSource source = taken.source;
    if (!source.ordered || !dicom::OrderLeftUndone()) return 0;
    taken.source = {};
    std::string what;
    bool back = false;
    if (source.fromWorkList) {
        what = std::string("the order of ") + orders::TakenOrder.values[orders::kOrderKurz];
        back = orders::AppendPatDatOrder(taken.nameUtf8.c_str(), taken.orderUtf8.c_str()) != 0;
    } else if (!source.orderFileText.empty()) {
        what = "the orders of " + source.orderFile;
        back = orders::AppendOrderText(source.orderFile, source.orderFileText, 6) != 0;
    } else {
        return 0;
    }
    if (!back) {
        kv::ShowCodedMessage("11620", "Worklist entry cannot be rewritten!");
        kv::WriteProtocol(("Series end: " + what + ", whose patient was not examined, could not be put back").c_str());
        return 0;
    }
    kv::WriteProtocol(("Series end: " + what + ": the patient was not examined, the order waits again").c_str());
    return 1;
}

void EndSeriesOrder() {
    dicom::SetSeriesOrderPatient({});
    Taken() = {};
}

}  // namespace dicom_services
