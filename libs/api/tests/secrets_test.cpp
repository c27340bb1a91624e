// Redacting the secrets of an exchange from what the server says back.
#include <gtest/gtest.h>

#include <string>

#include "jorvanteli/api/secrets.hpp"
#include "jorvanteli/json/error.hpp"
#include "jorvanteli/json/value.hpp"
#include "jorvanteli/json/writer.hpp"

namespace jorvanteli::api {
namespace {

Secrets of(std::initializer_list<std::string_view> list) {
  Secrets s;
  for (auto secret : list) s.add(secret);
  return s;
}

TEST(Secrets, RedactsEveryOccurrenceOnce) {
  const struct {
    std::initializer_list<std::string_view> secrets;
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {{}, "Bearer AT-1", "Bearer AT-1"},
      {{""}, "nothing is hidden", "nothing is hidden"},
      // Shorter than four bytes: no secret.
      {{"a", "pw", "abc"}, "a pw abc", "a pw abc"},
      {{"AT-1"}, "bad header Authorization: Bearer AT-1", "bad header Authorization: Bearer <redacted>"},
      {{"AT-1", "RT-1"}, "AT-1/RT-1 and AT-1", "<redacted>/<redacted> and <redacted>"},
      // A secret inside a longer one, and overlapping ones: no piece of either shows.
      {{"abcd", "abcdefgh"}, "x abcdefgh y abcd", "x <redacted> y <redacted>"},
      {{"abcd", "cdefgh"}, "xabcdefghy", "x<redacted>y"},
      {{"aaaa"}, "baaaaab", "b<redacted>b"},
      {{"AT-1", "RT-1"}, "AT-1RT-1", "<redacted>"},
      // An occurrence within one "<redacted>" is none; one that reaches out of
      // it is hidden, marker bytes and all.
      {{"acted", "<red"}, "<redacted> acted", "<redacted> <redacted>"},
      {{"d>xy"}, "<redacted>xy", "<redacte<redacted>"},
  };
  for (const auto& c : cases) {
    const Secrets secrets = of(c.secrets);
    const std::string shown = secrets.redact(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(secrets.redact(shown), shown) << c.text;
  }
}

TEST(Secrets, RedactsEachEchoedForm) {
  const struct {
    std::string_view secret;
    std::string_view echo;  // shown as "<redacted>" between "<" and ">"
  } cases[] = {
      // Percent-encoded in either case, a space as %20 or +.
      {"a+b/c= d", "a%2Bb%2Fc%3D%20d"},
      {"a+b/c= d", "a%2bb%2fc%3d+d"},
      {"a+b/c= d", "a+b\\/c= d"},
      {"p\"w\\", "p%22w%5C"},
      {"p\"w\\", "p\\\"w\\\\"},
      {"\xC3\xA9 x", "%c3%a9+x"},
      // JSON-escaped: "/" either way, controls short or as \u, <>& and other
      // than ASCII as \u escapes (surrogate pairs) in either case, each kind
      // as writers mix them.
      {"a/b\tc", "a\\/b\\tc"},
      {"a/b\tc", "a/b\\u0009c"},
      {"k<&>\xC3\xA9\xF0\x9F\x98\x80", "k\\u003c\\u0026\\u003e\\u00e9\\ud83d\\ude00"},
      {"k<&>\xC3\xA9\xF0\x9F\x98\x80", "k\\u003C\\u0026\\u003E\\u00E9\\uD83D\\uDE00"},
      {"k<&>\xC3\xA9\xF0\x9F\x98\x80", "k\\u003c\\u0026\\u003e\xC3\xA9\xF0\x9F\x98\x80"},
      {"k<&>\xC3\xA9\xF0\x9F\x98\x80", "k<&>\\u00e9\\ud83d\\ude00"},
      {"\xC3\xA9/1", "\\u00e9\\/1"},
      // Any byte percent-encoded, spellings mixed freely within one echo.
      {"a+b/c= d", "a%2Bb/c= d"},
      {"plain", "pl%61in"},
      {"\xC3\xA9 ~x", "%C3%a9 %7Ex"},
      {"\xC3\xA9 ~x", "\xC3%a9+\\u007ex"},
      {"k<&>\xC3\xA9\xF0\x9F\x98\x80", "%6B<\\u0026>\\u00E9\xF0%9f\x98%80"},
      // The furthest start of those that end together: "6161" also ends there.
      {"6161", "%36161"},
  };
  for (const auto& c : cases) {
    const std::string text = "<" + std::string(c.echo) + ">";
    EXPECT_EQ(of({c.secret}).redact(text), "<<redacted>>") << c.echo;
    EXPECT_TRUE(of({c.secret}).holds(text)) << c.echo;
  }
  // Only the whole secret is hidden, and not in what no server writes for
  // it: an encoding of an encoding, another letter case, HTML entities.
  const Secrets secrets = of({"a+b/c", "plain"});
  for (std::string_view text : {"a%2Bb", "a+b\\%2Fc", "a%252Bb/c", "a+b/C", "pl&#97;in", "\\u0070l%5Cu0061in"}) {
    EXPECT_EQ(secrets.redact(text), text);
    EXPECT_FALSE(secrets.holds(text)) << text;
  }
}

TEST(Secrets, ALongSecretEchoedInMixedSpellings) {
  // 40 characters in 72 bytes, of four, two and one byte, each with its many
  // spellings: one word of state, over many lanes.
  std::string secret, echo;
  for (int i = 0; i < 8; ++i) {
    secret += "k\xF0\x9F\x98\x80/\xC3\xA9 ";
    echo += i % 2 == 0 ? "%6b\\uD83D\\ude00\\/%C3%a9+" : "k%F0%9f\x98%80%2F\\u00E9 ";
  }
  const Secrets secrets = of({secret});
  // Echoes that touch make one run; those further apart are hidden apart.
  EXPECT_EQ(secrets.redact("x" + echo + "y" + echo + echo + secret + "z" + echo.substr(1)),
            "x<redacted>y<redacted>z" + echo.substr(1));
  EXPECT_TRUE(secrets.holds(echo));
  EXPECT_FALSE(secrets.holds(echo.substr(0, echo.size() - 1)));
}

TEST(Secrets, SecretsOfMoreThan64CharactersEchoedInMixedSpellings) {
  // A bit per character: past 64 of them a partial match goes on from one
  // word of state to the next. The literals break where a word ends.
  const std::string passphrase =  // 65 characters in 66 bytes
      "correct horse battery staple, then some more words: \xC3\xA9t\xC3\xA9 2024 ~/ "
      "?";
  const std::string token =  // 130 characters
      "rtpU3KGCUwux1tEyze1iN7LtkeP3IfyxlxF0SU1kk8nVw0YL4xIB5p/tqg7ui5+/"
      "+cfCmZ/a/lkyU81lSvTfrXFCegrrP+6SMvivIhH57kkcWxC+y1Vjv8Hm+TQn7L+/"
      "Q=";
  // Form-encoded, and mixed with JSON escapes across the word's end.
  const std::string passphrase_form =
      "correct+horse+battery+staple%2C+then+some+more+words%3A+%C3%A9t%C3%A9+2024+%7E%2F+"
      "%3F";
  const std::string passphrase_mixed =
      "correct horse%20battery+staple, then some more words: \\u00e9t%c3%A9 2024 %7e\\/\\u0020"
      "\\u003F";
  // Its last character another one.
  const std::string passphrase_near =
      "correct horse%20battery+staple, then some more words: \\u00e9t%c3%A9 2024 %7e\\/\\u0020"
      "\\u003E";
  // A query string's encoding (its first 128 characters, then the rest), and
  // JSON escapes mixed with percent-encoding in either hex case across both
  // words' ends.
  const std::string token_query_128 =
      "rtpU3KGCUwux1tEyze1iN7LtkeP3IfyxlxF0SU1kk8nVw0YL4xIB5p%2Ftqg7ui5%2B%2F"
      "%2BcfCmZ%2fa%2flkyU81lSvTfrXFCegrrP%2B6SMvivIhH57kkcWxC%2by1Vjv8Hm%2BTQn7L%2B%2F";
  const std::string token_query = token_query_128 + "Q%3D";
  const std::string token_mixed =
      "rtpU3KGC\\u0055wux1tEyze1iN7LtkeP3IfyxlxF0SU1kk8nVw0YL4xIB5p\\/tqg7ui5\\u002B%2f"
      "\\u002bcfCmZ\\/a/lkyU81lSvTfrXFCegrrP+6SMvivIhH57kkcWxC\\u002By1Vjv8Hm%2bTQn7L+\\u002F"
      "%51\\u003d";
  // Its 129th character another one.
  const std::string token_near = token_query_128 + "%52%3D";
  const struct {
    std::string_view secret;
    std::string text;
    std::string shown;
  } cases[] = {
      {passphrase, "sent [" + passphrase_form + "] as [" + passphrase_mixed + "]!",
       "sent [<redacted>] as [<redacted>]!"},
      {passphrase, "near [" + passphrase_near + "]", "near [" + passphrase_near + "]"},
      {token, "t=" + token_query + "&u=" + token_mixed + "&v=" + token + ";",
       "t=<redacted>&u=<redacted>&v=<redacted>;"},
      {token, "near " + token_near + " near", "near " + token_near + " near"},
      // A partial match of 128 characters that fails, and an echo right after it.
      {token, "[" + token_query_128 + token_mixed + "]", "[" + token_query_128 + "<redacted>]"},
  };
  for (const auto& c : cases) {
    const Secrets secrets = of({c.secret});
    EXPECT_EQ(secrets.redact(c.text), c.shown) << c.text;
    EXPECT_EQ(secrets.holds(c.text), c.shown != c.text) << c.text;
  }
}

TEST(Secrets, TokenPairsAndMerging) {
  Secrets s;
  s.add(std::optional<TokenPair>{});
  EXPECT_TRUE(s.empty());
  s.add(TokenPair{"AT-1", "", 0});  // an empty refresh token is no secret
  Secrets more;
  more.add("pass");
  s.add(more);
  EXPECT_EQ(s.redact("AT-1 pass \"\""), "<redacted> <redacted> \"\"");
}

TEST(Secrets, RedactsEveryStringOfAValue) {
  const Secrets secrets = of({"AT-1"});
  json::Value v;
  EXPECT_TRUE(secrets.parse_redacted(
      R"({"error":"options_invalid","detail":{"fields":[{"value":"x AT-1"},7,null],"AT-1":"k"},"n":"AT-1"})", v));
  EXPECT_EQ(json::to_string(v),
            R"({"detail":{"<redacted>":"k","fields":[{"value":"x <redacted>"},7,null]},"error":"options_invalid","n":"<redacted>"})");
  json::Value clean;
  EXPECT_FALSE(secrets.parse_redacted(R"({"a":["b",{"c":"d"}]})", clean));
  EXPECT_EQ(json::to_string(clean), R"({"a":["b",{"c":"d"}]})");
}

TEST(Secrets, AStringIsRedactedByItsTextAsSentToo) {
  // Each secret as a server that pastes it in unescaped sends it: its bytes
  // read as escapes, which hide whole wherever the echo begins or ends.
  const Secrets secrets = of({R"x(d\two)x", "tword", R"x(x\u0041yz)x", R"x(p\ud83d)x", "AT-1"});
  const struct {
    std::string_view text;
    std::string_view shown;  // the value read, as JSON
    bool changed;
  } cases[] = {
      {R"x(["and\two!"])x", R"x(["an<redacted>!"])x", true},
      {R"x(["a\tword!"])x", R"x(["a<redacted>!"])x", true},  // from the middle of an escape
      {R"x(["pre x\u0041yz post"])x", R"x(["pre <redacted> post"])x", true},
      {R"x(["p\ud83d\ude00!"])x", R"x(["<redacted>!"])x", true},  // to the middle of a surrogate pair
      {R"x({"k x\u0041yz":"AT\u002d1"})x", R"x({"k <redacted>":"<redacted>"})x", true},
      // A key sent in two spellings is one key, hidden when either was an echo.
      {R"x({"x\u0041yz":1,"xAyz":2})x", R"x({"<redacted>":2})x", true},
      // No echo: the escapes read as they are.
      {R"x(["a\tb \u00e9 x\u0041y"])x", R"x(["a\tb é xAy"])x", false},
  };
  for (const auto& c : cases) {
    json::Value value;
    EXPECT_EQ(secrets.parse_redacted(c.text, value), c.changed) << c.text;
    EXPECT_EQ(json::to_string(value), c.shown) << c.text;
  }
  // Keys as sent, values redacted: a member is found under its key.
  json::Value value;
  EXPECT_TRUE(secrets.parse_redacted(R"x({"x\u0041yz":"tword"})x", value, Secrets::Keys::AsSent));
  EXPECT_EQ(json::to_string(value), R"x({"xAyz":"<redacted>"})x");
}

TEST(Secrets, ANumberThatHoldsASecretBecomesAString) {
  const Secrets secrets = of({"424242", "1.50", "AT-1"});
  const struct {
    std::string_view text;
    std::string_view shown;  // the value read, as JSON
    bool changed;
  } cases[] = {
      {R"({"error":"options_invalid","detail":{"pin":424242,"n":[-4242420,7,1.5,1.50e0]}})",
       R"({"detail":{"n":["<redacted>",7,1.5,"<redacted>"],"pin":"<redacted>"},"error":"options_invalid"})", true},
      {R"([42424.2e1,"AT-1"])", R"(["<redacted>","<redacted>"])", true},  // written as 424242.0
      {R"( {"a":1,"a":2} )", R"({"a":2})", false},
  };
  for (const auto& c : cases) {
    json::Value value;
    EXPECT_EQ(secrets.parse_redacted(c.text, value), c.changed) << c.text;
    EXPECT_EQ(json::to_string(value), c.shown) << c.text;
  }
  json::Value value;
  EXPECT_THROW(secrets.parse_redacted("[424242] x", value), json::DecodeError);
  EXPECT_THROW(Secrets().parse_redacted("{", value), json::DecodeError);
}

}  // namespace
}  // namespace jorvanteli::api
