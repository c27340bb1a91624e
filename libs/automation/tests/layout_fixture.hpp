#pragma once
// Hand-made boxes and edges for the layout tests: every box 184 by 100
// unless said otherwise, exec rows from 52.75 and data rows from 60 in steps
// of 24.
#include <string>
#include <vector>

#include "jorvanteli/automation/layout_model.hpp"
#include "jorvanteli/automation/node_box.hpp"

namespace jorvanteli::automation::testing {

inline std::vector<PinRow> rows_from(double top, const std::vector<std::string>& names) {
  std::vector<PinRow> out;
  for (std::size_t i = 0; i < names.size(); ++i) out.push_back({names[i], top + 24 * static_cast<double>(i)});
  return out;
}

// An exec node: exec inputs and outputs, optional data pins.
inline NodeBox exec_box(std::string id, std::vector<std::string> ins, std::vector<std::string> outs,
                        std::vector<std::string> data_in = {}, std::vector<std::string> data_out = {},
                        double width = 184, double height = 100) {
  return {std::move(id), rows_from(52.75, ins), rows_from(52.75, outs), rows_from(60, data_in),
          rows_from(60, data_out), width, height};
}
// A trigger: one exec output "out".
inline NodeBox trigger(std::string id) { return exec_box(std::move(id), {}, {"out"}); }
// A plain step: "in" to "out".
inline NodeBox step(std::string id, std::vector<std::string> data_in = {}) {
  return exec_box(std::move(id), {"in"}, {"out"}, std::move(data_in));
}
// A value node: data pins only.
inline NodeBox value_box(std::string id, std::vector<std::string> data_in = {},
                         std::vector<std::string> data_out = {"out"}, double width = 184, double height = 100) {
  return {std::move(id), {}, {}, rows_from(60, data_in), rows_from(60, data_out), width, height};
}

inline LayoutEdge exec_edge(std::string from, std::string from_pin, std::string to, std::string to_pin = "in") {
  return {std::move(from), std::move(from_pin), std::move(to), std::move(to_pin), false};
}
inline LayoutEdge data_edge(std::string from, std::string from_pin, std::string to, std::string to_pin) {
  return {std::move(from), std::move(from_pin), std::move(to), std::move(to_pin), true};
}

}  // namespace jorvanteli::automation::testing
