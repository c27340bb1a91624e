#pragma once
// The forms in which a server may echo a secret: as it is, percent-encoded
// (a URL, a form) and escaped as in a JSON string.
#include <string>
#include <string_view>
#include <vector>

namespace jorvanteli::api::detail {

// The bytes that no form changes: the unreserved characters of a URL.
bool plain_byte(unsigned char c) noexcept;

// The longest run of plain bytes of `secret`. Every form holds it as it is,
// so a text without it holds no form.
std::string_view longest_plain_run(std::string_view secret) noexcept;

// Every distinct form of `secret`, the secret itself first:
// - percent-encoded: every byte but the plain ones as %XX, and a space also
//   as "+", in upper- and lower-case hex;
// - JSON-escaped with `"` and `\` escaped, and each combination of what
//   writers differ in: control characters as \b \f \n \r \t (the rest as
//   \u00XX) or all as \u00XX; "/" as it is or as "\/"; "<", ">" and "&" as
//   they are or as \u escapes; other than ASCII as it is or as \u escapes
//   (surrogate pairs above U+FFFF); in upper- and lower-case hex.
std::vector<std::string> secret_forms(std::string_view secret);

}  // namespace jorvanteli::api::detail
