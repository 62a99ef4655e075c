/*
 * Turns recognised lines into text boxes in reading order. Weak or meaningless lines are dropped
 * first, then a line that runs across two stacked columns is cut in two, so that it cannot join
 * both columns into one cluster. The remaining lines are merged pairwise with a union-find over
 * their indices, each cluster becomes a box, and the boxes are sorted into rows from top to bottom
 * and then sideways within each row.
 */
#include "ocr/line_grouping.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "ocr/text_classes.hpp"
#include "ocr/text_cleanup.hpp"

namespace pln {
namespace {

// Negative when the two spans are apart, so comparing it with a fraction of a height also covers
// that case.
double vertical_overlap(double ay, double ah, double by, double bh) {
  return min_number(ay + ah, by + bh) - max_number(ay, by);
}

// The vertical distance between two lines, negative when they overlap.
double vertical_gap(const OcrLine& a, const OcrLine& b, bool a_first_when_below) {
  // The flag matters only when both tops are equal: true then gives minus a's height, false minus
  // b's.
  if (a_first_when_below ? a.y > b.y : a.y >= b.y) return a.y - (b.y + b.h);
  return b.y - (a.y + a.h);
}

std::string join_words(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// The second loop points every index on the path straight at the root, which keeps later lookups
// short.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  std::size_t root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) i = std::exchange(parent[i], root);
  return root;
}

// Where a line crosses between two columns of stacked lines: the words before the cut and its x.
std::optional<std::pair<std::size_t, double>> column_cut(const std::vector<OcrLine>& all, std::size_t index,
                                                         const std::vector<std::string_view>& words) {
  const OcrLine& line = all[index];
  std::vector<const OcrLine*> stacked;
  for (std::size_t j = 0; j < all.size(); ++j) {
    const OcrLine& other = all[j];
    if (j == index) continue;
    // Lines sharing at least half of the smaller height count as the same row and say nothing
    // about columns.
    bool other_row = vertical_overlap(line.y, line.h, other.y, other.h) < 0.5 * min_number(line.h, other.h);
    bool close = std::abs(other.y - line.y) < 4 * line.h;
    bool across = other.x < line.x + line.w && line.x < other.x + other.w;
    if (other_row && close && across) stacked.push_back(&other);
  }
  auto near = [&](const OcrLine* other) {
    return vertical_gap(line, *other, false) <= 0.9 * max_number(line.h, other->h);
  };
  double chars = double(text_chars(line.text).size());
  double band = 0.15 * line.w;
  double centre = line.x + line.w / 2;
  std::optional<std::pair<std::size_t, double>> best;
  double cum = 0;
  for (std::size_t k = 1; k < words.size(); ++k) {
    cum += double(text_chars(words[k - 1]).size()) + 1;
    // The cut falls in the middle of the space after word k-1, taking all characters as equally
    // wide: "AB CD" at x = 0 and 100 wide has cum = 3 and 5 characters, so gx = 2.5 * 100 / 5 =
    // 50.
    double gx = line.x + (cum - 0.5) * line.w / chars;
    std::size_t left = 0, right = 0;
    bool left_near = false, right_near = false, crossed = false;
    for (const OcrLine* other : stacked) {
      // A stacked line reaching past the band on both sides shows that there is no column gap
      // here.
      if (other->x + other->w > gx + band && other->x < gx - band) crossed = true;
      if (other->x + other->w <= gx + band) ++left, left_near |= near(other);
      if (other->x >= gx - band) ++right, right_near |= near(other);
    }
    // Each side needs two stacked lines, at least one of them close to this line; among the cuts
    // that pass, the one nearest the line's centre wins.
    if (crossed || left < 2 || right < 2 || !left_near || !right_near) continue;
    if (!best || std::abs(gx - centre) < std::abs(best->second - centre)) best.emplace(k, gx);
  }
  return best;
}

}  // namespace

// One letter is enough to keep a confident line. Without letters it must consist wholly of
// exclamation marks, question marks and ellipses, or of two or more full stops: "?!" and ".."
// stay, "." goes.
bool keep_line(const OcrLine& line) {
  if (!(line.confidence >= 0.3f)) return false;
  auto chars = text_chars(line.text);
  if (std::any_of(chars.begin(), chars.end(), [](const TextChar& ch) { return is_letter(ch.c); })) return true;
  auto trimmed = text_chars(trim_white_space(line.text));
  if (trimmed.empty()) return false;
  auto all = [&](std::u32string_view set) {
    return std::all_of(trimmed.begin(), trimmed.end(),
                       [&](const TextChar& ch) { return set.find(ch.c) != std::u32string_view::npos; });
  };
  return all(U"!?\u2026\uff01\uff1f") || (trimmed.size() >= 2 && all(U"."));
}

void filter_lines(std::vector<OcrLine>& lines) {
  std::erase_if(lines, [](const OcrLine& line) { return !keep_line(line); });
}

std::vector<OcrLine> split_spanning_lines(std::vector<OcrLine> lines) {
  std::vector<OcrLine> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OcrLine& line = lines[i];
    auto words = split_words(line.text);
    // Neighbours are looked up in the uncut input, so an earlier cut does not influence a later
    // one, and the halves are not cut again.
    auto cut = words.size() >= 2 ? column_cut(lines, i, words) : std::nullopt;
    if (!cut) {
      out.push_back(line);
      continue;
    }
    auto [k, gx] = *cut;
    out.push_back(OcrLine{join_words(words, 0, k), line.x, line.y, gx - line.x, line.h, line.confidence});
    out.push_back(
        OcrLine{join_words(words, k, words.size()), gx, line.y, line.x + line.w - gx, line.h, line.confidence});
  }
  return out;
}

