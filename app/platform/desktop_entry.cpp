/*
 * Makes the program known to the user's Linux desktop through desktop entries, an autostart entry,
 * icons and the lists that tie types to programs. Content is built whole in memory and goes
 * through one helper that leaves an identical file untouched. Where a list refers to a desktop
 * entry, the entry is written first, so a failure in between does not leave the list naming an
 * entry that was not written. The shared lists are loaded and saved as GLib key files, so that
 * other programs' lines survive.
 */
#include "platform/desktop_entry.hpp"

#include <glib.h>

#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include "platform/system.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes through a temporary file unless the file already holds exactly these bytes.
Status write_if_changed(const TempLedger& ledger, const fs::path& target, std::string_view text) {
  // A file that cannot be read gives no value, which equals no text, not even an empty one, so a
  // missing target is still written.
  if (read_text(target) == text) return {};
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(fmt::format("Cannot create the folder {}: {}", target.parent_path().string(), ec.message()));
  return write_bytes_beside(ledger, target, text, WriteMode::Durable);
}

std::string quote_exec_argument(std::string_view arg) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted as well, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(reserved) == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  for (char c : arg) {
    // These four characters keep a special meaning inside double quotes and need a backslash. A
    // space needs just the quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Owns the GLib key file, so the early returns of its users free it too.
struct KeyFile {
  GKeyFile* p = g_key_file_new();
  ~KeyFile() { g_key_file_free(p); }
};

// Starts as null because GLib requires an unset error to write to. The message belongs to this
// box, so it has to be copied into the result before the box goes.
struct GErrorBox {
  GError* e = nullptr;
  ~GErrorBox() {
    if (e) g_error_free(e);
  }
};

// Values are written as given, without escaping. A caller must pass them ready for the file, as
// desktop_exec_value does for Exec.
std::string entry_text(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string out = "[Desktop Entry]\n";
  for (const auto& [k, v] : keys) out += k + "=" + v + "\n";
  return out;
}

// Sets this program as the default handler of `mime` and lists it among the added associations,
// keeping everything else in the file.
Status make_default_handler(const TempLedger& ledger, const fs::path& mimeapps, const std::string& mime) {
  KeyFile kf;
  // A missing file starts out as an empty one. A file that cannot be parsed is an error, since
  // writing over it would lose the user's other associations.
  if (auto text = read_text(mimeapps)) {
    GErrorBox err;
    if (!g_key_file_load_from_data(kf.p, text->data(), text->size(),
                                   GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &err.e))
      return fail(fmt::format("Cannot read {}: {}", mimeapps.string(), err.e->message));
  }
  const std::string id(kDesktopId);
  g_key_file_set_string(kf.p, "Default Applications", mime.c_str(), id.c_str());
  // This program goes first and the others follow in their order, with an earlier mention of it
  // dropped: a, ours, b becomes ours, a, b.
  std::vector<std::string> added{id};
  gsize n = 0;
  if (gchar** list = g_key_file_get_string_list(kf.p, "Added Associations", mime.c_str(), &n, nullptr)) {
    for (gsize i = 0; i < n; ++i)
      if (id != list[i]) added.emplace_back(list[i]);
    g_strfreev(list);
  }
  // Collected once the list is complete, because growing it could move the strings and leave these
  // pointers dangling.
  std::vector<const gchar*> ptrs;
  for (const auto& a : added) ptrs.push_back(a.c_str());
  g_key_file_set_string_list(kf.p, "Added Associations", mime.c_str(), ptrs.data(), ptrs.size());
  gsize len = 0;
  gchar* data = g_key_file_to_data(kf.p, &len, nullptr);
  std::string text(data, len);
  g_free(data);
  return write_if_changed(ledger, mimeapps, text);
}

}  // namespace

