#include "cli.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "grammar/help.hpp"
#include "grammar/parser.hpp"
#include "jorvanteli/platform/unicode.hpp"

namespace jorvanteli::cli {

std::variant<double, std::string> parse_fraction(std::string_view text) {
  static const std::string kRefusal = "must be a number from 0 to 1";
  std::string_view s = platform::trim_white_space(text);
  // from_chars takes no leading "+"; a sign after it stays refused.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return kRefusal;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || end != s.data() + s.size()) return kRefusal;
  if (ec == std::errc::result_out_of_range) {
    // A well-formed number beyond the double's range: strtod rounds what is
    // too small to zero and what is too large to infinity, as any reader of
    // decimal numbers does; the range check below decides.
    value = std::strtod(std::string(s).c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return kRefusal;
  }
  if (!(value >= 0.0 && value <= 1.0)) return kRefusal;
  return value;
}

std::variant<std::uint32_t, std::string> parse_rate_arg(std::string_view text) {
  return parse_autoclicker_rate(text);
}

Cli parse_command_line(const std::vector<std::string>& argv, const EnvLookup& env) {
  grammar::Matches matches;
  {
    const grammar::Command root = build_cli_command(env);
    matches = grammar::parse(root, argv);
  }
  try {
    return read_cli(matches);
  } catch (const ReadCliError& e) {
    // Reported like any usage error, against a fresh tree.
    const grammar::Command root = build_cli_command(env);
    grammar::CommandPath path{grammar::program_name(argv.empty() ? std::string_view() : argv[0], root.name),
                              {&root}};
    throw grammar::ParseExit(grammar::ParseExit::Kind::UsageError,
                             grammar::render_usage_error(path, e.message));
  }
}

}  // namespace jorvanteli::cli
