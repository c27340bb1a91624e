#pragma once
// What every command takes: the profile, the API origin and the stream
// origin. The session tokens and the API client join it with sign-in.
#include <optional>
#include <string>

namespace jorvanteli::cli {

struct SessionContext {
  std::string api_origin;
  std::string profile;
  std::optional<std::string> stream_origin;
};

// Builds the context of a profile; sends no request and needs no session.
// Provisional: takes the given values as they are until the session store
// lands.
inline SessionContext session_context(std::string profile, std::optional<std::string> api) {
  SessionContext ctx;
  ctx.profile = std::move(profile);
  ctx.api_origin = api ? std::move(*api) : std::string("https://api.jorvanteli.com");
  return ctx;
}

}  // namespace jorvanteli::cli
