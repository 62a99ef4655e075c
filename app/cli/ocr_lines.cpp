/*
 * Recognizes the text in the image files named on the command line. Each file is read and
 * recognized as one parallel job that returns its finished answer line, and the lines are printed
 * together afterwards in argument order. A failure the job gets back as a result becomes that
 * file's ERR line, so the other files still get their answers.
 */
#include "cli/ocr_lines.hpp"

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/parallel.hpp"
#include "ocr/ocr_lang.hpp"
#include "ocr/recognize.hpp"
#include "platform/read_file.hpp"

namespace pln {
namespace {

// Larger files are no page: the decoder's pixel budget would refuse them anyway.
constexpr std::uint64_t kMaxPageBytes = 256ull << 20;

int usage() {
  std::fputs("usage: pagelin-cli ocr-lines [--lang CODE] [--threads N] FILE...\n", stderr);
  return 2;
}

std::string recognize_file(const std::string& path, const std::string& lang) {
  auto bytes = read_regular_file(path, kMaxPageBytes);
  if (!bytes) return "ERR Could not read the file " + path + ".";
  // Named so that it lives through the recognition call; an unnamed temporary would be destroyed
  // before it.
  OcrLangScope scope(lang);
  auto lines = recognize_image(*bytes);
  if (!lines) return "ERR " + lines.error();
  return "OK " + json_text(Json(*lines));
}

}  // namespace

int ocr_lines_main(int argc, char** argv) {
  std::string lang = "en";
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  int i = 2;
  for (; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--lang") {
      lang = value;
    } else if (flag == "--threads") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
      if (ec != std::errc() || end != value.data() + value.size() || threads == 0 || threads > 256) return usage();
    } else {
      // The first argument that is not a known flag starts the file list.
      break;
    }
  }
  if (i >= argc) return usage();
  std::vector<std::string> files(argv + i, argv + argc);
  auto answers = map_parallel(files.size(), threads, [&](std::size_t k) { return recognize_file(files[k], lang); });
  bool all_ok = true;
  for (const auto& answer : answers) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    // One ERR answer is enough to make the exit code 1, but the remaining answers are still
    // printed.
    all_ok &= answer.starts_with("OK ");
  }
  std::fflush(stdout);
  return all_ok ? 0 : 1;
}

}  // namespace pln
