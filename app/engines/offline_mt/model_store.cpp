/*
 * Turns language codes into store paths and tells from the disk which model pairs are there. A
 * request goes through plan_model_route, which normalises the codes and splits the way into pairs,
 * then missing_model_pairs, which keeps those that is_pair_installed refuses. The path builders
 * join names without checking them, so pair_folder_in_store tests the codes before it builds a
 * path. No state is kept between calls.
 */
#include "engines/offline_mt/model_store.hpp"

#include <limits>

#include "core/ascii.hpp"
#include "core/path_within.hpp"
#include "platform/file_facts.hpp"
#include "platform/folder_swap.hpp"
#include "platform/text_case.hpp"

namespace pln {

std::string normalize_model_lang(std::string_view code) {
  if (code == "zh" || code == "zh-CN" || code == "zh-SG") return "zh-Hans";
  if (code == "zh-TW" || code == "zh-HK") return "zh-Hant";
  if (code.size() >= 3 && code.starts_with("zh-")) return std::string(code);
  // "pt-BR" and "pt_PT" both become "pt"; without a separator the whole code is kept.
  return unicode_lowercase(code.substr(0, code.find_first_of("-_")));
}

std::vector<ModelPair> plan_model_route(std::string_view source, std::string_view target) {
  std::string s = normalize_model_lang(source), t = normalize_model_lang(target);
  // Compared after normalising, so "en-US" to "en-GB" needs no model.
  if (s == t) return {};
  if (s == "en" || t == "en") return {{std::move(s), std::move(t)}};
  // "ja" to "de" gives ja-en, then en-de, in the order the text passes through them.
  return {{std::move(s), "en"}, {"en", std::move(t)}};
}

bool is_model_code(std::string_view code) {
  std::size_t part = 0, length = 0;  // which "-"-separated part, and its length so far
  auto part_fits = [&] { return part == 0 ? length >= 2 && length <= 3 : length >= 2 && length <= 8; };
  for (char c : code) {
    if (c == '-') {
      // A dash closes the part before it, and a third dash is refused. "zh-Hans" passes with
      // lengths 2 and 4; "a-b" fails here on length 1.
      if (!part_fits() || ++part > 2) return false;
      length = 0;
    } else if (ascii_alpha(c) || (part > 0 && ascii_digit(c))) {
      ++length;
    } else {
      return false;
    }
  }
  // The last part has no dash after it, so it is checked here; this also refuses an empty code and
  // a trailing dash.
  return part_fits();
}

std::string pair_folder_name(const ModelPair& pair) { return pair.source + "-" + pair.target; }

std::filesystem::path pair_folder(const std::filesystem::path& root, const ModelPair& pair) {
  return root / pair_folder_name(pair);
}
std::filesystem::path staging_folder(const std::filesystem::path& root, const ModelPair& pair) {
  return swap_staging_folder(pair_folder(root, pair));
}
std::filesystem::path aside_folder(const std::filesystem::path& root, const ModelPair& pair) {
  return swap_aside_folder(pair_folder(root, pair));
}

std::filesystem::path install_lock_file(const std::filesystem::path& root, const ModelPair& pair) {
  // The leading dot keeps the name apart from every pair folder, as no valid code contains one.
  return root / ("." + pair_folder_name(pair) + ".lock");
}

std::optional<std::filesystem::path> model_store_root(const std::optional<std::filesystem::path>& local_data) {
  if (!local_data) return std::nullopt;
  return *local_data / kStoreFolder;
}

std::optional<std::filesystem::path> pair_folder_in_store(const std::filesystem::path& root, const ModelPair& pair) {
  if (!is_model_code(pair.source) || !is_model_code(pair.target)) return std::nullopt;
  auto folder = pair_folder(root, pair);
  const auto rest = path_below(folder, root);
  // What lies below the root must be a single component equal to the folder name, so nothing
  // nested passes.
  if (!rest || rest->has_parent_path() || *rest != std::filesystem::path(pair_folder_name(pair))) return std::nullopt;
  const auto facts = file_facts(folder, false);
  if (!facts || facts->type != FileType::Directory) return std::nullopt;
  return folder;
}

bool is_pair_installed(const std::filesystem::path& root, const ModelPair& pair) {
  const auto folder = pair_folder_in_store(root, pair);
  if (!folder) return false;
  const auto facts = file_facts(*folder / kVersionFile, true);
  // Only the presence of VERSION counts; its content isn't read.
  return facts && facts->type != FileType::Directory;
}

std::vector<ModelPair> missing_model_pairs(const std::filesystem::path& root, const std::vector<ModelPair>& route) {
  std::vector<ModelPair> out;
  for (const auto& pair : route)
    if (!is_pair_installed(root, pair)) out.push_back(pair);
  return out;
}

// Leading digits of each dotted part: "1.10" gives {1, 10}, "2.0b1" gives {2, 0}, and an empty
// part gives 0, so the list is never empty.
std::vector<std::uint64_t> version_numbers(std::string_view version) {
  std::vector<std::uint64_t> out;
  for (std::size_t start = 0;;) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < part.size() && ascii_digit(part[i]); ++i) {
      const std::uint64_t digit = static_cast<std::uint64_t>(part[i] - '0');
      // Tested before multiplying, since unsigned overflow would wrap silently.
      // 18446744073709551615 still fits; with a last digit of 6 the part becomes 0.
      if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        n = 0;
        break;
      }
      n = n * 10 + digit;
    }
    out.push_back(n);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

std::uint64_t folder_size(const std::filesystem::path& path) {
  std::uint64_t sum = 0;
  for (const auto& entry : list_entry_facts(path).value_or(std::vector<EntryFacts>{})) {
    if (!entry.facts) continue;
    // Only real directories are entered, so a link to a parent can't make the recursion endless.
    sum += entry.facts->type == FileType::Directory ? folder_size(path / entry.name) : entry.facts->size;
  }
  return sum;
}

}  // namespace pln
