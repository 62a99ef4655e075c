// The PDF document through qpdf, a module of its own (libpagelin_pdf_document.so) opened at the first PDF
// written or read back: only a process that makes one loads qpdf and the TLS stack it links. Plain C entry
// points, bound by name; none lets an exception out: a failure is reported through `fail` with qpdf's message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

struct PlnPdfDocument;

// One page's image, its encoded bytes kept by the caller until the document is saved or freed.
struct PlnPdfImage {
  std::uint32_t width;
  std::uint32_t height;
  const char* data;
  std::size_t size;
  const char* filter;   // "/DCTDecode" or "/FlateDecode"
  const char* colours;  // "/DeviceRGB" or "/DeviceGray"
  double width_points;
  double height_points;
};

using PlnPdfFail = void (*)(void* context, const char* message);

// An empty document; null after `fail`.
PlnPdfDocument* pln_pdf_new(PlnPdfFail fail, void* context);
void pln_pdf_free(PlnPdfDocument* document);
// Appends a page showing the image over the whole of it.
bool pln_pdf_add_page(PlnPdfDocument* document, const PlnPdfImage* image, PlnPdfFail fail, void* context);
// Sets the title and writes the document to `file`, open for writing at `path`; the caller closes it.
bool pln_pdf_save(PlnPdfDocument* document, const char* title, std::size_t title_size, std::FILE* file,
                  const char* path, PlnPdfFail fail, void* context);
// The pages of the PDF file at `path`; -1 after `fail`.
long long pln_pdf_page_count(const char* path, PlnPdfFail fail, void* context);
}
