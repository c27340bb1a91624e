/*
 * Reads, writes and interprets the state file of the daily release check, and reads from the
 * environment whether the check runs and which manifest address it uses. The state is JSON, either
 * an object or a two-element array of timestamp and version. Reading never throws: any failure
 * counts as no state, which fetch_due treats as due. Writing goes through a per-process temporary
 * file and a rename, and its failures are only logged. update_notice and update_status_from
 * compare the stored latest version with kCurrentVersion to build the notice line and the reported
 * status.
 */
#include "update/check.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "jorvanteli/json/utf8.hpp"
#include "jorvanteli/json/writer.hpp"
#include "jorvanteli/platform/config_dir.hpp"
#include "jorvanteli/platform/files.hpp"
#include "jorvanteli/platform/log.hpp"
#include "jorvanteli/platform/system.hpp"
#include "jorvanteli/platform/unicode.hpp"

#include "update/manifest.hpp"
#include "update/version.hpp"

namespace jorvanteli::cli::update {

namespace {
constexpr std::string_view kLogTarget = "jorvanteli_cli::update";
}  // namespace

const json::Record<CheckState>& json_record(const CheckState*) {
  static const json::Record<CheckState> r("CheckState", {
      json::required<&CheckState::checked_at_ms>("checked_at_ms"),
      json::field<&CheckState::latest_version>("latest_version"),
  });
  return r;
}

std::optional<CheckLocation> check_state_location() {
  if (update_check_disabled()) return std::nullopt;
  auto dir = platform::config_dir();
  if (!dir) return std::nullopt;
  // The manifest address is taken here, once, so the location carries the address in force when it
  // was built.
  return CheckLocation{*dir / "update-check.json", manifest_url()};
}

std::optional<CheckState> decode_check_state(std::string_view text) {
  try {
    return json::decode(text, [](json::Reader& r) {
      // An array must hold exactly a timestamp and then a version or null; for example [5,
      // "1.2.0"] gives checked_at_ms 5 and version "1.2.0", while [5] fails with the second
      // message.
      if (r.peek() != json::Reader::Next::Sequence) return json::read<CheckState>(r);
      // The array form holds both fields; the record alone would take [t] too.
      CheckState state;
      r.begin_array();
      if (!r.next_element()) r.fail("invalid length 0, expected two elements");
      state.checked_at_ms = json::read<std::uint64_t>(r);
      if (!r.next_element()) r.fail("invalid length 1, expected two elements");
      state.latest_version = json::read<std::optional<std::string>>(r);
      r.end_array(2);
      return state;
    });
  } catch (const json::DecodeError&) {
    // Malformed JSON, a missing field or a wrong type all end here as no state, so a garbled file
    // simply makes the next check fetch again.
    return std::nullopt;
  }
}

std::string encode_check_state(const CheckState& state) {
  // Keys in ascending order, which is also the file's field order.
  return json::to_string(json::to_value(state));
}

std::optional<CheckState> read_check_state(const CheckLocation& location) {
  // Any failure is no state: a missing file, an unreadable one, a folder in
  // its place (reading one throws).
  std::string text;
  try {
    std::ifstream in(location.state_path, std::ios::binary);
    if (!in) return std::nullopt;
    text.assign(std::istreambuf_iterator<char>(in), {});
    // bad() catches a read error partway through; a short or empty file is not an error here and
    // is left to the decoder.
    if (in.bad()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return decode_check_state(text);
}

void write_check_state(const CheckLocation& location, const CheckState& state) {
  const std::filesystem::path& target = location.state_path;
  // ".update-check.json.<pid>" beside the state file. Whatever is at that
  // name (a leftover of an earlier process with the same id, or a link
  // planted to redirect the write) is removed, and the file is created
  // exclusively, which never follows a link; one planted again in between
  // fails the write.
  const std::filesystem::path temp =
      target.parent_path() / fmt::format(".{}.{}", target.filename().string(), platform::process_id());
  try {
    platform::make_directories(target.parent_path());
    const std::string text = encode_check_state(state);
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + temp.string());
    std::string_view rest = text;
    int err = 0;
    while (!rest.empty() && err == 0) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      // A partial write only advances the view, and EINTR retries, so the loop ends with
      // everything written or with the first real error.
      if (n >= 0) rest.remove_prefix(static_cast<std::size_t>(n));
      else if (errno != EINTR) err = errno;
    }
    // The data is flushed before the rename, so the name never points at a file whose contents
    // have not reached the disk.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    // rename replaces the old state in one step, so a reader sees either the old file or the new
    // one, never a half-written one.
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) throw std::system_error(err, std::generic_category(), "write " + target.string());
  } catch (const std::exception& e) {
    // On any failure the temporary file is unlinked, so a failed attempt leaves only the previous
    // state file behind.
    if (log::enabled(log::Level::Debug, kLogTarget))
      log::write(log::Level::Debug, kLogTarget, "could not record the update check",
                 {{"error", e.what()}});
    ::unlink(temp.c_str());
  }
}

bool update_check_disabled() {
  const char* v = std::getenv("JORVANTELI_NO_UPDATE_CHECK");
  // Unset, "" and "0" keep the check on; any other text switches it off, including "false" or
  // "00".
  return v && *v && std::string_view(v) != "0";
}

std::string manifest_url() {
  // A value that is not valid UTF-8, or that is only white space, falls back to the built-in
  // address.
  if (const char* v = std::getenv("JORVANTELI_UPDATE_URL"); v && json::is_valid_utf8(v)) {
    std::string_view url = platform::trim_white_space(v);
    if (!url.empty()) return std::string(url);
  }
  return std::string(kDefaultManifestUrl);
}

bool fetch_due(const std::optional<CheckState>& state, std::uint64_t now_ms) {
  if (!state) return true;
  std::uint64_t at = state->checked_at_ms;
  // A clock that went back is tolerated up to a day: with at = now + kDayMs the difference is not
  // greater than kDayMs, so age is 0 and no fetch is due; at = now + kDayMs + 1 is due.
  if (at > now_ms && at - now_ms > kDayMs) return true;  // more than a day ahead
  std::uint64_t age = at >= now_ms ? 0 : now_ms - at;
  // Exactly one day counts as stale: at = now - kDayMs gives age kDayMs, and the fetch is due.
  return age >= kDayMs;
}

std::optional<std::string> update_notice(const std::optional<std::string>& latest) {
  // An equal or older latest version gives no notice, just like an unknown one.
  if (!latest || !version_newer(*latest, kCurrentVersion)) return std::nullopt;
  return fmt::format("jorvanteli {} is available (you have {}): run jorvanteli update", *latest,
                     kCurrentVersion);
}

UpdateStatus update_status_from(const CheckOutcome& outcome) {
  UpdateStatus s;
  s.current = std::string(kCurrentVersion);
  // This reflects the environment at call time, separately from the outcome.
  s.check = update_check_disabled() ? "disabled" : "enabled";
  // With the check off the outcome is empty, so the time and version stay empty and
  // update_available stays false.
  if (outcome) {
    s.checked_at_ms = outcome->checked_at_ms;
    s.latest_version = outcome->latest_version;
    s.update_available = s.latest_version && version_newer(*s.latest_version, kCurrentVersion);
  }
  return s;
}

}  // namespace jorvanteli::cli::update
