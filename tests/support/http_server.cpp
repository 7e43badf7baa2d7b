#include "support/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tl::testhttp {

// The few socket calls whose names or types differ between Winsock and POSIX.
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kShutdownBoth = SD_BOTH;
constexpr int kSendFlags = 0;   // no SIGPIPE to suppress
using IoResult = int;
using AddressLength = int;

// Winsock is started once for the process and left running.
bool start_sockets() {
    // A function-local static is initialised once even under concurrent first calls, and a failed
    // start is remembered too.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
void close_socket(Socket s) { ::closesocket(s); }
// Returns the number of ready sockets, 0 on timeout, negative on error.
int poll_one(Socket s, short events, int timeout_ms) {
    WSAPOLLFD p{s, events, 0};
    return ::WSAPoll(&p, 1, timeout_ms);
}
IoResult send_bytes(Socket s, const char* data, std::size_t len) {
    // send takes an int length here, so a huge buffer is sent in pieces of at most 1 GiB; send_all
    // loops for the rest.
    return ::send(s, data, static_cast<int>(std::min<std::size_t>(len, 1 << 30)), kSendFlags);
}
IoResult recv_bytes(Socket s, char* data, std::size_t len) {
    return ::recv(s, data, static_cast<int>(len), 0);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
constexpr int kShutdownBoth = SHUT_RDWR;
// Makes a send to a peer that has closed return an error instead of raising SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
using IoResult = ssize_t;
using AddressLength = socklen_t;

bool start_sockets() { return true; }
void close_socket(Socket s) { ::close(s); }
int poll_one(Socket s, short events, int timeout_ms) {
    pollfd p{s, events, 0};
    return ::poll(&p, 1, timeout_ms);
}
IoResult send_bytes(Socket s, const char* data, std::size_t len) {
    return ::send(s, data, len, kSendFlags);
}
IoResult recv_bytes(Socket s, char* data, std::size_t len) {
    return ::recv(s, data, len, 0);
}
#endif

}  // namespace

// served is keyed by pointers into routes, which start_server fills before the acceptor starts and
// nothing resizes afterward.
struct Server {
    std::vector<Route> routes;
    Socket listen_fd = kNoSocket;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex m;
    std::vector<std::thread> connections;
    std::vector<Socket> fds;
    std::map<std::string, int> requests;
    std::vector<LoggedRequest> log;
    std::map<const Route*, int> served;   // answers begun per route
    // busy and high_water count connection threads inside handle at once; high_water keeps the
    // peak.
    int busy = 0;                         // connections being answered
    int high_water = 0;
};

// Matches the name case-insensitively against the text before the first colon, which must be
// exactly the name's length; the first match wins and its value starts after leading spaces. For
// example "Content-Type: text/html" asked as "content-type" gives "text/html"; no match gives an
// empty string.
std::string LoggedRequest::header(const std::string& name) const {
    for (const std::string& line : headers) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < colon && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (!same) continue;
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        return v == std::string::npos ? std::string() : line.substr(v);
    }
    return {};
}

