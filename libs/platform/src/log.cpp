#include "jorvanteli/platform/log.hpp"

#include <cstdio>

namespace jorvanteli::log {

// Provisional: passes warn and above; the directive filter and the line
// format replace this.
void install_logger() {}
bool set_filter(std::string_view) { return true; }
bool enabled(Level level, std::string_view) { return level >= Level::Warn; }
void write(Level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  std::string line(target);
  line += ": ";
  line += message;
  for (const auto& f : fields) line += fmt::format(" {}={}", f.name, f.value);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace jorvanteli::log
