#pragma once
// A node position as the JSON value the graph stores: {"x", "y"}.
#include "jorvanteli/json/value.hpp"

namespace jorvanteli::cli::ops {

// Each coordinate a JSON integer when it is whole and below 9e15 in
// magnitude, else a float; null when it is not finite.
json::Value pos_value(double x, double y);

}  // namespace jorvanteli::cli::ops
