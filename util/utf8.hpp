// UTF-8 helpers shared by the portable core and the platform backends. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantor::text {

// `bytes` with every invalid sequence (stray bytes, overlong forms, surrogates,
// values past U+10FFFF, cut-off sequences) replaced by U+FFFD, byte by byte.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// UTF-16 text (Windows paths and API strings) as UTF-8, with every unpaired
// surrogate replaced by U+FFFD.
std::string lossy_utf8(std::u16string_view units);

}  // namespace vantor::text
