#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/parallel.hpp"
#include "image/image.hpp"
#include "organize/pdf_document/pdf_document.hpp"
#include "organize/volume_writers.hpp"
#include "platform/loaded_library.hpp"
#include "platform/os_error.hpp"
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

struct PdfDocumentLibrary {
  decltype(&pln_pdf_new) create;
  decltype(&pln_pdf_free) free;
  decltype(&pln_pdf_add_page) add_page;
  decltype(&pln_pdf_save) save;
  decltype(&pln_pdf_page_count) page_count;
};

Result<const PdfDocumentLibrary*> pdf_document_library() {
  static const std::string file = own_module_path("libpagelin_pdf_document.so");
  const auto* loaded = bound_table<PdfDocumentLibrary>(file.c_str(), [](LoadedLibrary& lib, PdfDocumentLibrary& t) {
    lib.bind(t.create, "pln_pdf_new");
    lib.bind(t.free, "pln_pdf_free");
    lib.bind(t.add_page, "pln_pdf_add_page");
    lib.bind(t.save, "pln_pdf_save");
    lib.bind(t.page_count, "pln_pdf_page_count");
  });
  if (!loaded) return fail("The PDF writer (libpagelin_pdf_document.so) could not be loaded.");
  return loaded;
}

// The message of a failed call into the document library.
void keep_message(void* context, const char* message) { *static_cast<std::string*>(context) = message; }

Status write_pdf(const TempFile& dest, std::string_view title, const std::vector<VolumePage>& pages,
                 const StepSink& step) {
  const std::size_t n = pages.size();
  // Decoding is the slow part and pages are independent; qpdf itself is not shared across threads.
  const unsigned threads = std::min(cpu_count(), 4u);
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
  const PdfDocumentLibrary& qpdf = *TRY(pdf_document_library());
  std::string failure;
  std::unique_ptr<PlnPdfDocument, decltype(qpdf.free)> pdf(qpdf.create(keep_message, &failure), qpdf.free);
  if (!pdf) return fail(failure);
  for (std::size_t i = 0; i < n; ++i) {
    // The document reads the bytes when it is saved: `images` keeps them until then.
    const PageImage& image = *images[i];
    const PlnPdfImage page{
        image.width,          image.height,          image.data.data(),        image.data.size(),
        image.filter.c_str(), image.colours.c_str(), page_points(image.width), page_points(image.height)};
    if (!qpdf.add_page(pdf.get(), &page, keep_message, &failure)) return fail(failure);
    if (step) step(unsigned(30 + 60 * (i + 1) / n));
  }
  if (step) step(95);

  // Written through a stream of our own so that no failed write goes unnoticed: qpdf does not report a
  // failing close, and a full disk otherwise leaves a PDF cut short behind an answer of success.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(TRY(dest.file().stream()), std::fclose);
  if (!qpdf.save(pdf.get(), title.data(), title.size(), file.get(), dest.path().c_str(), keep_message, &failure))
    return fail(failure);
  // Synced by the caller before it is placed.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return fail(last_os_error_text());
  if (std::fclose(file.release()) != 0) return fail(last_os_error_text());
  TRY(readable());
  // Read back: the file holds every page.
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
