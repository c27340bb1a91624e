#pragma once
// Fetching release files: the manifest and the archives. Only https, or
// plain http to a loopback host, is ever used (the HTTP client refuses the
// rest before connecting).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "update/manifest.hpp"

namespace jorvanteli::cli::update {

// The body of a 2xx answer to a GET of `url`, or none when it is longer than
// `limit` bytes (reading stops there). Other failures: update_unavailable.
boost::asio::awaitable<std::optional<std::string>> fetch_bounded(std::string url,
                                                                 std::chrono::milliseconds timeout,
                                                                 std::size_t limit);

// The same with the HTTP client's default limit; a longer answer fails.
boost::asio::awaitable<std::string> fetch_url(std::string url, std::chrono::milliseconds timeout);

// The manifest at `url`, with a version that parses; update_unavailable
// otherwise.
boost::asio::awaitable<Manifest> fetch_manifest(std::string url, std::chrono::milliseconds timeout);

// The version text of the manifest at `url`.
boost::asio::awaitable<std::string> fetch_manifest_version(std::string url,
                                                           std::chrono::milliseconds timeout);

}  // namespace jorvanteli::cli::update
