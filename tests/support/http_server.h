// A small HTTP server on 127.0.0.1 (ephemeral port) for network tests: serves files as
// finite downloads (Content-Length, byte ranges), endless ICY radio streams with in-stream
// titles, and the awkward answers a client must survive: any status with its own headers,
// redirects, bodies shorter than their Content-Length, trickles, silence and Basic
// challenges. Every request is logged (path, query, headers). Started and stopped by the test.
//
// A route answers the request whose target equals its path exactly, or else whose path (the
// target before "?") equals it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tl::testhttp {

inline constexpr std::size_t kNever = static_cast<std::size_t>(-1);

struct Route {
    std::string path;                       // "/song.mp3"
    std::string body;                       // the bytes served (looped for a live stream)
    std::string content_type = "audio/mpeg";
    std::vector<std::string> headers;       // extra response header lines ("icy-name: Radio")
    bool ranges = true;                     // finite: honour "Range: bytes=a-b"

    // Live ICY stream: no Content-Length, the body repeats forever.
    bool live = false;
    bool icy_status_line = false;           // "ICY 200 OK" instead of "HTTP/1.0 200 OK"
    int metaint = 0;                        // icy-metaint, used when the client asks for metadata
    // StreamTitle from the given audio byte offset on (ascending offsets).
    std::vector<std::pair<std::size_t, std::string>> titles;

    // Send nothing more (but keep the connection open) once this many body bytes went out.
    std::size_t stall_after = kNever;
    // Accept the connection and never answer.
    bool silent = false;

    // Finite answers: the status (its reason phrase is the usual one), and a redirect when
    // `location` is set (status 302 unless another 3xx is given; no body).
    int status = 200;
    std::string location;
    // Content-Length announces this many bytes while only the body is sent; then the
    // connection closes.
    std::size_t claimed_length = kNever;
    // The first answer of this route sends only this many body bytes (with the whole
    // Content-Length) and closes; later answers are whole: a connection lost once.
    std::size_t cut_first_after = kNever;
    // Sends the body `trickle_bytes` at a time, one piece every `trickle_ms` milliseconds.
    int trickle_ms = 0;
    std::size_t trickle_bytes = 1;
    // Basic authentication: without "Authorization: Basic base64(user:password)" the answer is
    // 401 with a Basic challenge and the body "denied".
    std::string basic_user;
    std::string basic_password;
    // "{BASE}" in the body becomes the server's own address ("http://127.0.0.1:PORT"), so that
    // playlists and pages can point back at it. (In `location` it always does.)
    bool fill_base = false;
};

// A plain finite answer; "{BASE}" in the body becomes the server's address.
inline Route text_route(const std::string& path, const std::string& body,
                        const std::string& type = "text/plain") {
    Route r;
    r.path = path;
    r.body = body;
    r.content_type = type;
    r.fill_base = true;
    return r;
}

struct LoggedRequest {
    std::string target;                     // as sent: path and query
    std::string path;                       // before "?"
    std::string query;                      // after "?" ("" when none)
    std::vector<std::string> headers;       // every header line as sent
    // The value of the first header with this name (case ignored), or "" when absent.
    std::string header(const std::string& name) const;
};

struct Server;

Server* start_server(std::vector<Route> routes);
void stop_server(Server* server);   // closes every connection and joins the threads
int server_port(const Server* server);
std::string server_url(const Server* server, const std::string& path);
// Requests received for a target (path and query as sent) so far.
int server_requests(Server* server, const std::string& path);
// Every request received so far, in order.
std::vector<LoggedRequest> server_log(Server* server);
// Requests received whose path (before "?") is `path`.
int server_path_requests(Server* server, const std::string& path);

// Stops the server when it goes out of scope.
struct ServerGuard {
    Server* server = nullptr;
    explicit ServerGuard(std::vector<Route> routes) : server(start_server(std::move(routes))) {}
    ~ServerGuard() { stop_server(server); }
    ServerGuard(const ServerGuard&) = delete;
    ServerGuard& operator=(const ServerGuard&) = delete;
    std::string url(const std::string& path) const { return server_url(server, path); }
    std::vector<LoggedRequest> log() const { return server_log(server); }
};

// The most connections that were being answered at the same time.
int server_high_water(Server* server);

// A loopback port with nothing listening on it (bound, then closed).
int unused_port();

}  // namespace tl::testhttp
