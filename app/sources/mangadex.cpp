/*
 * Finds volume covers on MangaDex from a set of titles and downloads their images. Titles are
 * reduced to plain keys, search results are scored against those keys and the highest volume
 * expected, and the cover list of the best series is then read page by page for the wanted
 * volumes. Requests go through the client's get and pauses through its sleep, so retries and
 * pacing work the same with any client. Failed or odd JSON is read as missing data, and the lookup
 * wrapper counts answers to tell that from a dead connection.
 */
#include "sources/mangadex.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/percent.hpp"
#include "core/unicode_space.hpp"
#include "image/image.hpp"
#include "net/http_client.hpp"
#include "net/service_origin.hpp"

namespace pln {

namespace {

// Expects a character already decomposed and lowercased. Kana and Han ideographs stay beside a-z
// and 0-9; other scripts count as separators, so a title wholly in Cyrillic or Hangul gives an
// empty key.
bool kept_in_key(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3400 && c <= 0x9FFF);
}

// With whole set, "12.5" gives none; without it, the digits before the point count and the result
// is 12. Text that doesn't begin with a digit gives none either way.
std::optional<std::int64_t> leading_volume(const Json& attributes, bool whole) {
  auto it = attributes.find("volume");
  if (it == attributes.end() || !it->is_string()) return std::nullopt;
  const std::string& s = it->get_ref<const std::string&>();
  std::size_t n = 0;
  while (n < s.size() && ascii_digit(s[n])) ++n;
  if (n == 0 || (whole && n != s.size()) || n > 19) return std::nullopt;
  const std::string digits = s.substr(0, n);
  // Nineteen digits can still exceed the largest 64-bit value. Both texts have the same length
  // here, so comparing them as text orders them as numbers, and stoll can't throw.
  if (n == 19 && digits > "9223372036854775807") return std::nullopt;
  return std::stoll(digits);
}

// The lowest rank is picked. A cover without a locale ranks 4, behind one in any other language at
// 3.
int locale_rank(const Json& attributes) {
  auto it = attributes.find("locale");
  if (it == attributes.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return 4;
  const std::string& l = it->get_ref<const std::string&>();
  return l == "ja" ? 0 : l == "en" ? 1 : l == "fr" ? 2 : 3;
}

// A cover file name is a single safe path component of the cover host.
bool safe_file_name(std::string_view f) {
  // The name goes into the cover address unescaped, where a slash would add a path segment and ?
  // or # would end the path.
  return !f.empty() && f.find_first_of("/\\?#") == std::string_view::npos && f.find("..") == std::string_view::npos;
}

// Rewards a series whose highest cover volume reaches the expected one. With 10 expected, a
// highest of 10 or more gives 0.35, 8 gives 0.2, 5 gives 0.05 and 4 gives -0.45. No known volume,
// or 0 expected, counts neither for nor against.
double coverage_term(std::optional<std::int64_t> largest, std::int64_t expected) {
  if (!largest || expected == 0) return 0;
  const std::int64_t d = expected - *largest;
  return d <= 0 ? 0.35 : d <= 2 ? 0.2 : d <= 5 ? 0.05 : -0.45;
}

// The pointer leads into the answer passed in, so that answer must stay in a variable for as long
// as the array is read.
const Json* data_array(const std::optional<Json>& answer) {
  if (!answer || !answer->is_object()) return nullptr;
  auto it = answer->find("data");
  return it != answer->end() && it->is_array() ? &*it : nullptr;
}

// The shared empty object lets callers keep the reference and search it without a check, whatever
// the entry's type.
const Json& attributes_of(const Json& entry) {
  static const Json empty = Json::object();
  if (!entry.is_object()) return empty;
  auto it = entry.find("attributes");
  return it != entry.end() && it->is_object() ? *it : empty;
}

}  // namespace

MangaDexHosts mangadex_hosts() {
  MangaDexHosts h;
  h.covers = "https://" PAGELIN_MANGADEX_COVER_HOST "/covers";
  if (auto api = base_override("PAGELIN_MANGADEX_API")) h.api = *api;
  if (auto covers = base_override("PAGELIN_MANGADEX_COVERS")) h.covers = *covers;
  // An empty variable counts as unset.
  if (const char* ca = std::getenv("PAGELIN_MANGADEX_CA_FILE"); ca && *ca) h.ca_file = ca;
  return h;
}

std::string mangadex_cover_origin(const MangaDexHosts& hosts) {
  // Cut from the text itself: the prefix is compared byte for byte with addresses as they are written.
  const std::size_t scheme_end = hosts.covers.find("://");
  if (scheme_end == std::string::npos) return {};
  const std::size_t path = hosts.covers.find('/', scheme_end + 3);
  return hosts.covers.substr(0, path) + "/";
}

FetchRequest mangadex_http_request(const MangaDexHosts& hosts, std::string url, std::string_view user_agent) {
  FetchRequest request;
  request.url = std::move(url);
  request.user_agent = user_agent;
  request.ca_file = hosts.ca_file;
  return request;
}

MangaDexClient mangadex_client() {
  const auto hosts = mangadex_hosts();
  // The lambda holds its own copy of the hosts, so the client can outlive this call. An HTTP error
  // status is still an answer here; only a failed fetch is an error.
  return {hosts.api, hosts.covers,
          [hosts](const std::string& url) -> Result<HttpAnswer> {
            const FetchRequest request = mangadex_http_request(hosts, url, kMangaDexUserAgent);
            auto answer = http_fetch(request);
            if (!answer && answer.error().fault == HttpFault::TooLarge)
              return fail(fmt::format("the answer is larger than {} bytes", request.max_bytes));
            if (!answer) return fail(std::move(answer.error().detail));
            return HttpAnswer{answer->head.status, std::move(answer->body)};
          },
          [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }};
}

// The status isn't looked at: a JSON error body is returned like any other, and callers find no
// data array in it. A body that isn't JSON counts as a failed attempt.
std::optional<Json> mangadex_request(const MangaDexClient& client, std::string_view path, const QueryPairs& query) {
  const std::string url = client.api_base + std::string(path) + form_query(query);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (auto answer = client.get(url)) {
      auto parsed = Json::parse(answer->body, nullptr, false);
      if (!parsed.is_discarded()) return parsed;
    }
    if (attempt < 2) client.sleep(std::chrono::milliseconds(400 * (attempt + 1)));
  }
  return std::nullopt;
}

