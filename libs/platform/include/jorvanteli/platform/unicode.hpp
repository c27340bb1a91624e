#pragma once
// Unicode text helpers over UTF-8 strings. Bytes that are not UTF-8 count
// as one U+FFFD each.
#include <cstddef>
#include <string>
#include <string_view>

namespace jorvanteli::platform {

// The White_Space property (blank, tab, line breaks, no-break space,
// ideographic space and the like).
bool is_white_space(char32_t cp) noexcept;
// `s` without White_Space characters at both ends / at its end.
std::string_view trim_white_space(std::string_view s) noexcept;
std::string_view trim_end_white_space(std::string_view s) noexcept;

// Full lower and upper casing ("İ" lowers to "i̇", a final "Σ" to "ς",
// "ß" uppers to "SS").
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// The number of Unicode scalar values (not bytes, not display columns).
std::size_t char_count(std::string_view s) noexcept;

// Printable: not a control, format, surrogate, private-use, unassigned or
// separator character (the blank U+0020 is printable).
bool is_printable(char32_t cp) noexcept;
// A combining mark (general category Mn, Mc or Me).
bool is_combining_mark(char32_t cp) noexcept;

// The quoted form of a text in messages: between double quotes; a double
// quote, backslash, tab, carriage return, line feed and NUL escaped with a
// backslash (\t, \r, \n, \0), any other control or non-printable character
// and any combining mark as \u{hex}; everything else unchanged.
std::string quoted(std::string_view s);

}  // namespace jorvanteli::platform
