/*
 * Opens a set of head responses from either a .hrtf or a SOFA file and answers nearest-direction
 * lookups on it. open probes the file, picks the format by its magic bytes, and either parses and
 * resamples a .hrtf file into own_ or hands the path to libmysofa, which yields sofa_. kind_
 * records which of own_ and sofa_ is live, and every lookup dispatches on it. close resets all of
 * this state and runs at the start of every open. read_sofa_native converts a SOFA file at its
 * native rate into HrtfData for export.
 */
#include "audio/hrtf_set.h"

#ifdef TL_HAVE_MYSOFA
#include <mysofa.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

namespace tl {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Matches the .hrtf format's own limit on taps.
constexpr int kMaxResampledTaps = 65536;
constexpr int kZeroCrossings = 32;   // of the resampling kernel, on each side
constexpr double kKaiserBeta = 9.0;  // about 90 dB of stop-band rejection
constexpr double kCutoff = 0.975;    // of the lower of the two Nyquist frequencies

// Power series for I0: the sum of (x²/4)^k / (k!)². Each term is derived from the previous one,
// and the loop stops once a term no longer changes the sum at double precision, or after 64 terms.
// For x = 0 the result is 1.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The first bytes of the file say whether it is a .hrtf file.
bool starts_with_magic(const std::filesystem::path& p) {
    // A file shorter than the magic makes the read fail and returns false, so open then treats it
    // as SOFA.
    std::ifstream in(p, std::ios::binary);
    char head[sizeof kHrtfMagic] = {};
    if (!in.read(head, sizeof head)) return false;
    return has_hrtf_magic(reinterpret_cast<const std::uint8_t*>(head), sizeof head);
}

double energy(const float* v, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += static_cast<double>(v[i]) * v[i];
    return e;
}

// v is not normalised, because scaling it does not change which dot product is largest. The strict
// > keeps the first of equal candidates. The result is -1 only when d holds no measurements.
int nearest_of(const HrtfData& d, const HrtfVector& v) {
    double x = v.x, y = v.y, z = v.z;
    const double len = std::sqrt(x * x + y * y + z * z);
    // The negated test also catches a NaN length, not only zero.
    if (!(len > 0)) x = 1, y = z = 0;   // no direction: straight ahead
    int best = -1;
    double best_dot = -1e300;
    for (int m = 0; m < d.count; ++m) {
        const float* u = d.directions.data() + 3 * static_cast<size_t>(m);
        const double dot = x * u[0] + y * u[1] + z * u[2];
        if (dot > best_dot) {
            best_dot = dot;
            best = m;
        }
    }
    return best;
}

}  // namespace

