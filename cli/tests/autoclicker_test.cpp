// The autoclicker: its argument rules and texts, and status, on and off
// against the fake service with the refusal of a phone that is not running.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ops/autoclicker.hpp"
#include "phones_fake.hpp"

namespace jorvanteli::cli::ops {
namespace {

using testing::compact;
using testing::FakeServiceTest;
using testing::json_answer;
using testing::phone_json;
using testing::refusal;

// Each case records "target" or "no target" from check_autoclicker_args' result, or the AppError
// message, whose code must be invalid_argument. The table fixes which fault wins: a bad rate
// before everything, a rate with status before a lone x or y, a lone x or y before the
// status-with-x-and-y message.
TEST(AutoclickerRulesTest, ArgumentRulesInOrder) {
  using A = AutoclickerAction;
  using R = std::optional<std::uint32_t>;
  using F = std::optional<double>;
  constexpr std::string_view kRate = "rate must be one of 1, 5, 10, 20";
  constexpr std::string_view kTogether = "x and y must be given together";
  constexpr std::string_view kRange = "x and y are fractions of the picture, from 0 to 1";
  constexpr std::string_view kStatus = "status shows the setting; give rate, x and y with on or off";
  // NaN must be refused with the range message, as the case below expects.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    A action;
    R rate;
    F x, y;
    std::string_view outcome;  // "target", "no target" or the message
  } cases[] = {
      {A::On, {}, {}, {}, "no target"},
      {A::Off, 20, {}, {}, "no target"},
      {A::On, 1, 0.0, 1.0, "target"},
      {A::Status, {}, {}, {}, "no target"},
      {A::On, 3, 1.5, {}, kRate},  // the rate comes first
      {A::On, 0, {}, {}, kRate},
      {A::Status, 5, {}, {}, kStatus},
      {A::Status, {}, 0.5, {}, kTogether},
      {A::Off, {}, {}, 0.5, kTogether},
      {A::On, {}, 1.5, 0.5, kRange},
      {A::On, {}, 0.5, -0.01, kRange},
      {A::On, {}, nan, 0.5, kRange},
      {A::Status, {}, 0.2, 0.3, kStatus},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = check_autoclicker_args(c.action, c.rate, c.x, c.y) ? "target" : "no target";
    } catch (const AppError& e) {
      EXPECT_EQ(error_code(e), "invalid_argument");
      got = e.what();
    }
    // The failure message shows the action as a number and 99 where no rate was given.
    EXPECT_EQ(got, c.outcome) << static_cast<int>(c.action) << " rate " << c.rate.value_or(99);
  }
  EXPECT_EQ(rate_choices_error(), kRate);
}