std::vector<OcrBox> group_lines(std::vector<OcrLine> lines, bool rtl, bool upper) {
  filter_lines(lines);
  if (lines.empty()) return {};
  lines = split_spanning_lines(std::move(lines));

  std::vector<std::size_t> parent(lines.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const OcrLine& a = lines[i];
      const OcrLine& b = lines[j];
      if (vertical_gap(a, b, true) > 0.9 * max_number(a.h, b.h)) continue;
      double overlap = min_number(a.x + a.w, b.x + b.w) - max_number(a.x, b.x);
      double centres = std::abs((a.x + a.w / 2) - (b.x + b.w / 2));
      // For widths 100 and 40, the lines join if they overlap by more than 12 or their centres are
      // less than 35 apart. Joining is transitive: two lines that fail this test can still meet
      // through a third.
      if (overlap > 0.3 * min_number(a.w, b.w) || centres < 0.35 * max_number(a.w, b.w)) {
        std::size_t ra = find_root(parent, i);
        parent[ra] = find_root(parent, j);
      }
    }
  }

  // Clusters in the order of their first line, each with its lines in index order.
  std::vector<std::vector<OcrLine>> clusters;
  // SIZE_MAX marks a root whose cluster has not been opened yet.
  std::vector<std::size_t> cluster_of(lines.size(), SIZE_MAX);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t root = find_root(parent, i);
    if (cluster_of[root] == SIZE_MAX) {
      cluster_of[root] = clusters.size();
      clusters.emplace_back();
    }
    clusters[cluster_of[root]].push_back(std::move(lines[i]));
  }
  std::vector<OcrBox> boxes;
  for (auto& cluster : clusters)
    if (auto box = box_from_lines(std::move(cluster), upper)) boxes.push_back(std::move(*box));

  std::stable_sort(boxes.begin(), boxes.end(), [](const OcrBox& a, const OcrBox& b) { return total_less(a.y, b.y); });
  std::vector<std::vector<OcrBox>> rows;
  for (auto& box : boxes) {
    // A box joins the first row in which any member overlaps it by more than 0.4 of the smaller
    // height, so a row can step downwards from box to box.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const std::vector<OcrBox>& members) {
      return std::any_of(members.begin(), members.end(), [&](const OcrBox& m) {
        return vertical_overlap(box.y, box.h, m.y, m.h) > 0.4 * min_number(box.h, m.h);
      });
    });
    // The insertion may move the rows in memory, so the iterator is taken anew from its result.
    if (row == rows.end()) row = rows.insert(rows.end(), std::vector<OcrBox>{});
    row->push_back(std::move(box));
  }
  std::vector<OcrBox> out;
  for (auto& row : rows) {
    // Right-to-left pages put the larger x first; being stable, the sort leaves boxes with equal x
    // in their order from the top.
    std::stable_sort(row.begin(), row.end(), [&](const OcrBox& a, const OcrBox& b) {
      return rtl ? total_less(b.x, a.x) : total_less(a.x, b.x);
    });
    for (auto& box : row) out.push_back(std::move(box));
  }
  return out;
}

}  // namespace pln
