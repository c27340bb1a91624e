#pragma once
// Process-wide leveled logger writing one line per event to standard error:
//
//   2025-01-02T03:04:05.123456Z  WARN jorvanteli_cli::store: message name=value
//
// The filter comes from JORVANTELI_LOG (see install_logger). Safe to use from
// any thread; each event is written as one whole line.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace jorvanteli::log {

// From most to least verbose. `Off` is only a filter level: it lets nothing through.
enum class Level { Trace, Debug, Info, Warn, Error, Off };

// An extra name=value pair written after the message.
struct Field {
  std::string_view name;
  std::string value;
};

// Reads JORVANTELI_LOG and installs its filter; call once, first thing in main.
// Unset, not valid UTF-8, or any directive that does not parse: the filter is "warn".
// Set but empty (or only commas): an empty filter, which lets nothing through.
void install_logger();

// Replaces the filter with the directives of `spec` (the JORVANTELI_LOG form:
// comma-separated `level`, `target=level` or `target`). Returns false and
// installs "warn" when a directive does not parse.
bool set_filter(std::string_view spec);

// The level named by `name` (trace, debug, info, warn, error, off; any letter case).
std::optional<Level> parse_level(std::string_view name);

// Whether an event of `level` and `target` passes the filter.
bool enabled(Level level, std::string_view target);

// Writes one event when it passes the filter. Line breaks and other control
// characters in the message and the values are escaped, so an event stays one line.
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

namespace detail {
// Writes without consulting the filter (the caller has).
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields);
}  // namespace detail

template <typename... Args>
void event(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
  if (enabled(level, target))
    detail::emit(level, target, fmt::format(format, std::forward<Args>(args)...), {});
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
