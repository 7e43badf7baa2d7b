// Discrete Fourier transforms over kissfft, the one FFT of the program.
//
// Real-time contract: init() allocates and belongs to the thread that sets a DSP object up (the
// GUI thread); run(), forward() and inverse() allocate nothing, take no lock and may run on the
// engine's mixing thread. An object is used by one thread at a time.
#pragma once

#include <complex>
#include <memory>
#include <vector>

namespace tl {

using Complex = std::complex<float>;

// The smallest even size >= n whose factors are 2, 3 and 5 only (the fastest for kissfft).
int fast_even_size(int n);

// Complex DFT of any size n >= 1, unnormalised (an inverse after a forward gives n times the
// input). kissfft is fast for sizes made of 2, 3 and 5; a size with another prime factor has its
// own routes (kissfft would do that factor with a scratch allocation at every call): coprime
// parts of at most 64 points each become the axes of a prime-factor transform of direct sums
// (speech analysis sizes such as 330 = 2 x 3 x 5 x 11 and 1323 = 27 x 49); otherwise a part of
// 2, 3 and 5 by kissfft beside one small prime; a prime size whose predecessor has one of these
// routes (661, the analysis size at 44100 Hz, with 660 = 4 x 3 x 5 x 11) goes through Rader's
// cyclic convolution of n - 1 points; any other size with a large prime factor through
// Bluestein's chirp convolution over a fast size, so that every size costs O(n log n).
class ComplexDft {
public:
    ComplexDft() = default;
    ~ComplexDft();
    ComplexDft(const ComplexDft&) = delete;
    ComplexDft& operator=(const ComplexDft&) = delete;

    // false when n < 1 or memory is short.
    bool init(int n, bool inverse);
    // out[k] = sum over j of in[j] e^(-+2 pi i j k / n); `in` and `out` must not overlap.
    void run(const Complex* in, Complex* out);
    int size() const { return n_; }

private:
    void release();

    void run_prime_factor(const Complex* in, Complex* out);
    void run_axes(const Complex* in, Complex* out);
    void run_rader(const Complex* in, Complex* out);
    bool init_axes(int n, bool inverse);
    bool init_rader(int n, bool inverse);
    // True when run() needs no convolution of another size (no Bluestein, no Rader).
    bool direct_route() const { return direct_ || !axes_.empty() || pfa_plan_; }

    int n_ = 0;
    bool inverse_ = false;
    void* direct_ = nullptr;        // kissfft plan of size n when n is fast enough
    // Good-Thomas: n = a x p with a made of 2, 3 and 5 and p a small prime apart: p transforms of
    // size a by kissfft, then a direct p-point sum for each of the a bins. kissfft would do the
    // p-point stage itself with a scratch allocation at every call.
    int pfa_a_ = 0, pfa_p_ = 0;
    void* pfa_plan_ = nullptr;      // kissfft plan of size a
    std::vector<int> pfa_in_, pfa_out_;   // index maps, p rows of a
    std::vector<float> pfa_w_re_, pfa_w_im_;   // the p x p sum's coefficients
    std::vector<Complex> pfa_row_;  // one gathered row
    std::vector<float> pfa_acc_re_, pfa_acc_im_;   // the two halves of a pair of bins
    std::vector<float> pfa_sum_, pfa_diff_;        // rows j and p - j added and subtracted
    // Prime-factor transform over every coprime part: the data as an array of axes_[0] x axes_[1]
    // x ... (row-major), each axis transformed in turn by a direct sum of its length.
    std::vector<int> axes_;
    std::vector<size_t> axis_w_;           // where each axis' p x p coefficients start
    std::vector<float> axes_w_re_, axes_w_im_;
    std::vector<int> axes_in_, axes_out_;  // index maps, n each
    std::vector<float> axes_work_;         // 2n floats
    std::vector<float> axes_scratch_;      // first row, rows added and subtracted, one bin pair
    // Rader, for a prime n with generator g: X[g^-p] = x[0] + sum over q of x[g^q] w^(g^(q-p)),
    // a cyclic convolution of n - 1 points done by two transforms of that size.
    std::unique_ptr<ComplexDft> rader_forward_, rader_inverse_;
    std::vector<int> rader_in_, rader_out_;   // g^q and g^-p modulo n, n - 1 each
    std::vector<Complex> rader_kernel_;       // the transform of w^(g^-q), scaled by 1/(n-1)
    std::vector<Complex> rader_a_, rader_b_;
    int m_ = 0;                     // Bluestein: the fast convolution size
    void* conv_forward_ = nullptr;  // kissfft plans of size m
    void* conv_inverse_ = nullptr;
    std::vector<Complex> chirp_;    // e^(+-i pi j^2 / n), j < n
    std::vector<Complex> kernel_;   // transform of the chirp, scaled by 1/m
    std::vector<Complex> work_a_, work_b_;
};

// DFT of an even number n of real samples, through a complex DFT of n / 2.
class RealDft {
public:
    // false when n is odd or below 2.
    bool init(int n);
    // n samples -> bins 0 .. n/2 (the rest follow by symmetry).
    void forward(const float* in, Complex* out);
    // bins 0 .. n/2 -> n samples, unnormalised (forward then inverse gives n times the input).
    // The imaginary parts of bins 0 and n/2 are ignored.
    void inverse(const Complex* in, float* out);
    int size() const { return n_; }

private:
    int n_ = 0;
    ComplexDft half_forward_, half_inverse_;
    std::vector<Complex> twiddle_;  // e^(-2 pi i k / n), k <= n/2
    std::vector<Complex> packed_, spectrum_;
};

}  // namespace tl
