// The HTTP client against servers on 127.0.0.1 that the tests start and stop: one table of
// answers a client must survive, credentials and redirects, TLS with a self-signed
// certificate, cancel and progress, and the text helpers.
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/media.h"
#include "support/process.h"
#include "support/test_os.h"

namespace tl {
namespace {

using Clock = std::chrono::steady_clock;
using testhttp::LoggedRequest;
using testhttp::Route;
using testhttp::ServerGuard;
using testhttp::text_route;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        tl::testos::set_env("no_proxy", "127.0.0.1,localhost");
        tl::testos::unset_env("TUNELARK_CA_BUNDLE");
    }
    void TearDown() override { tl::testos::unset_env("TUNELARK_CA_BUNDLE"); }
};

Route redirect_route(const std::string& path, const std::string& to) {
    Route r;
    r.path = path;
    r.location = to;
    return r;
}

// ---- one table of answers ----------------------------------------------------------------------

struct HttpCase {
    const char* name;
    std::string path;          // requested from the table's server ("" = an unused port)
    HttpLimits limits;
    std::string user, password;
    // Checks the outcome; `requests` is how many requests the server logged for this case.
    std::function<void(const HttpResult&, int requests, double seconds)> check;
};

HttpLimits quick_limits() {
    HttpLimits l;
    l.connect_timeout_ms = 500;
    l.idle_timeout_ms = 500;
    l.total_timeout_ms = 500;
    return l;
}

