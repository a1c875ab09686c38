/*
 * Resamples 16-bit, 8-bit and RGB images with spline kernels, and reads single interpolated
 * values. For each channel ResampleImage copies the samples into a float image, lets a recursive
 * filter turn it in place into coefficients, first along rows and then along columns, and sums the
 * weighted coefficients around each target position. Kernel codes 0 and 1 skip the filter because
 * their samples already are the coefficients. The work is split into bands with a buffer each, so
 * bands share only the images and a failure flag. SplineValueAt expects coefficients made for the
 * same kernel code.
 */
#include "imaging/bspline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "imaging/parallel.h"

namespace imaging {
namespace {

// This is 2 to the power of -52, the spacing of doubles at 1. It sets how many samples the start
// value of the filter sums before the rest no longer counts.
constexpr double kSplineTolerance = 2.220446049250313e-16;
// Degree 5 is the highest and needs 6 taps; the weight and index arrays are sized by this.
constexpr int kMaxTaps = 6;
// Columns filtered side by side: each step of the recursion then reads one contiguous run of a
// row instead of one float per row, which keeps the column pass in the cache.
constexpr int kColumnLanes = 16;

void ReportInvalidDegree() { std::fputs("Invalid spline degree\n", stdout); }

// The poles of the prefilter; 0 poles for a code without one (0 and 1 need no prefilter, the
// others are invalid and reported by the callers).
int SplinePoles(int code, double poles[2]) {
    // Every pole lies between -1 and 0, so its powers die out and the recursions stay stable.
    // Degrees 4 and 5 need two poles, and the filter runs once for each.
    switch (code) {
    case 2: poles[0] = std::sqrt(8.0) - 3.0; return 1;
    case 3: poles[0] = std::sqrt(3.0) - 2.0; return 1;
    case 4:
        poles[0] = std::sqrt(664.0 - std::sqrt(438976.0)) + std::sqrt(304.0) - 19.0;
        poles[1] = std::sqrt(664.0 + std::sqrt(438976.0)) - std::sqrt(304.0) - 19.0;
        return 2;
    case 5:
        poles[0] = std::sqrt(67.5 - std::sqrt(4436.25)) + std::sqrt(26.25) - 6.5;
        poles[1] = std::sqrt(67.5 + std::sqrt(4436.25)) - std::sqrt(26.25) - 6.5;
        return 2;
    case 12: poles[0] = (2.0 * std::sqrt(390.0) - 43.0) / 17.0; return 1;
    case 13: poles[0] = (std::sqrt(105.0) - 13.0) / 8.0; return 1;
    default: return 0;
    }
}

// Converts `lanes` interleaved lines of length n (sample k of lane j at c[k * lanes + j]) into
// coefficients. Every lane sees exactly the arithmetic of a line filtered alone.
void ConvertInterleavedLines(double* c, int n, int lanes, const double* poles, int poleCount) {
    // A single sample is its own coefficient, and the steps below would reach for a row before the
    // first.
    if (n == 1) return;
    double gain = 1.0;
    // The gain makes up for what the two recursions take away, so that a constant line keeps its
    // value. For code 3 the pole is about -0.268 and the gain is 6.
    for (int p = 0; p < poleCount; ++p) gain *= (1.0 - poles[p]) * (1.0 - 1.0 / poles[p]);
    const std::size_t total = static_cast<std::size_t>(n) * lanes;
    for (std::size_t k = 0; k < total; ++k) c[k] *= gain;
    for (int p = 0; p < poleCount; ++p) {
        const double z = poles[p];
        // Causal initial value.
        const int horizon = static_cast<int>(std::ceil(std::log(kSplineTolerance) / std::log(std::fabs(z))));
        for (int j = 0; j < lanes; ++j) {
            // For code 3 the horizon is 28 samples. A longer line gets the sum cut off there; a
            // shorter one needs the exact sum over its endless mirrored continuation in the other
            // branch.
            if (horizon < n) {
                double zn = z, sum = c[j];
                for (int k = 1; k < horizon; ++k) {
                    sum += zn * c[static_cast<std::size_t>(k) * lanes + j];
                    zn *= z;
                }
                c[j] = sum;
            } else {
                double zn = z;
                const double iz = 1.0 / z;
                double z2n = std::pow(z, static_cast<double>(n - 1));
                double sum = c[j] + z2n * c[static_cast<std::size_t>(n - 1) * lanes + j];
                // z2n goes from the power n - 1 to 2n - 3, the partner of sample 1 in the mirrored
                // line. With n = 4 the powers are 3, then 5, so sample 1 is weighted by z + z^5
                // and sample 2 by z^2 + z^4.
                z2n *= z2n * iz;
                for (int k = 1; k <= n - 2; ++k) {
                    sum += (zn + z2n) * c[static_cast<std::size_t>(k) * lanes + j];
                    zn *= z;
                    z2n *= iz;
                }
                // zn has reached the power n - 1, so its square is one full mirrored period; the
                // division adds up all the repetitions of that period.
                c[j] = sum / (1.0 - zn * zn);
            }
        }
        // Causal recursion.
        for (int k = 1; k < n; ++k) {
            double* row = c + static_cast<std::size_t>(k) * lanes;
            const double* prev = row - lanes;
            for (int j = 0; j < lanes; ++j) row[j] += z * prev[j];
        }
        // Anti-causal initial value and recursion.
        double* last = c + static_cast<std::size_t>(n - 1) * lanes;
        const double* beforeLast = last - lanes;
        const double factor = z / (z * z - 1.0);
        // Uses the causal results of the last two rows and therefore has to come before the
        // backward loop overwrites them.
        for (int j = 0; j < lanes; ++j) last[j] = factor * (z * beforeLast[j] + last[j]);
        // Runs downwards because each row needs the finished coefficient of the next one.
        for (int k = n - 2; k >= 0; --k) {
            double* row = c + static_cast<std::size_t>(k) * lanes;
            const double* next = row + lanes;
            for (int j = 0; j < lanes; ++j) row[j] = z * (next[j] - row[j]);
        }
    }
}

// The support degree of a kernel code; -1 for a code without kernel.
int KernelDegree(int code) {
    if (code >= 0 && code <= 5) return code;
    if (code == 12 || code == 13) return code - 10;
    // Callers must stop on -1: KernelWeights has no case for such a code and would leave the
    // weights as they were.
    return -1;
}

// The first tap index and the weights of the d + 1 taps for position x.
void KernelWeights(double x, int code, int degree, long* first, double* w) {
    // Odd degrees start from the sample at or below x, even ones from the nearest sample, so the
    // taps lie evenly around x. Degree 3 at 4.3 takes samples 3 to 6; degree 2 at 4.7 takes 4 to
    // 6.
    const double fx = std::floor(x);
    *first = (degree & 1) ? static_cast<long>(fx) - degree / 2 : static_cast<long>(std::floor(x + 0.5)) - degree / 2;
    switch (code) {
    case 0: w[0] = 1.0; break;
    case 1: {
        const double t = x - static_cast<double>(*first);
        w[0] = 1.0 - t;
        w[1] = t;
        break;
    }
    case 2: {
        const double t = x - static_cast<double>(*first + 1);
        // t is the distance from the middle tap, from -0.5 to 0.5. At x = 4.7 it is -0.3, and the
        // weights are 0.32, 0.66 and 0.02.
        w[1] = 3.0 / 4.0 - t * t;
        w[2] = (1.0 / 2.0) * (t - w[1] + 1.0);
        // One weight is found by subtraction, here and in the cases 3, 4, 12 and 13, so that the
        // sum is 1 and flat areas keep their level.
        w[0] = 1.0 - w[1] - w[2];
        break;
    }
    case 3: {
        const double t = x - static_cast<double>(*first + 1);
        // t is the fraction of x past the second tap. At t = 0 the weights are 1/6, 2/3, 1/6 and
        // 0; the order matters, as each line uses weights set before it.
        w[3] = (1.0 / 6.0) * t * t * t;
        w[0] = (1.0 / 6.0) + (1.0 / 2.0) * t * (t - 1.0) - w[3];
        w[2] = t + w[0] - 2.0 * w[3];
        w[1] = 1.0 - w[0] - w[2] - w[3];
        break;
    }
    case 4: {
        const double t = x - static_cast<double>(*first + 2);
        const double t2 = t * t;
        const double s = (1.0 / 6.0) * t2;
        // Three steps give the fourth power of (1/2 - t) divided by 24: the first line sets the
        // base, the second squares it, the third squares again and scales.
        w[0] = 1.0 / 2.0 - t;
        w[0] *= w[0];
        w[0] *= (1.0 / 24.0) * w[0];
        const double t0 = t * (s - 11.0 / 24.0);
        const double t1 = 19.0 / 96.0 + t2 * (1.0 / 4.0 - s);
        // t0 changes its sign with t and t1 does not, so the two taps beside the middle share them
        // as sum and difference.
        w[1] = t1 + t0;
        w[3] = t1 - t0;
        w[4] = w[0] + t0 + (1.0 / 2.0) * t;
        w[2] = 1.0 - w[0] - w[1] - w[3] - w[4];
        break;
    }
    case 5: {
        double t = x - static_cast<double>(*first + 2);
        double t2 = t * t;
        w[5] = (1.0 / 120.0) * t * t2 * t2;
        // From here t2 means t * t - t, and further down t is shifted by a half. The weight w[5]
        // needs the unshifted values and must be set before.
        t2 -= t;
        const double t4 = t2 * t2;
        t -= 1.0 / 2.0;
        const double s = t2 * (t2 - 3.0);
        w[0] = (1.0 / 24.0) * (1.0 / 5.0 + t2 + t4) - w[5];
        double t0 = (1.0 / 24.0) * (t2 * (t2 - 5.0) + 46.0 / 5.0);
        double t1 = (-1.0 / 12.0) * t * (s + 4.0);
        w[2] = t0 + t1;
        w[3] = t0 - t1;
        t0 = (1.0 / 16.0) * (9.0 / 5.0 - s);
        t1 = (1.0 / 24.0) * t * (t4 - t2 - 5.0);
        w[1] = t0 + t1;
        w[4] = t0 - t1;
        break;
    }
    case 12: {
        const double t = x - static_cast<double>(*first + 1);
        w[1] = 43.0 / 60.0 - t * t;
        w[2] = (t + 0.5) * (t + 0.5) / 2.0 + 1.0 / 60.0;
        w[0] = 1.0 - w[1] - w[2];
        break;
    }
    case 13: {
        const double u = x - static_cast<double>(*first + 1);
        // outer serves the two taps between 1 and 2 samples away, inner those closer than 1; both
        // take the distance. At u = 0 the weights are 4/21, 13/21, 4/21 and 0.
        auto outer = [](double t) { return -t * t * t / 6.0 + t * t - 85.0 * t / 42.0 + 29.0 / 21.0; };
        auto inner = [](double t) { return t * t * t / 2.0 - t * t + t / 14.0 + 13.0 / 21.0; };
        w[0] = outer(u + 1.0);
        w[3] = outer(2.0 - u);
        w[2] = inner(1.0 - u);
        w[1] = 1.0 - w[0] - w[2] - w[3];
        break;
    }
    default: break;
    }
}

// Folds an index into a line of length n without repeating the edge sample.
long MirrorIndex(long k, long n) {
    // With one sample the period below would be 0 and the remainder a division by zero.
    if (n == 1) return 0;
    // For n = 5 the period is 8: index -1 becomes 1, 5 becomes 3 and 6 becomes 2. Negative indexes
    // may drop their sign because the continuation is symmetric around sample 0.
    const long period = 2 * n - 2;
    long r = k < 0 ? (-k) % period : k % period;
    if (r >= n) r = period - r;
    return r;
}

// Taps and weights of every target position along one axis.
struct AxisTaps {
    int count = 0;
    std::vector<long> index;    // count per position, mirrored
    std::vector<double> weight;  // count per position
};

// Works out floor, weights and mirroring once per target column or row, so that the sampling loops
// only multiply and add. Target 0 lies exactly on source 0. Enlarging 4 samples to 8 gives
// positions 0, 0.5 up to 3.5; the last one needs sample 4, which mirrors to 2.
void FillAxisTaps(AxisTaps* axis, int targets, double step, long sourceLength, int code, int degree) {
    axis->count = degree + 1;
    axis->index.resize(static_cast<std::size_t>(targets) * axis->count);
    axis->weight.resize(static_cast<std::size_t>(targets) * axis->count);
    for (int i = 0; i < targets; ++i) {
        long first = 0;
        double w[kMaxTaps] = {};
        KernelWeights(step * i, code, degree, &first, w);
        for (int k = 0; k < axis->count; ++k) {
            axis->index[static_cast<std::size_t>(i) * axis->count + k] = MirrorIndex(first + k, sourceLength);
            axis->weight[static_cast<std::size_t>(i) * axis->count + k] = w[k];
        }
    }
}

// One target row: the sum over the y taps of the y weight times the x-weighted sum of that
// coefficient row, in the order SplineValueAt sums. The common tap counts get their own copy
// so the compiler can unroll them.
template <int Taps>
void SampleRow(const float* coefficients, int sourceWidth, const AxisTaps& xTaps, const long* yi, const double* yw,
               int targetWidth, float* values) {
    // Taps must equal the count the tables were filled with, since it is also their stride. The
    // row pointers are the same for the whole target row and are set up once.
    const float* rows[Taps];
    for (int l = 0; l < Taps; ++l) rows[l] = coefficients + static_cast<std::size_t>(yi[l]) * sourceWidth;
    for (int i = 0; i < targetWidth; ++i) {
        const long* xi = xTaps.index.data() + static_cast<std::size_t>(i) * Taps;
        const double* xw = xTaps.weight.data() + static_cast<std::size_t>(i) * Taps;
        double value = 0.0;
        for (int l = 0; l < Taps; ++l) {
            double sum = 0.0;
            for (int k = 0; k < Taps; ++k) sum += xw[k] * rows[l][xi[k]];
            value += yw[l] * sum;
        }
        values[i] = static_cast<float>(value);
    }
}

// Serves the tap counts without a copy of their own and adds in the same order as SampleRow, so
// the choice between them does not change a value.
void SampleRowAnyTaps(const float* coefficients, int sourceWidth, const AxisTaps& xTaps, const long* yi,
                      const double* yw, int taps, int targetWidth, float* values) {
    for (int i = 0; i < targetWidth; ++i) {
        const long* xi = xTaps.index.data() + static_cast<std::size_t>(i) * taps;
        const double* xw = xTaps.weight.data() + static_cast<std::size_t>(i) * taps;
        double value = 0.0;
        for (int l = 0; l < taps; ++l) {
            const float* row = coefficients + static_cast<std::size_t>(yi[l]) * sourceWidth;
            double sum = 0.0;
            for (int k = 0; k < taps; ++k) sum += xw[k] * row[xi[k]];
            value += yw[l] * sum;
        }
        values[i] = static_cast<float>(value);
    }
}

// The coefficient image, kept between calls: the view resamples a whole display image after
// each change, and fresh pages of tens of megabytes cost more than the resampling itself.
thread_local std::vector<float> coefficientStore;

}  // namespace

// Works in place and returns 0 on success, 1 on failure. Codes 0 and 1 have no poles and are
// refused like invalid ones, so callers must leave the call out for them. After a memory failure
// the image may hold coefficients in some parts and samples in others and must not be sampled.
int ComputeSplineCoefficients(float* image, int width, int height, int kernelCode) {
    double poles[2];
    const int poleCount = SplinePoles(kernelCode, poles);
    if (poleCount == 0) {
        ReportInvalidDegree();
        return 1;
    }
    if (!image || width < 1 || height < 1) return 0;

    // Rows: one line buffer per band.
    std::atomic<bool> rowsFailed{false};
    ParallelRows(height, [&](int first, int last) {
        // The line is filtered in double and rounded to float once per pass, so rounding does not
        // build up along the recursion.
        auto* line = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(width)));
        if (!line) {
            rowsFailed = true;
            return;
        }
        for (int y = first; y < last; ++y) {
            float* row = image + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) line[x] = row[x];
            ConvertInterleavedLines(line, width, 1, poles, poleCount);
            for (int x = 0; x < width; ++x) row[x] = static_cast<float>(line[x]);
        }
        std::free(line);
    });
    if (rowsFailed) {
        std::fputs("Row allocation failed\n", stdout);
        return 1;
    }

    // Columns, in groups of lanes.
    const int groups = (width + kColumnLanes - 1) / kColumnLanes;
    std::atomic<bool> columnsFailed{false};
    // The columns are filtered from the finished rows, so this pass cannot start before the row
    // pass has ended and its flag was checked.
    ParallelRows(groups, [&](int first, int last) {
        auto* lines = static_cast<double*>(
            std::malloc(sizeof(double) * static_cast<std::size_t>(height) * kColumnLanes));
        if (!lines) {
            columnsFailed = true;
            return;
        }
        for (int g = first; g < last; ++g) {
            const int x0 = g * kColumnLanes;
            // The last group may be narrower: a width of 100 gives 7 groups, the last with 4
            // columns.
            const int lanes = std::min(kColumnLanes, width - x0);
            for (int y = 0; y < height; ++y) {
                const float* row = image + static_cast<std::size_t>(y) * width + x0;
                // The stride is lanes and not kColumnLanes, because ConvertInterleavedLines
                // expects the lanes packed without gaps, also in a narrow group.
                double* out = lines + static_cast<std::size_t>(y) * lanes;
                for (int j = 0; j < lanes; ++j) out[j] = row[j];
            }
            ConvertInterleavedLines(lines, height, lanes, poles, poleCount);
            for (int y = 0; y < height; ++y) {
                float* row = image + static_cast<std::size_t>(y) * width + x0;
                const double* in = lines + static_cast<std::size_t>(y) * lanes;
                for (int j = 0; j < lanes; ++j) row[j] = static_cast<float>(in[j]);
            }
        }
        std::free(lines);
    }, 1);
    if (columnsFailed) {
        std::fputs("Column allocation failed\n", stdout);
        return 1;
    }
    return 0;
}

