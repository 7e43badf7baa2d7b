// The program's HTTP client: every network request of the player goes through http_request()
// below, a single GET whose whole body is read into memory on the calling thread. It sits on
// libcurl and keeps one identity for every caller: the agent "Tunelark/1.0", "Accept: */*"
// followed by the caller's own header lines, nothing cached, the system proxy as libcurl reads
// it (http_proxy, https_proxy, no_proxy).
//
// Rules every request keeps:
//  - only URLs that begin with "http://" or "https://" (as written, in lower case) are fetched;
//    anything else fails at once with "Unsupported URL scheme (expected http:// or https://)";
//  - TLS is verified (peer and host name) against the system's certificate store, never
//    switched off; the file named by TUNELARK_CA_BUNDLE, when set, is trusted in addition;
//  - at most 10 redirects are followed, over http and https only; credentials are never sent
//    to another host (or port, or scheme) after a redirect;
//  - time-outs and the size cap of HttpLimits apply; a body beyond the cap fails the request
//    with "Response too large" and nothing of it is returned;
//  - a cancel flag is polled while the request runs, and a progress function hears the bytes
//    received so far and the total when the server announced it.
//
// Failures are values: nothing here throws, and every function may run on any thread at once
// (each request has its own handles and shares nothing).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

inline constexpr std::size_t kTextSizeCap = 32u * 1024 * 1024;     // text answers (JSON, RSS, OPML)
inline constexpr std::size_t kPlaylistSizeCap = 1u * 1024 * 1024;  // remote station playlists

// Time-outs and the size cap of one request. Callers may lower them (tests do, to run in a
// fraction of a second); 0 turns a time-out off.
struct HttpLimits {
    int connect_timeout_ms = 10000;   // until the connection (and TLS handshake) is made
    int idle_timeout_ms = 15000;      // without receiving a byte
    int total_timeout_ms = 30000;     // for the whole request
    std::size_t max_bytes = kTextSizeCap;
};

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;   // extra request header lines, without line ends
    std::string user;                   // both empty: no credentials; else Basic or Digest
    std::string password;
    HttpLimits limits;
    // Polled while the request runs (any thread may set it); set ends the request.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the requesting thread after each piece of the body: bytes so far and the
    // announced total (0 when the server did not say).
    std::function<void(std::uint64_t received, std::uint64_t total)> progress;
    // Lower-case media types ("audio/mpeg"), or whole families ending in "/" ("video/"), that
    // end a successful answer at its headers: the request fails with "Unexpected content type"
    // and reads no body. Parameters (";charset=...") are not compared.
    std::vector<std::string> refused_types;
    // When set, the body goes here piece by piece instead of into HttpResult::body (so a large
    // file never sits in memory), with the status of the answer that carries it; false ends the
    // request as a write error. The size cap still applies.
    std::function<bool(std::uint32_t status, std::string_view bytes)> sink;
    // Redirects followed at most (-1: the client's own limit of 10); one more fails the request.
    int max_redirects = -1;
};

struct HttpResult {
    std::string body;                   // the bytes as received (empty after a cap, cancel or refusal)
    std::uint32_t status = 0;           // the final HTTP status; 0 = no response
    std::uint32_t error_code = 0;       // libcurl's code of the failure; 0 = none
    std::string error_message;          // empty when the request succeeded
    std::uint64_t bytes_received = 0;   // body bytes received
    std::uint64_t content_length = 0;   // announced by the final answer; 0 when it did not say
    std::string content_type;           // the final answer's Content-Type value, as sent
    // The address the resource has moved to for good: set when the request succeeded after
    // redirects that were all permanent (301 or 308); "" otherwise.
    std::string moved_to;
    bool ok() const { return error_code == 0 && error_message.empty(); }
};

// The one request core.
HttpResult http_request(const HttpRequest& request);

// What a failed request's error code means to someone who can act on it.
enum class NetFailure { None, Timeout, TooManyRedirects, Other };
NetFailure classify_failure(std::uint32_t error_code);

// Fields filled by http_fetch (the two counters belong to the feed parser).
struct FetchDiagnostics {
    std::uint32_t status = 0;
    std::uint32_t error_code = 0;
    std::string error_message;
    std::uint64_t bytes_received = 0;
    std::int32_t item_tags = 0;
    std::int32_t episodes_extracted = 0;
    std::string preview;                // the first 400 bytes of the body as text
    std::string parse_error;            // how the body could not be read ("" when it could)
    std::string moved_to;               // HttpResult::moved_to of the request
};

// The body as text, or "" on any failure; the HTTP status is not examined (a 404 page comes
// back like any page). `extra_headers` holds whole lines, each ending in CR LF
// ("Accept: application/json\r\n"). A body cut short returns the part that was read.
std::string http_get_text(const std::string& url, const std::string& extra_headers = {});
std::string http_get_text(const std::string& url, const std::string& extra_headers, const HttpLimits& limits);

// The body as text; with diagnostics of what happened. Credentials (both empty = none) answer
// Basic and Digest challenges. A failure mid-body returns what was read and records the error.
std::string http_fetch(const std::string& url, const std::string& user = {}, const std::string& password = {},
                       FetchDiagnostics* diagnostics = nullptr, const HttpLimits& limits = {});

// Bytes as the program's text: cut at the first NUL byte, invalid UTF-8 replaced by U+FFFD.
std::string body_text(std::string_view bytes);

// The query-string form of a text: ASCII letters, digits and "-._~" stay, a space becomes
// "+", every other byte of its UTF-8 form becomes "%XX" (upper-case hex).
std::string url_encode(std::string_view text);

// libcurl's message for its code, without trailing full stops, spaces or line breaks; "" for 0
// and for a code libcurl does not know.
std::string network_error_text(std::uint32_t code);

// The fixed messages of the client.
inline constexpr const char* kUnsupportedSchemeMessage = "Unsupported URL scheme (expected http:// or https://)";
inline constexpr const char* kTooLargeMessage = "Response too large";
inline constexpr const char* kRefusedTypeMessage = "Unexpected content type";

}  // namespace tl
