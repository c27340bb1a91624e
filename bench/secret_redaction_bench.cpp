// Redact four 64-byte secrets from a 4 MiB answer: a realistic JSON body
// that echoes them a few times, encoded, and hostile ones made to keep the
// matcher busy. The text is read once per secret, so each body costs time
// in proportion to its size (more per byte the more partial matches each
// byte carries on); the realistic one is to stay below 0.2 s.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "jorvanteli/api/secrets.hpp"
#include "jorvanteli/platform/system.hpp"

namespace {

namespace api = jorvanteli::api;

constexpr std::size_t kBody = 4 << 20;

std::string random_text(std::mt19937& random, std::string_view alphabet, std::size_t size) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out(size, ' ');
  for (char& c : out) c = alphabet[pick(random)];
  return out;
}

// Access and refresh tokens, a password, a device code: 64 bytes each.
std::vector<std::string> make_secrets() {
  std::mt19937 random(7);
  const std::string_view base64url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  return {"eyJ" + random_text(random, base64url, 61), "rt." + random_text(random, base64url, 61),
          random_text(random, "abcdefghijklmnopqrstuvwxyz0123456789 !\"#$%&/+=~", 64),
          random_text(random, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 64)};
}

std::string percent_encoded(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Phone records as the service lists them, with escapes, links and
// base64 blobs, echoing each secret now and then, as it is or encoded.
std::string realistic_body(const std::vector<std::string>& secrets) {
  std::mt19937 random(11);
  const std::string_view words = "abcdefghijklmnopqrstuvwxyz      ";
  const std::string_view base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string body = R"({"phones":[)";
  for (int i = 0; body.size() < kBody; ++i) {
    const std::string n = std::to_string(i);
    body += R"({"id":"ph-)" + n + R"(","name":"Phone )" + n + R"(","state":"running","region":"eu-west",)";
    body += R"("note":")" + random_text(random, words, 60) + R"(\nline two \u00e9\t\"quoted\"",)";
    body += R"("link":"https:\/\/example.com\/phones\/ph-)" + n + R"(?q=a%20b&t=)" + random_text(random, base64, 16) + "\",";
    body += R"("thumbnail":")" + random_text(random, base64, 300) + "\"";
    if (i % 997 == 0) body += R"(,"seen":")" + secrets[i % secrets.size()] + "\"";
    if (i % 1999 == 0) body += R"(,"sent":")" + percent_encoded(secrets[(i + 1) % secrets.size()]) + "\"";
    body += "},";
  }
  body.back() = ']';
  body += "}";
  return body;
}

// "%", "\" and the secret's own bytes in any order: every byte may begin or
// go on with a spelling.
std::string hostile_mix(const std::vector<std::string>& secrets) {
  std::mt19937 random(13);
  return random_text(random, "%\\%\\" + secrets[0], kBody);
}

// The secret over and over: an occurrence ends every 64 bytes, and all of
// them make one run to redact.
std::string hostile_repeat(const std::vector<std::string>& secrets) {
  std::string body;
  while (body.size() < kBody) body += secrets[0];
  return body;
}

void run(benchmark::State& state, const std::vector<std::string>& secret_list, const std::string& body) {
  jorvanteli::platform::keep_freed_memory();  // as the executable runs
  api::Secrets secrets;
  for (const auto& s : secret_list) secrets.add(s);
  std::size_t shown = 0;
  for (auto _ : state) {
    const std::string out = secrets.redact(body);
    shown = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["shown_bytes"] = static_cast<double>(shown);
}

void BM_RedactRealisticBody(benchmark::State& state) {
  const auto secrets = make_secrets();
  run(state, secrets, realistic_body(secrets));
}

void BM_RedactHostileMix(benchmark::State& state) {
  const auto secrets = make_secrets();
  run(state, secrets, hostile_mix(secrets));
}

void BM_RedactHostileRepeat(benchmark::State& state) {
  const auto secrets = make_secrets();
  run(state, secrets, hostile_repeat(secrets));
}

// A secret of one letter against a text of it: every unit has a partial
// match at every byte, the most state a step can carry.
void BM_RedactHostileOneLetter(benchmark::State& state) {
  run(state, {std::string(64, 'a'), std::string(63, 'a') + "b", "b" + std::string(63, 'a'), std::string(64, '%')},
      std::string(kBody, 'a'));
}

// The usual call: one short message that echoes a long token. The matchers
// are made for each call, so this is mostly their making.
void BM_RedactMessageEchoingALongToken(benchmark::State& state) {
  std::mt19937 random(17);
  const std::string token =
      random_text(random, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.", 2048);
  run(state, {token, "rt." + token.substr(0, 61)}, R"({"message":"token )" + token + R"( expired"})");
}

BENCHMARK(BM_RedactRealisticBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactHostileMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactHostileRepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactHostileOneLetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactMessageEchoingALongToken)->Unit(benchmark::kMicrosecond);

}  // namespace