// Positions outside the image are allowed and read its mirrored continuation. The result is not
// clamped and may pass the range of the samples; a null or empty image or an unknown kernel gives
// 0.
double SplineValueAt(const float* coefficients, int width, int height, double x, double y, int kernelCode) {
    const int degree = KernelDegree(kernelCode);
    if (degree < 0) {
        ReportInvalidDegree();
        return 0.0;
    }
    if (!coefficients || width < 1 || height < 1) return 0.0;
    long xFirst = 0, yFirst = 0;
    double xw[kMaxTaps] = {}, yw[kMaxTaps] = {};
    KernelWeights(x, kernelCode, degree, &xFirst, xw);
    KernelWeights(y, kernelCode, degree, &yFirst, yw);
    long xi[kMaxTaps];
    // The columns are the same for each of the rows below, so they are mirrored once.
    for (int k = 0; k <= degree; ++k) xi[k] = MirrorIndex(xFirst + k, width);
    double value = 0.0;
    for (int l = 0; l <= degree; ++l) {
        const float* row = coefficients + static_cast<std::size_t>(MirrorIndex(yFirst + l, height)) * width;
        double sum = 0.0;
        for (int k = 0; k <= degree; ++k) sum += xw[k] * row[xi[k]];
        value += yw[l] * sum;
    }
    return value;
}

