/*
 * Checks a graph's authored metadata and returns one message per problem found.
 * check_graph_metadata reports platform-owned keys present in the graph, malformed permissions,
 * and errors in the option definitions. It also reports each node param that references an
 * undeclared option, or an option whose type the param cannot take. An option menu that cannot be
 * read adds its one message and ends the checks there. Permissions may hold only http.hosts, an
 * array of at most 32 lowercase host names, each optionally prefixed by "*.".
 */
#include "jorvanteli/automation/metadata.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "jorvanteli/automation/options.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "json_util.hpp"

namespace jorvanteli::automation {

namespace {

// The platform sets these keys; a graph that keeps any of them gets one message per key.
constexpr std::string_view kPlatformKeys[] = {"option_values", "run_context", "source_hidden",
                                              "agent_requires"};

bool valid_host(std::string_view host) {
  // The 253-character limit applies to the whole string, "*." prefix included.
  if (host.empty() || host.size() > 253) return false;
  std::string_view rest = host;
  // Only one leading "*." is allowed; any further '*' fails the character check below.
  if (rest.substr(0, 2) == "*.") rest.remove_prefix(2);
  if (rest.empty() || rest.front() == '.' || rest.back() == '.') return false;
  bool letter = false;
  // Only lowercase letters, digits, '-' and '.' pass, so an uppercase letter rejects the whole
  // host.
  for (unsigned char c : rest) {
    if (c >= 'a' && c <= 'z') {
      letter = true;
    } else if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) {
      return false;
    }
  }
  return letter;
}

// Whether an option of type `option` may feed a param of this spec.
bool option_fits(const ParamSpec& param, const OptionDef& def) {
  const OptionType t = def.type;
  switch (param.type) {
    case ParamType::Int: return t == OptionType::Int;
    // A Float param also takes an Int option.
    case ParamType::Float: return t == OptionType::Int || t == OptionType::Float;
    case ParamType::Bool: return t == OptionType::Bool;
    case ParamType::Color: return t == OptionType::Color;
    case ParamType::TypeId: return false;
    // A Literal param takes any option type except Position.
    case ParamType::Literal: return t != OptionType::Position;
    case ParamType::String: {
      // A String param with no listed options takes free text.
      const bool free_text = param.options.empty();
      if (t == OptionType::String) return free_text;
      if (t == OptionType::Select) {
        if (!def.choices) return false;
        // A Select option fits a restricted param only if each of its choices is listed. With
        // choices a and b, param options a, b, c fit, but a, d do not; a Select without choices
        // never fits.
        if (free_text || def.choices->empty()) return true;
        return std::all_of(def.choices->begin(), def.choices->end(), [&](const OptionChoice& c) {
          return std::find(param.options.begin(), param.options.end(), c.value) != param.options.end();
        });
      }
      if (t == OptionType::Key) {
        // A Key option fits a restricted param only if "KeyA" is among the param's options.
        return free_text ||
               std::find(param.options.begin(), param.options.end(), "KeyA") != param.options.end();
      }
      return false;
    }
  }
  return false;
}

std::optional<std::string_view> permissions_fault(const json::Value& p) {
  if (!p.is_object()) return "must be an object";
  // Any top-level key other than "http" is a fault, while an absent http is fine.
  for (const auto& [key, v] : *p.as_object()) {
    if (key != "http") return "only \"http\" is known";
  }
  const json::Value* http = p.find("http");
  if (!http) return std::nullopt;
  if (!http->is_object()) return "http must be an object";
  for (const auto& [key, v] : *http->as_object()) {
    if (key != "hosts") return "http takes only \"hosts\"";
  }
  const json::Value* hosts = http->find("hosts");
  if (!hosts) return std::nullopt;
  if (!hosts->is_array()) return "hosts must be an array";
  std::vector<std::string_view> names;
  for (const auto& h : *hosts->as_array()) {
    if (!h.is_string()) return "hosts must be strings";
    names.push_back(*h.as_string());
  }
  // More than 32 hosts, or any invalid host, gives one shared message.
  if (names.size() > 32 || !valid_http_hosts(names)) {
    return "hosts must be up to 32 lowercase host names or *.suffix";
  }
  return std::nullopt;
}

}  // namespace

bool valid_http_hosts(const std::vector<std::string_view>& hosts) {
  return std::all_of(hosts.begin(), hosts.end(), valid_host);
}

std::optional<std::string> check_permissions(const AutomationGraph& graph) {
  // A graph that keeps no permissions has nothing to report here.
  const ParamValue* kept = graph.kept("permissions");
  if (!kept) return std::nullopt;
  if (auto fault = permissions_fault(param_value_to_json(*kept))) {
    return "permissions are malformed: " + std::string(*fault);
  }
  return std::nullopt;
}

std::vector<std::string> check_graph_metadata(const AutomationGraph& graph) {
  std::vector<std::string> out;
  for (auto key : kPlatformKeys) {
    if (graph.kept(key)) out.push_back(fmt::format("{} is owned by the platform and cannot be authored", key));
  }
  if (auto p = check_permissions(graph)) out.push_back(std::move(*p));
  auto menu = read_graph_options(graph);
  // Without readable option definitions the reference checks below cannot run, so the checks stop
  // here.
  if (auto* e = std::get_if<std::string>(&menu)) {
    out.push_back(std::move(*e));
    return out;
  }
  const auto& defs = std::get<std::vector<OptionDef>>(menu);
  for (auto& m : check_option_defs(defs)) out.push_back(std::move(m));

  // Looked up once per reference: a scan of the menu for each would make a
  // large graph quadratic. The first definition of a key is the one that counts.
  std::unordered_map<std::string_view, const OptionDef*> by_key;
  by_key.reserve(defs.size());
  // emplace does not overwrite, so the first definition of a key stays in the map.
  for (const auto& d : defs) by_key.emplace(d.key, &d);

  std::vector<std::pair<const std::string*, std::string>> refs;  // param name, option key
  for (const auto& node : graph.nodes) {
    refs.clear();
    for (const auto& [name, value] : node.params) {
      // Each ref points at a param name inside node.params, so it is valid only while this node is
      // being checked; the vector is cleared for each node.
      if (auto key = option_ref_key(value)) refs.emplace_back(&name, std::move(*key));
    }
    if (refs.empty()) continue;
    // In param name order, so that one node's messages come in a fixed order.
    std::sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    const NodeSpec* spec = nullptr;
    bool looked_up = false;
    for (const auto& ref : refs) {
      const std::string* param_name = ref.first;
      const std::string& key = ref.second;
      auto found = by_key.find(key);
      // An undeclared reference is reported even when the node's type has no spec.
      if (found == by_key.end()) {
        out.push_back(fmt::format("node {} param {} references an option that is not declared",
                                  node.id, *param_name));
        continue;
      }
      // node_spec is looked up at most once per node, and only once a declared reference needs it.
      if (!looked_up) {
        spec = node_spec(node.type);
        looked_up = true;
      }
      // An unknown node type or param skips the type check, so only declared, known params can get
      // the "cannot take" message.
      const ParamSpec* param = spec ? spec->param(*param_name) : nullptr;
      const OptionDef& def = *found->second;
      if (param && !option_fits(*param, def)) {
        out.push_back(fmt::format("node {} param {} cannot take a {} option", node.id, *param_name,
                                  capitalized_name(def.type)));
      }
    }
  }
  return out;
}

}  // namespace jorvanteli::automation