bool resample_hrtf(HrtfData& data, int rate) {
    // Same rate or nothing to convert: the rate is only relabelled.
    if (data.rate == rate || data.count <= 0) {
        data.rate = rate;
        return true;
    }
    const std::int64_t in_rate = data.rate, out_rate = rate;
    // Ceiling of taps x out / in, computed in 64 bits; for example 256 taps from 44100 to 48000 Hz
    // gives 12288000 / 44100 = 278.6, which rounds up to 279.
    const std::int64_t out_taps = (static_cast<std::int64_t>(data.taps) * out_rate + in_rate - 1) / in_rate;
    if (out_taps < 1 || out_taps > kMaxResampledTaps) return false;
    const int in_taps = data.taps;
    const int n_out = static_cast<int>(out_taps);

    // One kernel per output sample, shared by every response: out[n] = sum in[k] w(x_n - k) with
    // x_n = n * in / out, w a windowed sinc cut at the lower Nyquist frequency.
    const double fc = kCutoff * std::min(1.0, static_cast<double>(out_rate) / static_cast<double>(in_rate));
    // For example, with fc = 0.975 (upsampling) the kernel reaches 32.8 input samples to each
    // side.
    const double half = kZeroCrossings / fc;   // kernel half-width, input samples
    const double i0_beta = bessel_i0(kKaiserBeta);
    // The weights of every output sample are concatenated in output order; the filter loop below
    // consumes them with w += len, so both loops must visit n in the same order.
    std::vector<int> first(static_cast<size_t>(n_out)), length(static_cast<size_t>(n_out));
    std::vector<float> weights;
    for (int n = 0; n < n_out; ++n) {
        // x comes from an integer product rather than a running sum, so position errors do not
        // accumulate across the response.
        const double x = static_cast<double>(static_cast<std::int64_t>(n) * in_rate) / static_cast<double>(out_rate);
        const int lo = std::max(0, static_cast<int>(std::ceil(x - half)));
        // Taps are clipped to the input range, so samples outside the response count as zero; near
        // the ends hi can fall below lo, and the length then becomes 0.
        const int hi = std::min(in_taps - 1, static_cast<int>(std::floor(x + half)));
        first[static_cast<size_t>(n)] = lo;
        length[static_cast<size_t>(n)] = std::max(0, hi - lo + 1);
        for (int k = lo; k <= hi; ++k) {
            const double t = x - k;
            const double r = t / half;
            // The Kaiser window is 1 at the centre and falls to 1/I0(beta) at the edges; the max
            // guards against r slightly above 1 from rounding.
            const double window = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0_beta;
            const double a = kPi * fc * t;
            const double sinc = std::fabs(a) < 1e-12 ? 1.0 : std::sin(a) / a;
            // The factor fc makes the kernel sum to about 1 across whole input samples, so a
            // constant signal keeps its level when downsampling.
            weights.push_back(static_cast<float>(fc * sinc * window));
        }
    }

    // The straight-ahead pair keeps its loudness: libmysofa scales its resampled set so too.
    const int front = nearest_of(data, HrtfVector{});
    // Starting at left(front), 2 x taps floats cover both ears of the front pair.
    const double front_before = energy(data.left(front), 2 * in_taps);

    std::vector<float> out(static_cast<size_t>(data.count) * 2 * static_cast<size_t>(n_out));
    // Each of the count x 2 responses is one row of in_taps samples; w restarts at the first
    // weight for every row.
    for (size_t r = 0; r < static_cast<size_t>(data.count) * 2; ++r) {
        const float* src = data.responses.data() + r * static_cast<size_t>(in_taps);
        float* dst = out.data() + r * static_cast<size_t>(n_out);
        const float* w = weights.data();
        for (int n = 0; n < n_out; ++n) {
            const float* s = src + first[static_cast<size_t>(n)];
            const int len = length[static_cast<size_t>(n)];
            double acc = 0;
            for (int j = 0; j < len; ++j) acc += static_cast<double>(s[j]) * w[j];
            dst[n] = static_cast<float>(acc);
            w += len;
        }
    }
    data.responses = std::move(out);
    data.taps = n_out;
    data.rate = rate;
    const double front_after = energy(data.left(front), 2 * n_out);
    if (front_before > 0 && front_after > 0) {
        // Resampling changes the energy by about the ratio of the rates; a set whose front
        // lies mostly above the new Nyquist frequency is not blown up to make up for it.
        const float gain = static_cast<float>(std::clamp(std::sqrt(front_before / front_after), 1.0 / 16, 16.0));
        for (float& v : data.responses) v *= gain;
    }
    return true;
}

HrtfSet::~HrtfSet() { close(); }

// Also used on a set that is already closed: sofa_ is then null and only the fields are reset.
void HrtfSet::close() {
#ifdef TL_HAVE_MYSOFA
    if (sofa_) mysofa_close(sofa_);
#endif
    sofa_ = nullptr;
    own_ = HrtfData{};
    kind_ = Kind::None;
    rate_ = taps_ = 0;
    max_delay_ = 0;
}

int HrtfSet::count() const {
#ifdef TL_HAVE_MYSOFA
    if (kind_ == Kind::Sofa) return static_cast<int>(sofa_->hrtf->M);
#endif
    return own_.count;
}

