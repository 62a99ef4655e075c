// Whole-component path containment: "/a/b" holds "/a/b/c" but not "/a/bc". Purely lexical, but for the
// canonical form that containment checks on real files compare.
#pragma once
#include <filesystem>
#include <optional>
#include <system_error>

namespace pln {

// The path with every link and dot component resolved; none when some component does not resolve.
inline std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path) {
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

// The rest of `path` below `base` (empty when they are the same), or none when `base` does not hold it.
// Empty components (a trailing separator) are ignored.
inline std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                       const std::filesystem::path& base) {
  auto p = path.begin();
  for (const auto& part : base) {
    if (part.empty()) continue;
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  std::filesystem::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

// Whether `folder` (not empty) holds `path` or is it.
inline bool path_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  return !folder.empty() && path_below(path, folder).has_value();
}

// Whether `path` lies below `folder` and is not the folder itself.
inline bool path_strictly_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto rest = path_below(path, folder);
  return rest && !rest->empty();
}

}  // namespace pln
