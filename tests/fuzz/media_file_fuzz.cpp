// Whole media files through the engine, the way the player and `tunelark-cli render` open
// them: the container and codec probing, the tags read from the file's own bytes (ID3v2 at
// either end, ID3v1, APEv2, the Xing/LAME header, Vorbis comments), the chapters, MIDI and
// RMID files, the first blocks of decoded audio and the tempo stream over them.
#include "fuzz/fuzz_target.h"

#include <vector>

#include "info/chapters.h"
#include "info/tags.h"
#include "engine/engine.h"

namespace engine = tl::engine;

namespace {

int no_sound_device() {
    static const int found = [] {
        engine::DeviceInfo info;
        int index = 0;
        for (int i = 1; engine::device_info(i, info); ++i)
            if (info.name == engine::kNoSoundDevice) index = i;
        return index;
    }();
    return found;
}

}  // namespace

TL_FUZZ_TARGET(media_file) {
    static const std::string path = tl::fuzz::scratch_file("media");
    if (!tl::fuzz::write_scratch(path, data, size)) return 0;
    // The engine on its silent output, for this input only.
    if (!engine::init(no_sound_device(), 44100)) return 0;
    const engine::Handle source = engine::stream_create_file(path, engine::kDecode | engine::kSampleFloat);
    if (source) {
        std::vector<std::string> tags;
        for (engine::TagKind kind : {engine::TagKind::Id3, engine::TagKind::Id3v2, engine::TagKind::Ogg, engine::TagKind::Ape,
                                     engine::TagKind::Mp4, engine::TagKind::RiffInfo, engine::TagKind::Mf})
            (void)engine::channel_get_tags(source, kind, tags);
        std::vector<engine::DemuxChapter> chapters;
        (void)engine::channel_get_chapters(source, chapters);
        // What the track information keys and the chapter list read from those tags.
        for (const char* key : {"TITLE", "ARTIST", "ALBUM", "DATE", "TRACK", "GENRE", "COMMENT"})
            (void)tl::read_tag(source, key);
        (void)tl::read_id3v1(source);
        if (engine::channel_get_tags(source, engine::TagKind::Id3v2, tags) && !tags.empty())
            (void)tl::id3v2_chapters(tags.front());
        if (engine::channel_get_tags(source, engine::TagKind::Ogg, tags)) (void)tl::vorbis_chapters(tags);
        engine::ChannelInfo info;
        FUZZ_CHECK(engine::channel_get_info(source, info) && info.freq > 0 && info.chans > 0);
        const engine::Handle tempo = engine::tempo_create(source, engine::kFreeSource | engine::kSampleFloat);
        if (tempo) {
            std::vector<float> out(2 * 2048);
            for (int block = 0; block < 4 && engine::channel_render(tempo, out.data(), 2048) > 0; ++block) {
            }
            FUZZ_CHECK(engine::stream_free(tempo));
        } else {
            FUZZ_CHECK(engine::stream_free(source));
        }
    }
    engine::free();
    FUZZ_CHECK(engine::live_handle_count() == 0);
    return 0;
}
