/*
 * Checks that SharedLibrary opens the first loadable name among several and looks up its symbols,
 * then checks process facts: the executable's path, the host name and the millisecond clock.
 */
#include "jorvanteli/platform/shared_library.hpp"
#include "jorvanteli/platform/system.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace jorvanteli::platform {
namespace {

TEST(SharedLibrary, FirstLoadableNameAndSymbols) {
  std::string error;
  // The first name cannot load, so libm.so.6 is the one opened.
  auto lib = SharedLibrary::open({"libjv-not-there.so.1", "libm.so.6"}, &error);
  ASSERT_TRUE(lib);
  auto cosine = lib->function<double(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(lib->symbol("jv_no_such_symbol"), nullptr);

  EXPECT_FALSE(SharedLibrary::open({"libjv-not-there.so.1"}, &error));
  EXPECT_NE(error.find("libjv-not-there.so.1"), std::string::npos) << error;
}

TEST(System, ProcessFacts) {
  EXPECT_EQ(current_exe().filename(), "jv_platform_tests");
  EXPECT_TRUE(current_exe().is_absolute());
  auto host = host_name();
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->empty());
  auto ms = now_unix_ms();
  auto s = std::uint64_t(std::time(nullptr));
  // time() reads a coarse clock that may lag the precise one by a tick.
  EXPECT_LE(ms / 1000, s + 1);
  // Together with the line above, this lets the two clocks differ by up to a second either way.
  EXPECT_GE(ms / 1000 + 1, s);
}

}  // namespace
}  // namespace jorvanteli::platform