// Stores one channel per call. For RGB it touches only every third byte, so channel 1 fills bytes
// 1, 4, 7, and three calls make the picture complete.
void StoreResampledValues(const float* values, void* target, std::size_t count, int imageType, int channel) {
    if (!values || !target) return;
    if (imageType == kResample16Bit) {
        auto* out = static_cast<std::uint16_t*>(target);
        for (std::size_t i = 0; i < count; ++i) {
            // Splines overshoot at sharp edges, and converting a value outside the target type's
            // range is undefined, so the clamp comes before the cast. Halves round up: 99.5 is
            // stored as 100.
            const double v = std::clamp(static_cast<double>(values[i]), 0.0, 65535.0);
            out[i] = static_cast<std::uint16_t>(std::floor(v + 0.5));
        }
        return;
    }
    auto* out = static_cast<std::uint8_t*>(target);
    const std::size_t step = imageType == kResampleRgb ? 3 : 1;
    const std::size_t offset = imageType == kResampleRgb ? static_cast<std::size_t>(channel) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::clamp(static_cast<double>(values[i]), 0.0, 255.0);
        out[i * step + offset] = static_cast<std::uint8_t>(std::floor(v + 0.5));
    }
}

void ResampleImage(const void* source, std::uint16_t sourceWidth, std::uint16_t sourceHeight, void* target,
                   std::uint16_t targetWidth, std::uint16_t targetHeight, int kernelCode, int imageType) {
    if (!source || !target || sourceWidth == 0 || sourceHeight == 0 || targetWidth == 0 || targetHeight == 0) return;
    if (imageType != kResample16Bit && imageType != kResample8Bit && imageType != kResampleRgb) return;
    const int channels = imageType == kResampleRgb ? 3 : 1;
    const std::size_t pixelBytes = imageType == kResample16Bit ? 2 : static_cast<std::size_t>(channels);
    const std::size_t targetCount = static_cast<std::size_t>(targetWidth) * targetHeight;
    const int degree = KernelDegree(kernelCode);
    if (degree < 0) {
        // Every sample of an unknown kernel is 0.
        ReportInvalidDegree();
        std::fill_n(static_cast<std::uint8_t*>(target), targetCount * pixelBytes, std::uint8_t{0});
        return;
    }
    const std::size_t sourceCount = static_cast<std::size_t>(sourceWidth) * sourceHeight;
    AxisTaps xTaps, yTaps;
    try {
        // The store only grows and may be longer than this image, so the loops below go by
        // sourceCount and never by its size.
        if (coefficientStore.size() < sourceCount) coefficientStore.resize(sourceCount);
        // One step, taken from the widths, serves both axes: 1000 columns onto 500 give a step of
        // 2 downwards as well as across.
        const double step = static_cast<double>(sourceWidth) / targetWidth;
        FillAxisTaps(&xTaps, targetWidth, step, sourceWidth, kernelCode, degree);
        FillAxisTaps(&yTaps, targetHeight, step, sourceHeight, kernelCode, degree);
    } catch (const std::bad_alloc&) {
        // Nothing has been written yet, so the target keeps its old content.
        return;
    }
    // The store is thread-local, so the bands have to use this pointer: naming the vector inside
    // the lambda would reach the store of the thread that runs the band.
    float* coefficients = coefficientStore.data();
    const int taps = degree + 1;

    // The filter has overwritten the coefficients of the channel before, so each channel is loaded
    // from the source again.
    for (int channel = 0; channel < channels; ++channel) {
        if (imageType == kResample16Bit) {
            const auto* in = static_cast<const std::uint16_t*>(source);
            for (std::size_t i = 0; i < sourceCount; ++i) coefficients[i] = in[i];
        } else {
            const auto* in = static_cast<const std::uint8_t*>(source) + channel;
            for (std::size_t i = 0; i < sourceCount; ++i) coefficients[i] = in[i * channels];
        }
        if (kernelCode > 1 && ComputeSplineCoefficients(coefficients, sourceWidth, sourceHeight, kernelCode) != 0)
            return;

        std::atomic<bool> noMemory{false};
        ParallelRows(targetHeight, [&](int first, int last) {
            auto* values = static_cast<float*>(std::malloc(sizeof(float) * targetWidth));
            if (!values) {
                noMemory = true;
                return;
            }
            for (int j = first; j < last; ++j) {
                const long* yi = yTaps.index.data() + static_cast<std::size_t>(j) * taps;
                const double* yw = yTaps.weight.data() + static_cast<std::size_t>(j) * taps;
                // Four taps serve the codes 3 and 13, three taps the codes 2 and 12; the other
                // degrees take the general loop.
                switch (taps) {
                case 4: SampleRow<4>(coefficients, sourceWidth, xTaps, yi, yw, targetWidth, values); break;
                case 3: SampleRow<3>(coefficients, sourceWidth, xTaps, yi, yw, targetWidth, values); break;
                default: SampleRowAnyTaps(coefficients, sourceWidth, xTaps, yi, yw, taps, targetWidth, values); break;
                }
                // Counted in pixels: the 16-bit pointer steps by whole pixels, while the byte
                // pointer needs the factor channels.
                const std::size_t rowStart = static_cast<std::size_t>(j) * targetWidth;
                void* out = imageType == kResample16Bit
                                ? static_cast<void*>(static_cast<std::uint16_t*>(target) + rowStart)
                                : static_cast<void*>(static_cast<std::uint8_t*>(target) + rowStart * channels);
                StoreResampledValues(values, out, targetWidth, imageType, channel);
            }
            std::free(values);
        });
        // Bands that had memory have stored their rows, and later channels are not started.
        if (noMemory) return;
    }
}

}  // namespace imaging
