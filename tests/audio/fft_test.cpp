// The transforms against a direct sum, for sizes kissfft takes as they are, sizes made of small
// coprime parts (330 and 1323 are the speech analysis sizes at 22050 and 88200 Hz) and sizes with
// a large prime factor (661 and 1322 are those at 44100 Hz; a prime goes through Rader's route when
// its predecessor has a direct one, as 661, 331 and 2311 do, and 167 does not).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "audio/fft.h"

namespace {

using tl::Complex;

// The reference transform, in double and O(n²). The sign is negative forward and positive inverse,
// with no 1/n scaling.
std::vector<std::complex<double>> direct_dft(const std::vector<Complex>& in, bool inverse) {
    const std::size_t n = in.size();
    std::vector<std::complex<double>> out(n);
    const double sign = inverse ? 1.0 : -1.0;
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> s;
        for (std::size_t j = 0; j < n; ++j) {
            // Reducing j * k modulo n before conversion keeps the angle within one turn: for n =
            // 2311, 2310 * 2310 = 5336100 reduces to 1.
            double angle = sign * 2 * std::numbers::pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            s += std::complex<double>(in[j].real(), in[j].imag()) * std::polar(1.0, angle);
        }
        out[k] = s;
    }
    return out;
}

TEST(Fft, ComplexDftMatchesTheDirectSum) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    // Sizes include 1, powers of two, primes (7, 29, 97, 101, 167, 331, 2311) and composites with
    // large or coprime factors.
    for (int n : {1, 2, 7, 8, 29, 42, 49, 60, 77, 92, 97, 101, 165, 167, 252, 330, 331, 661, 1322, 1323, 1350, 2310, 2311}) {
        for (bool inverse : {false, true}) {
            std::vector<Complex> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
            for (Complex& c : in) c = Complex(u(rng), u(rng));
            tl::ComplexDft dft;
            ASSERT_TRUE(dft.init(n, inverse)) << n;
            dft.run(in.data(), out.data());
            auto want = direct_dft(in, inverse);
            double worst = 0;
            for (int k = 0; k < n; ++k) worst = std::max(worst, std::abs(std::complex<double>(out[k].real(), out[k].imag()) - want[k]));
            // The allowed error grows with sqrt(n): for 2311 it is about 2e-4 * 48.07, roughly
            // 0.0096.
            EXPECT_LT(worst, 2e-4 * std::sqrt(n)) << "size " << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST(Fft, RealDftMatchesTheDirectSumAndInvertsItself) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n : {2, 8, 330, 660, 1322, 2646, 5400}) {
        std::vector<float> in(static_cast<std::size_t>(n)), back(static_cast<std::size_t>(n));
        // A real input of n samples yields n/2 + 1 spectrum bins, DC to Nyquist.
        std::vector<Complex> as_complex(static_cast<std::size_t>(n)), spectrum(static_cast<std::size_t>(n / 2 + 1));
        // The same random value goes into the real input and into the complex copy for the
        // reference.
        for (int j = 0; j < n; ++j) as_complex[j] = Complex(in[j] = u(rng), 0);
        tl::RealDft dft;
        ASSERT_TRUE(dft.init(n)) << n;
        dft.forward(in.data(), spectrum.data());
        auto want = direct_dft(as_complex, false);
        double worst = 0;
        for (int k = 0; k <= n / 2; ++k)
            worst = std::max(worst, std::abs(std::complex<double>(spectrum[k].real(), spectrum[k].imag()) - want[k]));
        EXPECT_LT(worst, 2e-4 * std::sqrt(n)) << "size " << n;
        dft.inverse(spectrum.data(), back.data());
        worst = 0;
        // The inverse is unscaled, so forward then inverse gives n times the input; dividing by n
        // brings it back.
        for (int j = 0; j < n; ++j) worst = std::max(worst, static_cast<double>(std::fabs(back[j] / n - in[j])));
        EXPECT_LT(worst, 1e-5) << "size " << n;
    }
    tl::RealDft odd;
    EXPECT_FALSE(odd.init(7));
}

TEST(Fft, FastEvenSizesAreEvenAndMadeOfTwoThreeAndFive) {
    for (int n : {1, 64, 661, 1322, 5292, 4410}) {
        // The result must be at least n, even and made only of factors 2, 3 and 5; for n = 1 that
        // still means an even size.
        int s = tl::fast_even_size(n);
        EXPECT_GE(s, n);
        EXPECT_EQ(s % 2, 0);
        int rest = s;
        for (int p : {2, 3, 5})
            while (rest % p == 0) rest /= p;
        EXPECT_EQ(rest, 1) << s;
    }
}

}  // namespace