// "Café+ No.2" becomes "cafe plus no 2": marks are dropped, a plus sign becomes a word, and other
// characters outside kept_in_key separate words. An ICU failure gives an empty key, which the
// cover search leaves out.
std::string normalize_title_key(std::string_view title) {
  UErrorCode err = U_ZERO_ERROR;
  // Compatibility decomposition turns full-width letters into plain ones and splits an accent or a
  // kana voicing mark from its base, so the loop below can drop the marks.
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(err);
  if (U_FAILURE(err)) return {};
  icu::UnicodeString text = nfkd->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size()))), err);
  if (U_FAILURE(err)) return {};
  icu::UnicodeString bare;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK && u_charType(c) != U_ENCLOSING_MARK &&
        u_charType(c) != U_COMBINING_SPACING_MARK)
      bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.toLower(icu::Locale::getRoot());
  std::string out;
  bool space = false;
  // A separator is only noted here and written before the next kept character, so a run of them
  // collapses to one space and the key has none at either end.
  auto put_space = [&] { space = !out.empty(); };
  for (int32_t i = 0; i < bare.length();) {
    const UChar32 c = bare.char32At(i);
    i += U16_LENGTH(c);
    if (c == '+') {
      put_space();
      if (space) out += ' ';
      out += "plus";
      space = true;
      continue;
    }
    if (!kept_in_key(c)) {
      put_space();
      continue;
    }
    if (space) out += ' ';
    space = false;
    icu::UnicodeString(c).toUTF8String(out);
  }
  return out;
}

// Takes the titles in every language, those of "title" before those of "altTitles". Duplicates
// stay; empty and non-text values are skipped.
std::vector<std::string> manga_titles(const Json& attributes) {
  std::vector<std::string> out;
  auto take = [&](const Json& object) {
    if (!object.is_object()) return;
    for (const auto& [_, v] : object.items())
      if (v.is_string() && !v.get_ref<const std::string&>().empty()) out.push_back(v.get<std::string>());
  };
  if (!attributes.is_object()) return out;
  if (auto t = attributes.find("title"); t != attributes.end()) take(*t);
  if (auto alt = attributes.find("altTitles"); alt != attributes.end() && alt->is_array())
    for (const auto& o : *alt) take(o);
  return out;
}

