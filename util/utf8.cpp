/*
 * Turns untrusted bytes or UTF-16 units into well-formed UTF-8, putting U+FFFD where the input
 * cannot be decoded. The byte overload decodes each sequence only to judge it, then copies the
 * original bytes; the UTF-16 overload joins surrogate pairs and encodes through append_utf8.
 * Validation reuses the byte overload, so both follow one set of rules.
 */
#include "util/utf8.hpp"

namespace vantor::text {

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        std::size_t len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        // A length of 0 means c cannot start a sequence. Testing the remaining size first keeps
        // p[i + k] in bounds.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                // For C3 A9, 0x03 shifted by 6 is 0xC0, and adding 0x29 gives U+00E9.
                cp = (cp << 6) | (p[i + k] & 0x3F);
            }
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        if (ok) {
            // Indexed by len: the smallest value that needs that many bytes. C0 AF decodes to
            // 0x2F, below 0x80, so it is rejected.
            static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= min_for_len[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is consumed, so the bytes after it are judged afresh and a valid
            // character among them survives.
            i += 1;
        }
    }
    return out;
}

namespace {

// Does not check cp, so callers must replace surrogates first. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string lossy_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83C DFCE gives 0x10000 + 0xF000 + 0x3CE, which is U+1F3CE. The extra increment then
            // skips the low half.
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (high || low) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    // A U+FFFD already present in the input is copied as is, so it still counts as valid.
    return lossy_utf8(bytes) == bytes;
}

}  // namespace vantor::text
