/*
 * Converts text between UTF-16 and UTF-8, turns system error codes into readable messages and
 * quotes command line arguments. Each conversion asks the API for the output size first and then
 * fills a string of exactly that size. The narrowing functions share one helper and differ only in
 * the flags they pass and in how they report failure.
 */
#include "platform/windows/wide.hpp"

#include <limits>

// The conversions below pass every length explicitly, so text need not end in
// a NUL: bugprone-suspicious-stringview-data-usage does not apply.
namespace vantor::platform::win {

// Empty input, input longer than an int can count and a failed conversion all return an empty
// string, so a caller cannot tell them apart.
std::wstring widen(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int in = static_cast<int>(utf8.size());
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
    return out;
}

namespace {

std::optional<std::string> to_utf8(std::wstring_view utf16, DWORD flags) {
    // Handled first because the API fails on a zero length, which would turn valid empty text into
    // nothing.
    if (utf16.empty()) return std::string();
    if (utf16.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const int in = static_cast<int>(utf16.size());
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    const int n = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    WideCharToMultiByte(CP_UTF8, flags, utf16.data(), in, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

std::optional<std::string> narrow(std::wstring_view utf16) {
    // The flag makes the sizing call return 0 on an unpaired surrogate, which the helper reports
    // as nothing.
    return to_utf8(utf16, WC_ERR_INVALID_CHARS);
}

std::string narrow_lossy(std::wstring_view utf16) {
    // With no flags bad surrogates are replaced, so the fallback covers text that is too long or a
    // conversion that fails otherwise.
    return to_utf8(utf16, 0).value_or(std::string());
}

std::string error_text(DWORD code) {
    wchar_t* raw = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::string text;
    if (n > 0 && raw) text = narrow_lossy(std::wstring_view(raw, n));
    if (raw) LocalFree(raw);
    // Full stops and spaces go as well as line breaks, so the message can sit inside a longer
    // sentence. If nothing remains, the number stands in: "system error 5".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

std::wstring quote_argument(std::wstring_view arg) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are only special in front of a quote: double them there.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // And in front of the closing quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace vantor::platform::win
