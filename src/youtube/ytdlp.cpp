/*
 * Finds, checks and runs the yt-dlp executable, and filters the text that goes to it or comes
 * back. ytdlp_path() reads the path from settings, and run_yt_dlp() checks it again before each
 * start. It builds the argument vector with the path first and the caller's arguments after it
 * unchanged, then hands deadline, idle limit, cancel flag and line callback to run_child(). The
 * id, file-name and UTF-8 helpers are plain string transforms with no shared state. Debug output
 * goes to standard error only while TUNELARK_DEBUG is set and not empty.
 */
#include "youtube/ytdlp.h"

#include <cstdio>
#include <cstdlib>

#include "base/settings.h"
#include "base/text.h"
#include "net/http_client.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace tl {

const std::string& ytdlp_path() { return settings().youtube.ytdlp_path; }

bool yt_dlp_available(const std::string& path) { return is_executable_file(path); }
bool yt_dlp_available() { return yt_dlp_available(ytdlp_path()); }

std::string user_copy_path() {
    std::string data = local_data_dir();
    // Empty when local_data_dir() gives nothing, so is_user_copy() then never matches, not even an
    // empty path.
    return data.empty() ? std::string() : path_join(data, std::string("yt-dlp") + executable_suffix());
}

bool is_user_copy(const std::string& path) {
    std::string copy = user_copy_path();
    return !copy.empty() && path == copy;
}

std::string find_yt_dlp(const std::string& configured) {
    if (is_executable_file(configured)) return configured;
    return search_yt_dlp();
}

std::vector<std::string> ytdlp_search_places() {
    std::vector<std::string> places;
    std::string copy = user_copy_path();
    if (!copy.empty()) places.push_back(copy);
    // The user copy comes first, then lib/ beside the executable, then the executable's own
    // folder; PATH is not listed.
    places.push_back(path_join(path_join(exe_folder(), "lib"), std::string("yt-dlp") + executable_suffix()));
    places.push_back(path_join(exe_folder(), std::string("yt-dlp") + executable_suffix()));
    return places;
}

void yt_debug(const std::string& text) {
    const char* flag = std::getenv("TUNELARK_DEBUG");
    if (!flag || !*flag) return;
    std::fprintf(stderr, "[YT] %s\n", text.c_str());
}

ChildResult run_yt_dlp(const YtdlpRun& run) {
    if (!yt_dlp_available(run.path)) {
        yt_debug("yt-dlp not available: " + run.path);
        // The executable test comes first, so a missing or non-executable path never spawns a
        // child and the caller gets a default-constructed result.
        return {};
    }
    ChildRun child;
    child.argv.push_back(run.path);
    child.argv.insert(child.argv.end(), run.args.begin(), run.args.end());
    child.deadline_ms = run.deadline_ms;
    child.idle_ms = run.idle_ms;
    child.cancel = run.cancel;
    child.on_stdout_line = run.on_line;
    // Each argument is bracketed so empty arguments and embedded spaces show in the log; the
    // string is only built while the variable is set.
    if (std::getenv("TUNELARK_DEBUG")) {
        std::string line = "Running: " + run.path;
        for (const std::string& a : run.args) line += " [" + a + "]";
        yt_debug(line);
    }
    ChildResult r = run_child(child);
    yt_debug(format("exit %d, %zu bytes out, %zu bytes err%s%s", r.exit_code, r.out.size(), r.err.size(),
                    r.timed_out ? ", timed out" : "", r.cancelled ? ", cancelled" : ""));
    return r;
}

bool valid_youtube_id(std::string_view id) {
    // Only ASCII ranges are compared, so the test does not depend on the locale; 65 characters or
    // an empty id fail.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string clean_video_id(std::string_view id) {
    std::string out;
    for (char c : id)
        if (std::string_view("\"%&<>^|").find(c) == std::string_view::npos) out.push_back(c);
    return out;
}

namespace {

// Decodes one UTF-8 sequence at `i` (valid input assumed); its length in bytes.
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

}  // namespace

std::string sanitize_file_name(std::string_view title) {
    // Repairing the UTF-8 first lets the code-point count below step by lead bytes without running
    // off a broken sequence.
    std::string text = valid_utf8_text(title);
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (std::string_view("\"*/:<>?\\|").find(ch) != std::string_view::npos)
            out.push_back(' ');
        else if (c < 0x20 || c == 0x7F)
            continue;
        else
            out.push_back(ch);
    }
    // White space and leading dots off both ends (a name starting with "." would be hidden).
    size_t b = out.find_first_not_of(" \t.");
    // Only a string of spaces, tabs and dots reaches this; at the right end only spaces and tabs
    // are trimmed, so trailing dots stay: "..Hello: world " becomes "Hello  world".
    if (b == std::string::npos) return "video";
    size_t e = out.find_last_not_of(" \t");
    out = out.substr(b, e - b + 1);
    // At most 150 characters (code points), never cutting one in half.
    size_t i = 0, count = 0;
    // Counts code points, not bytes: 151 two-byte letters stop at i = 300 of 302 bytes.
    while (i < out.size() && count < 150) {
        i += utf8_length(static_cast<unsigned char>(out[i]));
        ++count;
    }
    if (i < out.size()) {
        out.resize(i);
        size_t last = out.find_last_not_of(" \t");
        // Cutting can leave a space at the new end, which is trimmed again; the first character is
        // never a space, so this leaves at least one character.
        out.resize(last == std::string::npos ? 0 : last + 1);
    }
    return out.empty() ? "video" : out;
}

std::string template_literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        // yt-dlp expands "%" in output templates, so "100%" becomes "100%%".
        if (c == '%') out.push_back('%');
    }
    return out;
}

std::string valid_utf8_text(std::string_view bytes) {
    // Valid input is returned unchanged without a per-sequence scan.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // A continuation byte or a lead byte of 0xF8 and up gives n = 0 and is replaced.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n > 0 && i + n <= bytes.size() && is_valid_utf8(bytes.substr(i, n))) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            // One U+FFFD per bad byte, stepping one byte: "a\xFFb" becomes "a", U+FFFD, "b"; a
            // sequence cut off at the end yields one replacement for each of its bytes.
            append_utf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

std::string fetch_url_text(const std::string& url, int* status) {
    HttpRequest req;
    req.url = url;
    req.headers.push_back("Accept: application/json");
    HttpResult r = http_request(req);
    // The status is written before the check, so callers see it on failure too.
    if (status) *status = static_cast<int>(r.status);
    if (!r.ok() || r.status != 200) {
        // Only the status and the error text are logged; the URL is left out.
        yt_debug(format("web request failed: status %u %s", r.status, r.error_message.c_str()));
        return {};
    }
    return r.body;
}

}  // namespace tl
