#pragma once
// The ways a server may write back each character of a secret it echoes: as
// it is, percent-encoded (a URL, a form) or escaped as in a JSON string.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace jorvanteli::api::detail {

// The bytes one written byte may be: one, or one of two ("a" or "A" for a
// hex digit, " " or "+" for a space).
struct ByteClass {
  unsigned char one;
  unsigned char other;

  bool holds(unsigned char c) const noexcept { return c == one || c == other; }
};

// One way of writing a character: one class per byte written.
class Spelling {
 public:
  static constexpr std::size_t kLongest = 12;  // a surrogate pair; four bytes percent-encoded

  void push_back(ByteClass accepted) noexcept { classes_[size_++] = accepted; }
  std::size_t size() const noexcept { return size_; }
  const ByteClass& operator[](std::size_t i) const noexcept { return classes_[i]; }
  const ByteClass* begin() const noexcept { return classes_.data(); }
  const ByteClass* end() const noexcept { return classes_.data() + size_; }
  void reverse() noexcept;

 private:
  std::array<ByteClass, kLongest> classes_{};
  std::uint8_t size_ = 0;
};

// For each character of a secret in order (a byte that is no UTF-8 counts
// as one), every way it may be written:
// - its bytes, each as it is or percent-encoded in either hex case (so a
//   character of k bytes has 2^k spellings), a space also as "+";
// - a JSON escape: \" \\ \/, \b \f \n \r \t for those controls, and \uXXXX
//   for any character in either hex case (a surrogate pair above U+FFFF).
// A spelling of a character is never shorter than its bytes.
class SecretSpellings {
 public:
  explicit SecretSpellings(std::string_view secret);

  std::size_t units() const noexcept { return ends_.size(); }
  std::span<const Spelling> unit(std::size_t i) const noexcept;

  // The characters in the opposite order, each spelling read backwards.
  SecretSpellings reversed() const;

 private:
  SecretSpellings() = default;

  std::vector<Spelling> spellings_;  // the first character's, then the next one's...
  std::vector<std::size_t> ends_;    // where each character's spellings end
};

}  // namespace jorvanteli::api::detail
