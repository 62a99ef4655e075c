// pagelin-cli: the program's command registry without a window, for checking any back-end behaviour
// from a shell.
//   pagelin-cli invoke NAME ['JSON']   prints each event as "EVENT <name> <json>", then "OK <json>" or
//                                      "ERR <sentence>" (exit 0 / 1)
//     … --wait-events SECONDS          keeps printing events that long after the answer (a watcher's)
//     … --out FILE                     a byte answer (audio) is written to FILE; it prints
//                                      "OK BYTES <n> <sha256 hex>" either way
//     … --library DIR                  (repeatable) the library roots commands that delete or rewrite
//                                      files stay inside, as watch_library would give them
//   PAGELIN_SERVE_TOKEN=T pagelin-cli serve --port P --web DIR
//                                      for browser tests: serves DIR, the commands over a WebSocket and the
//                                      reader scheme at /reader/ on 127.0.0.1 (token required on the upgrade
//                                      and on /reader/); prints "LISTENING <port>". The token comes from the
//                                      environment: a command line is readable by every user.
//   pagelin-cli reader URL [--range VALUE] [--music-root DIR]... [--body FILE]
//                                      prints the answer of the URL's scheme (reader: or music:): "STATUS
//                                      <code>", each header as "<name>: <value>", then "BODY <n> bytes" (exit 0
//                                      for a 2xx); a streamed body is counted, not held; --body writes it
//                                      to FILE, --music-root names the music folders, --range sends a Range
//   pagelin-cli ocr-lines [--lang CODE] [--threads N] FILE…
//                                      recognises the text of each image: "OK <lines>" or "ERR <sentence>"
//                                      per file, in order (exit 0 when all are OK)
//   pagelin-cli mt-translate --dir DIR [--threads N]
//                                      translates each stdin line with the model files of DIR: "OK <json
//                                      string>" or "ERR <sentence>" per line (one ERR and exit 1 when they fail to
//                                      load)
//   pagelin-cli offline-translate --from S --to T [--glossary JSON] TEXT…
//                                      the texts of one page through the offline translator with the models of
//                                      the local data folder: "OK <json array>" or "ERR <sentence>" (exit 0 / 1)
//   pagelin-cli update-check [URL] [--key KEY] [--ca FILE] [--current VERSION]
//                                      the update check against the build's manifest address and key, or the
//                                      ones given: "OK null" (no newer release), "OK <update>" or "ERR <sentence>"
#include <fmt/format.h>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/bridge_server.hpp"
#include "cli/mt_translate.hpp"
#include "cli/ocr_lines.hpp"
#include "cli/offline_translate.hpp"
#include "core/json_parse.hpp"
#include "core/json_text.hpp"
#include "core/sha256.hpp"
#include "library/library_guard.hpp"
#include "media/music_library.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/heap_hold.hpp"
#include "platform/read_file.hpp"
#include "platform/system.hpp"
#include "platform/temp_file.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/time_zone.hpp"
#include "shell/plugins.hpp"
#include "shell/schemes.hpp"
#include "shell/startup.hpp"
#include "updater/updater.hpp"

