// Release versions as the update manifest and the program carry them: "MAJOR.MINOR.PATCH", an optional
// leading "v", an optional "-pre.release" (which sorts before the release) and an ignored "+build".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pln {

struct ReleaseVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Negative, zero or positive as a is older than, the same as or newer than b.
int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

// True only when both read as versions and `candidate` is newer: "1.10.0" is newer than "1.9.0".
bool is_newer_release(std::string_view candidate, std::string_view current);

// The version a release's signature vouches for: the "version:1.2.0" word of its trusted comment (words
// are separated by spaces or tabs, as minisign's own "timestamp:… file:…" are). None without one.
std::optional<std::string> signed_release_version(std::string_view trusted_comment);

// The file a release's signature was made for: the "file:<name>" word of its trusted comment (minisign's
// own, or given with the version). None without exactly one.
std::optional<std::string> signed_release_file(std::string_view trusted_comment);

// Whether a release file's name carries the platform as one of its dash-separated parts
// ("pagelin-1.2.0-linux-x86_64.tar.gz" is for "linux-x86_64", not for "linux-aarch64" nor "x86_64").
bool release_file_for(std::string_view file, std::string_view platform);

}  // namespace pln
