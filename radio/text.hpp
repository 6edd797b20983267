// Text as the radio handles it: bytes from outside made valid UTF-8, Unicode
// white space trimmed, and the ASCII-only lower-casing the noise filter matches on.
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantor::radio {

// Replaces every invalid UTF-8 sequence with U+FFFD, one per offending byte.
std::string to_valid_utf8(std::string_view bytes);
// Trims Unicode white space at both ends of valid UTF-8.
std::string_view trim(std::string_view text);
// Lower-cases A–Z only; every other byte is kept.
std::string ascii_lower(std::string_view text);

}  // namespace vantor::radio