namespace {

using pln::Json;
using pln::json_text;

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard l(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class PrintingEmitter final : public pln::Emitter {
 public:
  void emit(std::string_view name, const Json& payload) override {
    print_line(fmt::format("EVENT {} {}", name, json_text(payload)));
  }
};

int usage() {
  std::fputs(
      "usage: pagelin-cli invoke NAME ['JSON'] [--library DIR]... [--wait-events SECONDS] [--out FILE]\n"
      "       PAGELIN_SERVE_TOKEN=T pagelin-cli serve --port P --web DIR\n"
      "       pagelin-cli reader URL [--range VALUE] [--music-root DIR]... [--body FILE]\n"
      "       pagelin-cli ocr-lines [--lang CODE] [--threads N] FILE...\n"
      "       pagelin-cli mt-translate --dir DIR [--threads N]\n"
      "       pagelin-cli offline-translate --from S --to T [--glossary JSON] TEXT...\n"
      "       pagelin-cli update-check [URL] [--key KEY] [--ca FILE] [--current VERSION]\n",
      stderr);
  return 2;
}

// "OK BYTES <n> <sha256>" for a byte answer, written to `out` when one is named.
bool print_bytes(const std::vector<std::uint8_t>& bytes, const std::string& out) {
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!out.empty()) {
    if (auto written =
            pln::write_bytes_beside(pln::TempLedger(), std::filesystem::absolute(out), view, pln::WriteMode::Durable);
        !written) {
      print_line("ERR " + written.error());
      return false;
    }
  }
  print_line(fmt::format("OK BYTES {} {}", bytes.size(), pln::sha256_hex(view)));
  return true;
}

int invoke(std::string_view name, std::string_view args_text, double wait_events, std::vector<std::string> library,
           const std::string& out) {
  auto parsed = pln::parse_json_unique_keys(args_text);
  if (parsed.fault != pln::JsonFault::None) {
    print_line(parsed.fault == pln::JsonFault::RepeatedKey ? "ERR " + pln::repeated_key_sentence(parsed.key)
                                                           : "ERR The arguments are not valid JSON.");
    return 1;
  }
  Json args = std::move(parsed.value);
  PrintingEmitter emitter;
  pln::App app(emitter, pln::resolve_user_folders());
  pln::prepare_app(app);
  pln::set_library_roots(app, library);

  std::mutex m;
  std::condition_variable cv;
  std::optional<std::pair<bool, Json>> answer;
  pln::Resolver resolver([&](bool ok, const Json& v) {
    std::lock_guard l(m);
    answer.emplace(ok, v);
    cv.notify_all();
  });
  // Plugin commands take the same road as in the window: the capability check, then the plugin.
  pln::NoWindowControl window;
  pln::EventListeners listeners;
  pln::PluginHost host{app, window, listeners};
  pln::route_command(host, pln::main_window_capabilities(), name, args, resolver);
  std::unique_lock l(m);
  cv.wait(l, [&] { return answer.has_value(); });
  auto [ok, value] = *answer;
  l.unlock();
  if (ok && pln::answer_bytes(value))
    ok = print_bytes(*pln::answer_bytes(value), out);
  else if (ok)
    print_line("OK " + json_text(value));
  else
    print_line("ERR " + (value.is_string() ? value.get<std::string>() : json_text(value)));
  if (wait_events > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait_events));
  // Background work still running (a hung handler, a watcher) must not hold the answer back.
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

int serve(int argc, char** argv) {
  pln::BridgeOptions options;
  bool have_web = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    std::string_view value = argv[i + 1];
    if (flag == "--port") {
      unsigned port = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    } else if (flag == "--web") {
      options.web_root = value;
      have_web = true;
    } else {
      return usage();
    }
  }
  if (argc % 2 != 0 || !have_web) return usage();
  if (const char* token = std::getenv("PAGELIN_SERVE_TOKEN")) options.token = token;
  // Read once, before any thread starts: the programs this process starts do not inherit it.
  ::unsetenv("PAGELIN_SERVE_TOKEN");
  if (options.token.size() < pln::kMinBridgeTokenLength) {
    std::fprintf(stderr, "pagelin-cli serve: PAGELIN_SERVE_TOKEN must hold a token of at least %zu characters\n",
                 pln::kMinBridgeTokenLength);
    return 2;
  }
  return pln::serve_bridge(options, [](std::uint16_t port) { print_line(fmt::format("LISTENING {}", port)); });
}

// Counts (and with `body_file` writes) a streamed body without holding it.
std::optional<std::uint64_t> drain_file_body(const pln::SchemeFileBody& file, std::ofstream* out) {
  std::vector<char> buf(1 << 20);
  std::uint64_t done = 0;
  while (done < file.length) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), file.length - done));
    std::int64_t got = pln::read_some_at(file.fd, buf.data(), want, file.offset + done);
    if (got <= 0) break;
    if (out) out->write(buf.data(), got);
    done += static_cast<std::uint64_t>(got);
  }
  return done;
}