TEST_F(HttpClientTest, TableOfAnswers) {
    std::vector<Route> routes = {
        text_route("/ok", "hello"),
        [] {
            Route r = text_route("/missing", "<html><body>not here</body></html>", "text/html");
            r.status = 404;
            return r;
        }(),
        redirect_route("/hop1", "/hop2"),
        redirect_route("/hop2", "/hop3"),
        redirect_route("/hop3", "/final"),
        text_route("/final", "arrived"),
        redirect_route("/loop", "/loop"),
        redirect_route("/to-file", "file:///etc/hostname"),
        [] {
            Route r;
            r.path = "/silent";
            r.silent = true;
            return r;
        }(),
        [] {
            Route r = text_route("/truncated", "the first part");
            r.claimed_length = 1000;
            return r;
        }(),
        text_route("/nul", std::string("before\0after", 12)),
        [] {
            Route r = text_route("/private", "inside");
            r.basic_user = "ann";
            r.basic_password = "s3cret";
            return r;
        }(),
    };
    ServerGuard server(routes);
    ASSERT_NE(server.server, nullptr);

    const std::vector<HttpCase> cases = {
        {"200 gives the body", "/ok", {}, "", "",
         [](const HttpResult& r, int requests, double) {
             EXPECT_TRUE(r.ok()) << r.error_message;
             EXPECT_EQ(r.status, 200u);
             EXPECT_EQ(r.body, "hello");
             EXPECT_EQ(requests, 1);
         }},
        {"404 with a page gives the page", "/missing", {}, "", "",
         [](const HttpResult& r, int, double) {
             EXPECT_TRUE(r.ok());
             EXPECT_EQ(r.status, 404u);
             EXPECT_EQ(r.body, "<html><body>not here</body></html>");
             EXPECT_GT(r.bytes_received, 0u);
         }},
        {"a 3-hop redirect gives the final body", "/hop1", {}, "", "",
         [](const HttpResult& r, int requests, double) {
             EXPECT_TRUE(r.ok()) << r.error_message;
             EXPECT_EQ(r.status, 200u);
             EXPECT_EQ(r.body, "arrived");
             EXPECT_EQ(requests, 4);
         }},
        {"a redirect loop fails", "/loop", {}, "", "",
         [](const HttpResult& r, int requests, double seconds) {
             EXPECT_FALSE(r.ok());
             EXPECT_NE(r.error_code, 0u);
             EXPECT_NE(r.error_message.find("redirects"), std::string::npos) << r.error_message;
             EXPECT_LE(requests, 11);
             EXPECT_LT(seconds, 1.0);
         }},
        {"a redirect to a file: URL reads nothing", "/to-file", {}, "", "",
         [](const HttpResult& r, int requests, double) {
             EXPECT_FALSE(r.ok());
             EXPECT_NE(r.error_code, 0u);
             EXPECT_TRUE(r.body.empty());
             EXPECT_EQ(r.bytes_received, 0u);
             EXPECT_EQ(requests, 1);
         }},
        {"a silent server fails within the time-out", "/silent", quick_limits(), "", "",
         [](const HttpResult& r, int, double seconds) {
             EXPECT_FALSE(r.ok());
             EXPECT_EQ(r.status, 0u);
             EXPECT_NE(r.error_code, 0u);
             EXPECT_LT(seconds, 1.5);
         }},
        {"a truncated body returns what was read and records the error", "/truncated", {}, "", "",
         [](const HttpResult& r, int, double) {
             EXPECT_EQ(r.status, 200u);
             EXPECT_EQ(r.body, "the first part");
             EXPECT_NE(r.error_code, 0u);
             EXPECT_FALSE(r.error_message.empty());
         }},
        {"an unused port gives status 0 and a clean message", "", {}, "", "",
         [](const HttpResult& r, int, double) {
             EXPECT_EQ(r.status, 0u);
             EXPECT_NE(r.error_code, 0u);
             ASSERT_FALSE(r.error_message.empty());
             const char last = r.error_message.back();
             EXPECT_TRUE(last != '.' && last != '\n' && last != '\r' && last != ' ') << r.error_message;
         }},
        {"right credentials give 200", "/private", {}, "ann", "s3cret",
         [](const HttpResult& r, int, double) {
             EXPECT_EQ(r.status, 200u);
             EXPECT_EQ(r.body, "inside");
         }},
        {"wrong credentials give 401", "/private", {}, "ann", "wrong",
         [](const HttpResult& r, int, double) {
             EXPECT_EQ(r.status, 401u);
             EXPECT_EQ(r.body, "denied");
         }},
        {"no credentials give 401", "/private", {}, "", "",
         [](const HttpResult& r, int, double) { EXPECT_EQ(r.status, 401u); }},
    };

    for (const HttpCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.path.empty() ? "http://127.0.0.1:" + std::to_string(testhttp::unused_port()) + "/"
                                     : server.url(c.path);
        request.limits = c.limits;
        request.user = c.user;
        request.password = c.password;
        const size_t before = server.log().size();
        const auto start = Clock::now();
        HttpResult result = http_request(request);
        const double took = seconds_since(start);
        c.check(result, static_cast<int>(server.log().size() - before), took);
    }

    // The text form cuts at the first NUL.
    EXPECT_EQ(http_get_text(server.url("/nul")), "before");
    FetchDiagnostics d;
    EXPECT_EQ(http_fetch(server.url("/nul"), "", "", &d), "before");
    EXPECT_EQ(d.bytes_received, 12u);
    EXPECT_EQ(d.preview, "before");
}

TEST_F(HttpClientTest, AnEndlessBodyFailsAtTheCapWithoutHoldingMoreThanTwiceIt) {
    Route endless = text_route("/endless", std::string(65536, 'x'));
    endless.live = true;
    ServerGuard server({endless});
    const long before = tl::testos::peak_resident_kib();
    HttpRequest request;
    request.url = server.url("/endless");
    HttpResult r = http_request(request);
    const long after = tl::testos::peak_resident_kib();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error_message, "Response too large");
    EXPECT_TRUE(r.body.empty());
    EXPECT_GE(r.bytes_received + 65536, kTextSizeCap);
    const long grown_kib = after - before;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine and adds its shadow, so the resident size
    // says nothing about what the client held there.
    EXPECT_LT(grown_kib * 1024L, static_cast<long>(2 * kTextSizeCap));
#else
    (void)grown_kib;
#endif

    // A lower cap, as a caller may set it.
    HttpLimits small;
    small.max_bytes = 100000;
    EXPECT_EQ(http_get_text(server.url("/endless"), "", small), "");
}

