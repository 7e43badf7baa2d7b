// The binaural renderer's cost, as multiples of real time on one core ("x_realtime": seconds of
// 44.1 kHz stereo rendered per second of CPU), in both layouts, beside a direct (time-domain)
// convolution with the same 512-tap responses, which the partitioned FFT convolution replaces.
// Run: build/tunelark_bench --benchmark_filter=Spatial
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/spatial_renderer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kHostBlock = 1024;   // frames per DSP call, as the mixing thread hands them out

std::vector<float> noise(int frames) {
    std::vector<float> v(static_cast<size_t>(frames) * 2);
    std::uint32_t seed = 1;
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return v;
}

void set_rate_counter(benchmark::State& state, std::int64_t frames) {
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_SpatialRender(benchmark::State& state) {
    tl::SpatialSettings s;
    s.mode = state.range(0) ? tl::SpatialMode::Surround : tl::SpatialMode::Binaural;
    tl::SpatialRenderer r;
    int code = 0;
    if (r.init(tl::kDefaultSofaPath, kRate, s, code) != tl::HrtfStatus::Ok) {
        state.SkipWithError("no HRTF file");
        return;
    }
    const std::vector<float> source = noise(kHostBlock);
    std::vector<float> block = source;
    std::int64_t frames = 0;
    for (auto _ : state) {
        block = source;
        r.process(block.data(), kHostBlock);
        benchmark::DoNotOptimize(block.data());
        frames += kHostBlock;
    }
    set_rate_counter(state, frames);
}
BENCHMARK(BM_SpatialRender)->Arg(0)->Arg(1)->ArgNames({"surround"});

// The same work done directly: each of `sources` mono feeds convolved with two 512-tap responses.
void BM_SpatialDirectConvolution(benchmark::State& state) {
    const int sources = static_cast<int>(state.range(0));
    const int taps = 512;
    std::vector<float> h(static_cast<size_t>(taps), 0.01f);
    std::vector<float> history(static_cast<size_t>(taps + kHostBlock), 0.1f);
    std::vector<float> out(static_cast<size_t>(kHostBlock) * 2);
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (int s = 0; s < sources; ++s) {
            for (int ear = 0; ear < 2; ++ear) {
                for (int n = 0; n < kHostBlock; ++n) {
                    float acc = 0;
                    const float* x = history.data() + n + taps - 1;
                    for (int k = 0; k < taps; ++k) acc += h[static_cast<size_t>(k)] * x[-k];
                    out[static_cast<size_t>(2 * n + ear)] += acc;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
        frames += kHostBlock;
    }
    set_rate_counter(state, frames);
}
BENCHMARK(BM_SpatialDirectConvolution)->Arg(2)->Arg(6)->ArgNames({"sources"});

}  // namespace
