// A stand-in for yt-dlp in tests: never touches the network. One program for Linux and Windows,
// so the same tests run on both.
//
// Answers:
//   --version                     prints $YTDLP_STANDIN_VERSION (default 2024.01.01)
//   ... -- ytsearch25:QUERY       the lines of ANSWERS/search-QUERY.jsonl, else ANSWERS/search.jsonl
//   ... -- URL with list=ID       the lines of ANSWERS/playlist-ID.jsonl, else ANSWERS/playlist.jsonl
//   ... -g -- URL                 prints $YTDLP_STANDIN_STREAM_URL (fails when unset)
//   ... -o TEMPLATE -- URL        copies $YTDLP_STANDIN_MEDIA to the template ("%(ext)s" = its
//                                 extension, "%%" = "%"), printing progress lines in the form of
//                                 --progress-template when one is given
//
// ANSWERS is $YTDLP_STANDIN_ANSWERS, default tests/youtube/answers. Every run appends its
// arguments as one JSON array to $YTDLP_STANDIN_LOG when set. Behaviour switches (environment):
//   YTDLP_STANDIN_DELAY           seconds to wait before answering (downloads: spread over the progress)
//   YTDLP_STANDIN_DOWNLOAD_DELAY  the same for downloads only (overrides YTDLP_STANDIN_DELAY)
//   YTDLP_STANDIN_FAIL            exit with status 1 after the answer, writing no file
//   YTDLP_STANDIN_HALFWAY         write half the file, then end as if killed
//   YTDLP_STANDIN_HANG            never end
//   YTDLP_STANDIN_STDERR          a text written to standard error first
//   YTDLP_STANDIN_STDOUT_FILE     instead of any answer: this file's bytes on standard output,
//                                 then exit with $YTDLP_STANDIN_EXIT (default 0)
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::string narrow(const wchar_t* w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& s) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring out(static_cast<std::size_t>(n - 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
    return out;
}

std::string env(const char* name) {
    const wchar_t* v = ::_wgetenv(widen(name).c_str());
    return v ? narrow(v) : std::string();
}

std::vector<std::string> arguments(int, char**) {
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(narrow(list[i]));
    ::LocalFree(list);
    return args;
}

fs::path file_path(const std::string& utf8) { return fs::path(widen(utf8)); }

[[noreturn]] void die_as_if_killed() { ::TerminateProcess(::GetCurrentProcess(), 137); std::abort(); }
#else
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

fs::path file_path(const std::string& utf8) { return fs::path(utf8); }

[[noreturn]] void die_as_if_killed() {
    ::raise(SIGKILL);
    std::abort();
}
#endif

void sleep_seconds(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

double number(const std::string& text) { return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr); }

std::string read_all(const std::string& path) {
    std::ifstream in(file_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void out(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool print_file(const std::string& folder, std::initializer_list<std::string> names) {
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        std::error_code ec;
        if (fs::is_regular_file(file_path(path), ec)) {
            out(read_all(path));
            return true;
        }
    }
    return false;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Byte for byte as on Linux: no "\r" added to the lines.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = arguments(argc, argv);
    if (!env("YTDLP_STANDIN_LOG").empty()) {
        std::ofstream log(file_path(env("YTDLP_STANDIN_LOG")), std::ios::app | std::ios::binary);
        // One JSON array per line, spaced as yt-dlp's own Python would print it.
        std::string line = "[";
        for (const std::string& a : args)
            line += (line.size() > 1 ? ", " : "") + nlohmann::json(a).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        log << line << "]\n";
    }
    if (!env("YTDLP_STANDIN_STDERR").empty()) {
        const std::string text = env("YTDLP_STANDIN_STDERR") + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    if (!env("YTDLP_STANDIN_HANG").empty())
        for (;;) sleep_seconds(60);
    if (!env("YTDLP_STANDIN_STDOUT_FILE").empty()) {
        out(read_all(env("YTDLP_STANDIN_STDOUT_FILE")));
        return std::atoi(env("YTDLP_STANDIN_EXIT").c_str());
    }

    std::string answers = env("YTDLP_STANDIN_ANSWERS");
    if (answers.empty()) answers = TL_STANDIN_ANSWERS;
    double delay = number(env("YTDLP_STANDIN_DELAY"));
    const bool fail = !env("YTDLP_STANDIN_FAIL").empty();
    auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    auto option = [&](const std::string& name) -> const std::string* {
        auto it = std::find(args.begin(), args.end(), name);
        return it != args.end() && it + 1 != args.end() ? &*(it + 1) : nullptr;
    };

    if (has("--version")) {
        const std::string v = env("YTDLP_STANDIN_VERSION");
        out((v.empty() ? "2024.01.01" : v) + "\n");
        return 0;
    }
    std::string target;
    if (auto dashes = std::find(args.begin(), args.end(), "--"); dashes != args.end()) {
        if (dashes + 1 != args.end()) target = *(dashes + 1);
    } else {
        for (const std::string& a : args)
            if (a.empty() || a[0] != '-') target = a;
    }

    if (has("-g")) {
        sleep_seconds(delay);
        const std::string url = env("YTDLP_STANDIN_STREAM_URL");
        if (url.empty() || fail) {
            std::fputs("ERROR: no stream\n", stderr);
            return 1;
        }
        out(url + "\n");
        return 0;
    }

    const std::string* tmpl = option("-o");
    if (!tmpl) {
        sleep_seconds(delay);
        if (target.rfind("ytsearch", 0) == 0) {
            const std::size_t colon = target.find(':');
            const std::string query = colon == std::string::npos ? "" : target.substr(colon + 1);
            const std::string safe = std::regex_replace(query, std::regex("[^A-Za-z0-9_-]"), "_");
            print_file(answers, {"search-" + safe + ".jsonl", "search.jsonl"});
        } else if (const std::size_t list = target.find("list="); list != std::string::npos) {
            const std::string id = target.substr(list + 5, target.find('&', list) - (list + 5));
            print_file(answers, {"playlist-" + id + ".jsonl", "playlist.jsonl"});
        }
        return fail ? 1 : 0;
    }

    if (!env("YTDLP_STANDIN_DOWNLOAD_DELAY").empty()) delay = number(env("YTDLP_STANDIN_DOWNLOAD_DELAY"));
    const std::string media = env("YTDLP_STANDIN_MEDIA");
    const std::u8string dotted = file_path(media).extension().u8string();
    std::string ext(dotted.begin(), dotted.end());
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) ext = "m4a";
    const std::string target_file = replace_all(replace_all(*tmpl, "%(ext)s", ext), "%%", "%");
    const std::string data = media.empty() ? std::string() : read_all(media);
    std::string progress = option("--progress-template") ? *option("--progress-template") : "";
    if (progress.rfind("download:", 0) == 0) progress.erase(0, 9);
    const std::size_t total = data.size();
    const double steps[] = {0.1, 0.3, 0.55, 0.8, 1.0};
    const std::string part = target_file + ".part";
    {
        std::ofstream file(file_path(part), std::ios::binary);
        std::size_t done = 0;
        for (double step : steps) {
            const auto n = static_cast<std::size_t>(static_cast<double>(total) * step);
            if (!env("YTDLP_STANDIN_HALFWAY").empty() && step > 0.5) {
                file.flush();
                die_as_if_killed();
            }
            file.write(data.data() + done, static_cast<std::streamsize>(n - done));
            done = n;
            if (!progress.empty()) {
                std::string line = replace_all(progress, "%(progress.downloaded_bytes)s", std::to_string(n));
                line = replace_all(line, "%(progress.total_bytes)s", std::to_string(total));
                out(replace_all(line, "%(progress.total_bytes_estimate)s", "NA") + "\n");
            }
            sleep_seconds(delay / 5);
        }
    }
    std::error_code ec;
    if (fail) {
        fs::remove(file_path(part), ec);
        return 1;
    }
    fs::rename(file_path(part), file_path(target_file), ec);
    return ec ? 1 : 0;
}
