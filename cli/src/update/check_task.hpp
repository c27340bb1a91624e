#pragma once
// The release check as a task of the runtime.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "update/check.hpp"

namespace jorvanteli::cli::update {

// How long the check may spend on the network.
inline constexpr std::chrono::milliseconds kCheckBound{2000};

// Fetches the manifest and gives its version text; throws on any failure.
using VersionFetch = std::function<boost::asio::awaitable<std::string>(
    std::string url, std::chrono::milliseconds timeout)>;

// One check with the given parts: read the state, fetch when it is due (the
// fetch is abandoned after `bound`), record the attempt. Never throws.
boost::asio::awaitable<CheckOutcome> run_check(std::optional<CheckLocation> location,
                                               VersionFetch fetch,
                                               std::chrono::milliseconds bound = kCheckBound);

// The process's one release check: the first caller runs it, every other
// caller (concurrent or later) gets the same outcome.
boost::asio::awaitable<CheckOutcome> cached_update_check();

// Settles the process's check on the calling thread when it has nothing to
// fetch: switched off (no outcome) or a state file less than a day old (its
// contents). That outcome goes into the check's once-cell, so every later
// caller gets it, and is given back. None when a fetch is due (or the check
// already ran or runs): then it has to run as a task.
std::optional<CheckOutcome> settle_check_unless_due();

// Awaits the process's check and reports it.
boost::asio::awaitable<UpdateStatus> update_status();

}  // namespace jorvanteli::cli::update
