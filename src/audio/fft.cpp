#include "audio/fft.h"

#include <kissfft/kiss_fft.h>

#include <cmath>
#include <cstdlib>

namespace tl {
namespace {

static_assert(sizeof(kiss_fft_cpx) == sizeof(Complex), "kissfft and std::complex<float> share one layout");

// kissfft works stage by stage, one stage per prime factor p at about p operations per point:
// the sum of the factors is its cost per point.
int factor_sum(int n) {
    int sum = 0;
    for (int p = 2; p * p <= n; ++p) {
        while (n % p == 0) {
            sum += p;
            n /= p;
        }
    }
    return n > 1 ? sum + n : sum;
}

void free_plan(void*& plan) {
    if (plan) kiss_fft_free(plan);
    plan = nullptr;
}

void run_plan(void* plan, const Complex* in, Complex* out) {
    kiss_fft(static_cast<kiss_fft_cfg>(plan), reinterpret_cast<const kiss_fft_cpx*>(in), reinterpret_cast<kiss_fft_cpx*>(out));
}

constexpr double kPi = 3.14159265358979323846;
// Up to this prime the direct p-point sums cost less than a Bluestein convolution.
constexpr int kLargestPrimeFactor = 23;

bool is_prime(int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

}  // namespace

int fast_even_size(int n) { return kiss_fft_next_fast_size((n + 1) / 2) * 2; }

ComplexDft::~ComplexDft() { release(); }

void ComplexDft::release() {
    free_plan(direct_);
    free_plan(pfa_plan_);
    pfa_a_ = pfa_p_ = 0;
    free_plan(conv_forward_);
    free_plan(conv_inverse_);
    n_ = m_ = 0;
}

bool ComplexDft::init(int n, bool inverse) {
    release();
    if (n < 1) return false;
    inverse_ = inverse;
    // One prime above 5, once, beside factors of 2, 3 and 5 only: the prime-factor algorithm.
    int a = n, p = 1;
    for (int f : {2, 3, 5})
        while (a % f == 0) a /= f;
    if (a > 5 && a <= kLargestPrimeFactor && is_prime(a)) {
        p = a;
        a = n / p;
    }
    if (p > 1 && a > 1 && a % p != 0) {
        pfa_plan_ = kiss_fft_alloc(a, inverse ? 1 : 0, nullptr, nullptr);
        if (!pfa_plan_) return false;
        pfa_a_ = a;
        pfa_p_ = p;
        // Input index (p n1 + a n2) mod n; output index by the Chinese remainder theorem.
        int inv_p = 1, inv_a = 1;
        while ((p * inv_p) % a != 1 % a) ++inv_p;
        while ((a * inv_a) % p != 1) ++inv_a;
        pfa_in_.assign(static_cast<size_t>(n), 0);
        pfa_out_.assign(static_cast<size_t>(n), 0);
        for (int r = 0; r < p; ++r) {
            for (int c = 0; c < a; ++c) {
                pfa_in_[static_cast<size_t>(r * a + c)] = static_cast<int>((static_cast<long long>(p) * c + static_cast<long long>(a) * r) % n);
                pfa_out_[static_cast<size_t>(r * a + c)] =
                    static_cast<int>((static_cast<long long>(c) * p * inv_p + static_cast<long long>(r) * a * inv_a) % n);
            }
        }
        const double sign = inverse ? 1.0 : -1.0;
        pfa_w_re_.assign(static_cast<size_t>(p * p), 0.0f);
        pfa_w_im_.assign(static_cast<size_t>(p * p), 0.0f);
        for (int k = 0; k < p; ++k)
            for (int j = 0; j < p; ++j) {
                const double angle = sign * 2.0 * kPi * static_cast<double>((k * j) % p) / p;
                pfa_w_re_[static_cast<size_t>(k * p + j)] = static_cast<float>(std::cos(angle));
                pfa_w_im_[static_cast<size_t>(k * p + j)] = static_cast<float>(std::sin(angle));
            }
        pfa_row_.assign(static_cast<size_t>(a), Complex());
        pfa_acc_re_.assign(static_cast<size_t>(a) * 2, 0.0f);
        pfa_acc_im_.assign(static_cast<size_t>(a) * 2, 0.0f);
        pfa_sum_.assign(static_cast<size_t>(a) * 2 * static_cast<size_t>((p - 1) / 2), 0.0f);
        pfa_diff_.assign(pfa_sum_.size(), 0.0f);
        work_a_.assign(static_cast<size_t>(n), Complex());
        n_ = n;
        return true;
    }
    // Bluestein costs two transforms of about twice the size and three passes of products.
    const int fast = kiss_fft_next_fast_size(2 * n - 1);
    if (factor_sum(n) <= 4 * factor_sum(fast) + 6) {
        direct_ = kiss_fft_alloc(n, inverse ? 1 : 0, nullptr, nullptr);
        if (!direct_) return false;
        n_ = n;
        return true;
    }
    // Bluestein: 2jk = j^2 + k^2 - (k - j)^2, so the DFT is a convolution with a chirp.
    m_ = fast;
    conv_forward_ = kiss_fft_alloc(m_, 0, nullptr, nullptr);
    conv_inverse_ = kiss_fft_alloc(m_, 1, nullptr, nullptr);
    if (!conv_forward_ || !conv_inverse_) {
        release();
        return false;
    }
    const double sign = inverse ? -1.0 : 1.0;
    chirp_.assign(static_cast<size_t>(n), Complex());
    for (int j = 0; j < n; ++j) {
        // j^2 modulo 2n keeps the angle exact for large j.
        long long q = (static_cast<long long>(j) * j) % (2LL * n);
        double angle = sign * kPi * static_cast<double>(q) / n;
        chirp_[static_cast<size_t>(j)] = Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    work_a_.assign(static_cast<size_t>(m_), Complex());
    work_b_.assign(static_cast<size_t>(m_), Complex());
    // The kernel: the chirp at lags -(n-1) .. n-1, wrapped into m, transformed once.
    for (int j = 0; j < n; ++j) {
        work_a_[static_cast<size_t>(j)] = chirp_[static_cast<size_t>(j)];
        if (j > 0) work_a_[static_cast<size_t>(m_ - j)] = chirp_[static_cast<size_t>(j)];
    }
    kernel_.assign(static_cast<size_t>(m_), Complex());
    run_plan(conv_forward_, work_a_.data(), kernel_.data());
    const float scale = 1.0f / static_cast<float>(m_);
    for (Complex& k : kernel_) k *= scale;
    n_ = n;
    return true;
}

void ComplexDft::run_prime_factor(const Complex* in, Complex* out) {
    const int a = pfa_a_, p = pfa_p_, h = (p - 1) / 2;
    const size_t width = static_cast<size_t>(a) * 2;   // one row of a bins, re and im
    Complex* rows = work_a_.data();   // p rows of a bins
    Complex* row = pfa_row_.data();
    for (int r = 0; r < p; ++r) {
        const int* map = pfa_in_.data() + static_cast<size_t>(r) * a;
        for (int c = 0; c < a; ++c) row[c] = in[map[c]];
        run_plan(pfa_plan_, row, rows + static_cast<size_t>(r) * a);
    }
    // The p-point sums over the rows, by the symmetry of their coefficients: for rows j and
    // p - j the cosines agree and the sines change sign, for bins k and p - k the same.
    const float* b = reinterpret_cast<const float*>(rows);
    float* sum = pfa_sum_.data();    // h rows: row j + row p - j
    float* diff = pfa_diff_.data();  // h rows: row j - row p - j
    for (int j = 1; j <= h; ++j) {
        const float* x = b + static_cast<size_t>(j) * width;
        const float* y = b + static_cast<size_t>(p - j) * width;
        float* s = sum + static_cast<size_t>(j - 1) * width;
        float* d = diff + static_cast<size_t>(j - 1) * width;
        for (size_t i = 0; i < width; ++i) {
            s[i] = x[i] + y[i];
            d[i] = x[i] - y[i];
        }
    }
    float* u = pfa_acc_re_.data();   // width floats
    float* v = pfa_acc_im_.data();
    for (int k = 0; k <= h; ++k) {
        std::copy(b, b + width, u);
        std::fill(v, v + width, 0.0f);
        for (int j = 1; j <= h; ++j) {
            const float wr = pfa_w_re_[static_cast<size_t>(k * p + j)], wi = pfa_w_im_[static_cast<size_t>(k * p + j)];
            const float* s = sum + static_cast<size_t>(j - 1) * width;
            const float* d = diff + static_cast<size_t>(j - 1) * width;
            for (size_t i = 0; i < width; ++i) {
                u[i] += wr * s[i];
                v[i] += wi * d[i];
            }
        }
        // Bin k is u + i v, bin p - k is u - i v.
        const int* map = pfa_out_.data() + static_cast<size_t>(k) * a;
        for (int c = 0; c < a; ++c) out[map[c]] = Complex(u[2 * c] - v[2 * c + 1], u[2 * c + 1] + v[2 * c]);
        if (k == 0) continue;
        const int* mirror = pfa_out_.data() + static_cast<size_t>(p - k) * a;
        for (int c = 0; c < a; ++c) out[mirror[c]] = Complex(u[2 * c] + v[2 * c + 1], u[2 * c + 1] - v[2 * c]);
    }
}

void ComplexDft::run(const Complex* in, Complex* out) {
    if (direct_) {
        run_plan(direct_, in, out);
        return;
    }
    if (pfa_plan_) {
        run_prime_factor(in, out);
        return;
    }
    const int n = n_;
    Complex* a = work_a_.data();
    Complex* b = work_b_.data();
    for (int j = 0; j < n; ++j) {
        const Complex& x = in[j];
        const Complex& c = chirp_[static_cast<size_t>(j)];
        // x times the conjugate chirp
        a[j] = Complex(x.real() * c.real() + x.imag() * c.imag(), x.imag() * c.real() - x.real() * c.imag());
    }
    for (int j = n; j < m_; ++j) a[j] = Complex();
    run_plan(conv_forward_, a, b);
    for (int j = 0; j < m_; ++j) {
        const Complex& x = b[j];
        const Complex& k = kernel_[static_cast<size_t>(j)];
        b[j] = Complex(x.real() * k.real() - x.imag() * k.imag(), x.real() * k.imag() + x.imag() * k.real());
    }
    run_plan(conv_inverse_, b, a);
    for (int j = 0; j < n; ++j) {
        const Complex& x = a[j];
        const Complex& c = chirp_[static_cast<size_t>(j)];
        out[j] = Complex(x.real() * c.real() + x.imag() * c.imag(), x.imag() * c.real() - x.real() * c.imag());
    }
}

bool RealDft::init(int n) {
    n_ = 0;
    if (n < 2 || n % 2 != 0) return false;
    const int m = n / 2;
    if (!half_forward_.init(m, false) || !half_inverse_.init(m, true)) return false;
    twiddle_.assign(static_cast<size_t>(m + 1), Complex());
    for (int k = 0; k <= m; ++k) {
        double angle = -2.0 * kPi * k / n;
        twiddle_[static_cast<size_t>(k)] = Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    packed_.assign(static_cast<size_t>(m), Complex());
    spectrum_.assign(static_cast<size_t>(m), Complex());
    n_ = n;
    return true;
}

void RealDft::forward(const float* in, Complex* out) {
    const int m = n_ / 2;
    Complex* z = packed_.data();
    for (int j = 0; j < m; ++j) z[j] = Complex(in[2 * j], in[2 * j + 1]);
    Complex* zf = spectrum_.data();
    half_forward_.run(z, zf);
    for (int k = 0; k <= m; ++k) {
        const Complex a = zf[k == m ? 0 : k];
        const Complex b = std::conj(zf[k == 0 ? 0 : m - k]);
        const Complex even = 0.5f * (a + b);
        const Complex d = a - b;
        const Complex odd(0.5f * d.imag(), -0.5f * d.real());   // (a - b) / 2i
        const Complex& w = twiddle_[static_cast<size_t>(k)];
        out[k] = Complex(even.real() + w.real() * odd.real() - w.imag() * odd.imag(),
                         even.imag() + w.real() * odd.imag() + w.imag() * odd.real());
    }
}

void RealDft::inverse(const Complex* in, float* out) {
    const int m = n_ / 2;
    Complex* z = spectrum_.data();
    for (int k = 0; k < m; ++k) {
        Complex a = in[k];
        Complex b = std::conj(in[m - k]);
        if (k == 0) {
            a = Complex(in[0].real(), 0);
            b = Complex(in[m].real(), 0);
        }
        const Complex even = a + b;
        const Complex d = a - b;
        const Complex& w = twiddle_[static_cast<size_t>(k)];   // conj(w) = e^(+2 pi i k / n)
        const Complex odd(d.real() * w.real() + d.imag() * w.imag(), d.imag() * w.real() - d.real() * w.imag());
        z[k] = Complex(even.real() - odd.imag(), even.imag() + odd.real());   // even + i odd
    }
    Complex* t = packed_.data();
    half_inverse_.run(z, t);
    for (int j = 0; j < m; ++j) {
        out[2 * j] = t[j].real();
        out[2 * j + 1] = t[j].imag();
    }
}

}  // namespace tl
