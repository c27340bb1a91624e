#pragma once
// The boxes placed so far, found by a grid of cells: which box, of those
// that come within a margin of a candidate box, was added first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace jorvanteli::automation {

struct Rect {
  double x0, y0, x1, y1;
};

class BoxGrid {
 public:
  // Boxes with a coordinate that is not finite are kept but never collide.
  void add(const Rect& r) {
    const auto index = static_cast<std::uint32_t>(rects_.size());
    rects_.push_back(r);
    if (!finite(r)) return;
    for (std::int64_t cx = cell(r.x0); cx <= cell(r.x1); ++cx) {
      for (std::int64_t cy = cell(r.y0); cy <= cell(r.y1); ++cy) cells_[key(cx, cy)].push_back(index);
    }
  }
  const Rect& rect(std::uint32_t i) const { return rects_[i]; }
  bool empty() const { return rects_.empty(); }

  // The first added box that the box (l, t, w, h) comes closer to than the
  // margin m (strictly), or none.
  std::optional<std::uint32_t> first_collision(double l, double t, double w, double h, double m) const {
    const Rect q{l - m, t - m, l + w + m, t + h + m};
    if (!finite(q)) return std::nullopt;
    std::uint32_t best = UINT32_MAX;
    for (std::int64_t cx = cell(q.x0); cx <= cell(q.x1); ++cx) {
      for (std::int64_t cy = cell(q.y0); cy <= cell(q.y1); ++cy) {
        const auto found = cells_.find(key(cx, cy));
        if (found == cells_.end()) continue;
        for (const std::uint32_t i : found->second) {
          if (i >= best) break;  // each list is in insertion order
          const Rect& r = rects_[i];
          if (q.x0 < r.x1 && q.x1 > r.x0 && q.y0 < r.y1 && q.y1 > r.y0) {
            best = i;
            break;
          }
        }
      }
    }
    if (best == UINT32_MAX) return std::nullopt;
    return best;
  }

 private:
  static constexpr double kCell = 256;
  static constexpr double kLimit = 1 << 30;  // cells beyond are shared: still exact, only slower

  static bool finite(const Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
  }
  // Monotone in v, so every box that overlaps a query shares a cell with it.
  static std::int64_t cell(double v) { return static_cast<std::int64_t>(std::clamp(std::floor(v / kCell), -kLimit, kLimit)); }
  static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx + (1LL << 30)) << 32) | static_cast<std::uint64_t>(cy + (1LL << 30));
  }

  std::vector<Rect> rects_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

}  // namespace jorvanteli::automation
