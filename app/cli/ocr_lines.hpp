// pagelin-cli ocr-lines: text recognition of image files from a shell.
#pragma once

namespace pln {

// ocr-lines [--lang CODE] [--threads N] FILE…: one "OK <lines>" or "ERR <sentence>" line per file, in
// order; the files are spread over N threads (default min(4, processors)). Exit 0 when all are OK.
int ocr_lines_main(int argc, char** argv);

}  // namespace pln
