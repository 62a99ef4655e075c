/*
 * Encodes a text as a QR symbol and draws its dark modules as one SVG path over a white square.
 * encode picks the library call by what the text holds; when it returns null, qr_svg builds the
 * error text from errno, which it clears beforehand.
 */
#include "opds/qr.hpp"

#include <fmt/format.h>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/freeing_ptr.hpp"

namespace pln {

namespace {

using QrcodePtr = FreeingPtr<QRcode, QRcode_free>;

QrcodePtr encode(std::string_view text) {
  if (text.empty()) {
    // The string encoder refuses an empty text; an empty input list gives the smallest symbol.
    FreeingPtr<QRinput, QRinput_free> input(QRinput_new2(0, QR_ECLEVEL_M));
    if (!input) return nullptr;
    return QrcodePtr(QRcode_encodeInput(input.get()));
  }
  // QRcode_encodeString stops at the first NUL, so a text holding one goes through the call that
  // takes a length.
  if (text.find('\0') != std::string_view::npos)
    return QrcodePtr(QRcode_encodeData(static_cast<int>(text.size()),
                                       reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
  std::string z(text);
  return QrcodePtr(QRcode_encodeString(z.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
}

}  // namespace

Result<std::string> qr_svg(std::string_view text) {
  errno = 0;
  QrcodePtr code = encode(text);
  if (!code) return fail(errno == ERANGE ? "data too long" : std::strerror(errno ? errno : EINVAL));
  const int n = code->width;
  // Rounded up: n = 21 gives 208 / 29 = 7 pixels a module and an image 203 pixels wide.
  const int s = std::max(1, (180 + n + 8 - 1) / (n + 8));
  const int size = (n + 8) * s;
  std::string path;
  // Bit 0 of a module's byte marks it dark, and the 4 added is the quiet zone; with s = 7 the top
  // left module becomes "M28 28h7v7h-7z".
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (code->data[y * n + x] & 1) path += fmt::format("M{} {}h{}v{}h-{}z", (x + 4) * s, (y + 4) * s, s, s, s);
  return fmt::format(
      "<?xml version=\"1.0\" standalone=\"yes\"?>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" "
      "shape-rendering=\"crispEdges\"><rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{0}\" fill=\"#fff\"/>"
      "<path fill=\"#000\" d=\"{1}\"/></svg>\n",
      size, path);
}

}  // namespace pln
