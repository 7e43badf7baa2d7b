#!/usr/bin/env bash
# Reading a podcast feed of real-world size: 730 items (two years of daily episodes, about 2 MB),
# each with an HTML description, an enclosure, a guid, a date, a duration and a chapters link,
# parsed with every row of the episode list built, on one thread; the median of 20 runs
# must stay within 20 ms.
# Usage: bench/feed_parse.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/build" tunelark_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp/feed.xml" <<'PY'
import sys, datetime
items = []
day = datetime.datetime(2024, 3, 5, 6, 0, 0)
para = ("<p>In this episode we talk about the long winter of the year, the roads that closed, "
        "the letters that did not arrive &amp; the people who waited for them. "
        "<a href=\"https://example.com/notes\">Show notes</a> and <em>more</em>.</p>")
for i in range(730, 0, -1):
    d = day - datetime.timedelta(days=730 - i)
    desc = "".join(para for _ in range(9)) + "<p>Sponsors: &lt;none&gt;. Music: CC BY 4.0.</p>"
    items.append(f"""    <item>
      <title>Episode {i}: The Long Winter, part {i % 7 + 1}</title>
      <itunes:title>The Long Winter {i}</itunes:title>
      <description><![CDATA[{desc}]]></description>
      <pubDate>{d.strftime('%a, %d %b %Y %H:%M:%S')} GMT</pubDate>
      <guid isPermaLink="false">echo-{i:05d}-7f3a9c</guid>
      <enclosure url="https://media.example.com/audio/ep{i}.mp3?source=rss&amp;id={i}" length="48000000" type="audio/mpeg"/>
      <itunes:duration>{i % 2}:{i % 60:02d}:{(i * 7) % 60:02d}</itunes:duration>
      <itunes:episodeType>full</itunes:episodeType>
      <itunes:explicit>false</itunes:explicit>
      <podcast:chapters url="https://media.example.com/chapters/ep{i}.json" type="application/json+chapters"/>
    </item>""")
feed = f"""<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" xmlns:podcast="https://podcastindex.org/namespace/1.0">
  <channel>
    <title>History &amp; Echoes</title>
    <link>https://example.com/</link>
    <description>Stories from the past.</description>
{chr(10).join(items)}
  </channel>
</rss>
"""
open(sys.argv[1], "w").write(feed)
PY
size=$(stat -c %s "$tmp/feed.xml")
echo "feed: 730 items, $size bytes"
TUNELARK_BENCH_FEED="$tmp/feed.xml" "$build/tunelark_bench" --benchmark_filter='^FeedParse$' \
    --benchmark_repetitions=20 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$tmp/out.csv"
# The CPU time of the one core is what is judged: on a machine shared with other work the wall
# time also counts the waits for that core (both are shown).
median=$(awk -F, '/FeedParse_median/ { print $4 }' "$tmp/out.csv")
wall=$(awk -F, '/FeedParse_median/ { print $3 }' "$tmp/out.csv")
[[ -n $median ]] || { cat "$tmp/out.csv"; echo "no median in the benchmark's output"; exit 1; }
echo "parse + rows: median of 20 runs $(printf '%.2f' "$median") ms CPU, $(printf '%.2f' "$wall") ms wall (limit 20 ms)"
awk -v m="$median" 'BEGIN { exit !(m <= 20) }' || { echo "FAIL: above 20 ms"; exit 1; }
