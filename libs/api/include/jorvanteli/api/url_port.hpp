#pragma once
// The port of a parsed URL, read strictly.
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/url/url_view.hpp>

namespace jorvanteli::api {

// The port of a URL whose authority has one: the text after the authority's
// last ':', 1 to 65535 in decimal digits (leading zeros allowed); none for
// anything else. Boost.URL's own port() and port_number() are not used: they
// keep only the leading digits ("80x" reads as 80) and wrap numbers past
// 65535 (99999 would dial 34463).
std::optional<std::uint16_t> url_port(std::string_view encoded_authority);

// False when what follows the authority is no path: Boost.URL reads
// "http://h:80x/" as the port 80 and the path "x/", where the URL is malformed.
inline bool path_follows_authority(const boost::urls::url_view& u) {
  return u.encoded_path().empty() || u.encoded_path().starts_with('/');
}

}  // namespace jorvanteli::api
