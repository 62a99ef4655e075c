// The Suwayomi client's commands: is the server there, its sources and their icons, a first source's
// install, searches, and one series' data and chapters. Each call builds its own connection; nothing is
// kept between calls.
#include <cmath>
#include <regex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/json_parse.hpp"
#include "core/unicode_space.hpp"
#include "image/image.hpp"
#include "image/resample.hpp"
#include "sources/commands.hpp"
#include "sources/managed_paths.hpp"
#include "sources/suwayomi_client.hpp"
#include "sources/suwayomi_records.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultSource = "eu.kanade.tachiyomi.extension.en.weebcentral";

// Fails before anything is sent when one of the three arguments can't be read.
Result<SuwayomiClient> client_of(const Call& c) {
  auto base = TRY(c.args.string("baseUrl"));
  auto user = TRY(c.args.string("username"));
  auto password = TRY(c.args.string("password"));
  return SuwayomiClient(suwayomi_conn(base, user, password));
}

// A source id as one path segment: "7/../../manga/1" reaches no other endpoint.
std::string source_path(std::string_view id, std::string_view rest) {
  // Only the id is encoded. The rest is appended as it stands, so it must already be a valid path;
  // the callers here pass fixed text.
  return fmt::format("/api/v1/source/{}{}", percent_encode(id, "-_~"), rest);
}

// The member at the end of a chain of object keys; null where the chain breaks.
Json member_at(const Json& value, std::initializer_list<std::string_view> keys) {
  // Walks by pointer and copies only the member it ends on, so the result doesn't depend on the
  // value passed in. For {"data": null} the chain "data", "updateExtension" gives null and doesn't
  // throw.
  const Json* at = &value;
  for (auto key : keys) {
    if (!at->is_object()) return Json();
    auto it = at->find(key);
    if (it == at->end()) return Json();
    at = &*it;
  }
  return *at;
}

QueryPairs online_query(std::optional<bool> online) {
  // Only an explicit false leaves the parameter out; an absent argument counts as online.
  if (online == false) return {};
  return {{"onlineFetch", "true"}};
}

PingResult ping(const SuwayomiClient& client) {
  std::optional<std::string> version;
  // The version is a bonus: when this request fails the ping goes on without it, and the source
  // list alone decides whether the server counts as reached. Version "1.0" with revision "r5"
  // becomes "1.0 (r5)".
  if (auto about = suwayomi_request(client, "/api/v1/settings/about")) {
    std::string v = json_string(*about, "version");
    if (const std::string revision = json_string(*about, "revision"); !revision.empty())
      v = fmt::format("{} ({})", v, revision);
    if (!v.empty()) version = std::move(v);
  }
  auto list = suwayomi_request(client, "/api/v1/source/list");
  if (!list) return {false, std::nullopt, 0, std::move(list.error())};
  // Each source that isn't the local one adds 1, so three listed sources with the local one among
  // them give 2. An answer that isn't an array still counts as reached, with 0 sources.
  std::uint64_t count = 0;
  if (list->is_array())
    for (const auto& s : *list) count += !is_local_source(s);
  return {true, std::move(version), count, std::nullopt};
}

// The icon scaled into a 64 × 64 box, aspect kept (small icons enlarged), as a PNG data address.
Result<std::string> icon_data(const SuwayomiClient& client, const std::string& path) {
  // Exactly one "/" first: "//host/x" or "@host/x" would send the credentials to another host.
  if (trim_unicode_space(path).empty() || !path.starts_with("/") || path.starts_with("//")) return fail("No icon");
  // Sent through the exchange directly because the body is an image and not JSON. The size cap set
  // by request applies here too.
  auto answer = suwayomi_exchange(client, client.request(path));
  if (!answer)
    return fail(answer.error().fault == HttpFault::TooLarge ? "the icon is too large" : answer.error().detail);
  if (!answer->ok()) return fail(fmt::format("Suwayomi returned {} for {}", suwayomi_status(answer->status), path));
  DecodeOptions options;
  options.keep_alpha = true;
  const Image image = TRY(decode_image(answer->body, options));
  // The smaller ratio wins, so both sides fit: 128 × 32 has ratios 0.5 and 2 and becomes 64 × 16,
  // while 16 × 16 grows by 4 to 64 × 64.
  const double factor = std::min(64.0 / image.width, 64.0 / image.height);
  // A very flat icon would round to nothing: at 1000 × 2 the factor is 0.064 and the height 0.128,
  // which is raised to 1.
  auto side = [&](std::uint32_t s) { return std::max<std::uint32_t>(1, std::uint32_t(std::lround(s * factor))); };
  const Image icon = resize(image, side(image.width), side(image.height), Filter::Box);
  return data_url("image/png", TRY(encode_png(icon)));
}

