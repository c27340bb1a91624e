#include "jorvanteli/platform/unread_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace jorvanteli::platform {
namespace {

constexpr std::size_t kPage = 4096;

struct Case {
  const char* name;
  std::size_t pages_free;  // of a blocking pipe of four pages that nobody reads
  std::size_t text_size;
  std::size_t written;
  bool whole;
};

// A pipe's room is counted in pages: poll says POLLOUT while one is free, and
// a step of PIPE_BUF bytes then fits whole without waiting.
const Case kCases[] = {
    {"full", 0, 100, 0, false},
    {"room_for_a_line", 1, 100, 100, true},
    {"room_for_part_of_a_long_text", 2, 3 * kPage + 100, 2 * kPage, false},
    {"room_for_a_long_text", 4, 3 * kPage + 100, 3 * kPage + 100, true},
};

class WriteIfRoom : public testing::TestWithParam<Case> {};

TEST_P(WriteIfRoom, WritesWhatFitsAtOnceAndNeverWaits) {
  const Case& c = GetParam();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int read_end = ends[0], write_end = ends[1];
  ASSERT_EQ(::fcntl(write_end, F_SETPIPE_SZ, int(4 * kPage)), int(4 * kPage));
  const std::string page(kPage, 'f');
  for (std::size_t i = c.pages_free; i < 4; ++i) ASSERT_EQ(::write(write_end, page.data(), kPage), ssize_t(kPage));

  ::alarm(60);  // a write that waits would hang here
  const std::string text(c.text_size, 't');
  EXPECT_EQ(write_if_room(write_end, text), c.whole);
  ::alarm(0);

  std::string got(8 * kPage, '\0');
  ASSERT_EQ(::fcntl(read_end, F_SETFL, O_NONBLOCK), 0);
  const ssize_t n = ::read(read_end, got.data(), got.size());
  got.resize(n > 0 ? std::size_t(n) : 0);
  EXPECT_EQ(got, std::string((4 - c.pages_free) * kPage, 'f') + std::string(c.written, 't'));
  ::close(read_end);
  ::close(write_end);
}

INSTANTIATE_TEST_SUITE_P(Pipes, WriteIfRoom, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jorvanteli::platform
