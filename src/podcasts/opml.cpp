/*
 * Reads OPML subscription lists and writes the program's own OPML export. parse_opml turns the
 * bytes into UTF-8 text with feed_text_utf8, loads them with pugixml and walks the whole element
 * tree, collecting every outline that has a non-empty feed URL. read_opml checks the file's size
 * before reading it whole. opml_text builds the export by concatenating strings and escapes each
 * name and URL, and write_file_atomically hands its bytes to replace_file.
 */
#include "podcasts/opml.h"

#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>

#include "base/text.h"
#include "platform/files.h"
#include "podcasts/feed.h"

namespace tl {
namespace {

// &, <, > and " are always escaped, and the apostrophe only when asked; for example "Tom's & Co"
// with apostrophe set gives "Tom&apos;s &amp; Co".
std::string escape(std::string_view s, bool apostrophe) {
    std::string out;
    out.reserve(s.size() + 16);
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                if (apostrophe) out += "&apos;";
                else out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

// Every element child is descended into, including outlines that were themselves taken, so feeds
// nested under a feed outline are found too. Recursion stops past depth 256.
void walk(const pugi::xml_node& parent, std::vector<OpmlEntry>& out, int depth) {
    if (depth > 256) return;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (std::string_view(c.name()) == "outline") {
            std::string url = c.attribute("xmlUrl").value();
            if (url.empty()) url = c.attribute("xmlurl").value();
            // A URL of only blanks trims to "" and the outline is skipped.
            url = std::string(trim(url, " \t\r\n"));
            if (!url.empty()) {
                std::string name = c.attribute("text").value();
                if (name.empty()) name = c.attribute("title").value();
                out.push_back({trim(clean_podcast_name(name), " "), url});
            }
        }
        walk(c, out, depth + 1);
    }
}

}  // namespace

// Works byte by byte: bytes below 0x20 and 0x7F become spaces, so tab, CR and LF do too, while the
// bytes of multi-byte UTF-8 sequences (all 0x80 or above) are left alone.
std::string clean_podcast_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

std::vector<OpmlEntry> parse_opml(std::string_view bytes) {
    std::vector<OpmlEntry> out;
    std::string text = feed_text_utf8(bytes);
    pugi::xml_document doc;
    // Attribute values have their line breaks and references read once; no document type.
    doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    walk(doc, out, 0);
    return out;
}

std::vector<OpmlEntry> read_opml(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(fs_path(path), ec);
    // A missing file, an empty one, or one over kOpmlMaxBytes is refused before any buffer is
    // allocated.
    if (ec || size < 1 || size > kOpmlMaxBytes) return {};
    std::FILE* f = open_file(path, "rb");
    if (!f) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A short read keeps only the bytes actually read.
    bytes.resize(got);
    return parse_opml(bytes);
}

std::string opml_text(const std::vector<PodcastSubscription>& list) {
    std::string out = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n"
                      "    <title>Tunelark Podcast Subscriptions</title>\n  </head>\n  <body>\n";
    for (const PodcastSubscription& s : list)
        out += "    <outline type=\"rss\" text=\"" + escape(s.name, true) + "\" xmlUrl=\"" + escape(s.feed_url, false) +
               "\"/>\n";
    out += "  </body>\n</opml>\n";
    return out;
}

bool write_file_atomically(const std::string& path, std::string_view bytes) { return replace_file(path, bytes); }

}  // namespace tl