// Expected texts have no exponent and no trailing ".0": 1e-7 prints as "0.0000001" and 1.0 as "1".
TEST(AutoclickerRulesTest, FractionTexts) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {0.5, "0.5"}, {1.0, "1"}, {0.0, "0"}, {0.25, "0.25"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {123456789.0, "123456789"},
      {0.3333333333333333, "0.3333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(fraction_text(c.value), c.text) << c.value;
}

// An enabled but not yet running autoclicker reads "on, starting"; in the JSON an unset binding_id
// appears as null.
TEST(AutoclickerRulesTest, StatusTextOfAView) {
  api::AutoclickerView view;
  view.enabled = true;
  view.running = false;
  view.rate = 10;
  view.target = {0.5, 0.25};
  CommandOutput out = autoclicker_status_text("ph-1", "alpha", view);
  EXPECT_EQ(out.text,
            "phone        alpha (ph-1)\n"
            "autoclicker  on, starting\n"
            "rate         10 per second\n"
            "x            0.5\n"
            "y            0.25");
  EXPECT_EQ(compact(out.json), R"({"autoclicker":{"binding_id":null,"enabled":true,"rate":10,"running":false,)"
                               R"("target":{"x":0.5,"y":0.25}},"phone_id":"ph-1"})");
  view.running = true;
  EXPECT_NE(autoclicker_status_text("a", "b", view).text.find("autoclicker  on, running\n"), std::string::npos);
  view.enabled = false;
  EXPECT_NE(autoclicker_status_text("a", "b", view).text.find("autoclicker  off\n"), std::string::npos);
}

// The setting every GET below returns: off, rate 5, target at the picture's centre.
constexpr std::string_view kStored =
    R"({"enabled":false,"rate":5,"target":{"x":0.5,"y":0.5},"binding_id":"ac-1","running":false})";

// Queues two phones; `extra` is added to the first phone's record, such as the expired flag that
// the refusal message reads as its state.
class AutoclickerTest : public FakeServiceTest {
 protected:
  void phones(std::string_view extra = {}) {
    queue_phones({phone_json("ph-1", "alpha", extra), phone_json("ph-2", "beta")});
  }
};

// "ALPHA" must still find the phone named alpha, and a status request must send no PUT.
TEST_F(AutoclickerTest, StatusReadsAndWritesNothing) {
  phones();
  fake.queue("GET", "/phones/ph-1/autoclicker", json_answer(std::string(kStored)));
  const CommandOutput out = run([&] { return autoclicker(*client, {"ALPHA", AutoclickerAction::Status}); });
  EXPECT_TRUE(out.text.starts_with("phone        alpha (ph-1)\nautoclicker  off\nrate         5 per second\n"));
  EXPECT_EQ(*out.json.find("phone_id"), json::Value("ph-1"));
  EXPECT_TRUE(sent("PUT").empty());
}

// The PUT body takes the action's enabled value and fills any rate or target not given from
// kStored: On alone keeps rate 5 and the centre target, Off with 20 writes rate 20.
TEST_F(AutoclickerTest, WritesKeepWhatWasNotGiven) {
  const struct {
    AutoclickerArgs args;
    std::string_view body;
  } cases[] = {
      {{"alpha", AutoclickerAction::On}, R"({"enabled":true,"rate":5,"target":{"x":0.5,"y":0.5}})"},
      {{"alpha", AutoclickerAction::Off, 20}, R"({"enabled":false,"rate":20,"target":{"x":0.5,"y":0.5}})"},
      {{"alpha", AutoclickerAction::On, {}, 0.0, 1.0}, R"({"enabled":true,"rate":5,"target":{"x":0.0,"y":1.0}})"},
  };
  for (const auto& c : cases) {
    fake.reset();
    phones();
    fake.queue("GET", "/phones/ph-1/autoclicker", json_answer(std::string(kStored)));
    fake.queue("PUT", "/phones/ph-1/autoclicker",
               json_answer(R"({"enabled":true,"rate":20,"target":{"x":0.1,"y":1},"running":true})"));
    const CommandOutput out = run([&] { return autoclicker(*client, c.args); });
    // The body writes 0.0 and 1.0 as given, while the text output shortens them to "0" and "1".
    EXPECT_EQ(sent("PUT").at(0).body, c.body);
    // The answer shows the view that the write returned.
    EXPECT_EQ(out.text,
              "phone        alpha (ph-1)\n"
              "autoclicker  on, running\n"
              "rate         20 per second\n"
              "x            0.1\n"
              "y            1");
  }
}

// A PUT refused with phone_not_running, as 409 or 400, becomes the same message for On and Off,
// naming the phone by name and its state from the expired flag.
TEST_F(AutoclickerTest, RefusedWriteNamesThePhoneAndItsState) {
  for (auto action : {AutoclickerAction::On, AutoclickerAction::Off}) {
    for (int status : {409, 400}) {
      fake.reset();
      phones(R"("expired":true)");
      fake.queue("GET", "/phones/ph-1/autoclicker", json_answer(std::string(kStored)));
      fake.queue("PUT", "/phones/ph-1/autoclicker", refusal(status, "phone_not_running"));
      const AppError e = failure([&] { return autoclicker(*client, {"ph-1", action}); });
      EXPECT_EQ(error_code(e), "phone_not_running");
      EXPECT_STREQ(e.what(),
                   "phone alpha is not running (state expired); start or extend it before turning the autoclicker on");
    }
  }
  // A refusal of the read is not mapped.
  fake.reset();
  phones();
  fake.queue("GET", "/phones/ph-1/autoclicker", refusal(409, "phone_not_running"));
  const AppError e = failure([&] { return autoclicker(*client, {"ph-1", AutoclickerAction::On}); });
  // The read's refusal keeps the Api kind and the server's code.
  EXPECT_EQ(e.kind(), AppError::Kind::Api);
  EXPECT_EQ(error_code(e), "phone_not_running");
  // Other refusals of the write pass unchanged.
  fake.reset();
  phones();
  fake.queue("GET", "/phones/ph-1/autoclicker", json_answer(std::string(kStored)));
  fake.queue("PUT", "/phones/ph-1/autoclicker", refusal(422, "invalid_rate"));
  // An invalid_rate refusal of the write stays an Api error.
  EXPECT_EQ(failure([&] { return autoclicker(*client, {"ph-1", AutoclickerAction::On}); }).kind(), AppError::Kind::Api);
}

// A bad rate and out-of-range x and y together must fail on the rate message before the fake
// records a single request.
TEST_F(AutoclickerTest, ArgumentRulesComeBeforeAnyRequest) {
  const AppError e = failure([&] { return autoclicker(*client, {"ph-1", AutoclickerAction::On, 3, 2.0, 2.0}); });
  EXPECT_STREQ(e.what(), "rate must be one of 1, 5, 10, 20");
  EXPECT_TRUE(sent("").empty());
}

}  // namespace
}  // namespace jorvanteli::cli::ops
