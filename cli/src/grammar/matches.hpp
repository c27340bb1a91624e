#pragma once
// The result of a successful parse: per command level, the values of its
// arguments by id, and the chosen subcommand with its own result.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grammar/value.hpp"

namespace jorvanteli::cli::grammar {

enum class ValueSource { CommandLine, Environment, Default };

struct MatchedArg {
  std::vector<Value> values;
  ValueSource source = ValueSource::CommandLine;
};

class Matches {
 public:
  std::map<std::string, MatchedArg, std::less<>> args;
  std::string subcommand_name;
  std::unique_ptr<Matches> subcommand;

  const MatchedArg* find(std::string_view id) const {
    const auto it = args.find(id);
    return it == args.end() ? nullptr : &it->second;
  }

  // The first value of `id` when it is of type T.
  template <typename T>
  const T* one(std::string_view id) const {
    const MatchedArg* m = find(id);
    if (!m || m->values.empty()) return nullptr;
    return std::get_if<T>(&m->values.front());
  }

  // Every value of `id` that is of type T, in command-line order.
  template <typename T>
  std::optional<std::vector<T>> many(std::string_view id) const {
    const MatchedArg* m = find(id);
    if (!m) return std::nullopt;
    std::vector<T> out;
    out.reserve(m->values.size());
    for (const auto& v : m->values)
      if (const T* t = std::get_if<T>(&v)) out.push_back(*t);
    return out;
  }
};

}  // namespace jorvanteli::cli::grammar
