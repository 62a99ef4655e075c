// The glossary a translation command receives: an array whose entries are objects {"from", "to"} (other
// keys ignored) or arrays [from] / [from, to], mixed freely.
#pragma once
#include <vector>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "translate/history/store.hpp"

namespace pln {

// The JSON reader's sentence on a missing `from`, a value that is not a string, or an array of other than
// one or two elements.
Result<GlossaryTerm> read_glossary_term(const Json& value);

// The optional `glossary` argument; empty when absent or null. Refusals are the dispatcher's argument error.
Result<std::vector<GlossaryTerm>> glossary_arg(const Args& args);

}  // namespace pln
