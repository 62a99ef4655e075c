// The order in which a reader takes the boxes of one region: boxes whose bubbles touch are read together,
// clusters and the boxes inside them in rows from the top, each row left to right (right to left on
// right-to-left pages).
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "ocr/grey_page.hpp"
#include "ocr/ocr_records.hpp"

namespace pln {

// `references` are the rectangles of the page's boxes, for the bubble measurement.
std::vector<OcrBox> reading_order(const GreyImage& page, std::vector<OcrBox> boxes, std::vector<OcrRect> references,
                                  bool rtl);

// The indices of the rectangles row by row: rows from the top, each ordered by left edge.
std::vector<std::size_t> order_in_rows(std::span<const OcrRect> rects, bool rtl);

// The bounding box of the members' rectangles.
OcrRect group_box(std::span<const std::size_t> members, std::span<const OcrRect> rects);

// A parent array over indices: each set is named by its root.
class UnionFind {
 public:
  explicit UnionFind(std::size_t n);
  std::size_t root(std::size_t i) const;
  // Sets the parent of i to i's root, of j to j's root, then the parent of i's root to j's root.
  void join(std::size_t i, std::size_t j);

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace pln
