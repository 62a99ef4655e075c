/*
 * Turns the manifest's JSON text into an UpdateManifest, or into a one-sentence error at the first
 * check that fails. The version comes first, then the two optional texts, then the entry for the
 * asked platform with its address and signature. The signature is only known to be a non-empty
 * text here; parse_minisign_signature judges its format.
 */
#include "updater/manifest.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive.hpp"
#include "core/json.hpp"
#include "updater/fetch.hpp"
#include "updater/version.hpp"

namespace pln {

namespace {

std::string wrong(std::string_view what) { return fmt::format("The update manifest is not valid: {}.", what); }

// The file name at the end of a URL's path, without query or fragment.
std::string url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view target) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // ends in a Result, not a throw.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail(wrong("it is not a JSON object"));
  UpdateManifest m;
  auto version = j.find("version");
  if (version == j.end() || !version->is_string() || !parse_release_version(version->get<std::string>()))
    return fail(wrong("\"version\" is not a release version"));
  m.version = version->get<std::string>();
  // "v1.0.0" is stored as "1.0.0".
  if (m.version.starts_with('v') || m.version.starts_with('V')) m.version.erase(0, 1);
  if (auto notes = j.find("notes"); notes != j.end() && !notes->is_null()) {
    if (!notes->is_string()) return fail(wrong("\"notes\" is not a text"));
    m.notes = notes->get<std::string>();
  }
  if (auto date = j.find("pub_date"); date != j.end() && !date->is_null()) {
    if (!date->is_string()) return fail(wrong("\"pub_date\" is not a text"));
    m.date = date->get<std::string>();
  }
  auto platforms = j.find("platforms");
  if (platforms == j.end() || !platforms->is_object()) return fail(wrong("\"platforms\" is missing"));
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return fail(fmt::format("The update manifest has no download for {}.", target));
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string()) return fail(wrong("the download has no \"url\""));
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return fail(wrong("the download has no \"signature\""));
  m.url = url->get<std::string>();
  m.signature = signature->get<std::string>();
  if (!is_https_url(m.url)) return fail("The update's download address is not HTTPS — it was refused.");
  m.file = url_file_name(m.url);
  if (!archive_kind(m.file)) return fail(wrong("the download is not a release archive"));
  return m;
}

}  // namespace pln
