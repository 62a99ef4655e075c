// Where a text is cut into sentences that are translated alone: after . ! ? … 。 ！ ？ followed by white
// space, and at line breaks.
#pragma once
#include <string_view>
#include <vector>

namespace pln::marian {

// The sentences of a text, each trimmed of white space; empty ones are left out.
std::vector<std::string_view> split_sentences(std::string_view text);

}  // namespace pln::marian
