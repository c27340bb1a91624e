#pragma once
// Per-column heights down to which the columns are taken: point and range
// "raise to at least", point and range maximum, and a reset of every column
// in constant time (by epoch), all over a segment tree.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace jorvanteli::automation {

class Skyline {
 public:
  explicit Skyline(std::size_t columns) : n_(std::max<std::size_t>(columns, 1)) {
    std::size_t size = 1;
    while (size < n_) size <<= 1;
    mx_.assign(2 * size, 0);
    raise_.assign(2 * size, kNone);
    epoch_.assign(2 * size, 0);
  }

  // Every column to `base`.
  void reset(double base) {
    base_ = base;
    ++epoch_now_;
  }
  double at(std::size_t c) { return max(c, c); }
  // The largest height over columns lo..hi (inclusive, lo <= hi).
  double max(std::size_t lo, std::size_t hi) { return query(1, 0, n_ - 1, lo, hi); }
  // Columns lo..hi become at least v.
  void raise(std::size_t lo, std::size_t hi, double v) { update(1, 0, n_ - 1, lo, hi, v); }

 private:
  static constexpr double kNone = -std::numeric_limits<double>::infinity();

  void fresh(std::size_t i) {
    if (epoch_[i] == epoch_now_) return;
    epoch_[i] = epoch_now_;
    mx_[i] = base_;
    raise_[i] = kNone;
  }
  void apply(std::size_t i, double v) {
    fresh(i);
    mx_[i] = std::max(mx_[i], v);
    raise_[i] = std::max(raise_[i], v);
  }
  void push(std::size_t i) {
    fresh(i);
    if (raise_[i] == kNone) {
      fresh(2 * i);
      fresh(2 * i + 1);
      return;
    }
    apply(2 * i, raise_[i]);
    apply(2 * i + 1, raise_[i]);
    raise_[i] = kNone;
  }
  double query(std::size_t i, std::size_t l, std::size_t r, std::size_t lo, std::size_t hi) {
    fresh(i);
    if (lo <= l && r <= hi) return mx_[i];
    push(i);
    const std::size_t mid = (l + r) / 2;
    double out = kNone;
    if (lo <= mid) out = std::max(out, query(2 * i, l, mid, lo, hi));
    if (hi > mid) out = std::max(out, query(2 * i + 1, mid + 1, r, lo, hi));
    return out;
  }
  void update(std::size_t i, std::size_t l, std::size_t r, std::size_t lo, std::size_t hi, double v) {
    if (lo <= l && r <= hi) {
      apply(i, v);
      return;
    }
    push(i);
    const std::size_t mid = (l + r) / 2;
    if (lo <= mid) update(2 * i, l, mid, lo, hi, v);
    if (hi > mid) update(2 * i + 1, mid + 1, r, lo, hi, v);
    mx_[i] = std::max(mx_[2 * i], mx_[2 * i + 1]);
  }

  std::size_t n_;
  std::vector<double> mx_;
  std::vector<double> raise_;
  std::vector<std::uint32_t> epoch_;
  std::uint32_t epoch_now_ = 1;
  double base_ = 0;
};

}  // namespace jorvanteli::automation