// Twice the matched characters over the summed lengths: the longest common block is counted, then
// the pieces to its left and right are matched the same way. "abcd" and "bcde" share "bcd", which
// gives 2 * 3 / 8 = 0.75.
double title_similarity(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = code_points(a_text), b = code_points(b_text);
  // Two empty texts would otherwise divide zero by zero.
  if (a.empty() && b.empty()) return 1.0;
  std::size_t total = 0;
  std::vector<std::array<std::size_t, 4>> stack{{0, a.size(), 0, b.size()}};
  while (!stack.empty()) {
    // The names bind to a copy, so they stay valid after the pop.
    const auto [alo, ahi, blo, bhi] = stack.back();
    stack.pop_back();
    // Longest common block: the first in a, then the first in b, among the longest.
    std::size_t best_i = alo, best_j = blo, best = 0;
    // Each row holds the lengths of the common runs ending at a pair of characters. Slot 0 stays
    // zero, so the first column can read prev[k - 1] without a test.
    std::vector<std::size_t> prev(bhi - blo + 1, 0), cur(bhi - blo + 1, 0);
    for (std::size_t i = alo; i < ahi; ++i) {
      for (std::size_t j = blo; j < bhi; ++j) {
        const std::size_t k = j - blo + 1;
        cur[k] = a[i] == b[j] ? prev[k - 1] + 1 : 0;
        if (cur[k] > best) {
          best = cur[k];
          best_i = i + 1 - best;
          best_j = j + 1 - best;
        }
      }
      std::swap(prev, cur);
      std::fill(cur.begin(), cur.end(), 0);
    }
    if (best == 0) continue;
    total += best;
    // A side is queued only when both texts have characters left there, since an empty piece can't
    // match.
    if (alo < best_i && blo < best_j) stack.push_back({alo, best_i, blo, best_j});
    if (best_i + best < ahi && best_j + best < bhi) stack.push_back({best_i + best, ahi, best_j + best, bhi});
  }
  return 2.0 * static_cast<double>(total) / static_cast<double>(a.size() + b.size());
}

// Looks at what is left of the candidate once the first occurrence of the query is cut out. "moon"
// leaves a digit in "moon 2" and a marker word in "moon gaiden", so both are sequels; "moon light"
// is not.
bool is_sequel_title(std::string_view q, std::string_view c) {
  if (q.empty() || c.empty() || q == c) return false;
  const auto at = c.find(q);
  if (at == std::string_view::npos) return false;
  // The joining space keeps the text before and after the query from running together into one
  // word.
  const std::string rest = std::string(c.substr(0, at)) + " " + std::string(c.substr(at + q.size()));
  static const std::set<std::string> markers{"ii",   "iii",    "iv",    "vi",     "vii",   "viii",  "ix",
                                             "zoku", "second", "third", "fourth", "fifth", "gaiden"};
  std::string word;
  bool digit = false;
  // The added space closes the last word, which would otherwise never be compared.
  for (char ch : rest + " ") {
    if (ascii_alnum(ch)) {
      word += ch;
      digit = digit || ascii_digit(ch);
    } else {
      if (markers.contains(word)) return true;
      word.clear();
    }
  }
  return digit;
}

