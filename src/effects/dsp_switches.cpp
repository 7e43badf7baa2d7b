/*
 * Keeps one GUI-thread record of which effect processors are attached to the current output
 * stream, builds each processor, loads its parameters from the effect value table and hands it to
 * the engine as a DSP procedure. apply_effects_on walks the groups in a fixed order and attaches
 * only those switched on and not yet attached, so calling it again adds only what is missing.
 * detach_group and remove_effects undo that, always removing the procedure before freeing its
 * processor. Later value changes reach the live processors through update_dsp_parameter, while the
 * width, centre-cancel and convolution procedures read shared atomics on every block. The switch
 * commands store the setting, attach or detach, requeue the stream so the change is heard, and
 * speak the result.
 */
#include "effects/dsp_switches.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/convolver.h"
#include "audio/dsp_effects.h"
#include "audio/effect_table.h"
#include "base/command_ids.h"
#include "base/settings.h"
#include "base/text.h"
#include "i18n/strings.h"
#include "playback/media.h"
#include "playback/time_words.h"
#include "playback/transport.h"
#include "speech/speech.h"

namespace tl {
namespace {

// Compared with the decoded byte length before any buffer is allocated, so a longer file is
// refused without reserving memory for it.
constexpr long kMaxImpulseBytes = 104857600;   // 100 MiB of float samples
// The same width is passed to all three bands when they are prepared; it is not a setting.
constexpr double kEqBandwidthOctaves = 2.5;

// The parameters the stereo procedures read on every block. Written by the GUI thread.
std::atomic<float> g_width{1.0f};
// These starting values are the ones reset_dsp_effects restores: width 1, centre 0, wet 0.5, gain
// 1.
std::atomic<float> g_center{0.0f};
std::atomic<float> g_conv_wet{0.5f};
// A linear factor, not decibels: push_stereo_values converts the stored dB value before storing it
// here.
std::atomic<float> g_conv_gain{1.0f};

// Processors handed to the engine. The GUI thread creates and frees them; while attached only the
// mixing thread runs them (the engine removes a procedure under the channel lock, so that none
// runs once channel_remove_dsp has returned).
struct Attached {
    // Zero means not attached; every "already attached?" test in apply_effects_on and
    // effect_attached reads only this.
    engine::Handle handle = 0;
    // Lets update_dsp_parameter push a reverb value only to the processor of the kind that is
    // actually attached.
    int kind = 0;   // the reverb's kind
};

// The engine holds only a raw pointer to each processor, so every teardown path detaches the
// procedure first and frees the processor second.
struct DspState {
    engine::Handle output = 0;   // the stream the effects are on, 0 when none
    // Taken from the stream whenever the stream changes, with 44100 used when the engine reports
    // no frequency; every processor's prepare uses it.
    int rate = 44100;
    int chans = 2;
    Attached reverb, echo, preamp, compressor, width, center, convolution, spatial;
    std::array<Attached, 3> bands;
    std::unique_ptr<Freeverb> freeverb;
    std::unique_ptr<DecayReverb> decay_reverb;
    std::unique_ptr<RoomReverb> room_reverb;
    std::unique_ptr<Echo> echo_fx;
    std::unique_ptr<Preamp> preamp_fx;
    std::array<std::unique_ptr<PeakingEq>, 3> band_fx;
    // The centre each band was prepared with, reset to 0 when the EQ group is detached.
    std::array<double, 3> band_centres{};
    std::unique_ptr<Compressor> compressor_fx;
    std::unique_ptr<CenterCancel> center_fx;   // made on first use, kept for the run
    std::unique_ptr<ConvolutionSlot> convolution_fx;
    // Kept across streams and detaches; only load_impulse_response replaces it and
    // reset_dsp_effects drops it.
    std::shared_ptr<const ImpulseResponse> impulse;
    // Filled by another module; reset_dsp_effects moves it aside and back so that it survives a
    // reset.
    SpatialStage spatial_stage;
};

// A function-local static, built on first use.
DspState& state() {
    static DspState s;   // GUI thread
    return s;
}

// The stored value is a double; the processor setters and atomics take floats.
float value(int id) { return static_cast<float>(effect_value(id)); }

// One trampoline per processor type: `user` is the pointer given to channel_set_dsp, so T must
// match the type attach was called with.
template <typename T>
void run_proc(engine::Handle, engine::Handle, float* samples, int frames, int chans, void* user) {
    static_cast<T*>(user)->process(samples, frames, chans);
}

// No user pointer: the width is read from g_width on every block, so a new value is heard without
// reattaching.
void width_proc(engine::Handle, engine::Handle, float* samples, int frames, int chans, void*) {
    stereo_width(samples, frames, chans, g_width.load(std::memory_order_relaxed));
}

// The processor comes through `user`, but the amount is read from g_center each block.
void center_proc(engine::Handle, engine::Handle, float* samples, int frames, int chans, void* user) {
    static_cast<CenterCancel*>(user)->process(samples, frames, chans, g_center.load(std::memory_order_relaxed));
}

// Wet and gain are read per block from the atomics; the slot itself decides which engine, if any,
// runs.
void convolution_proc(engine::Handle, engine::Handle, float* samples, int frames, int chans, void* user) {
    static_cast<ConvolutionSlot*>(user)->process(samples, frames, chans, g_conv_wet.load(std::memory_order_relaxed),
                                                 g_conv_gain.load(std::memory_order_relaxed));
}

// Resets the record even when nothing was attached or no stream is set, so it can be called on a
// group in any state.
void detach(Attached& a) {
    if (a.handle && state().output) engine::channel_remove_dsp(state().output, a.handle);
    a = Attached{};
}

// Returns 0 when the engine refuses; each caller then frees the processor it just made.
template <typename T>
engine::Handle attach(T* fx) {
    return engine::channel_set_dsp(state().output, run_proc<T>, fx, kEffectPriority);
}

// ---- parameters to processors ----------------------------------------------------------------

void push_reverb(int kind) {
    // Only the branch of the given kind runs, and only when its processor exists. Worked mix:
    // value(4) = 40 gives mix 0.4, dry 0.6 and wet 1.2.
    DspState& s = state();
    if (kind == 1 && s.freeverb) {
        const float mix = value(4) / 100;
        s.freeverb->set(Freeverb::kDry, 1 - mix);
        s.freeverb->set(Freeverb::kWet, 3 * mix);
        s.freeverb->set(Freeverb::kRoom, value(5) / 100);
        s.freeverb->set(Freeverb::kDamp, value(6) / 100);
        s.freeverb->set(Freeverb::kWidth, 1.0f);
    } else if (kind == 2 && s.decay_reverb) {
        s.decay_reverb->set(DecayReverb::kInGainDb, 0);
        s.decay_reverb->set(DecayReverb::kMixDb, value(9));
        s.decay_reverb->set(DecayReverb::kTimeMs, value(7));
        s.decay_reverb->set(DecayReverb::kHfRatio, value(8));
    } else if (kind == 3 && s.room_reverb) {
        RoomReverb& r = *s.room_reverb;
        // The fractional part of value(10) is dropped before it is set.
        r.set(RoomReverb::kRoom, std::trunc(value(10)));
        r.set(RoomReverb::kRoomHf, 0);
        r.set(RoomReverb::kDecayTime, value(11));
        r.set(RoomReverb::kDecayHfRatio, 0.83f);
        r.set(RoomReverb::kReflections, -2602);
        r.set(RoomReverb::kReflectionsDelay, 0.007f);
        r.set(RoomReverb::kReverb, 200);
        r.set(RoomReverb::kReverbDelay, 0.011f);
        r.set(RoomReverb::kDiffusion, value(12));
        r.set(RoomReverb::kDensity, value(13));
        r.set(RoomReverb::kHfReference, 5000);
    }
}

// Does nothing when no echo is made. value(14) = 300 becomes a delay of 0.3 seconds; value(16) =
// 25 gives dry 0.75 and wet 0.25.
void push_echo() {
    if (Echo* e = state().echo_fx.get()) {
        const float mix = value(16) / 100;
        e->set(Echo::kDry, 1 - mix);
        e->set(Echo::kWet, mix);
        e->set(Echo::kFeedback, value(15) / 100);
        e->set(Echo::kDelaySeconds, value(14) / 1000);
        e->set(Echo::kStereo, 1);
    }
}

void push_compressor() {
    if (Compressor* c = state().compressor_fx.get()) {
        c->set(Compressor::kGainDb, value(25));
        c->set(Compressor::kThresholdDb, value(21));
        c->set(Compressor::kRatio, value(22));
        c->set(Compressor::kAttackMs, value(23));
        c->set(Compressor::kReleaseMs, value(24));
    }
}

// Runs with or without a stream, so the atomics always hold the current values. value(29) = -6
// gives 10^(-0.3), about 0.501.
void push_stereo_values() {
    g_width = value(26) / 100;
    g_center = value(27) / 100;
    g_conv_wet = value(28) / 100;
    g_conv_gain = static_cast<float>(std::pow(10.0, value(29) / 20.0));
}

// Band 0 reads the bass setting, 1 the mid one, and any other band the treble one. It is read only
// when a band is attached, so a changed centre takes effect at the next attach.
double band_centre_setting(int band) {
    const Settings::Advanced& a = settings().advanced;
    return band == 0 ? a.eq_bass_freq : band == 1 ? a.eq_mid_freq : a.eq_treble_freq;
}

// All three processors are freed, whichever was in use; the procedure is removed before them.
void detach_reverb() {
    DspState& s = state();
    detach(s.reverb);
    s.freeverb.reset();
    s.decay_reverb.reset();
    s.room_reverb.reset();
}

// An unknown group does nothing. The EQ group takes the preamp and all three bands together.
void detach_group(int group) {
    DspState& s = state();
    switch (group) {
        case kGroupReverb: detach_reverb(); break;
        case kGroupEcho: detach(s.echo); s.echo_fx.reset(); break;
        case kGroupEq:
            detach(s.preamp);
            s.preamp_fx.reset();
            for (size_t b = 0; b < 3; ++b) {
                detach(s.bands[b]);
                s.band_fx[b].reset();
                s.band_centres[b] = 0;
            }
            break;
        case kGroupCompressor: detach(s.compressor); s.compressor_fx.reset(); break;
        case kGroupStereoWidth: detach(s.width); break;
        case kGroupCenterCancel: detach(s.center); break;
        case kGroupConvolution:
            detach(s.convolution);
            s.convolution_fx.reset();
            break;
        case kGroupSpatial:
            // The stage's own detach is called only when the record shows it attached, a stream is
            // set and the function exists; the marker handle is cleared in any case.
            if (s.spatial.handle && s.spatial_stage.detach && s.output) s.spatial_stage.detach(s.output);
            s.spatial = Attached{};
            break;
        default: break;
    }
}

// A new engine for the loaded impulse, sized on this thread.
std::unique_ptr<ConvolutionEngine> make_convolution_engine() {
    // Null when no impulse is loaded or the engine cannot be sized for it.
    if (!state().impulse) return nullptr;
    auto e = std::make_unique<ConvolutionEngine>();
    if (!e->init(state().impulse)) return nullptr;
    return e;
}

// Reads a whole file as float frames through the engine's decoder.
bool read_impulse_file(const std::string& path, std::vector<float>& data, int& chans, int& rate) {
    // A decode-only float stream, so the reported length is in bytes of 4-byte samples.
    engine::Handle h = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
    if (!h) return false;
    engine::ChannelInfo info;
    const std::uint64_t bytes = engine::channel_get_length(h);
    // Needs the channel info, at least one channel, and a known length between 1 byte and the
    // limit.
    bool ok = engine::channel_get_info(h, info) && info.chans > 0 && bytes != engine::kBadPos && bytes >= 1 &&
              bytes <= static_cast<std::uint64_t>(kMaxImpulseBytes);
    if (ok) {
        chans = info.chans;
        rate = info.freq;
        try {
            // bytes / 4 samples: a 4,194,304-byte stream gives 1,048,576 floats. An allocation
            // failure becomes a false return instead of an exception.
            data.assign(static_cast<size_t>(bytes / 4), 0.0f);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t got = 0;
    while (ok && got < data.size()) {
        // At most 2^20 samples (4 MiB) per call; `want` is in bytes, and `got` counts samples.
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<size_t>(data.size() - got, 1 << 20) * 4);
        const std::uint32_t n = engine::channel_get_data(h, data.data() + got, want);
        if (n == engine::kBadData) ok = false;
        // A zero return ends the loop early with what was read so far; only kBadData turns the
        // result into a failure. The stream is freed on every path once it was created.
        if (n == 0 || n == engine::kBadData) break;
        got += n / 4;
    }
    engine::stream_free(h);
    if (!ok) return false;
    // Trims to whole frames: 1001 samples in 2 channels keep 1000. False when nothing remains.
    data.resize(got - got % static_cast<size_t>(chans));
    return !data.empty();
}

// Indexed by group id, so the order must match EffectGroup.
const char* const kGroupNames[] = {"Reverb", "Echo", "EQ", "Compressor", "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};
const char* const kReverbNames[] = {"Off", "Freeverb", "DX8 Reverb", "I3DL2 Reverb"};

}  // namespace

SpatialStage& spatial_stage() { return state().spatial_stage; }

// Out-of-range kinds give the nearest name: -1 gives "Off", 7 gives "I3DL2 Reverb".
const char* reverb_kind_name(int kind) { return kReverbNames[std::clamp(kind, 0, 3)]; }

// The reverb's switch follows its kind rather than the enabled array; any other out-of-range group
// reads as off.
bool effect_switch(int group) {
    if (group == kGroupReverb) return reverb_kind() > 0;
    if (group < 0 || group >= kDspEffectCount) return false;
    return settings().dsp.enabled[static_cast<size_t>(group)];
}

// A saved kind outside 0..3 is held to the nearest end.
int reverb_kind() { return std::clamp(settings().effects.reverb_algorithm, 0, 3); }

void apply_effects() {
    const engine::Handle output = playback().output;
    if (!output) return;
    apply_effects_on(output);
    // What was rendered ahead is rendered again, so that the change is heard at once.
    engine::channel_requeue(output);
}

// On a new stream the old effects are removed first, without the gain stage, and rate and channels
// are read again. The stereo values are pushed before attaching so that the first block already
// sees them. Each step checks its handle, so a second call adds only what is missing.
void apply_effects_on(engine::Handle output) {
    if (!output) return;
    DspState& s = state();
    if (s.output != output) {
        remove_effects(false);
        s.output = output;
        engine::ChannelInfo info;
        if (engine::channel_get_info(output, info)) {
            s.rate = info.freq > 0 ? info.freq : 44100;
            s.chans = info.chans;
        }
    }
    push_stereo_values();
    const double rate = s.rate;
    // 1. Reverb of the kind in use.
    const int kind = reverb_kind();
    // Attached only when no reverb is: changing the kind needs set_reverb_kind to detach the old
    // one first. Any kind other than 1 or 2 takes the last branch.
    if (kind > 0 && !s.reverb.handle) {
        engine::Handle h = 0;
        if (kind == 1) {
            s.freeverb = std::make_unique<Freeverb>();
            s.freeverb->prepare(rate);
            push_reverb(1);
            h = attach(s.freeverb.get());
        } else if (kind == 2) {
            s.decay_reverb = std::make_unique<DecayReverb>();
            s.decay_reverb->prepare(rate);
            push_reverb(2);
            h = attach(s.decay_reverb.get());
        } else {
            s.room_reverb = std::make_unique<RoomReverb>();
            s.room_reverb->prepare(rate);
            push_reverb(3);
            h = attach(s.room_reverb.get());
        }
        // Stored before the check so that detach_reverb can clear both the record and the
        // processors when the engine refused.
        s.reverb = Attached{h, kind};
        if (!h) detach_reverb();
    }
    // 2. Echo.
    if (effect_switch(kGroupEcho) && !s.echo.handle) {
        s.echo_fx = std::make_unique<Echo>();
        s.echo_fx->prepare(rate);
        push_echo();
        s.echo.handle = attach(s.echo_fx.get());
        if (!s.echo.handle) s.echo_fx.reset();
    }
    // 3. EQ: the preamp, then the three bands with the centres set now.
    if (effect_switch(kGroupEq)) {
        // The preamp and each band are attached independently, so one refusal does not stop the
        // others.
        if (!s.preamp.handle) {
            s.preamp_fx = std::make_unique<Preamp>();
            s.preamp_fx->set_gain_db(value(17));
            s.preamp.handle = attach(s.preamp_fx.get());
            if (!s.preamp.handle) s.preamp_fx.reset();
        }
        for (int b = 0; b < 3; ++b) {
            const size_t i = static_cast<size_t>(b);
            if (s.bands[i].handle) continue;
            s.band_fx[i] = std::make_unique<PeakingEq>();
            s.band_centres[i] = band_centre_setting(b);
            s.band_fx[i]->prepare(rate, s.band_centres[i], kEqBandwidthOctaves);
            // The band gains are consecutive ids from kEffectEqBass: band b reads kEffectEqBass +
            // b.
            s.band_fx[i]->set_gain_db(value(kEffectEqBass + b));
            s.bands[i].handle = attach(s.band_fx[i].get());
            if (!s.bands[i].handle) s.band_fx[i].reset();
        }
    }
    // 4. Compressor.
    if (effect_switch(kGroupCompressor) && !s.compressor.handle) {
        s.compressor_fx = std::make_unique<Compressor>();
        s.compressor_fx->prepare(rate);
        push_compressor();
        s.compressor.handle = attach(s.compressor_fx.get());
        if (!s.compressor.handle) s.compressor_fx.reset();
    }
    // 5. Stereo width.
    if (effect_switch(kGroupStereoWidth) && !s.width.handle)
        s.width.handle = engine::channel_set_dsp(output, width_proc, nullptr, kEffectPriority);
    // 6. Centre cancel (its engine is made once and kept).
    if (effect_switch(kGroupCenterCancel) && !s.center.handle) {
        // When prepare fails the engine is dropped, and it is tried again at the next attach.
        if (!s.center_fx) {
            s.center_fx = std::make_unique<CenterCancel>();
            if (!s.center_fx->prepare()) s.center_fx.reset();
        }
        if (s.center_fx) {
            // The engine is kept, but not the previous stream's sound in its frames.
            s.center_fx->clear();
            s.center.handle = engine::channel_set_dsp(output, center_proc, s.center_fx.get(), kEffectPriority);
        }
    }
    // 7. Convolution: an engine sized for the impulse loaded (none: the procedure passes).
    if (effect_switch(kGroupConvolution) && !s.convolution.handle) {
        // A new slot at each attach; the previous one was freed when the group was detached.
        s.convolution_fx = std::make_unique<ConvolutionSlot>();
        s.convolution_fx->offer(make_convolution_engine());
        s.convolution.handle = engine::channel_set_dsp(output, convolution_proc, s.convolution_fx.get(), kEffectPriority);
        if (!s.convolution.handle) s.convolution_fx.reset();
    }
    // 8. The spatial stage, when a module provides one; it refuses by returning false.
    if (effect_switch(kGroupSpatial) && !s.spatial.handle) {
        // A handle of 1 marks the stage as attached here. When the stage refuses, the setting goes
        // off so that effect_switch reports it, which effect_switch_command then speaks; with no
        // attach function the switch stays on and nothing is attached.
        if (s.spatial_stage.attach && s.spatial_stage.attach(output)) {
            s.spatial.handle = 1;   // the stage keeps its own engine handle
        } else if (s.spatial_stage.attach) {
            settings().dsp.enabled[kGroupSpatial] = false;
        }
    }
    // 9. The volume: playback attaches the gain stage (lowest priority) to each new stream.
}

// With `with_gain` every procedure on the stream goes, the gain stage included. Clearing output
// makes the next apply_effects_on treat any stream as new.
void remove_effects(bool with_gain) {
    DspState& s = state();
    for (int g = 0; g < kDspEffectCount; ++g) detach_group(g);
    if (with_gain && s.output) engine::channel_remove_all_dsp(s.output);
    s.output = 0;
}

// The setting is stored even without a stream, so it applies to the next one. The reverb group is
// refused here; set_reverb_kind handles it.
void set_effect_switch(int group, bool on) {
    if (group < kGroupEcho || group > kGroupSpatial) return;
    settings().dsp.enabled[static_cast<size_t>(group)] = on;
    if (!playback().output) return;
    if (on) {
        apply_effects();
    } else if (state().output) {
        detach_group(group);
        engine::channel_requeue(state().output);
    }
}

// Always detaches first, so a change between two kinds attaches the new processor; the enabled
// flag follows the kind. Kind 0 only requeues.
void set_reverb_kind(int kind) {
    kind = std::clamp(kind, 0, 3);
    detach_group(kGroupReverb);
    settings().effects.reverb_algorithm = kind;
    settings().dsp.enabled[kGroupReverb] = kind > 0;
    if (kind > 0 && playback().output) apply_effects();
    else if (state().output) engine::channel_requeue(state().output);
}

bool load_impulse_response(const std::string& path) {
    DspState& s = state();
    if (s.convolution_fx) s.convolution_fx->collect();
    std::vector<float> data;
    int chans = 0, rate = 0;
    // An empty path or an unreadable file returns false with the current impulse kept.
    if (path.empty() || !read_impulse_file(path, data, chans, rate)) return false;
    // Files come at any level (often peak-normalised noise, far louder than the dry signal):
    // Mix and Gain act on a response of unit energy.
    normalize_impulse_energy(data, chans);
    // Frames are samples divided by channels: 2000 samples in 2 channels make 1000 frames.
    auto impulse = make_impulse_response(data.data(), static_cast<long>(data.size() / static_cast<size_t>(chans)), chans, rate, path);
    if (!impulse) return false;
    s.impulse = std::move(impulse);
    // A running convolution takes the new impulse over at its next block.
    if (s.convolution_fx) {
        // Nothing is offered when the new engine cannot be built.
        if (auto e = make_convolution_engine()) s.convolution_fx->offer(std::move(e));
    }
    return true;
}

int impulse_partitions() { return state().impulse ? state().impulse->partitions : 0; }
int impulse_channels() { return state().impulse ? state().impulse->channels : 0; }

void update_dsp_parameter(int id) {
    DspState& s = state();
    if (s.convolution_fx) s.convolution_fx->collect();
    const EffectRow* row = effect_row(id);
    if (!row) return;
    switch (row->group) {
        case kGroupReverb: {
            // Ids up to 6 belong to kind 1, 7..9 to kind 2, the rest to kind 3: id 8 gives owner 2
            // and is pushed only when kind 2 is attached. Otherwise the value waits, since the
            // attach pushes every value of its kind.
            const int owner = id <= 6 ? 1 : id <= 9 ? 2 : 3;
            if (s.reverb.handle && s.reverb.kind == owner) push_reverb(owner);
            break;
        }
        case kGroupEcho: push_echo(); break;
        case kGroupEq:
            // Id 17 is the preamp gain; any other EQ id is a band gain counted from kEffectEqBass.
            if (id == 17) {
                if (s.preamp_fx) s.preamp_fx->set_gain_db(value(17));
            } else if (auto& band = s.band_fx[static_cast<size_t>(id - kEffectEqBass)]) {
                band->set_gain_db(value(id));
            }
            break;
        case kGroupCompressor: push_compressor(); break;
        case kGroupStereoWidth:
        case kGroupCenterCancel:
        // All three share push_stereo_values, which rewrites all four atomics.
        case kGroupConvolution: push_stereo_values(); break;
        case kGroupSpatial:
            if (s.spatial_stage.update) s.spatial_stage.update(id);
            break;
        default: break;
    }
}

bool effect_attached(int group) {
    const DspState& s = state();
    switch (group) {
        case kGroupReverb: return s.reverb.handle != 0;
        case kGroupEcho: return s.echo.handle != 0;
        // The EQ is reported by its preamp alone.
        case kGroupEq: return s.preamp.handle != 0;
        case kGroupCompressor: return s.compressor.handle != 0;
        case kGroupStereoWidth: return s.width.handle != 0;
        case kGroupCenterCancel: return s.center.handle != 0;
        case kGroupConvolution: return s.convolution.handle != 0;
        case kGroupSpatial: return s.spatial.handle != 0;
        default: return false;
    }
}

double eq_band_centre(int band) {
    // Zero for a band outside 0..2 or one not attached.
    if (band < 0 || band > 2 || !state().bands[static_cast<size_t>(band)].handle) return 0;
    return state().band_centres[static_cast<size_t>(band)];
}

bool effect_switch_command(int id) {
    if (id == kCmdToggleSkipSilence) {
        bool& on = settings().listening.skip_silence;
        on = !on;
        apply_skip_silence();
        speak(tr(on ? "Skip silence on" : "Skip silence off"), true);
        return true;
    }
    if (id == kCmdSpeakSilenceSkipped) {
        speak(format(tr("%s of silence skipped").c_str(), spoken_time(skipped_silence_seconds()).c_str()), true);
        return true;
    }
    int group = -1;
    // Steps the reverb kind rather than a switch; see set_reverb_kind.
    if (id == 244) {
        // Wraps after the last kind: 3 becomes 0, which is off.
        const int kind = (reverb_kind() + 1) % 4;
        set_reverb_kind(kind);
        speak(format(tr("Reverb: %s").c_str(), tr(reverb_kind_name(kind)).c_str()), true);
        return true;
    }
    // Ids 245..249 give groups 1..5: 246 gives group 2, the EQ.
    if (id >= 245 && id <= 249) group = id - 244;
    else if (id == 252) group = kGroupConvolution;
    else if (id == 251) group = kGroupSpatial;
    if (group < 0) return false;
    // Toggled from what holds now, not from a stored flag.
    const bool on = !effect_switch(group);
    set_effect_switch(group, on);
    // The spatial stage may have refused: say what holds now.
    speak(std::string(kGroupNames[group]) + (effect_switch(group) ? " enabled" : " disabled"), true);
    return true;
}

// Writes the held kind back so that a saved value outside 0..3 is normalised, and sets the reverb
// flag from it. A failed impulse load is ignored here.
void dsp_effects_startup() {
    settings().effects.reverb_algorithm = reverb_kind();
    settings().dsp.enabled[kGroupReverb] = reverb_kind() > 0;   // the kind carries the switch
    push_stereo_values();
    if (!settings().dsp.convolution_ir.empty()) load_impulse_response(settings().dsp.convolution_ir);
}

void install_effect_hooks() {
    // Each stream gets the effects when created and gives them back, without the gain stage,
    // before it closes.
    output_hooks().output_created = [](engine::Handle output) { apply_effects_on(output); };
    output_hooks().output_closing = [] { remove_effects(false); };
}

// The whole state is replaced with the spatial stage kept; the atomics return to their starting
// values.
void reset_dsp_effects() {
    DspState& s = state();
    remove_effects(false);
    s.center_fx.reset();
    s.impulse.reset();
    SpatialStage keep = std::move(s.spatial_stage);
    s = DspState{};
    s.spatial_stage = std::move(keep);
    g_width = 1.0f;
    g_center = 0.0f;
    g_conv_wet = 0.5f;
    g_conv_gain = 1.0f;
}

}  // namespace tl
