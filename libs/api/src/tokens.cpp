/*
 * Gives token holders text forms for logs that print the expiry but never the tokens, plus a
 * default session lock for token sources.
 */
#include "jorvanteli/api/tokens.hpp"

#include <fmt/format.h>

namespace jorvanteli::api {

std::string TokenPair::fmt() const {
  return fmt::format(R"(TokenPair {{ access_token: "<redacted>", refresh_token: "<redacted>", expires_in: {} }})",
                     expires_in);
}

// The default has no stored session to lock: it returns a null lock and ignores the pair.
boost::asio::awaitable<std::unique_ptr<StoredSessionLock>> TokenSource::lock_and_reload(std::optional<TokenPair>) {
  co_return nullptr;
}

std::string FixedPair::fmt() const { return "FixedPair(" + pair_.fmt() + ")"; }

std::shared_ptr<TokenSource> make_fixed_pair(TokenPair pair) {
  return std::make_shared<FixedPair>(std::move(pair));
}

}  // namespace jorvanteli::api
