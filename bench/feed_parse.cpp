// Reading a large podcast feed: the XML tree, the episodes and every row of the episode list,
// as the Podcasts dialog does on Enter. The feed file is named by TUNELARK_BENCH_FEED
// (bench/feed_parse.sh writes one); without it the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "podcasts/feed.h"

namespace {

std::string read_feed() {
    const char* path = std::getenv("TUNELARK_BENCH_FEED");
    std::string bytes;
    if (!path) return bytes;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

void FeedParse(benchmark::State& state) {
    static const std::string bytes = read_feed();
    if (bytes.empty()) {
        state.SkipWithError("set TUNELARK_BENCH_FEED to a feed file");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        const tl::ParsedFeed feed = tl::parse_feed(bytes, "application/rss+xml; charset=utf-8");
        for (const tl::Episode& e : feed.episodes) rows += tl::episode_row_text(e).size();
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(FeedParse)->Unit(benchmark::kMillisecond);

}  // namespace
