// ID3v2 readers on frames shorter than their fixed fields and on tags cut anywhere: every
// length is checked before a slice, so nothing is read past the end and nothing throws.
#include <gtest/gtest.h>

#include "info/chapters.h"
#include "info/tags.h"
#include "info/id3_bytes.h"

namespace {

using namespace tl::id3test;

// A full tag of each version: a UTF-16 title, a comment, a genre and a chapter with a title.
std::string full_tag(int major) {
    TagOptions o;
    o.major = major;
    o.extended_header = true;
    return id3v2_tag({text_frame("TIT2", 1, utf16(u"Title", false, true) + std::string(2, '\0')),
                      Frame{"COMM", std::string("\3eng", 4) + "desc" + '\0' + "comment"},
                      text_frame("TCON", 0, "(17)"),
                      chap_frame("ch1", 1500, "Chapter", major)},
                     o);
}

TEST(Id3ShortFrames, FramesShorterThanTheirFixedFieldsGiveNothing) {
    struct Case {
        const char* id;
        std::string full;      // the content of a frame that reads
        std::size_t fixed;     // bytes before the text starts
    };
    const Case cases[] = {
        {"TIT2", std::string("\0T", 2), 1},
        {"COMM", std::string("\0engd\0c", 7), 4},
        {"TCON", std::string("\0(17)", 5), 1},
    };
    for (const Case& c : cases) {
        for (std::size_t n = 0; n <= c.fixed; ++n) {
            SCOPED_TRACE(testing::Message() << c.id << " with " << n << " bytes");
            const std::string block = id3v2_tag({Frame{c.id, c.full.substr(0, n)}});
            EXPECT_EQ(tl::id3v2_frame_text(block, c.id), "");
        }
    }
    // A CHAP frame needs its element id, its terminator and four 32-bit times.
    const std::string chap = chap_frame("c", 1000, "", 3).data;
    for (std::size_t n = 0; n < chap.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "CHAP with " << n << " bytes");
        EXPECT_TRUE(tl::id3v2_chapters(id3v2_tag({Frame{"CHAP", chap.substr(0, n)}})).empty());
    }
}

TEST(Id3ShortFrames, TagsCutAtEveryLengthReadOnlyWhatIsThere) {
    for (int major : {3, 4}) {
        const std::string tag = full_tag(major);
        ASSERT_EQ(tl::id3v2_frame_text(tag, "TIT2"), "Title");
        ASSERT_EQ(tl::id3v2_chapters(tag).size(), 1u);
        for (std::size_t n = 0; n < tag.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "v2." << major << " cut to " << n << " bytes");
            const std::string cut = tag.substr(0, n);
            for (const tl::Id3v2Frame& f : tl::id3v2_frames(cut)) EXPECT_LT(f.data.size(), n);
            for (const char* id : {"TIT2", "COMM", "TCON"}) EXPECT_NO_THROW(tl::id3v2_frame_text(cut, id));
            EXPECT_NO_THROW(tl::id3v2_chapters(cut));
        }
    }
}

}  // namespace
