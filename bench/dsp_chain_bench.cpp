// The DSP effects on stereo 44.1 kHz audio, each alone and all at once, in blocks of 1024
// frames as the mixing thread runs them. The counter x_realtime is seconds of audio processed
// per CPU second (the goal for the whole chain: 50 or more on one core). BM_WorstBlock times every
// block of the whole chain with the binaural renderer after it, as the mixing thread would meet
// them, and gives the 99.9th percentile and the longest as a share of the block's period
// (1024 frames = 23.2 ms; the goal: at most 25 %).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "audio/convolver.h"
#include "audio/dsp_effects.h"
#include "audio/spatial_renderer.h"

namespace {

constexpr double kRate = 44100;
constexpr int kBlock = 1024;
constexpr int kSeconds = 10;

std::vector<float> noise(size_t frames) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> v(frames * 2);
    for (float& x : v) x = d(gen);
    return v;
}

// Every effect switched on with its default parameters; a 2-second stereo impulse (88200
// frames, 87 partitions) for the convolution.
struct Chain {
    tl::Freeverb freeverb;
    tl::DecayReverb decay;
    tl::RoomReverb room;
    tl::Echo echo;
    tl::Preamp preamp;
    tl::PeakingEq bands[3];
    tl::Compressor compressor;
    tl::CenterCancel center;
    tl::ConvolutionEngine convolution;
    int reverb_kind = 1;

    explicit Chain(int kind) : reverb_kind(kind) {
        freeverb.prepare(kRate);
        freeverb.set(tl::Freeverb::kDry, 0.7f);
        freeverb.set(tl::Freeverb::kWet, 0.9f);
        freeverb.set(tl::Freeverb::kRoom, 0.5f);
        freeverb.set(tl::Freeverb::kDamp, 0.5f);
        freeverb.set(tl::Freeverb::kWidth, 1);
        decay.prepare(kRate);
        decay.set(tl::DecayReverb::kMixDb, -10);
        decay.set(tl::DecayReverb::kTimeMs, 1000);
        decay.set(tl::DecayReverb::kHfRatio, 0.5f);
        room.prepare(kRate);
        room.set(tl::RoomReverb::kRoom, -1000);
        room.set(tl::RoomReverb::kDecayTime, 1.49f);
        room.set(tl::RoomReverb::kDecayHfRatio, 0.83f);
        room.set(tl::RoomReverb::kReflections, -2602);
        room.set(tl::RoomReverb::kReflectionsDelay, 0.007f);
        room.set(tl::RoomReverb::kReverb, 200);
        room.set(tl::RoomReverb::kReverbDelay, 0.011f);
        room.set(tl::RoomReverb::kDiffusion, 100);
        room.set(tl::RoomReverb::kDensity, 100);
        room.set(tl::RoomReverb::kHfReference, 5000);
        echo.prepare(kRate);
        echo.set(tl::Echo::kDry, 0.7f);
        echo.set(tl::Echo::kWet, 0.3f);
        echo.set(tl::Echo::kFeedback, 0.4f);
        echo.set(tl::Echo::kDelaySeconds, 0.3f);
        echo.set(tl::Echo::kStereo, 1);
        preamp.set_gain_db(-3);
        const double centres[3] = {50, 1000, 12000};
        for (int b = 0; b < 3; ++b) {
            bands[b].prepare(kRate, centres[b]);
            bands[b].set_gain_db(6);
        }
        compressor.prepare(kRate);
        compressor.set(tl::Compressor::kThresholdDb, -20);
        compressor.set(tl::Compressor::kRatio, 4);
        compressor.set(tl::Compressor::kAttackMs, 20);
        compressor.set(tl::Compressor::kReleaseMs, 200);
        center.prepare();
        std::vector<float> ir = noise(static_cast<size_t>(2 * kRate));
        convolution.init(tl::make_impulse_response(ir.data(), static_cast<long>(2 * kRate), 2, 44100));
    }

