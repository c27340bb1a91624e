// Parse and validate generated macro graphs of growing size: the cost should
// grow about linearly with the number of nodes.
#include <benchmark/benchmark.h>

#include <string>

#include "jorvanteli/automation/errors.hpp"
#include "jorvanteli/automation/registry.hpp"
#include "jorvanteli/automation/validate.hpp"
#include "jorvanteli/platform/system.hpp"

namespace {

using namespace jorvanteli::automation;

// A chain of `groups` blocks of four nodes each: a screen point tapped, then a
// delay fed by a value node; the exec nodes positioned; an options menu.
std::string make_graph(int groups) {
  std::string nodes, exec, data;
  nodes.reserve(static_cast<std::size_t>(groups) * 420);
  auto pos = [](int i, int k) {
    return R"(,"pos":{"x":)" + std::to_string(k * 216) + R"(,"y":)" + std::to_string(i * 144) + "}";
  };
  nodes += R"({"id":"start","type":"on_start","pos":{"x":0,"y":0}})";
  std::string prev = "start:start";
  for (int i = 0; i < groups; ++i) {
    const std::string n = std::to_string(i);
    nodes += R"(,{"id":"p)" + n + R"(","type":"screen_point"})";
    nodes += R"(,{"id":"t)" + n + R"(","type":"send_tap")" + pos(i, 1) + "}";
    nodes += R"(,{"id":"v)" + n + R"(","type":"value","params":{"value":{"type":"int","value":)" + std::to_string(100 + i % 900) + "}}}";
    nodes += R"(,{"id":"d)" + n + R"(","type":"delay")" + pos(i, 3) + "}";
    exec += (i ? "," : "") + std::string(R"({"from":")") + prev + R"(","to":"t)" + n + R"(:in"},{"from":"t)" + n +
            R"(:out","to":"d)" + n + R"(:in"})";
    prev = "d" + n + ":out";
    data += (i ? "," : "") + std::string(R"({"from":"p)") + n + R"(:pos","to":"t)" + n + R"(:pos"},{"from":"v)" + n +
            R"(:value","to":"d)" + n + R"(:duration_ms"})";
  }
  return R"({"version":1,"nodes":[)" + nodes + R"(],"exec_edges":[)" + exec + R"(],"data_edges":[)" + data +
         R"(],"options":[{"key":"speed","type":"int","label":"Speed","default":5,"min":1,"max":10}]})";
}

void BM_ParseAndValidate(benchmark::State& state) {
  jorvanteli::platform::keep_freed_memory();  // as the executable runs
  (void)node_registry();  // the one-time build is not part of the figure
  const int nodes = static_cast<int>(state.range(0));
  const std::string text = make_graph(nodes / 4);
  for (auto _ : state) {
    AutomationGraph g = parse_graph_text(text);
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["nodes"] = static_cast<double>(nodes / 4 * 4 + 1);
  state.SetComplexityN(nodes);
}

BENCHMARK(BM_ParseAndValidate)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