TEST_F(HttpClientTest, ALengthAboveTheCapFailsBeforeTheBody) {
    ServerGuard server({text_route("/big", std::string(5000, 'b'))});
    FetchDiagnostics d;
    HttpLimits limits;
    limits.max_bytes = 4000;
    EXPECT_EQ(http_fetch(server.url("/big"), "", "", &d, limits), "");
    EXPECT_EQ(d.error_message, "Response too large");
    EXPECT_EQ(d.status, 200u);
}

TEST_F(HttpClientTest, IdentityAndHeaderLines) {
    ServerGuard server({text_route("/who", "me")});
    EXPECT_EQ(http_get_text(server.url("/who"), "Accept: application/json\r\n"), "me");
    EXPECT_EQ(http_get_text(server.url("/who?x=1")), "me");
    std::vector<LoggedRequest> log = server.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("User-Agent"), "Tunelark/1.0");
    std::vector<std::string> accepts;
    for (const std::string& h : log[0].headers)
        if (h.rfind("Accept:", 0) == 0) accepts.push_back(h);
    EXPECT_EQ(accepts, (std::vector<std::string>{"Accept: */*", "Accept: application/json"}));
    EXPECT_EQ(log[1].path, "/who");
    EXPECT_EQ(log[1].query, "x=1");
    EXPECT_EQ(log[1].header("Accept"), "*/*");
    EXPECT_EQ(log[1].header("Range"), "");
    EXPECT_EQ(log[1].header("Authorization"), "");
}

TEST_F(HttpClientTest, CredentialsAreNotSentToAnotherHostAfterARedirect) {
    Route guarded = text_route("/private", "inside");
    guarded.basic_user = "ann";
    guarded.basic_password = "s3cret";
    ServerGuard there({guarded});
    const std::string elsewhere = "http://localhost:" + std::to_string(testhttp::server_port(there.server)) + "/private";
    ServerGuard here({redirect_route("/away", elsewhere), redirect_route("/same", "/private"), guarded});

    FetchDiagnostics d;
    http_fetch(here.url("/away"), "ann", "s3cret", &d);
    EXPECT_EQ(d.status, 401u);
    std::vector<LoggedRequest> log = there.log();
    ASSERT_FALSE(log.empty());
    for (const LoggedRequest& r : log) EXPECT_EQ(r.header("Authorization"), "") << r.target;

    // On the same host they go along.
    EXPECT_EQ(http_fetch(here.url("/same"), "ann", "s3cret", &d), "inside");
    EXPECT_EQ(d.status, 200u);
    // User information written into the URL, beside its port, works too.
    const std::string port = std::to_string(testhttp::server_port(here.server));
    EXPECT_EQ(http_fetch("http://ann:s3cret@127.0.0.1:" + port + "/private", "", "", &d), "inside");
    EXPECT_EQ(d.status, 200u);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAsWritten) {
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/", "Https://127.0.0.1/", "file:///etc/hostname",
                            "127.0.0.1/x", ""}) {
        SCOPED_TRACE(url);
        FetchDiagnostics d;
        d.status = 7;
        EXPECT_EQ(http_fetch(url, "", "", &d), "");
        EXPECT_EQ(d.error_message, "Unsupported URL scheme (expected http:// or https://)");
        EXPECT_EQ(d.status, 0u);
        EXPECT_EQ(d.error_code, 0u);
        EXPECT_EQ(http_get_text(url), "");
    }
}