    void run(float* s, int frames) {
        if (reverb_kind == 1) freeverb.process(s, frames, 2);
        else if (reverb_kind == 2) decay.process(s, frames, 2);
        else room.process(s, frames, 2);
        echo.process(s, frames, 2);
        preamp.process(s, frames, 2);
        for (auto& b : bands) b.process(s, frames, 2);
        compressor.process(s, frames, 2);
        tl::stereo_width(s, frames, 2, 1.5f);
        center.process(s, frames, 2, 0.5f);
        convolution.process(s, frames, 2, 0.5f, 1.0f);
    }
};

void BM_WholeChain(benchmark::State& state) {
    auto chain = std::make_unique<Chain>(static_cast<int>(state.range(0)));
    const std::vector<float> input = noise(static_cast<size_t>(kSeconds * kRate));
    std::vector<float> work = input;
    const int frames = static_cast<int>(input.size() / 2);
    for (auto _ : state) {
        work = input;
        for (int at = 0; at < frames; at += kBlock) chain->run(work.data() + at * 2, std::min(kBlock, frames - at));
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeChain)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Every block's time through the whole chain (the room reverb, the costliest) and the binaural
// renderer, over ten seconds of audio at each iteration.
void BM_WorstBlock(benchmark::State& state) {
    auto chain = std::make_unique<Chain>(3);
    tl::SpatialRenderer spatial;
    tl::SpatialSettings settings;
    int code = 0;
    if (spatial.init(tl::kDefaultSofaPath, static_cast<int>(kRate), settings, code) != tl::HrtfStatus::Ok) {
        state.SkipWithError("no HRTF file");
        return;
    }
    const std::vector<float> input = noise(static_cast<size_t>(kSeconds * kRate));
    std::vector<float> work = input;
    const int frames = static_cast<int>(input.size() / 2);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames / kBlock + 1) * 64);
    for (auto _ : state) {
        work = input;
        for (int at = 0; at + kBlock <= frames; at += kBlock) {
            float* s = work.data() + at * 2;
            const auto t0 = std::chrono::steady_clock::now();
            chain->run(s, kBlock);
            spatial.process(s, kBlock);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        benchmark::DoNotOptimize(work.data());
    }
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    const double period = kBlock / kRate;
    const size_t p999 = std::min(times.size() - 1, static_cast<size_t>(static_cast<double>(times.size()) * 0.999));
    state.counters["p999_pct_of_period"] = times[p999] / period * 100.0;
    state.counters["max_pct_of_period"] = times.back() / period * 100.0;
    state.counters["blocks"] = static_cast<double>(times.size());
}
BENCHMARK(BM_WorstBlock)->Unit(benchmark::kMillisecond);

// One effect alone: 0 Freeverb, 1 decay reverb, 2 room reverb, 3 echo, 4 EQ (preamp and three
// bands), 5 compressor, 6 centre cancel, 7 convolution.
void BM_Effect(benchmark::State& state) {
    auto chain = std::make_unique<Chain>(1);
    const std::vector<float> input = noise(static_cast<size_t>(kSeconds * kRate));
    std::vector<float> work = input;
    const int frames = static_cast<int>(input.size() / 2);
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        work = input;
        for (int at = 0; at < frames; at += kBlock) {
            float* s = work.data() + at * 2;
            const int n = std::min(kBlock, frames - at);
            switch (which) {
                case 0: chain->freeverb.process(s, n, 2); break;
                case 1: chain->decay.process(s, n, 2); break;
                case 2: chain->room.process(s, n, 2); break;
                case 3: chain->echo.process(s, n, 2); break;
                case 4:
                    chain->preamp.process(s, n, 2);
                    for (auto& b : chain->bands) b.process(s, n, 2);
                    break;
                case 5: chain->compressor.process(s, n, 2); break;
                case 6: chain->center.process(s, n, 2, 0.5f); break;
                default: chain->convolution.process(s, n, 2, 0.5f, 1.0f); break;
            }
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Effect)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
