#pragma once
// Grid-line suppression: an anti-scatter grid leaves fine parallel lines in a radiograph, a
// narrow peak in the spectrum along one image axis. SuppressRaster finds that peak in the
// 16-bit image (DetectGridPeaks on the rows, then on the columns) and removes it in the
// frequency domain, with the notch filter (clean-up modes below 10) or the Gaussian low-pass
// (10 and above).
//
// The work is done on a padded copy: the image with a 64-pixel mirrored border on every side,
// (width + 128) x (height + 128) doubles, row-major. A line is one padded row (the row axis:
// the grid frequency lies along x) or one padded column (the column axis).
//
// Results do not depend on the thread count: lines are transformed side by side, but spectra
// are summed in line order and the noise fill draws in one fixed order.
#include <cstdint>

namespace processing {

enum class GridAxis { kRows, kColumns };

struct GridPeak {
    int position = 0;    // frequency bin along the line
    int left = 0;        // half-widths in bins
    int right = 0;
    std::uint8_t edge = 0;  // 1: near the top of the spectrum
    double value = 0;       // the smoothed spectrum at the position
};

struct GridDetection {
    bool found = false;
    GridAxis axis = GridAxis::kColumns;
    int peakCount = 0;  // 0, 1 or 2
    GridPeak peaks[2];
};

// The image through the grid suppression into destination (which may be the source). rmodus 1
// keeps the strongest candidate of each axis; rpfa is the false-alarm value of the significance
// test (a value <= 0 lets no candidate pass); rcmodus 0 noise fill, 1 rectangular, 2 circular,
// 3 Gaussian notch, 10 and above low-pass, other values below 10 change nothing beyond the
// rounding of the transforms; rcleanf is the notch size or the low-pass strength (negative
// counts as 0). Without a grid the destination equals the source. When memory for the work
// (or a transform's tables) cannot be had, the destination is left as it was.
void SuppressRaster(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t width,
                    std::uint16_t height, std::uint16_t rmodus, double rpfa, std::int16_t rcmodus, double rcleanf);

// SuppressRaster keeps its work buffer for the next image of the same size; this gives it back
// (when memory runs short or no more images are to be filtered).
void ReleaseGridSuppressionBuffers();

// Which axis carries a grid, and at which bins. found false also when memory ran out.
GridDetection DetectGridPeaks(const double* padded, int paddedWidth, int paddedHeight, std::uint16_t rmodus,
                              double rpfa);

// Changes the padded image in place. False when memory ran out (the image is then unchanged).
bool GridNotchFilter(double* padded, int paddedWidth, int paddedHeight, const GridPeak* peaks, int peakCount,
                     GridAxis axis, int type, double rcleanf);
bool GridLowPassFilter(double* padded, int paddedWidth, int paddedHeight, const GridPeak* peaks, int peakCount,
                       GridAxis axis, double rcleanf);

// --- The steps of the detection, for their tests ---

// Kaiser-like window of length L: w_k = sinh(beta s) / (sinh(beta) s), s = sqrt(1 - t_k^2).
void SinhWindow(int length, double beta, double* window);
// |F_k|, k = 0 … n/2, of n real values (n a power of two, at least 2): n/2 + 1 magnitudes.
// False when the transform tables cannot be had.
bool LineSpectrum(const double* values, int n, double* magnitudes);
// Moving average of odd width, the line mirrored at both ends without repeating the end value.
void BoxAverage(double* values, int count, int width);
// Detrended (d) and normalised (z) values of a spectrum by ring means of extent u.
void RingNormalise(const double* values, int count, int extent, double* detrended, double* normalised);
// Half-widths and edge flag of a peak of the smoothed spectrum at bin candidate.
void GridPeakExtent(const double* values, int count, int extent, int candidate, int* left, int* right,
                    std::uint8_t* edge);

}  // namespace processing
