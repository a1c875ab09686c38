// The organ processing an X-ray image goes through on opening: the multiscale step of the
// filter history, the window from its result and the rebuilt shown image. The shown images
// were taken from the double-precision processing and are held here: whatever the working
// precision of the levels, every shown pixel stays within one grey level of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "processing/filter_history.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace {

constexpr int kW = 97, kH = 73;

#include "processing/tests/organ_chain_pins.inc"

struct Variant {
    const char* name;
    const char* history;
    int keepSaturated;
    std::uint16_t inversion;
    const char* pinned;  // the shown image, two hex digits a pixel, row by row
};

const Variant kVariants[] = {
    {"defaults", "#MUR11#5#3#0#1.000#0.800#1.400#1.700#1.300#1.100#0.900", 0, 0, kPinDefaults},
    {"mode 1, saturated held", "#MUR11#5#3#1#1.000#0.700#1.400#1.700", 1, 0, kPinMode1Held},
    {"mode -1, inverted", "#MUR4#2#1#-1#1.000#0.600#2.000#1.200", 0, 0x0fff, kPinInverted},
    {"mode 2", "#MUR11#2#2#2#2.000#0.900#1.100#1.500", 0, 0, kPinMode2},
};

// A 12-bit exposure: smooth anatomy, an edge, fine texture, noise and a saturated patch.
std::vector<std::uint16_t> Exposure() {
    std::vector<std::uint16_t> p(static_cast<std::size_t>(kW) * kH);
    std::uint32_t s = 2463534242u;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            double v = 1500 + 900 * std::sin(x / 9.0) * std::cos(y / 7.0) + (x > kW / 2 ? 600 : 0) +
                       150 * std::sin((x + 3 * y) / 1.7) + static_cast<double>(s % 61);
            if (x > 70 && y < 15) v = 4095;
            p[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
        }
    return p;
}

std::vector<int> ShownAfterChain(const Variant& v) {
    kvtest::Record r;
    r->xray = 1;
    r->width = r->tileWidth = kW;
    r->height = r->tileHeight = kH;
    r->tileCount = 1;
    r->pixelSize = 100.0;
    r->bitsStored = 12;
    r->inversionWord = v.inversion;
    const std::vector<std::uint16_t> raw = Exposure();
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(raw.size() * sizeof(std::uint16_t)));
    std::copy(raw.begin(), raw.end(), r->rawBuffer);
    imaging::CreateImage(kW, kH, 8, &r->displayImage);
    processing::ApplyFilterHistory(r.get(), v.history, v.keepSaturated);
    EXPECT_TRUE(view::BuildDisplayLut(r.get()));
    EXPECT_EQ(view::UpdateDisplayImage(r.get()), view::kRenderOk);
    std::vector<std::uint8_t> bytes(raw.size());
    imaging::ReadPixelRect(r->displayImage, imaging::Rect{0, 0, kW - 1, kH - 1}, bytes.data());
    return std::vector<int>(bytes.begin(), bytes.end());
}

std::vector<int> Pinned(const char* hex) {
    std::vector<int> out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

class OrganChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMode = shell::OperatingMode;
        savedTroent = shell::ReaderTROENT;
        shell::OperatingMode = shell::kModeDiagnosis;
        shell::ReaderTROENT = 0;
    }
    void TearDown() override {
        shell::OperatingMode = savedMode;
        shell::ReaderTROENT = savedTroent;
        imaging::SetProcessingThreadCount(0);
    }
    int savedMode = 0, savedTroent = 0;
};

TEST_F(OrganChainTest, ShownImageStaysWithinOneGreyLevelOfThePinnedOne) {
    for (int threads : {1, 3}) {
        imaging::SetProcessingThreadCount(threads);
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(std::string(v.name) + ", threads " + std::to_string(threads));
            const std::vector<int> shown = ShownAfterChain(v);
            const std::vector<int> pinned = Pinned(v.pinned);
            ASSERT_EQ(shown.size(), pinned.size());
            int largest = 0;
            std::size_t differing = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                largest = std::max(largest, std::abs(shown[i] - pinned[i]));
                differing += shown[i] != pinned[i];
            }
            EXPECT_LE(largest, 1) << differing << " pixels differ";
            // Not a blank or flat image: the pins carry the processing.
            EXPECT_GT(*std::max_element(shown.begin(), shown.end()) - *std::min_element(shown.begin(), shown.end()),
                      100);
        }
    }
}

}  // namespace