std::map<std::int64_t, MangaDexCover> resolve_mangadex_covers(const MangaDexClient& client,
                                                              const std::vector<std::string>& titles,
                                                              const std::set<std::int64_t>& wanted,
                                                              std::int64_t expected) {
  // Queries are what the service is asked; keys are what its results are compared with. A result
  // is compared with all keys, whichever title's search returned it.
  std::vector<std::string> queries, keys;
  std::set<std::string> lowered;
  for (const auto& t : titles) {
    const std::string q(trim_unicode_space(t));
    if (q.empty() || !lowered.insert(ascii_lower(q)).second) continue;
    queries.push_back(q);
    auto key = normalize_title_key(q);
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  // Leaves before any request is made, so lookup_mangadex_covers sees nothing asked and reports no
  // covers rather than a dead connection.
  if (keys.empty() || wanted.empty()) return {};

  struct Best {
    bool exact = false;
    double score = 0;
    std::string id;
  };
  std::optional<Best> best;
  for (const auto& q : queries) {
    const auto answer =
        mangadex_request(client, "/manga", {{"title", q}, {"limit", "10"}, {"order[relevance]", "desc"}});
    const Json* data = data_array(answer);
    if (!data) continue;
    for (const auto& entry : *data) {
      std::vector<std::string> candidate_keys;
      for (const auto& t : manga_titles(attributes_of(entry)))
        if (auto k = normalize_title_key(t); !k.empty()) candidate_keys.push_back(std::move(k));
      if (candidate_keys.empty()) continue;
      double similarity = 0;
      bool exact = false, sequel = false;
      for (const auto& qk : keys)
        for (const auto& ck : candidate_keys) {
          similarity = std::max(similarity, title_similarity(qk, ck));
          exact = exact || qk == ck;
        }
      // An exact title rules the penalty out: a series listing both "moon" and "moon 2" isn't
      // marked down when "moon" is wanted.
      if (!exact)
        for (const auto& qk : keys)
          for (const auto& ck : candidate_keys) sequel = sequel || is_sequel_title(qk, ck);
      auto id = entry.is_object() ? entry.find("id") : Json::const_iterator{};
      if (!entry.is_object() || id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        continue;
      // Only whole volume numbers among the covers of this one answer count. Without any, largest
      // stays empty and the coverage term is 0.
      std::optional<std::int64_t> largest;
      const auto covers = mangadex_request(client, "/cover", {{"limit", "100"}, {"manga[]", id->get<std::string>()}});
      if (const Json* list = data_array(covers))
        for (const auto& c : *list)
          if (auto v = leading_volume(attributes_of(c), true)) largest = std::max(largest.value_or(*v), *v);
      // An exact match scores at least 1 + 0.5 - 0.45 = 1.05 and so passes the 0.9 bar below.
      // "moon" against "moon 2" with full coverage gets 0.35 + 0.8 - 0.6 = 0.55 and is refused.
      const double score = coverage_term(largest, expected) + similarity + (exact ? 0.5 : 0) - (sequel ? 0.6 : 0);
      // An exact match replaces an inexact one whatever their scores, and never the other way
      // round. On equal scores the earlier result stays.
      if (!best || (exact && !best->exact) || (exact == best->exact && score > best->score))
        best = Best{exact, score, id->get<std::string>()};
      client.sleep(std::chrono::milliseconds(200));
    }
  }
  if (!best || best->score < 0.9) return {};

  struct Candidate {
    std::string file_name, locale;
    int rank;
  };
  std::map<std::int64_t, std::vector<Candidate>> found;
  // At most 50 pages, and never a page again: a service that ignores the offset would list forever.
  std::optional<Json> previous;
  for (std::size_t offset = 0; offset < 50 * 100; offset += 100) {
    const auto page = mangadex_request(client, "/cover",
                                       {{"manga[]", best->id}, {"limit", "100"}, {"offset", std::to_string(offset)}});
    const Json* data = data_array(page);
    // A failed page ends the listing but keeps the covers found on earlier pages.
    if (!data || (previous && *previous == *data)) break;
    previous = *data;
    for (const auto& c : *data) {
      const Json& attrs = attributes_of(c);
      // Here "3.5" counts as volume 3, unlike in the coverage check above.
      const auto volume = leading_volume(attrs, false);
      if (!volume || !wanted.contains(*volume)) continue;
      auto f = attrs.find("fileName");
      if (f == attrs.end() || !f->is_string() || !safe_file_name(f->get_ref<const std::string&>())) continue;
      auto l = attrs.find("locale");
      found[*volume].push_back({f->get<std::string>(),
                                l != attrs.end() && l->is_string() ? l->get<std::string>() : std::string(),
                                locale_rank(attrs)});
    }
    if (data->size() < 100) break;
  }
  std::map<std::int64_t, MangaDexCover> out;
  for (auto& [volume, list] : found) {
    // The stable sort keeps the listing order within a rank, so the first one listed wins. A list
    // exists only once a cover was added to it, so front() has an element.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    const auto& pick = list.front();
    out[volume] = {pick.file_name, pick.locale, fmt::format("{}/{}/{}", client.cover_base, best->id, pick.file_name)};
  }
  return out;
}

Result<std::map<std::int64_t, MangaDexCover>> lookup_mangadex_covers(const MangaDexClient& client,
                                                                     const std::vector<std::string>& titles,
                                                                     const std::set<std::int64_t>& wanted,
                                                                     std::int64_t expected) {
  std::size_t asked = 0, answered = 0;
  MangaDexClient counting = client;
  // The wrapper calls the caller's client, not the copy it is stored in. It refers to local
  // counters, so the copy must not outlive this function.
  counting.get = [&](const std::string& url) {
    ++asked;
    auto answer = client.get(url);
    if (answer) ++answered;
    return answer;
  };
  auto picks = resolve_mangadex_covers(counting, titles, wanted, expected);
  // One answer of any status, even an unreadable one, means the service was reached, and an empty
  // result then stands as no covers.
  if (picks.empty() && asked > 0 && answered == 0) return fail(kMangaDexUnreachable);
  return picks;
}

Result<std::string> fetch_volume_cover(const MangaDexClient& client, const std::string& url) {
  // Holds the reason of the latest failed attempt only, for the final error.
  std::string last = "no attempt";
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto answer = client.get(url);
    if (!answer)
      last = answer.error();
    else if (answer->status < 200 || answer->status > 299)
      last = fmt::format("HTTP {}", answer->status);
    else if (auto kind = sniff_image_format(answer->body);
             !kind || (*kind != ImageFormat::Jpeg && *kind != ImageFormat::Png && *kind != ImageFormat::WebP &&
                       *kind != ImageFormat::Gif))
      last = "the answer is not an image";
    else
      return std::move(answer->body);
    if (attempt < 2) client.sleep(std::chrono::milliseconds(400 * (attempt + 1)));
  }
  return fail("cover fetch failed after retries: " + last);
}

}  // namespace pln
