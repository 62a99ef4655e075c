/*
 * Draws black strokes, ellipse outlines and text on a white cairo surface, in that order, so
 * lettering lies on top. The result is a PNG in memory with one pixel ink box per text, in the
 * order of the texts. The owning pointer types release the cairo and Pango objects when their
 * scope ends, including when encoding throws.
 */
#include "ocr/testing/rendered_text.hpp"

#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/freeing_ptr.hpp"

namespace pln::test_text {
namespace {

using Surface = FreeingPtr<cairo_surface_t, cairo_surface_destroy>;
using Context = FreeingPtr<cairo_t, cairo_destroy>;
using Font = FreeingPtr<PangoFontDescription, pango_font_description_free>;

void unref_layout(PangoLayout* layout) { g_object_unref(layout); }
using Layout = FreeingPtr<PangoLayout, unref_layout>;

// Cairo hands over the PNG in pieces, so each call appends to the string that `closure` points to.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Page render_page(std::uint32_t width, std::uint32_t height, const std::vector<Text>& texts,
                 const std::vector<Bubble>& bubbles, const std::vector<Stroke>& strokes) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height)));
  Context cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_set_source_rgb(cr.get(), 0, 0, 0);
  for (const auto& stroke : strokes) {
    cairo_move_to(cr.get(), stroke.x0, stroke.y0);
    cairo_line_to(cr.get(), stroke.x1, stroke.y1);
    cairo_set_line_width(cr.get(), stroke.width);
    cairo_stroke(cr.get());
  }
  for (const auto& bubble : bubbles) {
    cairo_save(cr.get());
    cairo_translate(cr.get(), bubble.cx, bubble.cy);
    cairo_scale(cr.get(), bubble.rx, bubble.ry);
    cairo_arc(cr.get(), 0, 0, 1, 0, 2 * M_PI);
    // The path keeps its ellipse shape after the restore, while the pen is no longer scaled by the
    // radii; stroking before it would give a hugely thick, uneven line.
    cairo_restore(cr.get());
    cairo_set_line_width(cr.get(), bubble.stroke);
    cairo_stroke(cr.get());
  }
  Page page;
  for (const auto& text : texts) {
    Layout layout(pango_cairo_create_layout(cr.get()));
    Font font(pango_font_description_from_string(text.font.c_str()));
    // An absolute size is in device units, here pixels, so the font resolution does not change it.
    pango_font_description_set_absolute_size(font.get(), text.size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.text.c_str(), -1);
    cairo_move_to(cr.get(), text.x, text.y);
    pango_cairo_show_layout(cr.get(), layout.get());
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
    // The extents are relative to the layout's origin, so the text position is added; the right
    // and bottom edges are exclusive.
    page.ink.push_back(Ink{text.x + ink.x, text.y + ink.y, text.x + ink.x + ink.width, text.y + ink.y + ink.height});
  }
  cairo_surface_flush(surface.get());
  // Cairo records errors in its objects instead of reporting them at each call, so a surface that
  // could not be created also shows up here.
  if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &page.png) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot encode the rendered page");
  return page;
}

}  // namespace pln::test_text

// Fontconfig keeps its font caches until the process ends; they are no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
