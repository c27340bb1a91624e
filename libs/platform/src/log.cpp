#include "jorvanteli/platform/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <forward_list>
#include <mutex>
#include <vector>

#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/platform/control_escape.hpp"

namespace jorvanteli::log {
namespace {

struct Directive {
  std::string target;  // empty: every target
  Level level;         // the least verbose level that passes; Off: none
};

// Directives ordered by target length, longest first, so the first match is
// the one with the longest target.
struct Filter {
  std::vector<Directive> directives;
  Level most_verbose = Level::Off;  // quick rejection of events below every directive
};

// Set once at start-up (tests may replace it). Replaced filters are left
// alive: another thread may still be reading one, and there are only a few.
std::atomic<const Filter*> g_filter{nullptr};
std::mutex g_write_mutex;

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// A target: a module path. Span and field selectors are not supported, so
// their characters make the directive invalid rather than silently odd.
bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::none_of(t.begin(), t.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '=' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '"';
  });
}

std::optional<Directive> parse_directive(std::string_view piece) {
  auto eq = piece.find('=');
  if (eq == std::string_view::npos) {
    if (auto level = parse_level(piece)) return Directive{"", *level};
    if (valid_target(piece)) return Directive{std::string(piece), Level::Trace};
    return std::nullopt;
  }
  auto target = trim(piece.substr(0, eq));
  auto level = parse_level(trim(piece.substr(eq + 1)));
  if (!valid_target(target) || !level) return std::nullopt;
  return Directive{std::string(target), *level};
}

// nullopt when any piece fails to parse.
std::optional<Filter> parse_filter(std::string_view spec) {
  Filter f;
  while (true) {
    auto comma = spec.find(',');
    auto piece = trim(spec.substr(0, comma));
    if (!piece.empty()) {
      auto d = parse_directive(piece);
      if (!d) return std::nullopt;
      // A later directive for the same target replaces an earlier one.
      auto same = std::find_if(f.directives.begin(), f.directives.end(),
                               [&](const Directive& x) { return x.target == d->target; });
      if (same != f.directives.end())
        same->level = d->level;
      else
        f.directives.push_back(std::move(*d));
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  std::stable_sort(f.directives.begin(), f.directives.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  for (const auto& d : f.directives) f.most_verbose = std::min(f.most_verbose, d.level);
  return f;
}

void install(Filter f) {
  // Every filter stays in one list that is never freed, so replaced ones stay
  // readable and leak checkers still see them as reachable.
  static std::mutex mutex;
  static auto* const kept = new std::forward_list<Filter>();
  std::lock_guard lock(mutex);
  kept->push_front(std::move(f));
  g_filter.store(&kept->front(), std::memory_order_release);
}

Filter warn_filter() { return *parse_filter("warn"); }

bool target_matches(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0)
    return false;
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

constexpr std::string_view kLevelText[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failure to log
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
      {"warn", Level::Warn},   {"error", Level::Error}, {"off", Level::Off}};
  for (const auto& [text, level] : kNames) {
    if (text.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
      char c = name[i];
      same = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == text[i];
    }
    if (same) return level;
  }
  return std::nullopt;
}

void install_logger() {
  const char* value = std::getenv("JORVANTELI_LOG");
  if (value == nullptr || !json::is_valid_utf8(value)) {
    install(warn_filter());
    return;
  }
  set_filter(value);
}

bool set_filter(std::string_view spec) {
  auto f = parse_filter(spec);
  install(f ? std::move(*f) : warn_filter());
  return f.has_value();
}

bool enabled(Level level, std::string_view target) {
  if (level == Level::Off) return false;
  const Filter* f = g_filter.load(std::memory_order_acquire);
  if (f == nullptr) return level >= Level::Warn;  // before install_logger
  if (level < f->most_verbose) return false;
  for (const auto& d : f->directives)
    if (target_matches(d.target, target)) return d.level != Level::Off && level >= d.level;
  return false;
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (enabled(level, target)) detail::emit(level, target, message, fields);
}

void detail::emit(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields) {
  if (level == Level::Off) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);

  std::string line;
  line.reserve(64 + target.size() + message.size());
  fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} ",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, now.tv_nsec / 1000, kLevelText[static_cast<int>(level)]);
  platform::append_escaped_controls(line, target);
  line += ": ";
  platform::append_escaped_controls(line, message);
  for (const auto& f : fields) {
    line += ' ';
    platform::append_escaped_controls(line, f.name);
    line += '=';
    platform::append_escaped_controls(line, f.value);
  }
  line += '\n';

  std::lock_guard lock(g_write_mutex);
  write_all(STDERR_FILENO, line);
}

}  // namespace jorvanteli::log
