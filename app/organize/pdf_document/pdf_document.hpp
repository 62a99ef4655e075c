// Reading a PDF back through qpdf, a module of its own (libpagelin_pdf_document.so) opened at the first PDF
// written: only a process that makes one loads qpdf and the TLS stack it links. A plain C entry point, bound
// by name, that lets no exception out: a failure is reported through `fail` with qpdf's message.
#pragma once

extern "C" {

using PlnPdfFail = void (*)(void* context, const char* message);

// The pages of the PDF file at `path`; -1 after `fail`.
long long pln_pdf_page_count(const char* path, PlnPdfFail fail, void* context);
}