// A GraphQL string literal: quotes, backslashes and control characters escaped.
std::string graphql_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\')
      (out += '\\') += ch;
    else if (c < 0x20 || c == 0x7F)
      out += fmt::format("\\u{:04x}", c);
    else
      out += ch;
  }
  return out + "\"";
}

struct Installed {
  bool installed = false;
  std::string name;
};

// Asks the server to install one extension and reads back its state. The failures are worded here
// and not by suwayomi_json, since a GraphQL answer can carry errors under a 2xx status.
Result<Installed> graphql_install_extension(const SuwayomiClient& client, const std::string& id) {
  // The doubled braces are the formatter's way of writing single ones. The id is escaped twice,
  // once as a GraphQL string here and once more when the whole document becomes a JSON string
  // below.
  const std::string document = fmt::format(
      "mutation {{ updateExtension(input: {{ id: {}, patch: {{ install: true }} }}) {{ extension {{ isInstalled name "
      "}} }} }}",
      graphql_string(id));
  FetchRequest r = client.request("/api/graphql", "POST");
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = Json{{"query", document}}.dump();
  auto answer = suwayomi_exchange(client, r);
  if (!answer) {
    const HttpFailure& f = answer.error();
    // Once a head has arrived, or the answer was too large, the server was reached, so the failure
    // is worded as a bad answer.
    if (f.head_received || f.fault == HttpFault::TooLarge) return fail("Bad Suwayomi response: " + f.detail);
    return fail(unreachable_sentence(f));
  }
  if (!answer->ok()) return fail(fmt::format("Suwayomi returned {} for /api/graphql", suwayomi_status(answer->status)));
  auto parsed = parse_json_with_repeats(answer->body);
  if (parsed.fault == JsonFault::Malformed) return fail("Bad Suwayomi response: " + parsed.error);
  const Json& body = parsed.value;
  if (body.is_object())
    if (auto errors = body.find("errors"); errors != body.end() && errors->is_array() && !errors->empty()) {
      // Only the first error is shown, with a general sentence when it has no message.
      std::string message = json_string((*errors)[0], "message");
      return fail(message.empty() ? "Suwayomi rejected the install." : message);
    }
  const Json extension = member_at(body, {"data", "updateExtension", "extension"});
  const auto flag = extension.is_object() ? extension.find("isInstalled") : Json::const_iterator{};
  // Missing, null or non-boolean flags read as not installed. The is_object test has to stay in
  // front: without an object, flag is an empty iterator that must not be compared.
  return Installed{extension.is_object() && flag != extension.end() && flag->is_boolean() && flag->get<bool>(),
                   json_string(extension, "name")};
}

// A stale package file of the managed server that blocks an install: removed once, then the install is
// tried again. Only for the managed server, and only a plain package name in its extension folder.
void remove_stale_package(App& app, const SuwayomiClient& client, const std::string& error) {
  if (!is_managed_url(client.conn().base_url)) return;
  const auto name = jar_file_name(error);
  static const std::regex plain("[A-Za-z0-9._-]+\\.jar");
  // The whole name must match, and the pattern allows no slash, backslash or colon, so it can't
  // point outside the extension folder.
  if (!name || !std::regex_match(*name, plain)) return;
  auto folder = managed_extensions_dir(app);
  if (!folder) return;
  std::error_code ec;
  // symlink_status doesn't follow links, so a link of that name is left alone. A failed removal
  // isn't reported here; the second install attempt shows whether the file still blocks.
  if (fs::is_regular_file(fs::symlink_status(*folder / *name, ec))) fs::remove(*folder / *name, ec);
}

Result<ExtensionInstall> install_source(App& app, const SuwayomiClient& client, std::optional<std::string> pkg) {
  // A missing or blank package name selects the default source; other names are used as given,
  // untrimmed.
  const std::string id = pkg && !trim_unicode_space(*pkg).empty() ? *pkg : std::string(kDefaultSource);
  auto first = graphql_install_extension(client, id);
  // The retry happens once, whether or not a file was removed, and its outcome replaces the first
  // one. Other errors are returned without a second attempt.
  if (!first && first.error().find("FileAlreadyExists") != std::string::npos) {
    remove_stale_package(app, client, first.error());
    first = graphql_install_extension(client, id);
  }
  const Installed done = TRY(std::move(first));
  // A successful result can still say that the extension isn't installed, so the caller has to
  // read the flag.
  return ExtensionInstall{done.installed, id, done.name};
}

