#include <gtest/gtest.h>

#include "ocr/box_refine.hpp"
#include "ocr/bubble_measure.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/testing/grey_canvas.hpp"

namespace pln {
namespace {

using test_grey::box_at;
using test_grey::Canvas;
using test_grey::rgb_of;

// A 400 × 300 page with one balloon; the box holds its first line of lettering (rows 130 to 142).
struct Page {
  Canvas c{400, 300};
  Image rgb;
  OcrRect box_rect = c.frac(160, 130, 240, 142);
  PixelRect crop;  // where the re-read crop lies, from the balloon's measured inside
  int calls = 0;

  std::vector<OcrRect> refs{box_rect};

  explicit Page(bool balloon = true, std::vector<OcrRect> others = {}) {
    if (balloon) c.ring(200, 150, 110, 70);
    c.letters(160, 130, 240, 170);
    rgb = rgb_of(c.page);
    refs.insert(refs.end(), others.begin(), others.end());
    if (auto shape = measure_bubble(c.page, box_rect, refs, false, MaskImage::Skip)) {
      const auto& in = shape->interior;
      auto low = [](double v) { return std::uint32_t(v) > 4 ? std::uint32_t(v) - 4 : 0u; };
      crop = {low(in.x * 400), low(in.y * 300), std::min(std::uint32_t((in.x + in.w) * 400) + 4, 400u),
              std::min(std::uint32_t((in.y + in.h) * 300) + 4, 300u)};
    }
  }
  // A line given in page pixels, as the engine reports it: fractions of the crop.
  OcrLine line(std::string text, double x0, double y0, double x1, double y1, float confidence = 1.0f) const {
    const double cw = crop.x1 - crop.x0, ch = crop.y1 - crop.y0;
    return {std::move(text), (x0 - crop.x0) / cw, (y0 - crop.y0) / ch, (x1 - x0) / cw, (y1 - y0) / ch, confidence};
  }
  PixelReader reader(std::vector<OcrLine> lines, std::optional<std::string> error = std::nullopt) {
    return [this, lines, error](const Image& image) -> Result<std::vector<OcrLine>> {
      ++calls;
      EXPECT_EQ(image.width, 2 * (crop.x1 - crop.x0));
      EXPECT_EQ(image.height, 2 * (crop.y1 - crop.y0));
      if (error) return fail(*error);
      return lines;
    };
  }
};

TEST(BoxRefine, ReReadingReplacesTheTextOnlyWhenItIsBetter) {
  struct Case {
    const char* old_text;
    std::vector<std::string> new_lines;  // one per lettered row, from row 130 down
    std::optional<std::string> kept;     // the text afterwards; none when the box is dropped
    bool reread;
  } cases[] = {
      {"Oh", {"Oh no you", "don't."}, "Oh no you don't.", true},
      {"Hello there friend.", {"Hello."}, "Hello there friend.", false},
      {"Oh", {"Oh."}, "Oh.", true},
      {"Oh.", {"Oh!"}, "Oh.", false},
      {"Ha", {"Hm"}, std::nullopt, false},  // a refused re-reading of a fragment drops it
      {"Ha", {}, std::nullopt, false},
      {"Ha!", {}, "Ha!", false},
  };
  OcrLangScope english("en");
  for (const auto& c : cases) {
    Page p;
    std::vector<OcrLine> lines;
    for (std::size_t i = 0; i < c.new_lines.size(); ++i)
      lines.push_back(p.line(c.new_lines[i], 160, 130 + 14.0 * i, 240, 142 + 14.0 * i));
    const std::vector<OcrRect> refs{p.box_rect};
    auto out = reread_bubble(box_at(c.old_text, p.box_rect, 12.0 / 300), p.c.page, p.rgb, refs, p.reader(lines));
    EXPECT_EQ(p.calls, 1) << c.old_text;
    ASSERT_EQ(out.has_value(), c.kept.has_value()) << c.old_text;
    if (!out) continue;
    EXPECT_EQ(out->box.text, *c.kept) << c.old_text;
    EXPECT_EQ(out->reread, c.reread) << c.old_text;
    if (c.reread && c.new_lines.size() == 2) {
      EXPECT_NEAR(out->box.y + out->box.h, 156.0 / 300, 1e-9);  // grown over the second line
      EXPECT_FALSE(out->box.outline);                           // the outline comes only from finish_box
    }
  }
}

TEST(BoxRefine, WithoutABalloonFragmentsGo) {
  OcrLangScope english("en");
  for (auto [text, kept] : {std::pair{"Ha", false}, {"Ha!", true}, {"Oh no you don't", true}}) {
    Page p(false);
    auto out = reread_bubble(box_at(text, p.box_rect, 12.0 / 300), p.c.page, p.rgb, std::vector<OcrRect>{p.box_rect},
                             [](const Image&) -> Result<std::vector<OcrLine>> { return fail("not called"); });
    EXPECT_EQ(out.has_value(), kept) << text;
  }
}

TEST(BoxRefine, AFailedReadingIsDroppedQuietly) {
  OcrLangScope english("en");
  Page p;
  auto out = reread_bubble(box_at("Oh no you don't", p.box_rect, 12.0 / 300), p.c.page, p.rgb,
                           std::vector<OcrRect>{p.box_rect}, p.reader({}, "Tesseract OCR: broken"));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->reread);
  EXPECT_EQ(out->box.text, "Oh no you don't");
}

TEST(BoxRefine, LinesOfOtherBoxesAndFarLinesDoNotJoin) {
  OcrLangScope english("en");
  // Another box of the page lies 14 pixels below, more than 0.9 line heights: not a neighbour. A crop
  // line on it stays out, though it is near enough to chain.
  const OcrRect other = test_grey::Canvas(400, 300).frac(160, 156, 240, 168);
  Page p(true, {other});
  auto out =
      reread_bubble(box_at("Oh", p.box_rect, 12.0 / 300), p.c.page, p.rgb, p.refs,
                    p.reader({p.line("Oh no", 160, 130, 240, 142), p.line("Elsewhere said", 160, 156, 240, 168)}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->box.text, "Oh no");
  // Without that box the same line joins.
  Page alone;
  out = reread_bubble(
      box_at("Oh", alone.box_rect, 12.0 / 300), alone.c.page, alone.rgb, alone.refs,
      alone.reader({alone.line("Oh no", 160, 130, 240, 142), alone.line("Elsewhere said", 160, 156, 240, 168)}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->box.text, "Oh no Elsewhere said");

  // A line 20 pixels below the chosen one, over the allowance of 1.2 × 12 pixels, does not chain.
  Page q;
  out = reread_bubble(box_at("Oh", q.box_rect, 12.0 / 300), q.c.page, q.rgb, std::vector<OcrRect>{q.box_rect},
                      q.reader({q.line("Oh no", 160, 130, 240, 142), q.line("far away", 160, 162, 240, 174)}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->box.text, "Oh no");
  // Once a taller line is chosen, the allowance grows with it: 1.2 × 26 pixels reaches a line 18 below.
  Page r;
  out = reread_bubble(box_at("Oh", r.box_rect, 12.0 / 300), r.c.page, r.rgb, std::vector<OcrRect>{r.box_rect},
                      r.reader({r.line("Oh no", 160, 126, 240, 152), r.line("far away", 160, 170, 240, 186)}));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->box.text, "Oh no far away");
}

TEST(BoxRefine, CoveredBoxesGo) {
  auto refined = [](double y, bool reread) {
    RefinedBox r;
    r.box = box_at(reread ? "big" : "small", {0.1, y, 0.4, 0.2}, 0.02);
    r.reread = reread;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<RefinedBox> boxes;
    std::size_t left;
  } cases[] = {
      {"61 % inside a re-read box", {refined(0.1, true), refined(0.178, false)}, 1},
      {"under 60 % inside stays", {refined(0.1, true), refined(0.185, false)}, 2},
      {"re-read boxes never go", {refined(0.1, true), refined(0.12, true)}, 2},
      {"nothing re-read", {refined(0.1, false), refined(0.1, false)}, 2},
  };
  for (auto& c : cases) {
    drop_covered_boxes(c.boxes);
    EXPECT_EQ(c.boxes.size(), c.left) << c.name;
  }
}

TEST(BoxRefine, FinishBoxGivesTheOutlineAndTheLoneI) {
  // A balloon with a narrow upright stroke one line tall centred above the box's lettering.
  Canvas c(400, 300);
  c.ring(200, 160, 130, 100);
  c.letters(160, 150, 240, 176, 0, 12);
  c.fill(198, 122, 203, 142, 0);
  const OcrRect rect = c.frac(160, 150, 240, 176);
  const std::vector<OcrRect> refs{rect};
  struct Case {
    const char* lang;
    const char* text;
    const char* expect;
  } cases[] = {
      {"en", "Think so.", "I Think so."},
      {"en", "I think so.", "I think so."},
      {"fr", "Think so.", "Think so."},
  };
  for (const auto& k : cases) {
    OcrLangScope lang(k.lang);
    OcrBox out = finish_box(box_at(k.text, rect, 20.0 / 300), c.page, refs);
    EXPECT_EQ(out.text, k.expect) << k.lang << k.text;
    ASSERT_TRUE(out.outline);
    const bool grown = std::string(k.expect) != k.text;
    EXPECT_NEAR(out.y, rect.y - (grown ? 1.3 * 20.0 / 300 : 0), 1e-12);
    EXPECT_NEAR(out.y + out.h, rect.y + rect.h, 1e-12);
  }
  // Without a balloon (on a page larger than the box's margin, so the paper runs out of it).
  Canvas bare(800, 600);
  bare.letters(160, 150, 240, 176);
  const OcrRect bare_rect = bare.frac(160, 150, 240, 176);
  OcrBox out = finish_box(box_at("Think so.", bare_rect, 20.0 / 600), bare.page, std::vector<OcrRect>{bare_rect});
  EXPECT_FALSE(out.outline);
  EXPECT_EQ(out.text, "Think so.");
}

TEST(BoxRefine, RereadLineFilter) {
  const PixelRect crop{100, 50, 300, 150};
  std::vector<OcrLine> lines{{"kept", 0.5, 0.5, 0.25, 0.1, 0.3f},
                             {"unsure", 0, 0, 1, 1, 0.29f},
                             {"the 21st time", 0, 0, 1, 1, 1.0f},
                             {"R2D2 noise", 0, 0, 1, 1, 1.0f},
                             {"nan", 0, 0, 1, 1, NAN}};
  auto kept = filter_reread_lines(lines, crop, 400, 200);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].text, "kept");
  EXPECT_DOUBLE_EQ(kept[0].x, (0.5 * 200 + 100) / 400);
  EXPECT_DOUBLE_EQ(kept[0].y, (0.5 * 100 + 50) / 200);
  EXPECT_DOUBLE_EQ(kept[0].w, 0.25 * 200 / 400);
  EXPECT_DOUBLE_EQ(kept[0].h, 0.1 * 100 / 200);
  EXPECT_EQ(kept[1].text, "the 21st time");
}

}  // namespace
}  // namespace pln
