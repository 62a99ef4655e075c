/*
 * Turns the command line into a size and two paths, then renders the archive's cover and writes it
 * out. INPUT goes through input_path and may be an address, while OUTPUT is taken as a plain path.
 * The PNG is complete in memory before writing starts, so a failed render never reaches the
 * output.
 */
#include "thumbnail/thumbnailer.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/ascii.hpp"
#include "core/percent.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

Result<fs::path> input_path(std::string_view text) {
  constexpr std::string_view kScheme = "file://";
  // The scheme matches in any letter case; text without it is a path as it stands, even when it
  // holds % or ?.
  if (!ascii_iequals(text.substr(0, kScheme.size()), kScheme)) return fs::path(text);
  std::string_view rest = text.substr(kScheme.size());
  const auto slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos || (!host.empty() && host != "localhost"))
    return fail(fmt::format("Only local files can be thumbnailed, not {}.", text));
  rest.remove_prefix(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto decoded = percent_decode(rest);
  if (!decoded || decoded->find('\0') != std::string::npos) return fail(fmt::format("Not a file address: {}", text));
  return fs::path(std::move(*decoded));
}

Result<ThumbnailerArgs> parse_thumbnailer_args(std::span<const std::string_view> args) {
  if (args.size() != 4 || args[0] != "-s") return fail("Usage: pagelin-thumbnailer -s SIZE INPUT OUTPUT");
  ThumbnailerArgs out;
  const std::string_view size = args[1];
  // An overflowing number sets ec, and trailing text as in 128px leaves end short of the last
  // character.
  const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), out.size);
  if (ec != std::errc() || end != size.data() + size.size() || out.size == 0)
    return fail(fmt::format("The size must be a whole number of pixels, not {}.", size));
  out.input = TRY(input_path(args[2]));
  if (args[3].empty()) return fail("The output file is missing.");
  out.output = fs::path(args[3]);
  return out;
}

Status write_archive_thumbnail(const ThumbnailerArgs& args) {
  const std::string png = TRY(archive_thumbnail_png(args.input, args.size));
  // The file manager's own thumbnail folder: this one-shot program keeps no ledger.
  return write_bytes_beside(TempLedger(), args.output, png, WriteMode::Cache);
}

}  // namespace pln
