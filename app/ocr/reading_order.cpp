/*
 * Joins boxes whose bubbles lie close into clusters, orders the clusters by their bounding boxes,
 * then orders the boxes inside each. order_in_rows serves both levels and returns positions in the
 * list it was given, so the inner result goes through members to reach a box. The bubbles decide
 * only the joining; the rows come from the boxes' own rectangles.
 */
#include "ocr/reading_order.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ocr/bubble_neighbourhood.hpp"

namespace pln {

UnionFind::UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }

std::size_t UnionFind::root(std::size_t i) const {
  while (parent_[i] != i) i = parent_[i];
  return i;
}

void UnionFind::join(std::size_t i, std::size_t j) {
  const std::size_t ri = root(i), rj = root(j);
  // Pointing both at their roots shortens later walks. When the roots are the same, the last
  // assignment changes nothing; otherwise j's root names the joined set.
  parent_[i] = ri;
  parent_[j] = rj;
  parent_[ri] = rj;
}

std::vector<std::size_t> order_in_rows(std::span<const OcrRect> rects, bool rtl) {
  std::vector<std::size_t> order(rects.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return total_less(rects[a].y, rects[b].y); });
  std::vector<std::vector<std::size_t>> rows;
  for (std::size_t i : order) {
    const OcrRect& r = rects[i];
    auto overlaps = [&](std::size_t j) {
      const OcrRect& o = rects[j];
      const double overlap = std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y);
      // Rectangles 0.05 and 0.10 high share a row once they overlap by more than 0.02.
      return overlap > 0.4 * std::min(r.h, o.h);
    };
    // One overlapping member is enough, so a row can reach further down as it grows. The input is
    // sorted by top edge, which leaves the rows in the order of their topmost members.
    auto row = std::ranges::find_if(rows, [&](const auto& members) { return std::ranges::any_of(members, overlaps); });
    if (row == rows.end())
      rows.push_back({i});
    else
      row->push_back(i);
  }
  std::vector<std::size_t> out;
  for (auto& row : rows) {
    std::ranges::stable_sort(row, [&](std::size_t a, std::size_t b) {
      // Right to left swaps the arguments instead of reversing the result, so equal left edges
      // still keep the higher rectangle first.
      return rtl ? total_less(rects[b].x, rects[a].x) : total_less(rects[a].x, rects[b].x);
    });
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

OcrRect group_box(std::span<const std::size_t> members, std::span<const OcrRect> rects) {
  // min_number and max_number pass over NaN, so the first member replaces these starting values;
  // an empty group stays NaN.
  double x = NAN, y = NAN, right = NAN, bottom = NAN;
  for (std::size_t i : members) {
    const OcrRect& r = rects[i];
    x = min_number(x, r.x);
    y = min_number(y, r.y);
    right = max_number(right, r.x + r.w);
    bottom = max_number(bottom, r.y + r.h);
  }
  return {x, y, right - x, bottom - y};
}

std::vector<OcrBox> reading_order(const GreyImage& page, std::vector<OcrBox> boxes, std::vector<OcrRect> references,
                                  bool rtl) {
  if (boxes.size() < 2) return boxes;
  std::vector<OcrRect> own;
  for (const auto& b : boxes) {
    own.push_back({b.x, b.y, b.w, b.h});
    if (std::ranges::find(references, own.back()) == references.end()) references.push_back(own.back());
  }
  const std::vector<OcrRect> bubbles = bubble_interiors(page, own, references);

  // On a page of 1000 × 1500 S is 12 pixels, so tx is 0.012 and ty 0.008. The floor of 4 applies
  // when the longer side is below 500.
  const double S = std::max(4.0, 0.008 * std::max(page.width, page.height));
  const double tx = S / page.width, ty = S / page.height;
  const std::size_t n = boxes.size();
  UnionFind sets(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const OcrRect &a = bubbles[i], &b = bubbles[j];
      // A bubble without a usable place joins nothing here, and its box stays a cluster of its
      // own.
      if (std::isnan(a.x) || std::isnan(b.x)) continue;
      const double gx = std::max(0.0, std::max(a.x, b.x) - std::min(a.x + a.w, b.x + b.w));
      const double gy = std::max(0.0, std::max(a.y, b.y) - std::min(a.y + a.h, b.y + b.h));
      // A small gap is allowed on one axis only, so bubbles that are apart both sideways and
      // vertically are not joined directly.
      if ((gx <= tx && gy == 0) || (gx == 0 && gy <= ty)) sets.join(i, j);
    }

  // Clusters in the order of their smallest member, members ascending.
  std::vector<std::vector<std::size_t>> clusters;
  // n stands for "no cluster yet", since cluster indices stay below it.
  std::vector<std::size_t> cluster_of_root(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t& c = cluster_of_root[sets.root(i)];
    if (c == n) {
      c = clusters.size();
      clusters.emplace_back();
    }
    clusters[c].push_back(i);
  }
  std::vector<OcrRect> cluster_rects;
  for (const auto& members : clusters) cluster_rects.push_back(group_box(members, own));

  std::vector<OcrBox> out;
  out.reserve(n);
  for (std::size_t c : order_in_rows(cluster_rects, rtl)) {
    const auto& members = clusters[c];
    std::vector<OcrRect> rects;
    for (std::size_t i : members) rects.push_back(own[i]);
    // Each box index is in exactly one cluster and comes back once from order_in_rows, so no box
    // is moved twice.
    for (std::size_t k : order_in_rows(rects, rtl)) out.push_back(std::move(boxes[members[k]]));
  }
  return out;
}

}  // namespace pln
