// tunelark-cli fetch: the body on stdout, status, bytes and errors on stderr, exit 1 on failure.
#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/http_server.h"

namespace tl {
namespace {

using testcli::run_cli;

TEST(CliFetchTest, OutputForms) {
    testhttp::Route page;
    page.path = "/page";
    page.body = "caf\xC3\xA9\n";
    page.content_type = "text/plain; charset=utf-8";
    testhttp::Route guarded = page;
    guarded.path = "/private";
    guarded.basic_user = "ann";
    guarded.basic_password = "pw";
    testhttp::Route missing;
    missing.path = "/missing";
    missing.status = 404;
    missing.body = "gone";
    testhttp::ServerGuard server({page, guarded, missing});

    auto ok = run_cli({"fetch", server.url("/page")});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "caf\xC3\xA9\n");
    EXPECT_EQ(ok.err, "status: 200\nbytes: 6\n");

    auto authed = run_cli({"fetch", server.url("/private"), "--user", "ann", "--password", "pw",
                           "--header", "Accept: application/json"});
    EXPECT_EQ(authed.exit_code, 0);
    EXPECT_EQ(authed.out, "caf\xC3\xA9\n");
    std::vector<testhttp::LoggedRequest> log = server.log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().header("Authorization"), "");
    bool json = false;
    for (const std::string& h : log.back().headers) json = json || h == "Accept: application/json";
    EXPECT_TRUE(json);

    auto not_found = run_cli({"fetch", server.url("/missing")});
    EXPECT_EQ(not_found.exit_code, 0);   // an answer, even an error page, is not a failure
    EXPECT_EQ(not_found.out, "gone");
    EXPECT_EQ(not_found.err, "status: 404\nbytes: 4\n");

    auto refused = run_cli({"fetch", "http://127.0.0.1:" + std::to_string(testhttp::unused_port()) + "/"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("status: 0\nbytes: 0\nerror: 7 Couldn't connect to server\n", 0), 0u) << refused.err;

    auto scheme = run_cli({"fetch", "ftp://127.0.0.1/"});
    EXPECT_EQ(scheme.exit_code, 1);
    EXPECT_EQ(scheme.err, "status: 0\nbytes: 0\nerror: 0 Unsupported URL scheme (expected http:// or https://)\n");

    EXPECT_EQ(run_cli({"fetch"}).exit_code, 2);
    EXPECT_EQ(run_cli({"fetch", server.url("/page"), "--bogus"}).exit_code, 2);
}

}  // namespace
}  // namespace tl