HrtfStatus HrtfSet::open(const std::string& path, int rate, int& code) {
    close();
    code = 0;
    // The rate is checked before the file is touched.
    if (rate < 8000 || rate > 384000) return HrtfStatus::UnsupportedRate;
    const std::filesystem::path p = path_from_utf8(path);
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(p, ec);
    // This is tested before ec, so a missing file is FileMissing whether or not status also set
    // ec; without a code, ENOENT stands in.
    if (st.type() == std::filesystem::file_type::not_found) {
        code = ec ? ec.value() : static_cast<int>(std::errc::no_such_file_or_directory);
        return HrtfStatus::FileMissing;
    }
    if (ec) {
        code = ec.value();
        return HrtfStatus::Unreadable;
    }
    if (st.type() != std::filesystem::file_type::regular) {
        // A directory reports EISDIR; other non-regular types, such as a FIFO, give code 0.
        code = st.type() == std::filesystem::file_type::directory ? static_cast<int>(std::errc::is_a_directory) : 0;
        return HrtfStatus::Unreadable;
    }
    {
        // errno is cleared so that a stale value is not reported; if the failed open left it at 0,
        // EACCES is used. The block closes the probe before the real read.
        errno = 0;
        std::ifstream probe(p, std::ios::binary);
        if (!probe) {
            code = errno != 0 ? errno : static_cast<int>(std::errc::permission_denied);
            return HrtfStatus::Unreadable;
        }
    }

    if (starts_with_magic(p)) {
        HrtfData d;
        const HrtfFileError err = read_hrtf_file(path, d);
        if (err != HrtfFileError::None) {
            code = static_cast<int>(err);
            return HrtfStatus::Unreadable;
        }
        // Resampling allocates; an exception becomes NoMemory, and a result longer than 65536 taps
        // becomes UnsupportedRate.
        try {
            if (!resample_hrtf(d, rate)) return HrtfStatus::UnsupportedRate;
        } catch (const std::bad_alloc&) {
            return HrtfStatus::NoMemory;
        }
        // Delays are in seconds and unchanged by resampling, so the largest one can be taken
        // straight from the data.
        double longest = 0;
        for (float v : d.delays) longest = std::max(longest, static_cast<double>(v));
        // State is assigned only after every step has succeeded, so any failure above leaves the
        // set as close() left it.
        own_ = std::move(d);
        kind_ = Kind::OwnFile;
        rate_ = rate;
        taps_ = own_.taps;
        max_delay_ = longest;
        return HrtfStatus::Ok;
    }

#ifdef TL_HAVE_MYSOFA
    int length = 0;
    int err = 0;
    // libmysofa resamples to rate itself and reports the filter length through length.
    MYSOFA_EASY* easy = mysofa_open(path.c_str(), static_cast<float>(rate), &length, &err);
    if (!easy) {
        code = err;
        return err == MYSOFA_NO_MEMORY ? HrtfStatus::NoMemory : HrtfStatus::Unreadable;
    }
    // Onset delays, in samples of the resampled file; most files keep them inside the responses.
    double shift = 0;
    const MYSOFA_ARRAY& delays = easy->hrtf->DataDelay;
    for (unsigned i = 0; delays.values && i < delays.elements; ++i) shift = std::max(shift, static_cast<double>(delays.values[i]));
    const MYSOFA_ARRAY& rates = easy->hrtf->DataSamplingRate;
    // The delays are turned into seconds with the first stored sample rate, or with rate when the
    // file stores none or a non-positive one.
    const double file_rate = rates.values && rates.elements > 0 && rates.values[0] > 0 ? rates.values[0] : rate;
    sofa_ = easy;
    kind_ = Kind::Sofa;
    rate_ = rate;
    taps_ = length;
    max_delay_ = shift / file_rate;
    return HrtfStatus::Ok;
#else
    code = static_cast<int>(HrtfFileError::NotHrtf);   // SOFA files are not read by this build
    return HrtfStatus::Unreadable;
#endif
}

int HrtfSet::nearest_index(const HrtfVector& d) const {
    // Only the structure named by kind_ is valid; when closed, neither branch runs and -1 comes
    // back.
    if (kind_ == Kind::OwnFile) return nearest_of(own_, d);
#ifdef TL_HAVE_MYSOFA
    if (kind_ == Kind::Sofa) {
        float c[3] = {d.x, d.y, d.z};
        return mysofa_lookup(sofa_->lookup, c);
    }
#endif
    return -1;
}

