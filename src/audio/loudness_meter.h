// EBU R128 integrated loudness over libebur128: of sample blocks fed in, or of a whole file
// decoded by the engine. Runs on any thread (the player measures on a worker of its own).
// Without libebur128 in the build nothing is measured.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>


namespace tl {

// An EBU R128 measurement: integrated loudness (LUFS) and the highest sample peak (linear).
struct LoudnessMeasure {
    double lufs = 0;
    double peak = 0;
};

// True when the build can measure.
bool loudness_meter_available();

// Accumulates interleaved float frames of one stream.
class LoudnessMeter {
public:
    LoudnessMeter(int channels, int rate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    bool ok() const;
    void add(const float* frames, std::size_t count);
    // The integrated loudness and the highest sample peak so far; nothing before enough audio
    // (or for silence).
    std::optional<LoudnessMeasure> result() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes the file with the engine (a decode-only float stream) and measures it. `cancel`
// (may be null) stops it early, with no result. Nothing when the file cannot be decoded.
std::optional<LoudnessMeasure> measure_file_loudness(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace tl
