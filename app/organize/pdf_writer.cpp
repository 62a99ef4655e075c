#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/parallel.hpp"
#include "core/sha256.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "image/image.hpp"
#include "organize/pdf_document/pdf_document.hpp"
#include "organize/volume_writers.hpp"
#include "platform/loaded_library.hpp"
#include "platform/system.hpp"

namespace pln {

namespace {

// Colour components of a baseline or progressive 8-bit JPEG, from its frame header; 0 when not found.
int jpeg_components(std::string_view b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return 0;
    const auto marker = static_cast<unsigned char>(b[i + 1]);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const std::size_t length =
        (std::size_t(static_cast<unsigned char>(b[i + 2])) << 8) | static_cast<unsigned char>(b[i + 3]);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 10 > b.size() || static_cast<unsigned char>(b[i + 4]) != 8) return 0;
      return static_cast<unsigned char>(b[i + 9]);
    }
    if (marker == 0xDA || marker == 0xD9) return 0;
    i += 2 + length;
  }
  return 0;
}

struct PageImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // A JPEG page is stored as it is, straight from the caller's bytes; anything else is packed here.
  std::shared_ptr<const std::string> packed;
  std::string_view data;
  std::string filter;   // "/DCTDecode" or "/FlateDecode"
  std::string colours;  // "/DeviceRGB" or "/DeviceGray"
  bool proven = true;   // false for a JPEG stored as it is: `page_decodes` proves it readable
};

Status decodes(const Result<Image>& image) {
  if (!image) return fail(fmt::format("Could not decode image for PDF: {}", image.error()));
  return {};
}

