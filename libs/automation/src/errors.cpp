#include "jorvanteli/automation/errors.hpp"

#include <array>

#include <fmt/format.h>
#include <utf8proc.h>

namespace jorvanteli::automation {

namespace {

// Characters shown escaped: controls, separators other than the space,
// format, surrogate, private-use and unassigned code points, and the marks
// that extend the previous character.
bool shown_escaped(utf8proc_int32_t c) {
  if (c == ' ') return false;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
      return true;
    default:
      break;
  }
  return utf8proc_get_property(c)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t at = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (at < size) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &c);
    if (n <= 0) {
      // Not UTF-8: show the byte as a replacement escape rather than fail.
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(bytes[at]));
      ++at;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (shown_escaped(c)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n)));
        }
    }
    at += n;
  }
  out += '"';
  return out;
}

RegistryError::RegistryError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)) {
  text_ = kind_ == Kind::Unreadable
              ? "automation node registry is unreadable: " + detail_
              : "unknown automation node type " + quoted_form(detail_);
}

RegistryError RegistryError::unreadable(std::string reason) {
  return {Kind::Unreadable, std::move(reason)};
}

RegistryError RegistryError::unknown_node_type(std::string name) {
  return {Kind::UnknownNodeType, std::move(name)};
}

GraphError::GraphError(Kind kind, std::string detail, std::vector<ValidationIssue> issues)
    : kind_(kind), detail_(std::move(detail)), issues_(std::move(issues)) {
  switch (kind_) {
    case Kind::RegistryUnreadable:
      text_ = "automation node registry is unreadable: " + detail_;
      break;
    case Kind::UnknownNodeType:
      text_ = "unknown automation node type " + quoted_form(detail_);
      break;
    case Kind::Rejected:
      text_ = "automation graph rejected: " +
              (issues_.empty() ? std::string("unknown reason") : issues_.front().message);
      break;
    case Kind::NotJson:
      text_ = "automation graph is not valid JSON: " + detail_;
      break;
  }
}

GraphError::GraphError(const RegistryError& error)
    : GraphError(error.kind() == RegistryError::Kind::Unreadable ? Kind::RegistryUnreadable
                                                                 : Kind::UnknownNodeType,
                 error.detail(), {}) {}

GraphError GraphError::registry_unreadable(std::string reason) {
  return {Kind::RegistryUnreadable, std::move(reason), {}};
}
GraphError GraphError::unknown_node_type(std::string name) {
  return {Kind::UnknownNodeType, std::move(name), {}};
}
GraphError GraphError::rejected(std::vector<ValidationIssue> issues) {
  return {Kind::Rejected, {}, std::move(issues)};
}
GraphError GraphError::not_json(std::string description) {
  return {Kind::NotJson, std::move(description), {}};
}

std::string graph_error_text(const GraphError& error) {
  if (error.kind() == GraphError::Kind::Rejected) {
    return error.issues().empty() ? "automation graph rejected" : error.issues().front().message;
  }
  return error.what();
}

GraphEditError GraphEditError::no_node(std::string node_id) {
  return {Kind::NoNode, fmt::format("no node {} in the graph", quoted_form(node_id))};
}

GraphEditError GraphEditError::no_data_input(std::string node_id, std::string node_type,
                                             std::string pin, std::string inputs) {
  return {Kind::NoDataInput, fmt::format("node {} ({}) has no data input {}; its inputs: {}",
                                         quoted_form(node_id), node_type, quoted_form(pin), inputs)};
}

namespace {
constexpr std::array<std::string_view, 18> kIssueKindNames = {
    "too_large",      "bad_version",  "bad_nodes",        "bad_node",
    "bad_node_id",    "bad_node_type", "unknown_node_type", "disabled_node_type",
    "bad_param",      "bad_pin_ref",  "wire_kind_mismatch", "type_mismatch",
    "multiple_drivers", "data_cycle", "missing_input",    "bad_asset",
    "bad_options",    "bad_variables",
};
}  // namespace

std::string_view issue_kind_name(IssueKind kind) {
  return kIssueKindNames[static_cast<std::size_t>(kind)];
}

ValidationIssue node_issue(IssueKind kind, std::string_view message, std::string_view node_id,
                           std::string_view node_type) {
  return {kind, std::string(message), std::string(node_id), std::string(node_type)};
}

}  // namespace jorvanteli::automation
