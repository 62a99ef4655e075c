/*
 * Translates stdin line by line with the model found in one folder. The model is loaded before
 * stdin is read, and stdin is read to its end before decoding starts, so no answer appears until
 * all input has arrived. The lines are cut into contiguous groups that are decoded in parallel,
 * and printing the results group by group keeps the input order.
 */
#include "cli/mt_translate.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/parallel.hpp"
#include "core/result.hpp"
#include "core/utf8.hpp"
#include "engines/offline_mt/model_runner.hpp"

namespace pln {
namespace {

int usage() {
  std::fputs("usage: pagelin-cli mt-translate --dir DIR [--threads N]\n", stderr);
  return 2;
}

}  // namespace

int mt_translate_main(int argc, char** argv) {
  std::optional<std::filesystem::path> dir;
  unsigned threads = 1;
  // Arguments after the program and subcommand names come in flag and value pairs, so a last flag
  // without a value is a usage error.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--dir") {
      dir = std::filesystem::path(value);
    } else if (flag == "--threads") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
      // from_chars stops at the first character it cannot use, so the end check is what refuses
      // "4x".
      if (ec != std::errc() || end != value.data() + value.size() || threads == 0 || threads > 256) return usage();
    } else {
      return usage();
    }
  }
  if (!dir) return usage();
  const auto files = pick_pair_files(*dir);
  Result<OfflineModel> translator = files ? load_marian_model(*files) : fail("offlineNotInstalled");
  if (!translator) {
    std::printf("ERR %s\n", translator.error().c_str());
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.push_back(std::move(line));
  // One group of lines per thread, each group's sentences decoded together.
  const std::size_t per = std::max<std::size_t>(1, (lines.size() + threads - 1) / threads);
  const std::span<const std::string> all(lines);
  // The runner throws its failures; here they become the answer rather than the end of the process.
  std::vector<std::vector<std::string>> groups;
  try {
    // Both divisions round up: 10 lines on 4 threads give per = 3 and groups of 3, 3, 3 and 1.
    // Empty input gives per = 1 and no groups.
    groups = map_parallel((lines.size() + per - 1) / per, threads, [&](std::size_t g) {
      return (*translator)(all.subspan(g * per, std::min(per, lines.size() - g * per)));
    });
  } catch (const std::exception& e) {
    std::printf("ERR %s\n", e.what());
    return 1;
  }
  for (const auto& group : groups)
    for (const auto& text : group) {
      // JSON escapes a newline inside the text, so each answer stays on one output line.
      const std::string answer = "OK " + json_text(Json(lossy_utf8(text)));
      std::fwrite(answer.data(), 1, answer.size(), stdout);
      std::fputc('\n', stdout);
    }
  std::fflush(stdout);
  return 0;
}

}  // namespace pln
