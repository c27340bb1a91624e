/*
 * Helpers that run parse_command_line on an argument list, with a fixed program path and an
 * environment read from a map. They catch the ParseExit that a help, version or usage request
 * throws and keep its status, text and stream in a Parsed value.
 */
#pragma once
// Helpers for tests that parse command lines.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "grammar/outcome.hpp"

namespace jorvanteli::cli::test {

using Env = std::map<std::string, std::string>;

inline EnvLookup env_of(Env env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

struct Parsed {
  std::optional<Cli> cli;
  int status = 0;
  std::string text;
  bool to_stdout = false;
};

inline Parsed parse_args(std::vector<std::string> args, Env env = {}) {
  // A fixed program path, so usage lines name jorvanteli.
  args.insert(args.begin(), "/usr/local/bin/jorvanteli");
  Parsed p;
  try {
    p.cli = parse_command_line(args, env_of(std::move(env)));
  } catch (const grammar::ParseExit& e) {
    p.status = e.exit_status();
    p.text = e.text();
    p.to_stdout = e.to_stdout();
  }
  return p;
}

}  // namespace jorvanteli::cli::test
