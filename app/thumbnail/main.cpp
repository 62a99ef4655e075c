// pagelin-thumbnailer -s SIZE INPUT OUTPUT: exit 0 with OUTPUT written, or exit 1 with one line on stderr.
#include <cstdio>
#include <string_view>
#include <vector>

#include "thumbnail/thumbnailer.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = pln::parse_thumbnailer_args(args);
  const pln::Status done =
      parsed ? pln::write_archive_thumbnail(*parsed) : pln::Status(std::unexpected(parsed.error()));
  if (done) return 0;
  std::fprintf(stderr, "pagelin-thumbnailer: %s\n", done.error().c_str());
  return 1;
}
