#pragma once
// Reading a tool call's arguments into the argument record of its command:
// an object (members by key), or for the plain records an array (members by
// position). Unknown keys are ignored; null is absent for the optional
// members and refused by the others. The commands get the record unchanged:
// defaults, bounds and trimming are theirs.
#include "jorvanteli/json/value.hpp"
#include "ops/args/operations.hpp"

namespace jorvanteli::cli::mcp {

// Reads the record `Args` (one of the records in ops/args) from
// `arguments`. A refusal throws the AppError invalid_argument
// "arguments: {the reading error}".
template <typename Args>
Args read_tool_args(const json::Value& arguments);

}  // namespace jorvanteli::cli::mcp
