#include "radio/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantor::radio;

TEST(ToValidUtf8, KeepsValidTextAndReplacesEachBadByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Box box", "Box box"},
        {"P\xC3\xA9rez \xE2\x99\xAA", "P\xC3\xA9rez \xE2\x99\xAA"},  // é and ♪ stay
        {"ab\xFF"
         "cd",
         "ab\xEF\xBF\xBD"
         "cd"},                                                                    // stray byte
        {"\xC3", "\xEF\xBF\xBD"},                                                  // sequence cut short at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong slash
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
        {"\xF0\x9F\x8F\x8E", "\xF0\x9F\x8F\x8E"},                                  // four-byte emoji stays
    };
    for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  Box box\n", "Box box"},
        {"\t\r\n", ""},
        {"", ""},
        {"\xC2\xA0"
         "Copy\xE3\x80\x80",
         "Copy"},  // no-break space, ideographic space
        {"\xE2\x80\x83"
         "a  b\xE2\x80\xA8",
         "a  b"},                  // em space, line separator; inner spaces kept
        {"\xC3\xA9", "\xC3\xA9"},  // a letter whose bytes resemble nothing to trim
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(AsciiLower, LowersOnlyAToZ) {
    EXPECT_EQ(ascii_lower("[MUSIC] Box BOX"), "[music] box box");
    EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // ÉTÉ keeps its É
    EXPECT_EQ(ascii_lower("WATCH\xC4\xB0NG"), "watch\xC4\xB0ng");      // dotted capital I stays
}

}  // namespace