// Keeps only encoded bytes: gray or YCbCr JPEGs as they are, from their headers' facts and still to be
// proven readable, everything else decoded and packed as Flate-compressed RGB.
Result<PageImage> page_image(std::string_view bytes) {
  if (sniff_image_format(bytes) == ImageFormat::Jpeg) {
    const int components = jpeg_components(bytes);
    const auto size = image_size(bytes, ImageFormat::Jpeg);
    if ((components == 1 || components == 3) && size) {
      PageImage out{size->width, size->height};
      out.data = bytes;
      out.filter = "/DCTDecode";
      out.colours = components == 1 ? "/DeviceGray" : "/DeviceRGB";
      out.proven = false;
      return out;
    }
  }
  auto image = decode_image(bytes);
  TRY(decodes(image));
  PageImage out{image->width, image->height};
  std::string packed(compressBound(uLong(image->pixels.size())), '\0');
  uLongf packed_size = uLongf(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, image->pixels.data(),
                uLong(image->pixels.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return fail("Could not compress image for PDF.");
  packed.resize(packed_size);
  out.packed = std::make_shared<const std::string>(std::move(packed));
  out.data = *out.packed;
  out.filter = "/FlateDecode";
  out.colours = "/DeviceRGB";
  return out;
}

// Every coded block of a JPEG page is still read; only the pixels, which are not kept, come out at a reduced
// scale.
Status page_decodes(std::string_view bytes) { return decodes(decode_image(bytes, {.at_least = {1, 1}})); }

// Millimetres in single precision, floored at 1 mm, then points.
double page_points(std::uint32_t pixels) {
  const float mm = std::max(float(pixels) * 25.4f / 72.0f, 1.0f);
  return double(mm * (72.0f / 25.4f));
}

// qpdf reads the written file back; it and the TLS stack it links load with the first PDF made.
struct PdfDocumentLibrary {
  decltype(&pln_pdf_page_count) page_count;
};

Result<const PdfDocumentLibrary*> pdf_document_library() {
  static const std::string file = own_module_path("libpagelin_pdf_document.so");
  const auto* loaded = bound_table<PdfDocumentLibrary>(
      file.c_str(), [](LoadedLibrary& lib, PdfDocumentLibrary& t) { lib.bind(t.page_count, "pln_pdf_page_count"); });
  if (!loaded) return fail("The PDF writer (libpagelin_pdf_document.so) could not be loaded.");
  return loaded;
}

// The message of a failed call into the document library.
void keep_message(void* context, const char* message) { *static_cast<std::string*>(context) = message; }

// A number as PDF writes it: four decimals at most, no trailing zeros.
std::string pdf_real(double v) {
  std::string s = fmt::format("{:.4f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A text string: printable ASCII as a literal, anything else as UTF-16BE with its byte-order mark.
std::string pdf_text(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
    std::string out = "(";
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  std::string out = "<FEFF";
  auto unit = [&](std::uint32_t u) { out += fmt::format("{:04X}", u); };
  for (char32_t cp : code_points(lossy_utf8(utf8))) {
    if (cp < 0x10000) {
      unit(cp);
    } else {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out + ">";
}

// The document written straight to the file as it is laid out: three objects for each page (the page, its
// drawing and its image), the image data going from the page's own bytes to the file uncopied.
class PdfOut {
 public:
  explicit PdfOut(const NewFile& file) : file_(file) {}
  // Starts object `number`, which must be the next one.
  void begin(std::size_t number) {
    offsets_.resize(std::max(offsets_.size(), number + 1));
    offsets_[number] = written_ + text_.size();
    text_ += fmt::format("{} 0 obj\n", number);
  }
  void text(std::string_view s) { text_ += s; }
  Status data(std::string_view bytes) {
    TRY(flush());
    TRY(file_.write(bytes));
    written_ += bytes.size();
    return {};
  }
  // Each object's place, the trailer and the end.
  Status finish(std::string_view trailer) {
    const std::uint64_t xref = written_ + text_.size();
    text_ += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets_.size());
    for (std::size_t i = 1; i < offsets_.size(); ++i) text_ += fmt::format("{:010} 00000 n \n", offsets_[i]);
    text_ += fmt::format("trailer\n<< /Size {} {} >>\nstartxref\n{}\n%%EOF\n", offsets_.size(), trailer, xref);
    return flush();
  }
  // The text so far: it goes out before image data and at the end.
  Status flush() {
    TRY(file_.write(text_));
    written_ += text_.size();
    text_.clear();
    return {};
  }

 private:
  const NewFile& file_;
  std::string text_;
  std::uint64_t written_ = 0;
  std::vector<std::uint64_t> offsets_{0};
};

// Stable across runs for the same volume: the title, and each page's image size with the start and end of
// its data (where a JPEG keeps its tables), rather than a digest of every byte of the file.
std::string document_id(std::string_view title, const std::vector<PageImage>& images) {
  Sha256 digest;
  digest.update(title);
  constexpr std::size_t kEnds = 4096;
  for (const auto& image : images) {
    digest.update(
        fmt::format("\n{} {} {} {} {}\n", image.width, image.height, image.filter, image.colours, image.data.size()));
    digest.update(image.data.substr(0, kEnds));
    digest.update(image.data.substr(image.data.size() - std::min(image.data.size(), kEnds)));
  }
  return digest.hex().substr(0, 32);
}

Status write_document(const NewFile& file, std::string_view title, const std::vector<PageImage>& images,
                      const StepSink& step) {
  const std::size_t n = images.size();
  PdfOut out(file);
  out.text("%PDF-1.4\n%\xbf\xf7\xa2\xfe\n");
  out.begin(1);
  out.text("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  out.begin(2);
  out.text("<< /Type /Pages /Kids [");
  for (std::size_t i = 0; i < n; ++i) out.text(fmt::format("{}{} 0 R", i ? " " : "", 4 + 3 * i));
  out.text(fmt::format("] /Count {} >>\nendobj\n", n));
  out.begin(3);
  out.text("<< /Title " + pdf_text(title) + " >>\nendobj\n");
  for (std::size_t i = 0; i < n; ++i) {
    const PageImage& image = images[i];
    const std::size_t page = 4 + 3 * i;
    const std::string box =
        fmt::format("[0 0 {} {}]", pdf_real(page_points(image.width)), pdf_real(page_points(image.height)));
    out.begin(page);
    out.text(
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {0} /TrimBox {0} /CropBox {0} /Resources << "
                    "/XObject << /Im0 {1} 0 R >> >> /Contents {2} 0 R >>\nendobj\n",
                    box, page + 2, page + 1));
    const std::string drawing = fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", image.width, image.height);
    out.begin(page + 1);
    out.text(fmt::format("<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", drawing.size(), drawing));
    out.begin(page + 2);
    out.text(
        fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} /BitsPerComponent 8 "
                    "/Filter {} /Length {} >>\nstream\n",
                    image.width, image.height, image.colours, image.filter, image.data.size()));
    TRY(out.data(image.data));
    out.text("\nendstream\nendobj\n");
    if (step) step(unsigned(30 + 60 * (i + 1) / n));
  }
  if (step) step(95);
  const std::string id = document_id(title, images);
  return out.finish(fmt::format("/Root 1 0 R /Info 3 0 R /ID [<{0}> <{0}>]", id));
}

Status write_pdf(const TempFile& dest, std::string_view title, const std::vector<VolumePage>& pages,
                 const StepSink& step) {
  const std::size_t n = pages.size();
  // Decoding is the slow part and pages are independent.
  const unsigned threads = std::min(cpu_count(), 8u);
  auto images = map_parallel(n, threads, [&](std::size_t i) { return page_image(pages[i].data); });
  // A JPEG page goes in as it is, so the proof that it decodes runs beside the writing, which needs only its
  // header. Nothing is placed before every proof is in.
  std::vector<std::size_t> unproven;
  for (std::size_t i = 0; i < n; ++i)
    if (images[i] && !images[i]->proven) unproven.push_back(i);
  std::vector<Status> proofs(n);
  std::exception_ptr proving_failed;
  std::jthread proving([&] {
    try {
      for_each_parallel(unproven.size(), threads,
                        [&](std::size_t k) { proofs[unproven[k]] = page_decodes(pages[unproven[k]].data); });
    } catch (...) {
      proving_failed = std::current_exception();
    }
  });
  // The first page in order that can't be read, as if each had been decoded before the next.
  auto readable = [&]() -> Status {
    proving.join();
    if (proving_failed) std::rethrow_exception(proving_failed);
    for (std::size_t i = 0; i < n; ++i) {
      if (!images[i]) return fail(images[i].error());
      TRY(std::move(proofs[i]));
    }
    return {};
  };
  if (!std::all_of(images.begin(), images.end(), [](const auto& image) { return image.has_value(); }))
    return readable();
  std::vector<PageImage> placed;
  placed.reserve(n);
  for (auto& image : images) placed.push_back(std::move(*image));
  // Synced by the caller before it is placed.
  TRY(write_document(dest.file(), title, placed, step));
  TRY(readable());
  // Read back: the file holds every page.
  const PdfDocumentLibrary& qpdf = *TRY(pdf_document_library());
  std::string failure;
  const long long written = qpdf.page_count(dest.path().c_str(), keep_message, &failure);
  if (written < 0) return fail(failure);
  if (std::size_t(written) != n) return fail("The PDF did not read back whole.");
  if (step) step(99);
  return {};
}

}  // namespace

Status write_pdf_volume(const TempFile& dest, std::string_view title, const std::vector<VolumePage>& pages,
                        const StepSink& step) {
  try {
    return write_pdf(dest, title, pages, step);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace pln
