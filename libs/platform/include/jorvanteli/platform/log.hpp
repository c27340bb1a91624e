#pragma once
// Process-wide leveled logger writing one line per event to standard error.
// The filter comes from JORVANTELI_LOG (see install_logger).
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace jorvanteli::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// An extra name=value pair written after the message.
struct Field {
  std::string_view name;
  std::string value;
};

// Reads JORVANTELI_LOG and installs the filter; call once, first thing in main.
void install_logger();

// Replaces the filter with the directives of `spec` (the JORVANTELI_LOG form).
// Returns false and installs "warn" when a directive does not parse.
bool set_filter(std::string_view spec);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

template <typename... Args>
void event(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { event(Level::Trace, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { event(Level::Debug, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { event(Level::Info, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { event(Level::Warn, target, f, std::forward<Args>(a)...); }
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) { event(Level::Error, target, f, std::forward<Args>(a)...); }

}  // namespace jorvanteli::log