// Searches through the source's own author filter, as there is no author parameter to send. A
// blank author or a source without such a filter gives an empty list, not an error.
Result<std::vector<MangaSummary>> search_author(const SuwayomiClient& client, const std::string& source,
                                                const std::string& author_arg) {
  const std::string author(trim_unicode_space(author_arg));
  if (author.empty()) return std::vector<MangaSummary>{};
  const Json filters = TRY(suwayomi_request(client, source_path(source, "/filters")));
  if (!filters.is_array()) return std::vector<MangaSummary>{};
  // The position sent is the filter's index in the full list, unsuitable filters included: with a
  // sort filter first and a text filter "Author Name" second, position 1 is sent. The first text
  // filter whose name contains "author", in upper or lower case, is used and later ones are
  // ignored.
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const Json& f = filters[i];
    const Json name = member_at(f, {"filter", "name"});
    if (json_string(f, "type") != "Text" || !name.is_string() ||
        ascii_lower(name.get<std::string>()).find("author") == std::string::npos)
      continue;
    const Json body = {{"searchTerm", ""}, {"filter", Json::array({{{"position", i}, {"state", author}}})}};
    return parse_manga_list(
        TRY(suwayomi_post_json(client, source_path(source, "/quick-search"), {{"pageNum", "1"}}, body)));
  }
  return std::vector<MangaSummary>{};
}

}  // namespace

// Each handler reads its arguments before it sends a request, so a bad argument fails without
// reaching the server.
void register_suwayomi_commands(Registry& r) {
  // An unreachable server is a normal answer here, with the error inside the PingResult; only
  // unreadable arguments fail the command.
  r.add("suwayomi_ping", Shape::Async, [](Call& c) -> Result<Json> { return Json(ping(TRY(client_of(c)))); });
  r.add("suwayomi_sources", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    return Json(parse_source_list(TRY(suwayomi_request(client, "/api/v1/source/list"))));
  });
  r.add("suwayomi_icon_data", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    return Json(TRY(icon_data(client, TRY(c.args.string("path")))));
  });
  r.add("suwayomi_install_source", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    return Json(TRY(install_source(c.app, client, TRY(c.args.opt_string("pkgName")))));
  });
  r.add("suwayomi_search", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    const auto source = TRY(c.args.string("sourceId"));
    const auto query = TRY(c.args.string("query"));
    // Only the first page of results is asked for, and a blank query is sent as an empty search
    // term.
    const QueryPairs pairs{{"searchTerm", std::string(trim_unicode_space(query))}, {"pageNum", "1"}};
    return Json(parse_manga_list(TRY(suwayomi_request(client, source_path(source, "/search"), pairs))));
  });
  r.add("suwayomi_search_author", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    const auto source = TRY(c.args.string("sourceId"));
    return Json(TRY(search_author(client, source, TRY(c.args.string("author")))));
  });
  r.add("suwayomi_manga_meta", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    const auto id = TRY(c.args.i64("mangaId"));
    const Json m = TRY(
        suwayomi_request(client, fmt::format("/api/v1/manga/{}", id), online_query(TRY(c.args.opt_boolean("online")))));
    return Json(MangaMeta{json_string(m, "title"), json_string(m, "author"), json_string(m, "artist"),
                          json_string(m, "realUrl")});
  });
  r.add("suwayomi_chapter_pages", Shape::Async, [](Call& c) -> Result<Json> {
    const auto client = TRY(client_of(c));
    const auto id = TRY(c.args.i64("mangaId"));
    const Json list = TRY(suwayomi_request(client, fmt::format("/api/v1/manga/{}/chapters", id),
                                           online_query(TRY(c.args.opt_boolean("online")))));
    // An answer that isn't an array gives an empty list. Entries that parse_source_chapter turns
    // down are left out, so the result can be shorter than the server's list.
    std::vector<SourceChapter> out;
    if (list.is_array())
      for (const auto& ch : list)
        if (auto read = parse_source_chapter(ch)) out.push_back(std::move(*read));
    return Json(out);
  });
}

}  // namespace pln