int reader(std::string_view url, const std::vector<std::string>& options) {
  std::optional<std::string> range, body_file;
  std::vector<std::string> music_roots;
  for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
    if (options[i] == "--range")
      range = options[i + 1];
    else if (options[i] == "--music-root")
      music_roots.push_back(std::filesystem::absolute(options[i + 1]).string());
    else if (options[i] == "--body")
      body_file = options[i + 1];
    else
      return usage();
  }
  if (options.size() % 2 != 0) return usage();
  pln::NullEmitter emitter;
  pln::App app(emitter, pln::resolve_user_folders());
  pln::prepare_app(app);
  if (auto roots = app.state<pln::MusicRoots>().lock()) (*roots)->roots = music_roots;
  pln::SchemeTable schemes;
  pln::register_scheme_handlers(app, schemes);
  pln::SchemeRequest request;
  request.uri = url;
  if (range) request.headers.emplace_back("Range", *range);
  // reader://localhost/… or the web view's other form, http://reader.localhost/….
  std::string scheme(url.substr(0, url.find(':')));
  if (auto slashes = url.find("://"); (scheme == "http" || scheme == "https") && slashes != std::string_view::npos) {
    std::string_view host = url.substr(slashes + 3);
    host = host.substr(0, host.find_first_of("/?"));
    if (host.ends_with(".localhost")) scheme = host.substr(0, host.size() - 10);
  }
  pln::SchemeResponse response = schemes.answer(scheme, request);
  print_line(fmt::format("STATUS {}", response.status));
  for (const auto& [name, value] : response.headers) print_line(fmt::format("{}: {}", name, value));
  std::optional<std::ofstream> out;
  const std::string part = body_file ? *body_file + ".part" : std::string();
  if (body_file) out.emplace(part, std::ios::binary | std::ios::trunc);
  std::uint64_t size = response.body.size();
  if (response.file)
    size = drain_file_body(*response.file, out ? &*out : nullptr).value_or(0);
  else if (out)
    out->write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
  if (out) {
    out->close();
    std::error_code ec;
    std::filesystem::rename(part, *body_file, ec);
  }
  print_line(fmt::format("BODY {} bytes", size));
  std::fflush(stdout);
  std::_Exit(response.status >= 200 && response.status <= 299 ? 0 : 1);
}

int update_check(int argc, char** argv) {
  pln::UpdaterConfig config = pln::build_updater_config();
  int i = 2;
  if (i < argc && !std::string_view(argv[i]).starts_with("--")) config.manifest_url = argv[i++];
  for (; i < argc; i += 2) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return usage();
    if (flag == "--key")
      config.public_key = argv[i + 1];
    else if (flag == "--ca")
      config.ca_file = argv[i + 1];
    else if (flag == "--current")
      config.current_version = argv[i + 1];
    else
      return usage();
  }
  auto found = pln::check_for_update(config);
  if (!found) {
    print_line("ERR " + found.error());
    return 1;
  }
  if (!*found) {
    print_line("OK null");
    return 0;
  }
  const auto& m = (*found)->manifest;
  print_line("OK " + json_text(Json{{"version", m.version},
                                    {"currentVersion", (*found)->current_version},
                                    {"date", m.date},
                                    {"body", m.notes},
                                    {"url", m.url}}));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pln::cap_c_heap_arenas(4);  // as the program does, so what is measured here is what it does
  pln::raise_descriptor_limit();
  pln::name_time_zone_for_process();
  if (argc < 2) return usage();
  std::string_view verb = argv[1];
  if (verb == "serve") return serve(argc, argv);
  if (verb == "ocr-lines") return pln::ocr_lines_main(argc, argv);
  if (verb == "mt-translate") return pln::mt_translate_main(argc, argv);
  if (verb == "offline-translate") return pln::offline_translate_main(argc, argv);
  if (verb == "update-check") return update_check(argc, argv);
  double wait_events = 0;
  std::vector<std::string> library;
  std::string out;
  std::vector<std::string_view> plain;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--wait-events" || arg == "--library" || arg == "--out") && i + 1 < argc) {
      std::string_view value = argv[++i];
      if (arg == "--out") {
        out = value;
        continue;
      }
      if (arg == "--library") {
        library.emplace_back(std::filesystem::absolute(value).string());
        continue;
      }
      char* end = nullptr;
      wait_events = std::strtod(value.data(), &end);
      if (*end || !(wait_events >= 0)) return usage();
    } else {
      plain.push_back(arg);
    }
  }
  if (verb == "invoke" && (plain.size() == 1 || plain.size() == 2))
    return invoke(plain[0], plain.size() == 2 ? plain[1] : "{}", wait_events, std::move(library), out);
  if (verb == "reader" && argc >= 3) {
    std::vector<std::string> options(argv + 3, argv + argc);
    return reader(argv[2], options);
  }
  return usage();
}
