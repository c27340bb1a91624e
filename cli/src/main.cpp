#include <cstdio>
#include <string>
#include <vector>

#include "cli.hpp"
#include "grammar/outcome.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  try {
    jorvanteli::cli::Cli cli = jorvanteli::cli::parse_command_line(args);
    (void)cli;
  } catch (const jorvanteli::cli::grammar::ParseExit& e) {
    std::fputs(e.text().c_str(), e.to_stdout() ? stdout : stderr);
    return e.exit_status();
  }
  return 0;
}