TEST_F(HttpClientTest, TlsIsVerifiedAndAnExtraCertificateCanBeTrusted) {
    // Windows verifies through Schannel, whose certificate checks wine does not carry out: a
    // server's self-signed certificate passes and a trusted extra one does not.
    if (tl::testos::under_wine()) GTEST_SKIP() << "wine's Schannel does not verify certificates";
    testmedia::TempFolder dir;
    // A Linux program: its arguments are Unix paths.
    testproc::ChildProcess server({testproc::python3(),
                                   tl::testos::unix_path(std::string(TL_TEST_SOURCE_DIR) + "/tests/support/tls_server.py"),
                                   tl::testos::unix_path(dir.path), tl::testos::unix_path(dir.file("port"))});
    const std::string port = testproc::wait_for_file(dir.file("port"), 20);
    ASSERT_FALSE(port.empty()) << "the TLS server did not start";
    const std::string base = "https://127.0.0.1:" + port;

    FetchDiagnostics d;
    EXPECT_EQ(http_fetch(base + "/hello", "", "", &d), "");
    EXPECT_EQ(d.status, 0u);
    EXPECT_NE(d.error_code, 0u);
    EXPECT_NE(d.error_message.find("certificate"), std::string::npos) << d.error_message;

    tl::testos::set_env("TUNELARK_CA_BUNDLE", dir.file("cert.pem"));
    EXPECT_EQ(http_fetch(base + "/hello", "", "", &d), "secure /hello");
    EXPECT_EQ(d.status, 200u);
    // A secure URL that ends right after the host asks for "/".
    EXPECT_EQ(http_get_text(base), "secure /");
    EXPECT_EQ(http_get_text("https://localhost:" + port + "/by-name"), "secure /by-name");
}

TEST_F(HttpClientTest, CancelEndsATricklingBodyQuickly) {
    Route trickle = text_route("/trickle", std::string(4000, 't'));
    trickle.trickle_ms = 10;
    trickle.trickle_bytes = 10;   // about four seconds in all
    ServerGuard server({trickle});
    std::atomic<bool> cancel{false};
    Clock::time_point cancelled_at;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelled_at = Clock::now();
        cancel = true;
    });
    HttpRequest request;
    request.url = server.url("/trickle");
    request.cancel = &cancel;
    HttpResult r = http_request(request);
    const Clock::time_point ended = Clock::now();
    canceller.join();
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.body.empty());
    EXPECT_LT(std::chrono::duration<double>(ended - cancelled_at).count(), 0.2);
}

TEST_F(HttpClientTest, ProgressRisesAndEndsAtTheLength) {
    std::string body(200000, 'p');
    ServerGuard server({text_route("/large", body)});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    HttpRequest request;
    request.url = server.url("/large");
    request.progress = [&](std::uint64_t received, std::uint64_t total) { seen.emplace_back(received, total); };
    HttpResult r = http_request(request);
    ASSERT_TRUE(r.ok()) << r.error_message;
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].first, seen[i - 1].first);
    EXPECT_EQ(seen.back().first, body.size());
    EXPECT_EQ(seen.back().second, body.size());
}

TEST_F(HttpClientTest, RefusedContentTypeEndsAtTheHeaders) {
    Route radio = text_route("/station", std::string(8192, 'a'), "audio/mpeg");
    radio.live = true;
    ServerGuard server({radio});
    HttpRequest request;
    request.url = server.url("/station");
    request.refused_types = {"audio/mpeg"};
    HttpResult r = http_request(request);
    EXPECT_EQ(r.error_message, "Unexpected content type");
    EXPECT_TRUE(r.body.empty());
}

TEST(HttpTextTest, UrlEncode) {
    const std::pair<std::string, std::string> table[] = {
        {"Radio-1_FM.~", "Radio-1_FM.~"},
        {"café au lait", "caf%C3%A9+au+lait"},
        {"&", "%26"},
        {"a b", "a+b"},
        {"rock/pop?=#+", "rock%2Fpop%3F%3D%23%2B"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"\xF0\x9F\x8E\xB5", "%F0%9F%8E%B5"},
        {"", ""},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(url_encode(in), out) << in;
}

TEST(HttpTextTest, BodyText) {
    const std::pair<std::string, std::string> table[] = {
        {"plain", "plain"},
        {std::string("cut\0here", 8), "cut"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9 au lait", "caf\xEF\xBF\xBD au lait"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // a surrogate is not UTF-8
    };
    for (const auto& [in, out] : table) EXPECT_EQ(body_text(in), out);
}

TEST(HttpTextTest, NetworkErrorText) {
    EXPECT_EQ(network_error_text(0), "");
    EXPECT_EQ(network_error_text(7), "Couldn't connect to server");
    EXPECT_EQ(network_error_text(47), "Number of redirects hit maximum amount");
    EXPECT_EQ(network_error_text(100000), "");
}

}  // namespace
}  // namespace tl
