// The character set names the program meets in feeds and tags, with their Windows code pages.
#include "platform/charset.h"

#include <cctype>

namespace tl {
namespace {

// One row of the name table: a name as charset_code_page compares it, and its Windows code page.
struct CodePageName {
    const char* name;
    int code_page;
};

// Every name is stored in lower case, without spaces or quotes, because lookups compare against
// the folded form. Several names share one code page, and the first row whose name is equal wins.
constexpr CodePageName kCodePages[] = {
    {"utf-8", 65001},        {"utf8", 65001},
    {"utf-16le", 1200},      {"utf-16be", 1201},       {"utf-16", 1201},   // no byte-order mark: big-endian
    {"ucs-2le", 1200},       {"ucs-2be", 1201},
    {"utf-32le", 12000},     {"utf-32be", 12001},      {"utf-32", 12001},
    {"us-ascii", 20127},     {"ascii", 20127},
    {"windows-1250", 1250},  {"windows-1251", 1251},   {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254},  {"windows-1255", 1255},   {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258},  {"cp1250", 1250},         {"cp1251", 1251},       {"cp1252", 1252},
    {"cp1253", 1253},        {"cp1254", 1254},         {"cp1255", 1255},       {"cp1256", 1256},
    {"cp1257", 1257},        {"cp1258", 1258},         {"windows-874", 874},   {"tis-620", 874},
    {"iso-8859-1", 28591},   {"iso8859-1", 28591},     {"latin1", 28591},      {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},   {"iso-8859-4", 28594},    {"iso-8859-5", 28595},  {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},   {"iso-8859-8", 28598},    {"iso-8859-8-i", 38598}, {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},  {"iso-8859-15", 28605},   {"latin-9", 28605},     {"iso8859-15", 28605},
    {"koi8-r", 20866},       {"koi8-u", 21866},        {"ibm866", 866},        {"cp866", 866},
    {"ibm437", 437},         {"cp437", 437},           {"ibm850", 850},        {"cp850", 850},
    {"macintosh", 10000},    {"x-mac-roman", 10000},
    {"shift_jis", 932},      {"shift-jis", 932},       {"sjis", 932},          {"x-sjis", 932},
    {"windows-31j", 932},    {"cp932", 932},           {"euc-jp", 20932},      {"iso-2022-jp", 50220},
    {"gb2312", 936},         {"gbk", 936},             {"cp936", 936},         {"x-gbk", 936},
    {"gb18030", 54936},      {"big5", 950},            {"big5-hkscs", 950},    {"cp950", 950},
    {"euc-kr", 949},         {"ks_c_5601-1987", 949},  {"cp949", 949},
};

}  // namespace

// Folds the name and then scans the table in order. For example, " \"UTF-8\"" becomes utf-8 and
// gives 65001, while an unlisted or empty name gives 0.
int charset_code_page(std::string_view charset) {
    std::string name;
    for (char c : charset)
        if (c != ' ' && c != '\t' && c != '"') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const CodePageName& entry : kCodePages)
        if (name == entry.name) return entry.code_page;
    return 0;
}

}  // namespace tl
