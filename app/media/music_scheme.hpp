// The music: scheme: audio files under the music folders, whole or in byte ranges, and their artwork from
// the tags or a cover image in the file's folder. Nothing else is ever served.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scheme.hpp"

namespace pln {

// The first range of a Range header value against a file of `size` bytes: (first, last), or none when it
// cannot be used.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value, std::uint64_t size);

SchemeResponse status_response(int code);

// `roots` as the music roots held them at the request (the caller copies them under their lock; none when
// the lock is poisoned, which refuses everything).
SchemeResponse serve_music_request(const SchemeRequest& request, const std::optional<std::vector<std::string>>& roots);

}  // namespace pln
