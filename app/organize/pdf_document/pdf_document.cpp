#include "organize/pdf_document/pdf_document.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

struct PlnPdfDocument {
  QPDF pdf;
};

namespace {

// Runs `f`, turning what it throws into `fail`.
template <class F>
bool guarded(PlnPdfFail fail, void* context, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    fail(context, e.what());
  } catch (...) {
    fail(context, "The PDF could not be made.");
  }
  return false;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) PlnPdfDocument* pln_pdf_new(PlnPdfFail fail, void* context) {
  PlnPdfDocument* out = nullptr;
  guarded(fail, context, [&] {
    auto document = std::make_unique<PlnPdfDocument>();
    document->pdf.emptyPDF();
    out = document.release();
  });
  return out;
}

__attribute__((visibility("default"))) void pln_pdf_free(PlnPdfDocument* document) {
  std::unique_ptr<PlnPdfDocument> owned(document);
}

__attribute__((visibility("default"))) bool pln_pdf_add_page(PlnPdfDocument* document, const PlnPdfImage* image,
                                                             PlnPdfFail fail, void* context) {
  return guarded(fail, context, [&] {
    QPDF& pdf = document->pdf;
    auto xobject = QPDFObjectHandle::newStream(&pdf);
    auto dict = xobject.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image->width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image->height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(image->colours));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    // Written out only when the document is saved, so no page is copied into the document first.
    xobject.replaceStreamData(
        [data = image->data, size = image->size](Pipeline* out) {
          out->write(reinterpret_cast<const unsigned char*>(data), size);
          out->finish();
        },
        QPDFObjectHandle::newName(image->filter), QPDFObjectHandle::newNull());

    auto box = QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
        QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
        QPDFObjectHandle::newReal(image->width_points, 4), QPDFObjectHandle::newReal(image->height_points, 4)});
    auto content =
        QPDFObjectHandle::newStream(&pdf, fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", image->width, image->height));
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", box);
    page.replaceKey("/TrimBox", box.shallowCopy());
    page.replaceKey("/CropBox", box.shallowCopy());
    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", content);
    pdf.addPage(pdf.makeIndirectObject(page), false);
  });
}

__attribute__((visibility("default"))) bool pln_pdf_save(PlnPdfDocument* document, const char* title,
                                                         std::size_t title_size, std::FILE* file, const char* path,
                                                         PlnPdfFail fail, void* context) {
  return guarded(fail, context, [&] {
    QPDF& pdf = document->pdf;
    auto info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(std::string(title, title_size)));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
    QPDFWriter writer(pdf);
    writer.setOutputFile(path, file, false);
    writer.setDeterministicID(true);
    // Image data is already compressed; copy it as it is.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
  });
}

__attribute__((visibility("default"))) long long pln_pdf_page_count(const char* path, PlnPdfFail fail, void* context) {
  long long pages = -1;
  guarded(fail, context, [&] {
    QPDF written;
    written.processFile(path);
    pages = static_cast<long long>(written.getAllPages().size());
  });
  return pages;
}
}
