/*
 * Cleans and normalises text without keeping any state. to_valid_utf8 walks the bytes with
 * valid_sequence, copying good sequences and replacing bad bytes, while trim peels white space off
 * each end with space_at_front and space_at_back. The search from the back relies on valid UTF-8,
 * so bytes from outside go through to_valid_utf8 before trim.
 */
#include "radio/text.hpp"

#include <array>
#include <cstddef>

namespace vantor::radio {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when invalid.
std::size_t valid_sequence(std::string_view s) {
    // Reads s[0] at once, so the input must not be empty. The cast keeps bytes above 0x7F from
    // comparing as negative where char is signed.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    // These bounds apply to the second byte only; later bytes take the full 0x80 to 0xBF. E0 80 80
    // fails here because E0 needs at least A0 next.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off at the end is invalid: a final E2 82 becomes two replacement characters,
    // one for each byte.
    if (s.size() < len) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return len;
}

// Bytes of a white-space character at the front of `s`, or 0.
std::size_t space_at_front(std::string_view s) {
    static constexpr std::array<std::string_view, 19> wide{
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    if (s.empty()) return 0;
    const char c = s.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (const auto w : wide) {
        if (s.starts_with(w)) return w.size();
    }
    return 0;
}

std::size_t space_at_back(std::string_view s) {
    if (s.empty()) return 0;
    const char c = s.back();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // A multi-byte space is 2 or 3 bytes long.
    for (std::size_t n = 2; n <= 3 && n <= s.size(); ++n) {
        // The match must fill the whole suffix. For E3 80 80 the last two bytes match nothing and
        // the last three match U+3000; a suffix of a space and a letter gives 1, not 2, and is
        // refused.
        if (space_at_front(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t n = valid_sequence(bytes);
        if (n == 0) {
            out += "\uFFFD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        }
    }
    return out;
}

// The result is a view into the caller's bytes, which must outlive it. Text made only of white
// space is emptied by the first loop.
std::string_view trim(std::string_view text) {
    while (const std::size_t n = space_at_front(text)) text.remove_prefix(n);
    while (const std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace vantor::radio
