#include "audio/fft.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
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
// The longest axis of the prime-factor transform of direct sums (a sum costs its length per point).
constexpr int kLargestAxis = 64;

bool is_prime(int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// For a transform of odd size p over rows of `width` floats: row j + row p - j into sum's row
// j - 1 and row j - row p - j into diff's, for j = 1 .. (p - 1) / 2.
inline void sum_and_difference_rows(const float* rows, int p, size_t width, float* sum, float* diff) {
    for (int j = 1; j <= (p - 1) / 2; ++j) {
        const float* x = rows + static_cast<size_t>(j) * width;
        const float* y = rows + static_cast<size_t>(p - j) * width;
        float* s = sum + static_cast<size_t>(j - 1) * width;
        float* d = diff + static_cast<size_t>(j - 1) * width;
        for (size_t i = 0; i < width; ++i) {
            s[i] = x[i] + y[i];
            d[i] = x[i] - y[i];
        }
    }
}

}  // namespace

int fast_even_size(int n) { return kiss_fft_next_fast_size((n + 1) / 2) * 2; }

ComplexDft::~ComplexDft() { release(); }

void ComplexDft::release() {
    axes_.clear();
    free_plan(direct_);
    free_plan(pfa_plan_);
    pfa_a_ = pfa_p_ = 0;
    free_plan(conv_forward_);
    free_plan(conv_inverse_);
    rader_forward_.reset();
    rader_inverse_.reset();
    n_ = m_ = 0;
}