bool HrtfSet::nearest(const HrtfVector& d, float* left, float* right, float& delay_left, float& delay_right) const {
    if (kind_ == Kind::OwnFile) {
        const int m = nearest_of(own_, d);
        // The caller's buffers must hold taps_ floats each.
        std::copy(own_.left(m), own_.left(m) + taps_, left);
        std::copy(own_.right(m), own_.right(m) + taps_, right);
        delay_left = own_.delays[2 * static_cast<size_t>(m)];
        delay_right = own_.delays[2 * static_cast<size_t>(m) + 1];
        return true;
    }
#ifdef TL_HAVE_MYSOFA
    if (kind_ == Kind::Sofa) {
        // The no-interpolation variant returns the responses of one measurement, matching the
        // behaviour of the own-format branch.
        mysofa_getfilter_float_nointerp(sofa_, d.x, d.y, d.z, left, right, &delay_left, &delay_right);
        return true;
    }
#endif
    return false;
}

#ifdef TL_HAVE_MYSOFA
bool read_sofa_native(const std::string& path, HrtfData& out, std::string& error) {
    out = HrtfData{};
    int err = 0;
    // The file's own rate first, so that opening it resamples nothing.
    MYSOFA_HRTF* raw = mysofa_load(path.c_str(), &err);
    if (!raw) {
        error = "cannot read the SOFA file " + path + " (error " + std::to_string(err) + ")";
        return false;
    }
    const float native = raw->DataSamplingRate.values && raw->DataSamplingRate.elements > 0 ? raw->DataSamplingRate.values[0] : 0;
    mysofa_free(raw);
    // HrtfData holds an integer rate, so a fractional rate is refused; the negated range test also
    // refuses NaN.
    if (!(native >= 1000 && native <= 768000) || native != std::floor(native)) {
        error = "the SOFA file's sample rate is not a whole number of hertz from 1000 to 768000";
        return false;
    }
    int length = 0;
    MYSOFA_EASY* easy = mysofa_open(path.c_str(), native, &length, &err);
    if (!easy) {
        error = "cannot open the SOFA file " + path + " (error " + std::to_string(err) + ")";
        return false;
    }
    const MYSOFA_HRTF& h = *easy->hrtf;
    // Requires two receivers, three coordinates per position, a filter length equal to N, arrays
    // large enough for every measurement, and delays given either as one shared pair or as one
    // pair per measurement.
    bool ok = h.R == 2 && h.C == 3 && h.M > 0 && length > 0 && static_cast<unsigned>(length) == h.N &&
              h.SourcePosition.elements >= 3 * h.M && h.DataIR.elements >= static_cast<size_t>(h.M) * 2 * h.N &&
              (h.DataDelay.elements == 2 || h.DataDelay.elements == 2 * h.M);
    if (!ok) error = "the SOFA file does not hold one pair of responses per direction";
    HrtfData d;
    d.rate = static_cast<int>(native);
    d.taps = length;
    d.count = static_cast<int>(h.M);
    for (unsigned m = 0; ok && m < h.M; ++m) {
        const float* pos = h.SourcePosition.values + 3 * static_cast<size_t>(m);   // cartesian once opened
        // Positions are scaled to unit length so that parse_hrtf's length check accepts the
        // exported file.
        const double len = std::sqrt(double(pos[0]) * pos[0] + double(pos[1]) * pos[1] + double(pos[2]) * pos[2]);
        if (!(len > 0) || !std::isfinite(len)) {
            error = "a measurement of the SOFA file has no direction";
            ok = false;
            break;
        }
        for (int i = 0; i < 3; ++i) d.directions.push_back(static_cast<float>(pos[i] / len));
        // With a single shared pair every measurement reads index 0.
        const size_t at = h.DataDelay.elements == 2 ? 0 : 2 * static_cast<size_t>(m);
        // Samples become seconds; for example 22 samples at 44100 Hz is about 0.0005 s.
        for (int i = 0; i < 2; ++i) d.delays.push_back(static_cast<float>(h.DataDelay.values[at + i] / native));
    }
    if (ok) d.responses.assign(h.DataIR.values, h.DataIR.values + static_cast<size_t>(h.M) * 2 * h.N);
    // easy is closed on both outcomes, and out stays empty on failure because it was reset at the
    // start.
    mysofa_close(easy);
    if (!ok) return false;
    out = std::move(d);
    return true;
}
#endif

}  // namespace tl