std::string desktop_exec_value(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& a : argv) {
    if (!line.empty()) line += ' ';
    line += quote_exec_argument(a);
  }
  // The second pass escapes for the file, on top of the quoting for the command line. The argument
  // a$b is first quoted as "a\$b" and then written as "a\\$b". A percent sign is doubled so that
  // it is not read as a field code.
  std::string out;
  for (char c : line) {
    switch (c) {
      case '%': out += "%%"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

Status register_url_scheme(const TempLedger& ledger, std::string_view scheme, const fs::path& exe) {
  auto data = xdg_data_home();
  auto config = xdg_config_home();
  if (!data || !config) return fail("No per-user folder for desktop entries.");
  // The desktop treats a URL scheme as a type of this form: the scheme demo becomes
  // x-scheme-handler/demo.
  const std::string mime = fmt::format("x-scheme-handler/{}", scheme);
  // The field code is added after the escaping, which would have doubled its percent sign. The
  // desktop puts the opened address in its place.
  std::string exec = desktop_exec_value({exe.string()}) + " %u";
  TRY(write_if_changed(ledger, *data / "applications" / kDesktopId,
                       entry_text({
                           {"Type", "Application"},
                           {"Name", "Pagelin"},
                           {"Exec", exec},
                           {"Icon", std::string(kIconName)},
                           {"Terminal", "false"},
                           {"NoDisplay", "true"},
                           {"MimeType", mime + ";"},
                       })));
  return make_default_handler(ledger, *config / "mimeapps.list", mime);
}

namespace {

// Lists the entry under each type in the folder's mimeinfo.cache, which is where the desktop looks up
// the programs of a type (update-desktop-database writes the same), keeping every other line.
Status list_in_mime_cache(const TempLedger& ledger, const fs::path& cache, std::string_view types) {
  KeyFile kf;
  // As with mimeapps.list, a missing cache starts empty and an unparsable one is left alone and
  // reported.
  if (auto text = read_text(cache)) {
    GErrorBox err;
    if (!g_key_file_load_from_data(kf.p, text->data(), text->size(), G_KEY_FILE_KEEP_COMMENTS, &err.e))
      return fail(fmt::format("Cannot read {}: {}", cache.string(), err.e->message));
  }
  const std::string id(kFilesDesktopId);
  for (std::size_t start = 0; start < types.size();) {
    std::size_t end = types.find(';', start);
    // Without a further semicolon end is npos, and substr cuts the oversized length down to the
    // rest of the text.
    const std::string type(types.substr(start, end - start));
    // For a/b;c/d; the starts are 0, 4 and 8. The last equals the size, so the closing semicolon
    // does not produce an empty type.
    start = end == std::string_view::npos ? types.size() : end + 1;
    // Built anew for each type, with this program ahead of those already listed.
    std::vector<std::string> ids{id};
    gsize n = 0;
    if (gchar** list = g_key_file_get_string_list(kf.p, "MIME Cache", type.c_str(), &n, nullptr)) {
      for (gsize i = 0; i < n; ++i)
        if (id != list[i]) ids.emplace_back(list[i]);
      g_strfreev(list);
    }
    std::vector<const gchar*> ptrs;
    for (const auto& i : ids) ptrs.push_back(i.c_str());
    g_key_file_set_string_list(kf.p, "MIME Cache", type.c_str(), ptrs.data(), ptrs.size());
  }
  gsize len = 0;
  gchar* data = g_key_file_to_data(kf.p, &len, nullptr);
  std::string text(data, len);
  g_free(data);
  return write_if_changed(ledger, cache, text);
}

}  // namespace

Status register_file_types(const TempLedger& ledger, const fs::path& exe) {
  auto data = xdg_data_home();
  if (!data) return fail("No per-user folder for desktop entries.");
  TRY(write_if_changed(ledger, *data / "applications" / kFilesDesktopId,
                       entry_text({
                           {"Type", "Application"},
                           {"Name", "Pagelin"},
                           {"Comment", "Read and organise manga and comics"},
                           {"Exec", desktop_exec_value({exe.string()}) + " %F"},
                           {"Icon", std::string(kIconName)},
                           {"Terminal", "false"},
                           {"Categories", "Graphics;Viewer;"},
                           {"MimeType", std::string(kComicArchiveMimeTypes)},
                       })));
  // Written into the same folder as the entry, since the cache describes the entries beside it.
  return list_in_mime_cache(ledger, *data / "applications" / "mimeinfo.cache", kComicArchiveMimeTypes);
}

fs::path autostart_entry_path() {
  auto config = xdg_config_home();
  // An empty path stands for having no configuration folder, and the three autostart functions
  // test for it.
  return config ? *config / "autostart" / kDesktopId : fs::path();
}

Status enable_autostart(const TempLedger& ledger, const fs::path& exe) {
  fs::path p = autostart_entry_path();
  if (p.empty()) return fail("No per-user folder for the autostart entry.");
  return write_if_changed(ledger, p,
                          entry_text({
                              {"Type", "Application"},
                              {"Name", "Pagelin"},
                              {"Exec", desktop_exec_value({exe.string()})},
                              {"Icon", std::string(kIconName)},
                              {"Terminal", "false"},
                          }));
}

Status disable_autostart() {
  fs::path p = autostart_entry_path();
  // With no folder there can be no entry, so this counts as success. Removing a file that does not
  // exist sets no error either, so disabling twice succeeds.
  if (p.empty()) return {};
  std::error_code ec;
  fs::remove(p, ec);
  if (ec) return fail(fmt::format("Cannot remove {}: {}", p.string(), ec.message()));
  return {};
}

bool autostart_enabled() {
  fs::path p = autostart_entry_path();
  if (p.empty()) return false;
  auto text = read_text(p);
  if (!text) return false;
  KeyFile kf;
  // An entry that exists but cannot be parsed is reported as enabled.
  if (!g_key_file_load_from_data(kf.p, text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) return true;
  // A desktop entry can be switched off by Hidden=true while its file remains. A missing key reads
  // as false, so an entry without it counts as enabled.
  return !g_key_file_get_boolean(kf.p, "Desktop Entry", "Hidden", nullptr);
}

Result<fs::path> install_app_icon(const TempLedger& ledger, std::string_view png128, std::string_view svg) {
  auto data = xdg_data_home();
  if (!data) return fail("No per-user folder for the program's icon.");
  const fs::path icons = *data / "icons";
  const std::string name(kIconName);
  // The folder states the size, so the bitmap must really be 128x128. If the second write fails,
  // this file stays in place.
  TRY(write_if_changed(ledger, icons / "hicolor/128x128/apps" / (name + ".png"), png128));
  TRY(write_if_changed(ledger, icons / "hicolor/scalable/apps" / (name + ".svg"), svg));
  // The root of the icon folders is returned, not the path of either image.
  return icons;
}

}  // namespace pln
