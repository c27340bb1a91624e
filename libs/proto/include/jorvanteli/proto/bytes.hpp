#pragma once
// Bytes: an immutable, reference-counted view of bytes. Slices share the
// buffer they come from, so a payload handed out of a received message keeps
// that message alive instead of being copied.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace jorvanteli::proto {

class Bytes {
 public:
  Bytes() = default;
  // `data` may alias any owner (shared_ptr aliasing constructor); the bytes
  // [data, data + size) must stay valid while the owner lives.
  Bytes(std::shared_ptr<const std::uint8_t> data, std::size_t size) noexcept
      : data_(std::move(data)), size_(data_ ? size : 0) {}

  static Bytes copy(std::span<const std::uint8_t> bytes);
  static Bytes copy(std::string_view bytes);
  // Takes over the vector's storage; no byte is copied.
  static Bytes adopt(std::vector<std::uint8_t>&& bytes);

  // One allocation of exactly `size` bytes, filled by `fill(std::span<std::uint8_t>)`.
  template <typename Fill>
  static Bytes build(std::size_t size, Fill&& fill) {
    if (size == 0) return {};
    std::shared_ptr<std::uint8_t[]> buffer = std::make_shared_for_overwrite<std::uint8_t[]>(size);
    fill(std::span<std::uint8_t>(buffer.get(), size));
    const std::uint8_t* raw = buffer.get();
    return Bytes(std::shared_ptr<const std::uint8_t>(std::move(buffer), raw), size);
  }

  const std::uint8_t* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_.get()[i]; }
  const std::uint8_t* begin() const noexcept { return data_.get(); }
  const std::uint8_t* end() const noexcept { return data_.get() + size_; }
  std::span<const std::uint8_t> span() const noexcept { return {data_.get(), size_}; }
  operator std::span<const std::uint8_t>() const noexcept { return span(); }

  // The bytes [offset, offset + length), clamped to this view, sharing its buffer.
  Bytes slice(std::size_t offset, std::size_t length) const noexcept {
    offset = std::min(offset, size_);
    length = std::min(length, size_ - offset);
    if (length == 0) return {};
    return Bytes(std::shared_ptr<const std::uint8_t>(data_, data_.get() + offset), length);
  }

  // Content equality.
  friend bool operator==(const Bytes& a, const Bytes& b) noexcept {
    return std::ranges::equal(a.span(), b.span());
  }

 private:
  std::shared_ptr<const std::uint8_t> data_;
  std::size_t size_ = 0;
};

}  // namespace jorvanteli::proto
