/*
 * Creates Bytes values, either by copying bytes into a buffer filled through Bytes::build or by
 * taking ownership of a vector without copying it.
 */
#include "jorvanteli/proto/bytes.hpp"

#include <cstring>

namespace jorvanteli::proto {

Bytes Bytes::copy(std::span<const std::uint8_t> bytes) {
  return build(bytes.size(), [&](std::span<std::uint8_t> out) {
    std::memcpy(out.data(), bytes.data(), bytes.size());
  });
}

Bytes Bytes::copy(std::string_view bytes) {
  return copy(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size()));
}

Bytes Bytes::adopt(std::vector<std::uint8_t>&& bytes) {
  // An empty vector yields a default Bytes, and no owner is allocated.
  if (bytes.empty()) return {};
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  const std::uint8_t* raw = owner->data();
  const std::size_t size = owner->size();
  // The aliasing shared_ptr points at the vector's data but keeps the whole vector alive.
  return Bytes(std::shared_ptr<const std::uint8_t>(std::move(owner), raw), size);
}

}  // namespace jorvanteli::proto