bool ComplexDft::init_rader(int n, bool inverse) {
    const int m = n - 1;
    auto forward = std::make_unique<ComplexDft>();
    auto backward = std::make_unique<ComplexDft>();
    if (!forward->init(m, false) || !backward->init(m, true) || !forward->direct_route()) return false;
    // The smallest generator of the multiplicative group modulo n.
    std::vector<int> factors;
    for (int f = 2, rest = m; rest > 1; ++f)
        if (rest % f == 0) {
            factors.push_back(f);
            while (rest % f == 0) rest /= f;
        }
    auto power = [n](long long b, long long e) {
        long long r = 1;
        for (b %= n; e > 0; e >>= 1, b = b * b % n)
            if (e & 1) r = r * b % n;
        return r;
    };
    int g = 2;
    for (;; ++g) {
        bool generates = true;
        for (int f : factors) generates = generates && power(g, m / f) != 1;
        if (generates) break;
    }
    const long long g_inverse = power(g, n - 2);
    rader_in_.assign(static_cast<size_t>(m), 0);
    rader_out_.assign(static_cast<size_t>(m), 0);
    long long up = 1, down = 1;
    for (int q = 0; q < m; ++q) {
        rader_in_[static_cast<size_t>(q)] = static_cast<int>(up);
        rader_out_[static_cast<size_t>(q)] = static_cast<int>(down);
        up = up * g % n;
        down = down * g_inverse % n;
    }
    // The kernel w^(g^-q), transformed once.
    const double sign = inverse ? 1.0 : -1.0;
    rader_a_.assign(static_cast<size_t>(m), Complex());
    rader_b_.assign(static_cast<size_t>(m), Complex());
    for (int q = 0; q < m; ++q) {
        const double angle = sign * 2.0 * kPi * static_cast<double>(rader_out_[static_cast<size_t>(q)]) / n;
        rader_a_[static_cast<size_t>(q)] = Complex(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    rader_kernel_.assign(static_cast<size_t>(m), Complex());
    forward->run(rader_a_.data(), rader_kernel_.data());
    const float scale = 1.0f / static_cast<float>(m);
    for (Complex& k : rader_kernel_) k *= scale;
    rader_forward_ = std::move(forward);
    rader_inverse_ = std::move(backward);
    n_ = n;
    return true;
}

void ComplexDft::run_rader(const Complex* in, Complex* out) {
    const int m = n_ - 1;
    Complex* a = rader_a_.data();
    Complex* b = rader_b_.data();
    const Complex first = in[0];
    const int* gather = rader_in_.data();
    for (int q = 0; q < m; ++q) a[q] = in[gather[q]];
    rader_forward_->run(a, b);
    // Bin 0 of the transform is the sum of the gathered samples.
    const Complex total = first + b[0];
    for (int k = 0; k < m; ++k) {
        const Complex& x = b[k];
        const Complex& w = rader_kernel_[static_cast<size_t>(k)];
        b[k] = Complex(x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real());
    }
    rader_inverse_->run(b, a);
    out[0] = total;
    const int* scatter = rader_out_.data();
    for (int p = 0; p < m; ++p) out[scatter[p]] = first + a[p];
}

bool ComplexDft::init_axes(int n, bool inverse) {
    // The parts: powers of one prime each, pairwise coprime by construction.
    std::vector<int> parts;
    bool beyond_five = false;
    int rest = n;
    for (int f = 2; f <= rest; ++f) {
        if (rest % f != 0) continue;
        int q = 1;
        while (rest % f == 0) {
            rest /= f;
            q *= f;
        }
        // Odd lengths pair their terms; of the even ones only 2 and 4 have butterflies here.
        if (q > kLargestAxis || (f == 2 && q > 4)) return false;
        beyond_five = beyond_five || f > 5;
        parts.push_back(q);
    }
    if (!beyond_five) return false;
    std::sort(parts.rbegin(), parts.rend());   // the longest axis first: its rows are the widest
    axes_ = parts;
    const double sign = inverse ? 1.0 : -1.0;
    axis_w_.clear();
    axes_w_re_.clear();
    axes_w_im_.clear();
    size_t scratch = 0;
    for (int p : axes_) {
        axis_w_.push_back(axes_w_re_.size());
        for (int k = 0; k < p; ++k)
            for (int j = 0; j < p; ++j) {
                const double angle = sign * 2.0 * kPi * static_cast<double>((k * j) % p) / p;
                axes_w_re_.push_back(static_cast<float>(std::cos(angle)));
                axes_w_im_.push_back(static_cast<float>(std::sin(angle)));
            }
        const size_t width = 2 * static_cast<size_t>(n / p);
        scratch = std::max(scratch, width * static_cast<size_t>(3 + 2 * ((p - 1) / 2)));
    }
    // Element (i1, i2, ...) takes input sum of i_a n / p_a, and gives bin sum of k_a (n / p_a) e_a
    // with e_a the inverse of n / p_a modulo p_a (the Chinese remainder theorem).
    std::vector<long long> stride_in, stride_out;
    for (int p : axes_) {
        const long long others = n / p;
        long long e = 1;
        while ((others * e) % p != 1 % p) ++e;
        stride_in.push_back(others);
        stride_out.push_back(others * e % n);
    }
    axes_in_.assign(static_cast<size_t>(n), 0);
    axes_out_.assign(static_cast<size_t>(n), 0);
    for (int at = 0; at < n; ++at) {
        long long left = at, in = 0, out = 0;
        for (size_t a = axes_.size(); a-- > 0;) {
            const long long digit = left % axes_[a];
            left /= axes_[a];
            in += digit * stride_in[a];
            out += digit * stride_out[a];
        }
        axes_in_[static_cast<size_t>(at)] = static_cast<int>(in % n);
        axes_out_[static_cast<size_t>(at)] = static_cast<int>(out % n);
    }
    axes_work_.assign(2 * static_cast<size_t>(n), 0.0f);
    axes_scratch_.assign(scratch, 0.0f);
    inverse_ = inverse;
    n_ = n;
    return true;
}

void ComplexDft::run_axes(const Complex* in, Complex* out) {
    const int n = n_;
    float* data = axes_work_.data();
    for (int at = 0; at < n; ++at) {
        const Complex& x = in[axes_in_[static_cast<size_t>(at)]];
        data[2 * at] = x.real();
        data[2 * at + 1] = x.imag();
    }
    size_t outer = 1;
    for (size_t a = 0; a < axes_.size(); ++a) {
        const int p = axes_[a];
        const size_t width = 2 * static_cast<size_t>(n / p) / outer;   // one row: the later axes, re and im
        const float* w_re = axes_w_re_.data() + axis_w_[a];
        const float* w_im = axes_w_im_.data() + axis_w_[a];
        for (size_t o = 0; o < outer; ++o) {
            float* block = data + o * static_cast<size_t>(p) * width;
            if (p == 2) {
                float* x = block;
                float* y = block + width;
                for (size_t i = 0; i < width; ++i) {
                    const float s = x[i] + y[i], d = x[i] - y[i];
                    x[i] = s;
                    y[i] = d;
                }
                continue;
            }
            if (p == 4) {
                // Bins 1 and 3: (x0 - x2) -+ i (x1 - x3) forward, the other way round inverse.
                const float turn = inverse_ ? -1.0f : 1.0f;
                float* x0 = block;
                float* x1 = block + width;
                float* x2 = block + 2 * width;
                float* x3 = block + 3 * width;
                for (size_t i = 0; i < width; i += 2) {
                    const float ar = x0[i] + x2[i], ai = x0[i + 1] + x2[i + 1];
                    const float br = x0[i] - x2[i], bi = x0[i + 1] - x2[i + 1];
                    const float cr = x1[i] + x3[i], ci = x1[i + 1] + x3[i + 1];
                    const float dr = (x1[i] - x3[i]) * turn, di = (x1[i + 1] - x3[i + 1]) * turn;
                    x0[i] = ar + cr;
                    x0[i + 1] = ai + ci;
                    x2[i] = ar - cr;
                    x2[i + 1] = ai - ci;
                    x1[i] = br + di;        // b - i d
                    x1[i + 1] = bi - dr;
                    x3[i] = br - di;        // b + i d
                    x3[i + 1] = bi + dr;
                }
                continue;
            }
            if (p == 3 || p == 5) {
                // Bins k and p - k are u + i v and u - i v: u sums the pairs x_j + x_(p-j) by
                // cosines, v the differences by sines.
                const float c1 = w_re[p + 1], s1 = w_im[p + 1];
                const float c2 = p == 5 ? w_re[p + 2] : 0.0f, s2 = p == 5 ? w_im[p + 2] : 0.0f;
                for (size_t c = 0; c < width; c += 2) {
                    float* x0 = block + c;
                    float* x1 = x0 + width;
                    float* x2 = x1 + width;
                    if (p == 3) {
                        const float sr = x1[0] + x2[0], si = x1[1] + x2[1];
                        const float dr = x1[0] - x2[0], di = x1[1] - x2[1];
                        const float ur = x0[0] + c1 * sr, ui = x0[1] + c1 * si;
                        const float vr = s1 * dr, vi = s1 * di;
                        x0[0] += sr;
                        x0[1] += si;
                        x1[0] = ur - vi;
                        x1[1] = ui + vr;
                        x2[0] = ur + vi;
                        x2[1] = ui - vr;
                        continue;
                    }
                    float* x3 = x2 + width;
                    float* x4 = x3 + width;
                    const float ar = x1[0] + x4[0], ai = x1[1] + x4[1], br = x1[0] - x4[0], bi = x1[1] - x4[1];
                    const float cr = x2[0] + x3[0], ci = x2[1] + x3[1], dr = x2[0] - x3[0], di = x2[1] - x3[1];
                    // Bin 1 uses the angles 1 and 2, bin 2 the angles 2 and 4 (cos 4 = cos 1, sin 4 = -sin 1).
                    const float u1r = x0[0] + c1 * ar + c2 * cr, u1i = x0[1] + c1 * ai + c2 * ci;
                    const float v1r = s1 * br + s2 * dr, v1i = s1 * bi + s2 * di;
                    const float u2r = x0[0] + c2 * ar + c1 * cr, u2i = x0[1] + c2 * ai + c1 * ci;
                    const float v2r = s2 * br - s1 * dr, v2i = s2 * bi - s1 * di;
                    x0[0] += ar + cr;
                    x0[1] += ai + ci;
                    x1[0] = u1r - v1i;
                    x1[1] = u1i + v1r;
                    x4[0] = u1r + v1i;
                    x4[1] = u1i - v1r;
                    x2[0] = u2r - v2i;
                    x2[1] = u2i + v2r;
                    x3[0] = u2r + v2i;
                    x3[1] = u2i - v2r;
                }
                continue;
            }
            // Odd p: terms j and p - j added and subtracted, their cosines agree and their sines
            // change sign; bins k and p - k the same.
            const int h = (p - 1) / 2;
            if (width < 16) {
                // Narrow rows (a late axis): one column at a time, in registers.
                float sr[kLargestAxis / 2], si[kLargestAxis / 2], dr[kLargestAxis / 2], di[kLargestAxis / 2];
                for (size_t c = 0; c < width; c += 2) {
                    float* x = block + c;
                    const float x0r = x[0], x0i = x[1];
                    for (int j = 1; j <= h; ++j) {
                        const float* a = x + static_cast<size_t>(j) * width;
                        const float* b = x + static_cast<size_t>(p - j) * width;
                        sr[j - 1] = a[0] + b[0];
                        si[j - 1] = a[1] + b[1];
                        dr[j - 1] = a[0] - b[0];
                        di[j - 1] = a[1] - b[1];
                    }
                    for (int k = 0; k <= h; ++k) {
                        float ur = x0r, ui = x0i, vr = 0, vi = 0;
                        for (int j = 1; j <= h; ++j) {
                            const float wr = w_re[k * p + j], wi = w_im[k * p + j];
                            ur += wr * sr[j - 1];
                            ui += wr * si[j - 1];
                            vr += wi * dr[j - 1];
                            vi += wi * di[j - 1];
                        }
                        float* bin = x + static_cast<size_t>(k) * width;
                        bin[0] = ur - vi;
                        bin[1] = ui + vr;
                        if (k == 0) continue;
                        float* mirror = x + static_cast<size_t>(p - k) * width;
                        mirror[0] = ur + vi;
                        mirror[1] = ui - vr;
                    }
                }
                continue;
            }
            // Wide rows: row by row, the sums running along them. Everything read is copied
            // first, so the bins go back into the rows.
            float* first = axes_scratch_.data();
            float* u = first + width;
            float* v = u + width;
            float* sum = v + width;                       // h rows
            float* diff = sum + static_cast<size_t>(h) * width;   // h rows
            std::copy(block, block + width, first);
            sum_and_difference_rows(block, p, width, sum, diff);
            for (int k = 0; k <= h; ++k) {
                // Two rows at a time: half the passes over u and v.
                int j = 1;
                {
                    const float wr = w_re[k * p + 1], wi = w_im[k * p + 1];
                    for (size_t i = 0; i < width; ++i) {
                        u[i] = first[i] + wr * sum[i];
                        v[i] = wi * diff[i];
                    }
                    ++j;
                }
                for (; j + 1 <= h; j += 2) {
                    const float wr = w_re[k * p + j], wi = w_im[k * p + j];
                    const float wr2 = w_re[k * p + j + 1], wi2 = w_im[k * p + j + 1];
                    const float* s = sum + static_cast<size_t>(j - 1) * width;
                    const float* d = diff + static_cast<size_t>(j - 1) * width;
                    const float* s2 = s + width;
                    const float* d2 = d + width;
                    for (size_t i = 0; i < width; ++i) {
                        u[i] += wr * s[i] + wr2 * s2[i];
                        v[i] += wi * d[i] + wi2 * d2[i];
                    }
                }
                if (j == h) {
                    const float wr = w_re[k * p + j], wi = w_im[k * p + j];
                    const float* s = sum + static_cast<size_t>(j - 1) * width;
                    const float* d = diff + static_cast<size_t>(j - 1) * width;
                    for (size_t i = 0; i < width; ++i) {
                        u[i] += wr * s[i];
                        v[i] += wi * d[i];
                    }
                }
                // Bin k is u + i v, bin p - k is u - i v.
                float* bin = block + static_cast<size_t>(k) * width;
                for (size_t i = 0; i < width; i += 2) {
                    bin[i] = u[i] - v[i + 1];
                    bin[i + 1] = u[i + 1] + v[i];
                }
                if (k == 0) continue;
                float* mirror = block + static_cast<size_t>(p - k) * width;
                for (size_t i = 0; i < width; i += 2) {
                    mirror[i] = u[i] + v[i + 1];
                    mirror[i + 1] = u[i + 1] - v[i];
                }
            }
        }
        outer *= static_cast<size_t>(p);
    }
    for (int at = 0; at < n; ++at) out[axes_out_[static_cast<size_t>(at)]] = Complex(data[2 * at], data[2 * at + 1]);
}

bool ComplexDft::init(int n, bool inverse) {
    release();
    if (n < 1) return false;
    inverse_ = inverse;
    if (init_axes(n, inverse)) return true;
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
    // A prime whose predecessor transforms without a convolution of its own: Rader's two
    // transforms of n - 1 cost about half of Bluestein's two of about 2n.
    if (n > kLargestPrimeFactor && is_prime(n) && init_rader(n, inverse)) return true;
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
    sum_and_difference_rows(b, p, width, sum, diff);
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
    if (!axes_.empty()) {
        run_axes(in, out);
        return;
    }
    if (pfa_plan_) {
        run_prime_factor(in, out);
        return;
    }
    if (rader_forward_) {
        run_rader(in, out);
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
    const float* zf = reinterpret_cast<const float*>(spectrum_.data());
    half_forward_.run(z, spectrum_.data());
    // Bins 0 and m from the first value alone.
    out[0] = Complex(zf[0] + zf[1], 0.0f);
    out[m] = Complex(zf[0] - zf[1], 0.0f);
    // The rest from the pair k and m - k: even = (a + conj b) / 2, odd = (a - conj b) / 2i, then
    // even + w odd. In plain floats, so that the compiler takes several bins at a time.
    const float* w = reinterpret_cast<const float*>(twiddle_.data());
    float* o = reinterpret_cast<float*>(out);
    for (int k = 1; k < m; ++k) {
        const float ar = zf[2 * k], ai = zf[2 * k + 1];
        const float br = zf[2 * (m - k)], bi = -zf[2 * (m - k) + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float odr = 0.5f * (ai - bi), odi = -0.5f * (ar - br);
        const float wr = w[2 * k], wi = w[2 * k + 1];
        o[2 * k] = er + wr * odr - wi * odi;
        o[2 * k + 1] = ei + wr * odi + wi * odr;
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
