#pragma once
// Paths and cells shared by the macro commands. Tables and field blocks
// escape the service's texts themselves; sentences that quote one escape it
// with platform::escape_controls.
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "jorvanteli/api/invalid_argument.hpp"
#include "jorvanteli/api/request.hpp"

namespace jorvanteli::cli::ops {

// An id as one encoded path segment; "", "." and ".." are refused
// (invalid_argument naming `what`), since the path would name another
// resource.
inline std::string id_path_segment(std::string_view id, std::string_view what) {
  try {
    return api::id_segment(id, what);
  } catch (const api::InvalidArgument& e) {
    throw AppError::invalid_argument(e.what());
  }
}

inline std::string script_path(std::string_view id) { return "/automations/" + id_path_segment(id, "macro id"); }

// "/phones/{phone}/automations[/{binding}]{rest}".
inline std::string binding_path(std::string_view phone_id, std::string_view binding_id = {},
                                std::string_view rest = {}) {
  std::string path = "/phones/" + id_path_segment(phone_id, "phone id") + "/automations";
  if (!binding_id.empty() || !rest.empty()) path += "/" + id_path_segment(binding_id, "binding id");
  path += rest;
  return path;
}

inline std::string yes_or_empty(bool flag) { return flag ? "yes" : ""; }

// Texts joined by ", ".
inline std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace jorvanteli::cli::ops
