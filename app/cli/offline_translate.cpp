/*
 * Translates the texts given on the command line with an offline worker and prints one JSON answer
 * for all of them. The flags are read first and the glossary next, so a bad glossary ends the run
 * before the worker is built. The page translation reaches the worker through a callback, and its
 * result, good or bad, leaves through the same printing function as a glossary error.
 */
#include "cli/offline_translate.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/json_parse.hpp"
#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "core/utf8.hpp"
#include "engines/offline_mt/model_store.hpp"
#include "engines/offline_mt/offline_page.hpp"
#include "engines/offline_mt/offline_worker.hpp"
#include "platform/system.hpp"

namespace pln {
namespace {

int usage() {
  std::fputs("usage: pagelin-cli offline-translate --from S --to T [--glossary JSON] TEXT...\n", stderr);
  return 2;
}

// Text that does not parse gets a fixed sentence, while valid JSON of the wrong shape passes on
// the error of read_into.
Result<std::vector<GlossaryTerm>> read_glossary(std::string_view text) {
  auto parsed = parse_json_unique_keys(text);
  if (parsed.fault != JsonFault::None) return fail("The glossary is not valid JSON.");
  std::vector<GlossaryTerm> out;
  TRY(read_into(parsed.value, out));
  return out;
}

// Prints the only output line and returns the exit code, so callers can return its result
// directly.
int answer(const Result<std::vector<std::string>>& result) {
  std::string line;
  if (result) {
    Json texts = Json::array();
    for (const auto& text : *result) texts.push_back(lossy_utf8(text));
    line = "OK " + json_text(texts);
  } else {
    line = "ERR " + result.error();
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return result ? 0 : 1;
}

}  // namespace

int offline_translate_main(int argc, char** argv) {
  std::optional<std::string> from, to, glossary_text;
  int i = 2;
  for (; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    // An unknown flag also selects glossary_text here, but the next line leaves the loop before
    // anything is stored in it.
    auto& slot = flag == "--from" ? from : flag == "--to" ? to : glossary_text;
    if (flag != "--from" && flag != "--to" && flag != "--glossary") break;
    slot = argv[i + 1];
  }
  // With both flags present argc is at least 6 and i is at most argc, so the text range built
  // below is valid, though it may be empty.
  if (!from || !to) return usage();
  std::vector<GlossaryTerm> glossary;
  if (glossary_text) {
    auto read = read_glossary(*glossary_text);
    if (!read) return answer(std::unexpected(read.error()));
    glossary = std::move(*read);
  }
  OfflineWorker worker(session_worker_setup(model_store_root(resolve_user_folders().local_data)));
  LearnedNames names;
  const std::vector<std::string> texts(argv + i, argv + argc);
  auto through = [&worker](std::span<const std::string> prepared, std::string_view source, std::string_view target) {
    return offline_translate(prepared, source, target, worker);
  };
  return answer(translate_texts_offline(texts, *from, *to, glossary, through, names));
}

}  // namespace pln
