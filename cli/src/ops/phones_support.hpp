#pragma once
// Sending and reading of the phone, credit and autoclicker commands, with
// every service failure turned into the AppError that holds it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "error.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/request.hpp"
#include "resolve.hpp"

namespace jorvanteli::cli::ops {

inline api::ApiRequest request(api::HttpMethod method, std::string path) {
  api::ApiRequest req;
  req.method = method;
  req.path = std::move(path);
  return req;
}

// "/phones/{id}{rest}" with the id as one encoded path segment. An id that
// would not stay one segment ("", ".", "..") is refused: once resolved, the
// path would name another resource.
inline std::string phone_path(std::string_view id, std::string_view rest = {}) {
  std::string path = "/phones/";
  try {
    path += api::id_segment(id, "phone id");
  } catch (const api::InvalidArgument& e) {
    throw AppError::invalid_argument(e.what());
  }
  path += rest;
  return path;
}

// The body of a 2xx answer; none is the decode failure "empty response body".
inline boost::asio::awaitable<api::AnswerBody> send_for_body(const api::ApiClient& client, api::ApiRequest req) {
  co_return co_await lift_api_error(api::send_expecting_body(client, std::move(req)));
}

// One whole answer body read as T; a failure is the service's decode error.
template <typename T>
T read_answer(const api::AnswerBody& body) {
  try {
    return api::decode_answer<T>(body);
  } catch (const api::ApiError& e) {
    throw AppError(e);
  }
}

template <typename T>
boost::asio::awaitable<T> send_for(const api::ApiClient& client, api::ApiRequest req) {
  co_return read_answer<T>(co_await send_for_body(client, std::move(req)));
}

}  // namespace jorvanteli::cli::ops
