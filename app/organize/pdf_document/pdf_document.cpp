/*
 * Counts the pages of a finished PDF by having qpdf parse it, catching what qpdf throws before it
 * can cross the C boundary.
 */
#include "organize/pdf_document/pdf_document.hpp"

#include <qpdf/QPDF.hh>

#include <exception>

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
    fail(context, "The PDF could not be read back.");
  }
  return false;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) long long pln_pdf_page_count(const char* path, PlnPdfFail fail, void* context) {
  // Stays -1 when qpdf throws, since the assignment below is then never reached.
  long long pages = -1;
  guarded(fail, context, [&] {
    QPDF written;
    written.processFile(path);
    pages = static_cast<long long>(written.getAllPages().size());
  });
  return pages;
}
}
