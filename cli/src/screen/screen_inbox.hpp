#pragma once
// What reaches a screen command from its stream session's tasks: video units
// and status reports, unbounded, so that the session never waits on the
// command. The command takes them with wait_for_picture.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "jorvanteli/stream/video_unit.hpp"
#include "jorvanteli/stream/waker.hpp"

namespace jorvanteli::cli::screen {

class ScreenInbox {
 public:
  explicit ScreenInbox(const boost::asio::any_io_executor& receiver);

  void push_unit(stream::VideoUnit unit);
  void push_status(std::uint8_t code, std::optional<std::string> text);
  // No unit comes any more (the session's video sink is gone).
  void close_video();

  struct Item {
    std::optional<stream::VideoUnit> unit;
    std::optional<std::pair<std::uint8_t, std::optional<std::string>>> status;
    bool video_closed = false;
    bool timed_out = false;
  };
  // One of the sources that are ready, picked at random so that none is
  // favoured: a unit, a status report, the end of the video (only once no
  // report is left, so that a failure's own text wins over it), and the
  // deadline when `expired`. None when nothing is ready.
  std::optional<Item> take(std::minstd_rand& random, bool expired);

  stream::Waker& waker() { return *waker_; }

 private:
  std::mutex mutex_;
  std::deque<stream::VideoUnit> units_;
  std::deque<std::pair<std::uint8_t, std::optional<std::string>>> statuses_;
  bool video_closed_ = false;
  std::shared_ptr<stream::Waker> waker_;
};

}  // namespace jorvanteli::cli::screen
