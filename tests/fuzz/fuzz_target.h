// Fuzz targets: one entry per parser of outside data (files, streams, user text). Each entry
// takes any bytes and must neither crash nor break the parser's promises; it checks those
// with FUZZ_CHECK, which aborts so that the fuzzer keeps the input.
//
// The same sources build two ways: as libFuzzer programs (TL_LIBFUZZER defined, see
// scripts/fuzz), and as ordinary functions linked into the unit tests, which feed them every
// file of tests/fuzz/corpus/<target>/ so that a crash once found stays fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

#ifdef _WIN32
#include <process.h>
#endif

namespace tl::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

int playlist_file(const std::uint8_t* data, std::size_t size);
int ini_file(const std::uint8_t* data, std::size_t size);
int id3v2(const std::uint8_t* data, std::size_t size);
int vorbis_comments(const std::uint8_t* data, std::size_t size);
int icy_metadata(const std::uint8_t* data, std::size_t size);
int speech_log(const std::uint8_t* data, std::size_t size);
int media_file(const std::uint8_t* data, std::size_t size);
int update_releases(const std::uint8_t* data, std::size_t size);
int uri_list(const std::uint8_t* data, std::size_t size);
int update_archive(const std::uint8_t* data, std::size_t size);
int loudness_tags(const std::uint8_t* data, std::size_t size);
// Its seeds are made at test time (tests/audio/hrtf_file_test.cpp), so it is not in kTargets.
int hrtf_file(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;   // the corpus folder and the fuzzer program's suffix
    Entry entry;
};

inline constexpr Target kTargets[] = {
    {"playlist_file", playlist_file}, {"ini_file", ini_file},         {"id3v2", id3v2},
    {"vorbis_comments", vorbis_comments}, {"icy_metadata", icy_metadata}, {"speech_log", speech_log},
    {"media_file", media_file}, {"update_releases", update_releases}, {"uri_list", uri_list},
    {"update_archive", update_archive}, {"loudness_tags", loudness_tags},
};

inline std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

// A file path of this process for targets whose parser reads a file, in a private temporary
// folder that goes away at exit: the same path for the same name on every call. The folder is
// in memory (/dev/shm) where there is one, as the file is written for every input.
inline std::string scratch_file(const std::string& name) {
    struct Folder {
        std::string path;
        Folder() {
#ifdef _WIN32
            // No mkdtemp: a folder named after the process, made fresh.
            std::error_code ec;
            const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
            for (int i = 0; i < 100 && path.empty(); ++i) {
                const std::filesystem::path dir =
                    base / ("tunelark-fuzz-" + std::to_string(::_getpid()) + "-" + std::to_string(i));
                if (std::filesystem::create_directory(dir, ec)) path = dir.generic_string();
            }
#else
            const char* tmp = std::getenv("TMPDIR");
            std::error_code ec;
            const std::string base = tmp && *tmp                                 ? tmp
                                     : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                                                 : "/tmp";
            std::string tmpl = base + "/tunelark-fuzz-XXXXXX";
            if (::mkdtemp(tmpl.data())) path = tmpl;
#endif
        }
        ~Folder() {
            if (path.empty()) return;
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path + "/" + name;
}

// Writes the bytes to the file (replacing it); false when that failed.
inline bool write_scratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace tl::fuzz

#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) ::tl::fuzz::check_failed(#cond, __FILE__, __LINE__); \
    } while (0)

// Defines the entry function `name`; in a libFuzzer build also the fuzzer's entry point.
#ifdef TL_LIBFUZZER
#define TL_FUZZ_TARGET(name) \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        return ::tl::fuzz::name(data, size); \
    } \
    int tl::fuzz::name(const std::uint8_t* data, std::size_t size)
#else
#define TL_FUZZ_TARGET(name) int tl::fuzz::name(const std::uint8_t* data, std::size_t size)
#endif
