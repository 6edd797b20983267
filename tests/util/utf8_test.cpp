/*
 * Checks both lossy_utf8 overloads against tables of input and exact expected bytes, mixing text
 * that must pass unchanged with malformed text that must gain U+FFFD. The byte table also drives
 * is_valid_utf8, so the two functions are held to agree.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using vantor::text::is_valid_utf8;
using vantor::text::lossy_utf8;

constexpr const char* fffd = "\xEF\xBF\xBD";

TEST(Utf8, InvalidSequencesAreReplacedByteByByte) {
    // The NUL case passes a length of 3, since building from the bare literal would stop at the
    // NUL.
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"ascii", "ok", "ok"},
        {"two-byte", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"four-byte", "\xf0\x9f\x8f\x81", "\xf0\x9f\x8f\x81"},
        {"stray byte", "a\xffz", std::string("a") + fffd + "z"},
        {"overlong slash", "\xc0\xaf", std::string(fffd) + fffd},
        {"encoded surrogate", "\xed\xa0\x80", std::string(fffd) + fffd + fffd},
        {"cut short", "\xe2\x82", std::string(fffd) + fffd},
        {"past U+10FFFF", "\xf4\x90\x80\x80", std::string(fffd) + fffd + fffd + fffd},
        {"embedded NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.name;
        // Input is valid exactly when nothing was replaced, so the table needs no separate
        // validity column.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.name;
    }
}

TEST(Utf8, Utf16IsConvertedWithUnpairedSurrogatesReplaced) {
    const std::vector<std::pair<std::u16string, std::string>> cases{
        {u"", ""},
        {u"C:\\Users\\Zo\u00eb", "C:\\Users\\Zo\xc3\xab"},
        {u"\u20ac \U0001F3CE", "\xe2\x82\xac \xf0\x9f\x8f\x8e"},  // three and four bytes
        {std::u16string{u'a', 0xD800, u'z'}, "a\xEF\xBF\xBDz"},   // high surrogate alone
        {std::u16string{0xDC00, u'z'}, "\xEF\xBF\xBDz"},          // low surrogate first
        {std::u16string{u'a', 0xD83C}, "a\xEF\xBF\xBD"},          // cut off at the end
        {std::u16string{0xD83C, 0xD83C, 0xDFCE}, "\xEF\xBF\xBD\xf0\x9f\x8f\x8e"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lossy_utf8(std::u16string_view(in)), out);
}

}  // namespace
