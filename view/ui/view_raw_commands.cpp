// The image window's commands on the 16-bit raw data of an X-ray image: the organ
// reprocessing (33029), which runs the image again through the back end of the raw pipeline
// with a chosen organ program, and the special filter (33020), a linearisation with a typed
// offset and curve type.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/message_text.h"
#include "base/suffix_block.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "processing/curve_windows.h"
#include "processing/filter_history.h"
#include "processing/organ_program.h"
#include "processing/raw_window.h"
#include "processing/ui/grid_reduction.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/ui/kolvan32_view.h"
#include "view/view_titles.h"
#include "xray/raw_pipeline.h"
#include "xray/ui/linearisation_dialogs.h"
#include "xray/ui/organ_dialogs.h"

namespace view::ui {

void CKolvan32View::OnSelectOrgan() {
    ImageRecord* r = Record();
    if (!r || !processing::IsXrayRecord(r) || !r->rawBuffer) return;
    // Whatever the organ program holds afterwards is used: the chosen one, or after Cancel the one before.
    xray::ui::RunOrganGroupDialog();
    processing::OrganProgramData& organ = processing::OrganProgram;
    if (r->workingBuffer)
        std::memcpy(r->rawBuffer, r->workingBuffer,
                    sizeof(std::uint16_t) * static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height));
    processing::LinearizeRawImage(r, organ.O_LINEAR, organ.O_KONSTANZ);

    std::string filter = processing::BuildOrganFilterString(organ.APrae);
    if (organ.APrae == 5 || organ.APrae >= 50) {
        processing::ApplyFilterHistory(r, processing::BuildOrganFilterString(5), organ.O_MINMAX);
        if (organ.APrae > 50) {
            organ.APrae = static_cast<std::uint8_t>(organ.APrae - 50);
            filter = processing::BuildOrganFilterString(organ.APrae);
        } else {
            organ.APrae = 0;
            filter.clear();
        }
    }
    if (!filter.empty()) {
        // The organ filter acts at once, so the image shown is the image reopened later.
        processing::ApplyFilterHistory(r, filter.c_str(), organ.O_MINMAX);
        processing::ApplyDisplayFilterHistory(r, filter.c_str());
    }
    kv::SuffixSet(r->suffixList, "PRAE", std::to_string(static_cast<unsigned>(organ.APrae)).c_str());
    kv::SuffixSet(r->suffixList, "FILTER0", filter.c_str());  // the empty text removes it
    kv::SuffixSet(r->suffixList, "OKENN", organ.ORGKENNUNG);

    std::int32_t lo = 0, hi = 0;
    processing::ComputeRawWindow(r, &lo, &hi);
    // The organ's window in the buffer's scale, as the acquisition took it.
    xray::BoundWindowByOrgan(&lo, &hi, std::max(hi, r->largestPixelValue));
    if (lo > 65534) lo = 65534;
    if (hi <= lo) hi = lo + 1;
    r->windowMinimum = lo;
    r->windowMaximum = hi;
    r->curveType = organ.KURVE;
    r->slope = organ.STEIL;
    r->shift = organ.SHIFT;

    xray::FillPatientPlaceholders(r);
    xray::BurnAcquisitionTextLines(r, view::ExposureDateText(r).c_str(), true);
    r->harmonised = 0;
    processing::MarkCurveWindowsStale();
    Invalidate(true);
    UpdateWindow();
}

void CKolvan32View::OnSpecialFilter() {
    ImageRecord* r = Record();
    if (!r) return;
    if (platform::MessageBox(kv::Translate("Caution: This is an experimental filter. The image data may be "
                                           "permanently damaged. Do you really want to continue?"),
                             kv::Translate("Filter"), platform::MB_YESNO) != platform::IDYES)
        return;
    xray::ui::CLinOff dialog;
    dialog.DoModal();
    int linearised = 0;
    {
        platform::WaitCursorScope wait;
        linearised = processing::LinearizeRawImage(r, 1, 0);
    }
    if (!linearised) return;
    view::ShowChangedWindow(r);
    r->harmonised = 0;
    processing::MarkCurveWindowsStale();
    Invalidate(false);
    UpdateWindow();
    UpdateOverview(1);
}

void CKolvan32View::OnUpdateSpecialFilter(platform::CCmdUI* ui) {
    // The same rule as the grid reduction's: a raw buffer and exactly one page.
    ui->Enable(processing::ui::GridReductionAvailable(Record()));
}

}  // namespace view::ui
