#include "cli/mt_translate.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/parallel.hpp"
#include "core/result.hpp"
#include "core/utf8.hpp"
#include "platform/marian/marian.hpp"
#include "platform/marian/shortlist.hpp"
#include "platform/marian/vocabulary.hpp"
#include "platform/read_file.hpp"

namespace pln {
namespace {

int usage() {
  std::fputs("usage: pagelin-cli mt-translate --dir DIR [--threads N]\n", stderr);
  return 2;
}

struct PairFiles {
  std::optional<std::filesystem::path> model, vocab, srcvocab, trgvocab, lex;
};

// Each file under the first prefix it matches; when several share a prefix, the one listed last wins.
PairFiles pick_files(const std::filesystem::path& dir) {
  PairFiles f;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = lossy_utf8(it->path().filename().string());
    auto has = [&](std::string_view prefix, std::size_t min) { return name.size() >= min && name.starts_with(prefix); };
    if (has("model.", 6))
      f.model = it->path();
    else if (has("srcvocab.", 9))
      f.srcvocab = it->path();
    else if (has("trgvocab.", 9))
      f.trgvocab = it->path();
    else if (has("vocab.", 6))
      f.vocab = it->path();
    else if (has("lex.", 4))
      f.lex = it->path();
  }
  return f;
}

Result<std::shared_ptr<const marian::Vocabulary>> read_vocabulary(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, marian::kMaxVocabularyBytes);
  if (!bytes) return fail("Could not read the vocabulary file " + path.string() + ".");
  return marian::load_vocabulary(*bytes);
}

Result<marian::Translator> load_pair(const std::filesystem::path& dir) {
  PairFiles f = pick_files(dir);
  if (!f.model || (!f.vocab && !(f.srcvocab && f.trgvocab))) return fail("offlineNotInstalled");
  auto weights = TRY(marian::open_model_weights(*f.model));
  const auto& src_path = f.vocab ? *f.vocab : *f.srcvocab;
  const auto& trg_path = f.vocab ? *f.vocab : *f.trgvocab;
  auto source = TRY(read_vocabulary(src_path));
  auto target = src_path == trg_path ? source : TRY(read_vocabulary(trg_path));
  auto translator = TRY(marian::create_translator(weights, source, target, src_path == trg_path));
  if (f.lex) {
    // As in the offline worker: a shortlist that cannot be used leaves the pair without one.
    if (auto bytes = read_regular_file(*f.lex, marian::kMaxShortlistBytes))
      if (auto list = marian::load_shortlist(*bytes)) (void)marian::attach_shortlist(translator, *list);
  }
  return translator;
}

}  // namespace

int mt_translate_main(int argc, char** argv) {
  std::optional<std::filesystem::path> dir;
  unsigned threads = 1;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--dir") {
      dir = std::filesystem::path(value);
    } else if (flag == "--threads") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
      if (ec != std::errc() || end != value.data() + value.size() || threads == 0 || threads > 256) return usage();
    } else {
      return usage();
    }
  }
  if (!dir) return usage();
  auto translator = load_pair(*dir);
  if (!translator) {
    std::printf("ERR %s\n", translator.error().c_str());
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(std::cin, line);) lines.push_back(std::move(line));
  auto answers = map_parallel(lines.size(), threads, [&](std::size_t k) {
    return "OK " + json_text(Json(lossy_utf8(marian::translate(*translator, lines[k]))));
  });
  for (const auto& answer : answers) {
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace pln
