// A small HTTP server on 127.0.0.1 (ephemeral port) for network tests: serves files as
// finite downloads (Content-Length, byte ranges) and endless ICY radio streams with in-stream
// titles. Started and stopped by the test.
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
};

struct Server;

Server* start_server(std::vector<Route> routes);
void stop_server(Server* server);   // closes every connection and joins the threads
int server_port(const Server* server);
std::string server_url(const Server* server, const std::string& path);
// Requests received for a path so far.
int server_requests(Server* server, const std::string& path);

// Stops the server when it goes out of scope.
struct ServerGuard {
    Server* server = nullptr;
    explicit ServerGuard(std::vector<Route> routes) : server(start_server(std::move(routes))) {}
    ~ServerGuard() { stop_server(server); }
    ServerGuard(const ServerGuard&) = delete;
    ServerGuard& operator=(const ServerGuard&) = delete;
    std::string url(const std::string& path) const { return server_url(server, path); }
};

// A loopback port with nothing listening on it (bound, then closed).
int unused_port();

}  // namespace tl::testhttp
