#pragma once
// The numeric library of the grid-line suppression: complex Fourier transforms of power-of-two
// length with cached work tables, a real-input transform for magnitude spectra, the
// complementary error function, uniform and Gaussian random deviates, a Gaussian bell and the
// power-of-two exponent of a length.
//
// Complex sequences are doubles with real and imaginary parts interleaved (re0, im0, re1, …).

#include <cstddef>

namespace processing {

// In-place, unscaled transform of N = n / 2 complex values (N a power of two):
// sign >= 0: X_k = sum x_j e^{+2 pi i jk/N}; sign < 0: the same with e^{-2 pi i jk/N}.
// w (N/2 doubles) holds a quarter circle of unit roots in bit-reversed order, ip
// (ceil(sqrt N) + 2 ints) the bit-reversal table; ip[0] is the size of w in doubles and
// ip[1] the size of the bit-reversal table. Both are built when n > 4 * ip[0] (ip[0] = 0: not
// built yet); tables built for a length serve every shorter one, and are only read here
// afterwards, so threads may share them.
void ComplexDft(int n, int sign, double* a, int* ip, double* w);

// X_k = sum x_j e^{-2 pi i jk/N} over 2^exponent complex values, unscaled. 1 on success; 0
// when a work table cannot be allocated (written to the protocol; data left unchanged) or the
// exponent is out of range (below 0 or above 29). Exponent 0 transforms nothing.
int FftForward(double* data, int exponent);
// x_j = (1/N) sum X_k e^{+2 pi i jk/N}; FftInverse(FftForward(x)) gives x. Results as above.
int FftInverse(double* data, int exponent);

// The same on `lines` consecutive lines of 2^exponent complex values each; every line gets
// bit for bit what FftForward or FftInverse gives it alone, several lines run side by side.
int FftForwardLines(double* data, int exponent, int lines);
int FftInverseLines(double* data, int exponent, int lines);

// The classic in-place radix-2 transform of N complex values (bit reversal by swapping, then
// Danielson-Lanczos passes with twiddles by trigonometric recurrence); sign +1 gives
// X_k = sum x_j e^{+2 pi i jk/N}, -1 the opposite sign. data points at the first value
// (element 1 of the 1-based numbering the algorithm is known by).
void DanielsonLanczosFft(double* data, std::size_t n, int sign);

// Forward transform of N real samples (N a power of two, at least 2), in place:
// F_k = sum f_j e^{+2 pi i jk/N}, packed as F_0, F_{N/2} (both real), then Re F_k, Im F_k for
// k = 1 … N/2 - 1. Only sign +1 is defined; other signs leave the data unchanged. N = 1 leaves
// the one sample, which is F_0.
void RealFftPacked(double* data, std::size_t n, int sign);

// ceil(log2 n) for n >= 1 (the number of bits of n - 1); -1 for n <= 0.
int CeilLog2(int n);

// The complementary error function, fractional error below 1.2e-7, in single precision.
float ErfcApprox(float x);

// Uniform deviate in (0, 1) from the minimal standard generator with a 32-entry shuffle; a
// seed <= 0 (re)starts the sequence. Process-wide state.
float UniformDeviate(int* seed);
// Standard normal deviate by the polar method; every other call returns the spare of the
// call before. Process-wide state.
float GaussianDeviate(int* seed);

// exp(-0.5 a^2 / b^2).
double GaussBell(double a, double b);

// How often FftForward and FftInverse have built work tables since the program started.
struct FftTableBuilds {
    long forward = 0;
    long inverse = 0;
};
FftTableBuilds FftTableBuildCount();

// Allocator of the work tables (nullptr: std::malloc; the tables are released by std::free).
// Lets the tests make an allocation fail; the argument is the size in bytes, and a build asks
// for the w table first, then for ip.
using FftTableAllocator = void* (*)(std::size_t bytes);
void SetFftTableAllocator(FftTableAllocator allocator);

}  // namespace processing
