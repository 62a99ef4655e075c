/*
 * Turns format words into output formats and back, and fills a file-name template into a name
 * usable on disk. Parsing compares the cleaned word with the results of extension_word, so one
 * table serves both directions. Rendering fills the placeholders first and filters the whole text
 * afterwards, so characters brought in by a series title or slug pass the same filter as those of
 * the template.
 */
#include "organize/volume_name.hpp"

#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace pln {

std::string_view extension_word(OutputFormat format) {
  switch (format) {
    case OutputFormat::Cbz: return "cbz";
    case OutputFormat::Cbr: return "cbr";
    case OutputFormat::Epub: return "epub";
    case OutputFormat::Pdf: return "pdf";
  }
  // Reached only by a value that is none of the enumerators.
  return "cbz";
}

Result<OutputFormat> parse_output_format(std::string_view word) {
  std::string w(trim_unicode_space(word));
  for (auto& c : w)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  std::string_view bare = w;
  // One dot is dropped, so " .CBZ " is read as "cbz", while "..cbz" keeps a dot and is refused.
  // The error shows the word trimmed and in lower case.
  if (bare.starts_with('.')) bare.remove_prefix(1);
  for (auto f : {OutputFormat::Cbz, OutputFormat::Cbr, OutputFormat::Epub, OutputFormat::Pdf})
    if (bare == extension_word(f)) return f;
  return fail(fmt::format("Unsupported output format: {}", w));
}

namespace {

// The search resumes behind each match in the old text, so inserted text is not searched again
// within one call. `what` must not be empty, or the loop would never advance.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
    out.append(with);
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

bool forbidden(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: break;
  }
  // The plain space is in this range too, which lets the caller shrink a run of spaces and
  // forbidden characters to one space.
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_white_space(c);
}

}  // namespace

std::string render_volume_name(const std::optional<std::string>& name_template, std::string_view series,
                               std::string_view slug, std::string_view volume) {
  std::string_view chosen = name_template ? trim_unicode_space(*name_template) : std::string_view{};
  std::string text(chosen.empty() ? kDefaultVolumeTemplate : chosen);
  std::string_view unpadded = volume;
  while (unpadded.starts_with('0')) unpadded.remove_prefix(1);
  replace_all(text, "{series}", series);
  replace_all(text, "{slug}", slug);
  replace_all(text, "{volume2}", volume);
  // Leading zeros go for {volume} only: "07" gives "7" here and "07" for {volume2}. A volume of
  // nothing but zeros gives "0".
  replace_all(text, "{volume}", unpadded.empty() ? "0" : unpadded);

  std::string clean;
  bool separated = false;
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t len = 0;
    const char32_t c = next_code_point(rest, len);
    if (!forbidden(c)) {
      clean.append(rest.substr(0, len));
      // A kept character ends the run, so the next forbidden one writes a space again. "A: B"
      // becomes "A B": the colon writes the space and the real space after it is skipped.
      separated = false;
    } else if (!clean.empty() && !separated) {
      clean.push_back(' ');
      separated = true;
    }
    rest.remove_prefix(len);
  }
  std::string_view name = trim_unicode_space(clean);
  while (name.ends_with('.')) name.remove_suffix(1);
  // Removing the dots can expose a space, as in "Vol ...", which ends as "Vol".
  name = trim_unicode_space(name);
  return name.empty() ? std::string("volume") : std::string(name);
}

}  // namespace pln
