// Turning what a directory hands out into URLs the audio engine can open: remote playlists
// (PLS, M3U) are fetched and read, TuneIn's tune links give one or more streams, and iHeart's
// station ids are asked for their streams. A choice between several streams of one station is
// left to a menu the dialog shows.
//
// Resolution runs on the GUI thread while the search dialog waits; every fetch goes through
// the HTTP client with RadioConfig's limits. Failures are empty results, never reports: a
// playlist that cannot be read is handed on as it is, for the engine to try.
//
// Two things differ from reading a playlist file (playback/playlist_file.h): only entries that
// begin with "http" are streams, and PLS entries File1 to File20 are looked at.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "radio/station.h"

namespace tl {

// True when the URL names a playlist: in lower case and cut at the first "?", it ends in
// ".m3u", ".pls", ".m3u8", ".asx", ".wax", ".wvx" or ".xspf" (at least 5 characters before the query).
bool is_playlist_url(std::string_view url);

// True when the text is an HLS playlist ("#EXTM3U" first, with "#EXT-X-" tags): a live stream
// for the engine, not a list of stations.
bool is_hls_text(std::string_view text);

// The first stream URL of a PLS (File1), M3U, ASX/WAX or XSPF text, or "".
std::string first_stream_in_playlist(std::string_view text);
// Every stream of the text: PLS File1..File20 labelled by their TitleN or "Stream N"; an XML
// playlist's http(s) entries (ASX/WAX <ref href>, XSPF <location>) labelled by their title; else
// the M3U lines that begin with "http", labelled by the #EXTINF title before them or "Stream N".
std::vector<StreamChoice> all_streams_in_playlist(std::string_view text);

// Follows a chain of remote playlists for at most 3 fetches: the first stream that is not
// itself a playlist; the playlist URL reached after 3 fetches; the URL itself when it names an
// HLS playlist; "" when a fetch failed or a playlist held no stream.
std::string resolve_playlist_url(const std::string& url);

// Every stream behind a TuneIn tune link: a single nested playlist gives all its streams, and
// every playlist among them is followed as resolve_playlist_url follows one (those that give
// nothing are left out); repeated URLs once (an HLS playlist counts as a stream).
std::vector<StreamChoice> resolve_tunein_streams(const std::string& link);

// The streams of an iHeart station, from the first "streams" object of the live-station
// answer: iheart_stream gives the first of shoutcast, secure shoutcast, PLS and HLS;
// iheart_streams every one of the eight kinds, labelled, without repeats.
std::string iheart_stream(const std::string& station_id);
std::vector<StreamChoice> iheart_streams(const std::string& station_id);
// The same from an answer already fetched.
std::vector<StreamChoice> iheart_streams_from_answer(std::string_view json);

// One URL for a search result ("" when none): TuneIn links and playlists are resolved, iHeart
// ids asked for; a playlist that cannot be resolved stays as it is.
std::string resolve_station_stream(const StationResult& result);
// Every stream of a search result, each playlist among them resolved where it can be.
std::vector<StreamChoice> resolve_station_streams(const StationResult& result);

// Shows the labels and gives the index chosen, or -1 when the menu was dismissed.
using StreamMenu = std::function<int(const std::vector<std::string>& labels)>;
// No choices: "". One: its URL without asking. More: the menu decides ("" and `dismissed` set
// when it was dismissed); without a menu, the first URL.
std::string choose_stream(const std::vector<StreamChoice>& choices, const StreamMenu& menu, bool* dismissed = nullptr);

}  // namespace tl
