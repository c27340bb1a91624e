#pragma once
// Typing into the phone: a text of any length goes out in batches that the
// stream's outbound queue always has room for, one after the other.
#include <cstddef>
#include <memory>
#include <string>

#include "jorvanteli/stream/input_report.hpp"
#include "runtime.hpp"
#include "screen/screen_session.hpp"

namespace jorvanteli::cli::screen {

// Frames handed to the session at a time: half its outbound queue, so that the
// session's own pings and keyframe requests always find room beside them.
inline constexpr std::size_t kTypingBatch = 128;

// Sends the text as IME commits when the phone reported an active input
// method, else as injected text. Each batch of kTypingBatch frames is handed
// over once every frame before it was written, each wait bounded by the
// session's timeout. The first failure (kept by `report`) ends the typing and
// nothing is sent again. An empty text is invalid_argument "nothing to type".
Awaitable<void> type_into_phone(const ScreenSession& session, const std::string& text,
                                const std::shared_ptr<stream::InputReport>& report);

}  // namespace jorvanteli::cli::screen
