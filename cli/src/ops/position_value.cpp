/*
 * Builds the JSON object the graph stores for a node position, converting each coordinate on its
 * own.
 */
#include "ops/position_value.hpp"

#include <cmath>
#include <cstdint>

namespace jorvanteli::cli::ops {

namespace {

json::Value coordinate(double v) {
  if (!std::isfinite(v)) return json::Value();
  // The 9e15 bound keeps the cast in int64 range and inside the doubles that hold whole numbers
  // exactly; for example 3.0 becomes 3 and 3.5 stays a float.
  if (v == std::trunc(v) && std::fabs(v) < 9e15) return json::Value(static_cast<std::int64_t>(v));
  return json::Value(v);
}

}  // namespace

json::Value pos_value(double x, double y) {
  return json::Value::object({{"x", coordinate(x)}, {"y", coordinate(y)}});
}

}  // namespace jorvanteli::cli::ops
