// The network command of tunelark-cli, declared in main.cpp: fetch takes argv as main received
// it (argv[1] is "fetch") and returns the exit code: 0 done, 1 the request failed, 2 wrong
// arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace tl::cli {

int fetch(int argc, char** argv);
const char* net_usage();

const char* net_usage() { return "       tunelark-cli fetch URL [--user U --password P] [--header LINE]...\n"; }

// fetch: the body on stdout; "status: N", "bytes: N" and, on failure, "error: CODE MESSAGE" on
// stderr. Exit 1 when the request failed (an answer with an error status is not a failure).
int fetch(int argc, char** argv) {
    HttpRequest r;
    int urls = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--user" || arg == "--password" || arg == "--header";
        if (valued && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--user") r.user = value;
            else if (arg == "--password") r.password = value;
            else r.headers.push_back(value);
        } else if (arg.rfind("--", 0) != 0) {
            r.url = arg;
            ++urls;
        } else {
            urls = -1;
            break;
        }
    }
    if (urls != 1) {
        std::fprintf(stderr, "usage:\n%s", net_usage());
        return 2;
    }
    HttpResult result = http_request(r);
    const std::string text = body_text(result.body);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "status: %u\nbytes: %llu\n", result.status, static_cast<unsigned long long>(result.bytes_received));
    if (!result.ok()) {
        std::fprintf(stderr, "error: %u %s\n", result.error_code, result.error_message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tl::cli