namespace {

// Only ASCII A to Z are folded, so the prefix must be written in lowercase.
bool lower_starts_with(const std::string& line, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (line.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// Sends everything unless the server stops first.
bool send_all(Server& s, Socket fd, const char* data, std::size_t len) {
    // Polls in 50 ms steps so a stop is noticed; false on stop, poll error, or a send that fails
    // or sends nothing.
    while (len > 0) {
        if (s.stopping) return false;
        int r = poll_one(fd, POLLOUT, 50);
        if (r < 0) return false;
        if (r == 0) continue;
        IoResult n = send_bytes(fd, data, len);
        if (n <= 0) return false;
        data += n;
        len -= std::size_t(n);
    }
    return true;
}

bool send_text(Server& s, Socket fd, const std::string& text) {
    return send_all(s, fd, text.data(), text.size());
}

// Holds the connection open without sending anything until stop_server sets stopping.
void wait_for_stop(Server& s) {
    while (!s.stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Reads until the blank line ending the head, or until 64 KiB arrive without one; any body bytes
// read with the head stay in the string. An empty result means stop, error or peer close, and
// handle then answers nothing.
std::string read_request(Server& s, Socket fd) {
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
        if (s.stopping) return {};
        int r = poll_one(fd, POLLIN, 50);
        if (r < 0) return {};
        if (r == 0) continue;
        IoResult n = recv_bytes(fd, buf, sizeof buf);
        if (n <= 0) return {};
        req.append(buf, std::size_t(n));
        // Not a request line (a TLS handshake, say): answer as a plain server does.
        if (!std::isalpha(static_cast<unsigned char>(req[0]))) {
            send_text(s, fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return {};
        }
    }
    return req;
}

// Unknown codes get the generic phrase "Status".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Standard base64 with padding, used to build the expected Authorization value; "ab" gives "YWI="
// and "a" gives "YQ==".
std::string base64(const std::string& in) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned(uint8_t(in[i])) << 16) | (unsigned(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left over gives two characters and "=="; two give three characters and "=".
    if (i + 1 == in.size()) {
        unsigned v = unsigned(uint8_t(in[i])) << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned(uint8_t(in[i])) << 16) | (unsigned(uint8_t(in[i + 1])) << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Sends the bytes in pieces of route.trickle_bytes, one every route.trickle_ms.
bool send_trickle(Server& s, Socket fd, const Route& route, const char* data, std::size_t len) {
    // At least one byte per piece, so trickle_bytes of 0 still makes progress; 250 bytes at 100
    // per piece go out as 100, 100 and 50 with a pause between.
    const std::size_t step = std::max<std::size_t>(1, route.trickle_bytes);
    while (len > 0) {
        std::size_t n = std::min(step, len);
        if (!send_all(s, fd, data, n)) return false;
        data += n;
        len -= n;
        if (len == 0) break;   // the last piece is out: the answer ends at once
        // Waits in slices of at most 5 ms so a stop cuts the pause short.
        for (int waited = 0; waited < route.trickle_ms && !s.stopping; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, route.trickle_ms - waited)));
        if (s.stopping) return false;
    }
    return true;
}

// Answers a plain file route. With route.ranges, a header like "bytes=100-199" serves bytes 100 to
// 199 with 206, "bytes=100-" runs to the end, and the end is clamped to the last byte: for 1000
// bytes "bytes=900-2000" gives 900 to 999.
void serve_file(Server& s, Socket fd, const Route& route, const std::string& range, bool first) {
    std::size_t total = route.body.size();
    std::size_t from = 0, to = total ? total - 1 : 0;
    bool partial = false;
    if (route.ranges && !range.empty()) {
        std::size_t eq = range.find('=');
        std::size_t dash = range.find('-');
        if (eq != std::string::npos && dash != std::string::npos) {
            from = std::stoull(range.substr(eq + 1, dash - eq - 1));
            std::string end = range.substr(dash + 1);
            while (!end.empty() && (end.back() == '\r' || end.back() == ' ')) end.pop_back();
            if (!end.empty()) to = std::min<std::size_t>(std::stoull(end), to);
            partial = true;
        }
    }
    // A start at or past the end gets 416 with the full size in Content-Range.
    if (partial && from >= total) {
        send_text(s, fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                             std::to_string(total) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    // An empty body gives length 0 even though from and to are both 0.
    std::size_t len = total ? to - from + 1 : 0;
    std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n"
                               : "HTTP/1.1 " + std::to_string(route.status) + " " + reason(route.status) + "\r\n";
    head += "Content-Type: " + route.content_type + "\r\n";
    // claimed_length replaces the advertised length while the bytes sent stay len, so the header
    // can disagree with the body.
    head += "Content-Length: " + std::to_string(route.claimed_length != kNever ? route.claimed_length : len) + "\r\n";
    if (partial)
        head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                std::to_string(total) + "\r\n";
    if (route.ranges) head += "Accept-Ranges: bytes\r\n";
    for (const std::string& h : route.headers) head += h + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_text(s, fd, head)) return;
    std::size_t pos = from;
    // first is true only for the first file answer of this route, so the cut hits one connection
    // and a retry gets the whole body; a cut not below len changes nothing.
    const bool cut = first && route.cut_first_after != kNever && route.cut_first_after < len;
    if (cut) len = route.cut_first_after;
    // Sends in chunks of up to 16 KiB; stall_after is an absolute body offset, and a chunk is
    // shortened to end there so sending stops exactly at it and the connection hangs until stop.
    while (pos < from + len) {
        std::size_t n = std::min<std::size_t>(16384, from + len - pos);
        if (route.stall_after != kNever) {
            if (pos >= route.stall_after) {
                wait_for_stop(s);
                return;
            }
            n = std::min(n, route.stall_after - pos);
        }
        bool sent = route.trickle_ms > 0 ? send_trickle(s, fd, route, route.body.data() + pos, n)
                                         : send_all(s, fd, route.body.data() + pos, n);
        if (!sent) return;
        pos += n;
    }
    // Shutting both directions makes the client see the connection end after the cut-short body.
    if (cut) ::shutdown(fd, kShutdownBoth);   // the connection is lost mid-body
}

// Takes the last entry, in route.titles order, whose offset is at most the given one; empty when
// none is.
std::string title_at(const Route& route, std::size_t offset) {
    std::string t;
    for (const auto& [at, title] : route.titles)
        if (at <= offset) t = title;
    return t;
}

// Streams the body in a loop until stop. If the client sent Icy-MetaData with a 1 and metaint is
// positive, every metaint audio bytes a metadata block follows: a length byte in 16-byte units and
// the NUL-padded StreamTitle text, or a single zero byte when the title is unchanged.
void serve_live(Server& s, Socket fd, const Route& route, bool wants_meta) {
    std::string head = route.icy_status_line ? "ICY 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
    head += "Content-Type: " + route.content_type + "\r\n";
    for (const std::string& h : route.headers) head += h + "\r\n";
    int metaint = wants_meta ? route.metaint : 0;
    if (metaint > 0) head += "icy-metaint: " + std::to_string(metaint) + "\r\n";
    head += "\r\n";
    // An empty body ends the answer after the head, since there is nothing to loop over.
    if (!send_text(s, fd, head) || route.body.empty()) return;
    std::size_t sent = 0;          // audio bytes sent
    std::size_t until_meta = metaint > 0 ? std::size_t(metaint) : kNever;
    std::string last_title;
    while (!s.stopping) {
        if (route.stall_after != kNever && sent >= route.stall_after) {
            wait_for_stop(s);
            return;
        }
        // sent modulo the body size wraps the audio back to the start; n is then capped by the
        // body's end, the bytes left before the next metadata block and the stall offset.
        std::size_t at = sent % route.body.size();
        std::size_t n = std::min<std::size_t>(4096, route.body.size() - at);
        n = std::min(n, until_meta);
        if (route.stall_after != kNever) n = std::min(n, route.stall_after - sent);
        if (!send_all(s, fd, route.body.data() + at, n)) return;
        sent += n;
        if (until_meta != kNever) {
            until_meta -= n;
            if (until_meta == 0) {
                until_meta = std::size_t(metaint);
                std::string title = title_at(route, sent);
                std::string block;
                if (title != last_title) {
                    std::string text = "StreamTitle='" + title + "';";
                    // "StreamTitle='Song';" is 19 characters, so it takes 2 blocks: length byte 2,
                    // then 32 bytes with NUL padding.
                    std::size_t blocks = (text.size() + 15) / 16;
                    text.resize(blocks * 16, '\0');
                    block.push_back(static_cast<char>(blocks));
                    block += text;
                    last_title = title;
                } else {
                    block.push_back('\0');
                }
                if (!send_text(s, fd, block)) return;
            }
        }
    }
}

// Parses one request and answers it. The target lies between the first two spaces; a route
// matching the full target wins over one matching the path without its query, and among equal
// matches the last route listed wins. Then silent, Basic auth, redirect, and live or file are
// checked in that order.
void handle(Server* s, Socket fd) {
    std::string req = read_request(*s, fd);
    if (req.empty()) return;
    std::size_t sp1 = req.find(' ');
    std::size_t sp2 = req.find(' ', sp1 + 1);
    std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
    LoggedRequest logged;
    logged.target = path;
    std::size_t question = path.find('?');
    logged.path = path.substr(0, question);
    logged.query = question == std::string::npos ? "" : path.substr(question + 1);
    std::string range;
    std::string authorization;
    bool wants_meta = false;
    std::size_t p = req.find("\r\n");
    // Walks each line between consecutive CRLFs after the request line; empty lines are not
    // logged.
    while (p != std::string::npos && p + 2 < req.size()) {
        std::size_t e = req.find("\r\n", p + 2);
        if (e == std::string::npos) break;
        std::string line = req.substr(p + 2, e - p - 2);
        if (!line.empty()) logged.headers.push_back(line);
        // The kept value includes the text after the colon, leading space and all.
        if (lower_starts_with(line, "range:")) range = line.substr(6);
        if (lower_starts_with(line, "authorization:")) authorization = line.substr(14);
        // Any 1 anywhere in the line counts as asking for metadata.
        if (lower_starts_with(line, "icy-metadata:") && line.find('1') != std::string::npos)
            wants_meta = true;
        p = e;
    }
    {
        std::lock_guard lk(s->m);
        // Counted by the full target, query included.
        ++s->requests[path];
        s->log.push_back(logged);
    }
    const Route* route = nullptr;
    for (const Route& r : s->routes)
        if (r.path == path) route = &r;
    if (!route) {
        for (const Route& r : s->routes)
            if (r.path == logged.path) route = &r;
    }
    if (!route) {
        send_text(*s, fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (route->silent) {
        wait_for_stop(*s);
        return;
    }
    if (!route->basic_user.empty() || !route->basic_password.empty()) {
        std::size_t v = authorization.find_first_not_of(' ');
        std::string given = v == std::string::npos ? "" : authorization.substr(v);
        while (!given.empty() && (given.back() == ' ' || given.back() == '\r')) given.pop_back();
        // The Authorization value must equal "Basic " plus base64 of user:password exactly, after
        // trimming spaces and a trailing CR.
        if (given != "Basic " + base64(route->basic_user + ":" + route->basic_password)) {
            send_text(*s, fd,
                      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                      "Content-Type: text/plain\r\nContent-Length: 6\r\nConnection: close\r\n\r\ndenied");
            return;
        }
    }
    if (!route->location.empty()) {
        // A redirect route without a 3xx status answers 302.
        int status = route->status >= 300 && route->status < 400 ? route->status : 302;
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        head += "Location: " + route->location + "\r\n";
        for (const std::string& h : route->headers) head += h + "\r\n";
        head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        send_text(*s, fd, head);
        return;
    }
    if (route->live)
        serve_live(*s, fd, *route, wants_meta);
    else {
        bool first = false;
        {
            std::lock_guard lk(s->m);
            // The count is read before it is incremented, so only the route's first file answer
            // sees zero.
            first = s->served[route]++ == 0;
        }
        serve_file(*s, fd, *route, range, first);
    }
}

// Polls in 50 ms steps so stopping is noticed; each accepted socket is recorded in fds and given
// its thread under the lock, so stop_server sees every one.
void accept_loop(Server* s) {
    while (!s->stopping) {
        int r = poll_one(s->listen_fd, POLLIN, 50);
        if (r <= 0) continue;
        Socket fd = ::accept(s->listen_fd, nullptr, nullptr);
        if (fd == kNoSocket) continue;
        std::lock_guard lk(s->m);
        s->fds.push_back(fd);
        s->connections.emplace_back([s, fd] {
            {
                std::lock_guard lk(s->m);
                s->high_water = std::max(s->high_water, ++s->busy);
            }
            handle(s, fd);
            {
                std::lock_guard lk(s->m);
                --s->busy;
            }
            // The answer is complete (or cut short on purpose): the client sees the end.
            (void)fd;
        });
    }
}

Socket bind_loopback(int& port) {
    if (!start_sockets()) return kNoSocket;
    Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd == kNoSocket) return kNoSocket;
    int one = 1;
#ifdef _WIN32
    // Winsock's SO_REUSEADDR would let another socket take the port over; an ephemeral port
    // needs no reuse there, and exclusive use keeps it ours.
    ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
#else
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close_socket(fd);
        return kNoSocket;
    }
    AddressLength len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// Returns nullptr if binding or listening fails; otherwise the caller owns the server and must
// pass it to stop_server.
Server* start_server(std::vector<Route> routes) {
    auto* s = new Server;
    s->routes = std::move(routes);
    s->listen_fd = bind_loopback(s->port);
    if (s->listen_fd == kNoSocket || ::listen(s->listen_fd, 16) != 0) {
        if (s->listen_fd != kNoSocket) close_socket(s->listen_fd);
        delete s;
        return nullptr;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(s->port);
    // Replaces every {BASE} with this server's URL, resuming after the inserted text so it is not
    // scanned again; "{BASE}/next" becomes the loopback URL with port and /next.
    auto fill = [&](std::string& text) {
        for (std::size_t at = 0; (at = text.find("{BASE}", at)) != std::string::npos; at += base.size())
            text.replace(at, 6, base);
    };
    for (Route& r : s->routes) {
        fill(r.location);
        if (r.fill_base) fill(r.body);
    }
    // Started only after the routes are filled, so handlers read the final text and served's
    // pointers stay valid.
    s->acceptor = std::thread(accept_loop, s);
    return s;
}

// Order matters: stopping ends every loop within one poll, joining the acceptor first means no
// socket is added to fds afterward, shutdown ends any pending sends or reads, and sockets are
// closed only after their threads have joined.
void stop_server(Server* s) {
    if (!s) return;
    s->stopping = true;
    if (s->acceptor.joinable()) s->acceptor.join();
    close_socket(s->listen_fd);
    std::vector<std::thread> threads;
    {
        std::lock_guard lk(s->m);
        for (Socket fd : s->fds) ::shutdown(fd, kShutdownBoth);
        threads.swap(s->connections);
    }
    for (std::thread& t : threads) t.join();
    for (Socket fd : s->fds) close_socket(fd);
    delete s;
}

// A null server gives port 0, so server_url then names port 0.
int server_port(const Server* s) {
    return s ? s->port : 0;
}

std::string server_url(const Server* s, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_port(s)) + path;
}

// Keyed by the full target: after "/a?x=1" and "/a?x=2", this gives 0 for "/a" while
// server_path_requests gives 2.
int server_requests(Server* s, const std::string& path) {
    std::lock_guard lk(s->m);
    auto it = s->requests.find(path);
    return it == s->requests.end() ? 0 : it->second;
}

// Returns a copy taken under the lock, so the caller can read it while connections keep logging.
std::vector<LoggedRequest> server_log(Server* s) {
    std::lock_guard lk(s->m);
    return s->log;
}

int server_path_requests(Server* s, const std::string& path) {
    std::lock_guard lk(s->m);
    int n = 0;
    for (const LoggedRequest& r : s->log)
        if (r.path == path) ++n;
    return n;
}

int server_high_water(Server* s) {
    std::lock_guard lk(s->m);
    return s->high_water;
}

// Binds and closes at once, returning a port nothing listens on at that moment, or 0 if binding
// failed.
int unused_port() {
    int port = 0;
    Socket fd = bind_loopback(port);
    if (fd != kNoSocket) close_socket(fd);
    return port;
}

}  // namespace tl::testhttp
