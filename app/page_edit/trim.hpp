// Border-trim suggestions: how much plain white or black margin each side of a page (or half) carries.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_cache.hpp"
#include "core/result.hpp"
#include "image/page_transform.hpp"
#include "page_edit/records.hpp"

namespace pln {

// Exactly "left" or "right"; anything else, absent included, is the whole page.
HalfSelector half_selector(const std::optional<std::string>& half);

using TrimSuggestion = std::array<float, 4>;  // left, top, right, bottom; each 0..0.25

// Never fails: an image that does not decode, a tiny one or a mid-grey border gives all zeros.
TrimSuggestion suggest_trim(std::string_view bytes, HalfSelector half);

// The body of page_trim_suggest: one suggestion per item, in item order.
Result<std::vector<TrimSuggestion>> trim_suggestions(ArchiveCache& archives, const std::string& series,
                                                     const std::vector<std::uint64_t>& indices,
                                                     const std::vector<TrimItem>& items);

}  // namespace pln
