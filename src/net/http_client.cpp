/*
 * Performs HTTP and HTTPS GET requests with libcurl and turns each outcome into an HttpResult.
 * http_request builds the header list, sets the options and drives the easy handle on a private
 * multi handle. During the transfer, the body, header and progress callbacks share a Transfer with
 * that loop. Through it they buffer or stream the body, enforce the byte cap, refuse content
 * types, count redirects and honour the cancel flag. Afterwards the status, content type,
 * permanent-redirect target and error text are gathered, with the cap first, then a refused type,
 * then a cancel, then curl's own code. The text helpers turn bodies into valid UTF-8, encode query
 * text and map curl codes to failure kinds and messages.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "base/text.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "Tunelark/1.0";
constexpr int kMaxRedirects = 10;
constexpr int kPollMs = 20;            // how often the cancel flag and the idle time are looked at
// At most this many body bytes go into the preview of FetchDiagnostics.
constexpr std::size_t kPreviewBytes = 400;

// curl_global_init must not run concurrently with other libcurl calls, so call_once runs it once
// for the process, on the first request from any thread.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_supported_scheme(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// What the callbacks share with the request loop; only the requesting thread touches it.
struct Transfer {
    const HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    std::string body;
    // Bytes accepted so far, whether they were buffered in body or handed to the sink.
    std::uint64_t received = 0;
    // Time of the latest header or body data; run_transfer measures the idle timeout from it.
    Clock::time_point last_byte;
    // too_large, refused and cancelled are set by the callbacks when they stop the transfer, so
    // that http_request can tell why curl failed.
    bool too_large = false;
    bool refused = false;
    bool cancelled = false;
    std::string content_type;   // of the latest answer's headers
    int redirects = 0;          // answers with a 3xx status followed so far
    bool all_permanent = true;  // every one of them a 301 or a 308

    // The cancel flag is optional; a null pointer means the request cannot be cancelled.
    bool cancel_requested() const {
        return request->cancel && request->cancel->load(std::memory_order_relaxed);
    }
};

// Write callback. Returning anything other than n makes curl abort with a write error; that is how
// the cap, a cancel or a sink refusal stop the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->last_byte = Clock::now();
    if (t->cancel_requested()) {
        t->cancelled = true;
        return 0;
    }
    const std::size_t cap = t->request->limits.max_bytes;
    // With a sink, the body is streamed and never kept in body, and the sink gets the current
    // status with each chunk. A sink that returns false stops the transfer without setting any
    // flag, so only curl's write error shows in the result.
    if (t->request->sink) {
        // The cap counts every byte so far: with max_bytes 1000 and 900 received, a 200-byte chunk
        // is refused whole.
        if (t->received + n > cap) {
            t->too_large = true;
            return 0;
        }
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (!t->request->sink(static_cast<std::uint32_t>(status > 0 ? status : 0), std::string_view(data, n))) return 0;
        t->received += n;
        if (t->request->progress) {
            curl_off_t total = -1;
            curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            // A total of 0 means the length is unknown; curl reports it as -1.
            t->request->progress(t->received, total > 0 ? static_cast<std::uint64_t>(total) : 0);
        }
        return n;
    }
    // Buffered bodies face the same cap before the string grows. For example, with a cap of 1 MiB,
    // 600 KiB held at full capacity and a 16 KiB chunk, doubling would ask for 1200 KiB, so the
    // reserve is held to 1 MiB.
    if (t->body.size() + n > cap) {
        t->too_large = true;
        return 0;
    }
    // Grow by doubling but never past the cap, so an endless answer costs at most the cap.
    if (t->body.size() + n > t->body.capacity())
        t->body.reserve(std::min(cap, std::max({t->body.capacity() * 2, t->body.size() + n, std::size_t(16384)})));
    t->body.append(data, n);
    t->received += n;
    if (t->request->progress) {
        curl_off_t total = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        t->request->progress(t->received, total > 0 ? static_cast<std::uint64_t>(total) : 0);
    }
    return n;
}

// Header callback, called once per header line, including the status line of every answer in a
// redirect chain. Returning 0 aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t->last_byte = Clock::now();
    std::string line(data, n);
    if (istarts_with(line, "http/")) {
        t->content_type.clear();   // a new answer (after a redirect)
        // "HTTP/1.1 301 Moved Permanently": the status after the first space.
        const size_t space = line.find(' ');
        const int status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        // 304 Not Modified is in the 3xx range but is not a redirect, so it is not counted.
        if (status >= 300 && status < 400 && status != 304) {
            ++t->redirects;
            if (status != 301 && status != 308) t->all_permanent = false;
        }
    }
    // substr(13) skips the 13 characters of "content-type:". The stored value keeps any parameters
    // such as charset, while the comparison below drops them.
    if (!istarts_with(line, "content-type:")) return n;
    t->content_type = trim(line.substr(13));
    if (t->request->refused_types.empty()) return n;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return n;   // a redirect or an error page: its type is no matter
    std::string type = line.substr(13);
    // Only the media type is compared, in lower case: "Text/HTML; charset=utf-8" becomes
    // "text/html".
    type = ascii_lower(trim(type.substr(0, type.find(';'))));
    for (const std::string& refused : t->request->refused_types) {
        // A refused entry ending in "/" matches a whole family by prefix, so "audio/" refuses
        // "audio/mpeg"; any other entry must match exactly.
        const bool family = !refused.empty() && refused.back() == '/';
        if (family ? type.rfind(refused, 0) == 0 : type == refused) {
            t->refused = true;
            return 0;
        }
    }
    return n;
}

// Progress callback. curl calls it even while no data arrive, and a non-zero return makes it
// abort, so a cancel is seen during a stalled transfer too.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancel_requested()) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// The folder of the system's hashed certificates, as libcurl was built to use it.
std::string default_ca_path(CURL* easy) {
    char* path = nullptr;
    // An empty or missing answer from curl falls back to /etc/ssl/certs.
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &path) == CURLE_OK && path && *path) return path;
    return "/etc/ssl/certs";
}

// Sets the options for one GET. curl keeps the header list and t only as pointers, so both must
// outlive the transfer.
void set_options(CURL* easy, const HttpRequest& r, Transfer& t, curl_slist* headers) {
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Only http and https are allowed, both for the first URL and for any redirect target.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // A request may lower the redirect limit but not raise it: max_redirects 3 gives 3, while -1
    // or 25 gives kMaxRedirects (10).
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS,
                     static_cast<long>(r.max_redirects >= 0 && r.max_redirects < kMaxRedirects ? r.max_redirects : kMaxRedirects));
    // Credentials are not sent on to another host after a redirect.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // The connection is closed after the transfer instead of being kept for reuse.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* extra = std::getenv("TUNELARK_CA_BUNDLE"); extra && *extra) {
        // One more trusted file; the system's folder of certificates stays trusted.
        const std::string path = default_ca_path(easy);
        curl_easy_setopt(easy, CURLOPT_CAINFO, extra);
        curl_easy_setopt(easy, CURLOPT_CAPATH, path.c_str());
    }
    // Credentials are set when either one is given, and curl may use Basic or Digest, as the
    // server asks.
    if (!r.user.empty() || !r.password.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, r.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, r.password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    // A limit of zero or less leaves curl's default for that timeout.
    if (r.limits.connect_timeout_ms > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.limits.connect_timeout_ms));
    if (r.limits.total_timeout_ms > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.limits.total_timeout_ms));
    // curl can also refuse an answer by its announced Content-Length. That ends as
    // CURLE_FILESIZE_EXCEEDED, which http_request treats like too_large.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.limits.max_bytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Without this, the progress callback is never called and a cancel would be noticed only when
    // data arrive.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

// Runs the transfer on a private multi handle so that the cancel flag and the idle time are
// looked at every few milliseconds, whatever the server does.
CURLcode run_transfer(CURL* easy, Transfer& t) {
    CURLM* multi = curl_multi_init();
    // When the multi handle cannot be made, this is reported as out of memory and the easy handle
    // is left untouched.
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    const int idle_ms = t.request->limits.idle_timeout_ms;
    // Idle time counts from the start, so a server that never answers at all also hits the idle
    // timeout.
    t.last_byte = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        bool done = false;
        int left = 0;
        // Drains every queued message. With one easy handle there is at most one DONE, and it
        // carries the final code.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // If running reaches 0 without a DONE message, result stays CURLE_OK.
        if (done || running == 0) break;
        if (t.cancel_requested()) {
            t.cancelled = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // For example, with idle_timeout_ms 15000 and no header or body byte for 15 s, the
        // transfer ends as timed out, whatever the total timeout.
        if (idle_ms > 0 && Clock::now() - t.last_byte >= std::chrono::milliseconds(idle_ms)) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Waits up to kPollMs for socket activity, so the checks above run roughly every 20 ms
        // even when the server is silent.
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

// Splits a block of header text on CR or LF, trims spaces and tabs, and drops empty lines, so "A:
// 1\r\nB: 2" gives two entries.
std::vector<std::string> header_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = trim(std::string_view(text).substr(start, end - start), " \t");
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Strict length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes 80..C1 and F5..FF never start a valid sequence. E0, ED, F0 and F4 narrow the
    // range of the second byte, which rejects overlong forms, surrogates and code points above
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return 0;
    // A sequence cut off by the end of the data is invalid.
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return len;
}

}  // namespace

HttpResult http_request(const HttpRequest& request) {
    HttpResult out;
    // An unsupported scheme returns before curl is initialised, with status 0 and no error code.
    if (!has_supported_scheme(request.url)) {
        out.error_message = kUnsupportedSchemeMessage;
        return out;
    }
    global_init();
    CURL* easy = curl_easy_init();
    if (!easy) {
        out.error_code = CURLE_FAILED_INIT;
        out.error_message = network_error_text(out.error_code);
        return out;
    }
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    for (const std::string& line : request.headers) {
        for (const std::string& h : header_lines(line)) headers = curl_slist_append(headers, h.c_str());
    }
    Transfer t;
    t.request = &request;
    t.easy = easy;
    set_options(easy, request, t, headers);
    // set_options stored the address of t in curl, so t must stay alive until the cleanup below.
    CURLcode rc = run_transfer(easy, t);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // After redirects this is the status of the last answer, and 0 when no answer arrived.
    out.status = static_cast<std::uint32_t>(status > 0 ? status : 0);
    out.bytes_received = t.received;
    out.content_type = t.content_type;
    // moved_to is set only when a successful final answer was reached through redirects that were
    // all 301 or 308, and the final URL differs from the request URL. So 301 then 200 sets it,
    // while 301, 302, then 200 does not.
    if (rc == CURLE_OK && t.redirects > 0 && t.all_permanent && out.status >= 200 && out.status < 300) {
        char* where = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &where) == CURLE_OK && where && request.url != where)
            out.moved_to = where;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
        out.content_length = static_cast<std::uint64_t>(length);
    // Error precedence: the cap, then a refused type, then a cancel, then any other curl code;
    // only the first that applies is reported.
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        out.error_code = CURLE_FILESIZE_EXCEEDED;
        out.error_message = kTooLargeMessage;
    } else if (t.refused) {
        out.error_code = CURLE_WRITE_ERROR;
        out.error_message = kRefusedTypeMessage;
    } else if (t.cancelled) {
        out.error_code = CURLE_ABORTED_BY_CALLBACK;
        out.error_message = network_error_text(out.error_code);
    } else if (rc != CURLE_OK) {
        out.error_code = static_cast<std::uint32_t>(rc);
        out.error_message = network_error_text(out.error_code);
    }
    // A cap, a cancel or a refused type gives nothing; any other failure keeps what was read.
    if (!(t.too_large || t.refused || t.cancelled || rc == CURLE_FILESIZE_EXCEEDED)) out.body = std::move(t.body);
    // The easy handle is cleaned up before the header list it points at is freed.
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return out;
}

std::string http_get_text(const std::string& url, const std::string& extra_headers) {
    // Uses the default HttpLimits.
    return http_get_text(url, extra_headers, HttpLimits{});
}

// Returns an empty string when no body was kept. When a request failed after reading some bytes,
// those bytes are still returned as text.
std::string http_get_text(const std::string& url, const std::string& extra_headers, const HttpLimits& limits) {
    HttpRequest r;
    r.url = url;
    if (!extra_headers.empty()) r.headers.push_back(extra_headers);
    r.limits = limits;
    HttpResult result = http_request(r);
    if (result.body.empty()) return {};
    return body_text(result.body);
}

// Returns the body as text, whatever the status or error. diagnostics, when given, receive a copy
// of the outcome and a preview of the body.
std::string http_fetch(const std::string& url, const std::string& user, const std::string& password,
                       FetchDiagnostics* diagnostics, const HttpLimits& limits) {
    HttpRequest r;
    r.url = url;
    r.user = user;
    r.password = password;
    r.limits = limits;
    HttpResult result = http_request(r);
    if (diagnostics) {
        diagnostics->status = result.status;
        diagnostics->error_code = result.error_code;
        diagnostics->error_message = result.error_message;
        diagnostics->bytes_received = result.bytes_received;
        diagnostics->moved_to = result.moved_to;
        // The preview cut at kPreviewBytes may fall inside a character; body_text then turns the
        // cut tail into U+FFFD.
        diagnostics->preview = body_text(std::string_view(result.body).substr(0, kPreviewBytes));
    }
    return body_text(result.body);
}

// Stops at the first NUL byte and replaces each byte that does not start a valid UTF-8 sequence
// with one U+FFFD. For example, "a\xFFb" becomes "a", U+FFFD, "b".
std::string body_text(std::string_view bytes) {
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = utf8_sequence(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

// Form-style encoding: unreserved characters stay, a space becomes '+', and every other byte
// becomes %XX in upper-case hex. For example, "a b&c" gives "a+b%26c".
std::string url_encode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only timeouts and too many redirects get their own kind; every other non-zero code is Other.
NetFailure classify_failure(std::uint32_t code) {
    switch (code) {
        case 0: return NetFailure::None;
        case CURLE_OPERATION_TIMEDOUT: return NetFailure::Timeout;
        case CURLE_TOO_MANY_REDIRECTS: return NetFailure::TooManyRedirects;
        default: return NetFailure::Other;
    }
}

std::string network_error_text(std::uint32_t code) {
    // 0, and codes outside curl's range, give an empty text. Trailing dots, spaces and line ends
    // are stripped from curl's message.
    if (code == 0 || code >= static_cast<std::uint32_t>(CURL_LAST)) return {};
    std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

}  // namespace tl
