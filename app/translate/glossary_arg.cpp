/*
 * Reads the optional glossary argument into terms. glossary_arg settles whether there is a list,
 * then hands each entry to read_glossary_term, which accepts both forms. The first bad entry
 * refuses the whole list, its message wrapped in the argument error.
 */
#include "translate/glossary_arg.hpp"

#include <fmt/format.h>

#include "core/json_record.hpp"

namespace pln {

Result<GlossaryTerm> read_glossary_term(const Json& value) {
  GlossaryTerm term;
  if (value.is_array()) {
    if (value.empty() || value.size() > 2)
      return fail(fmt::format("invalid length {}, expected struct GlossaryTerm with 2 elements", value.size()));
    TRY(read_into(value[0], term.from));
    if (value.size() == 2) TRY(read_into(value[1], term.to));
    return term;
  }
  bool from = false;
  TRY(read_fields(value, "GlossaryTerm", [&](const std::string& k, const Json& x) -> Status {
    // The flag records that the key was present, because an empty term.from alone could not tell a
    // missing key from an empty text.
    if (k == "from") return from = true, read_into(x, term.from);
    if (k == "to") return read_into(x, term.to);
    return {};
  }));
  if (!from) return fail("missing field `from`");
  return term;
}

Result<std::vector<GlossaryTerm>> glossary_arg(const Args& args) {
  std::vector<GlossaryTerm> out;
  const Json& raw = args.raw();
  // Arguments that are not an object count as having no glossary, by way of the same end iterator.
  const auto found = raw.is_object() ? raw.find("glossary") : raw.end();
  if (found == raw.end() || found->is_null()) return out;
  const Json& value = *found;
  if (!value.is_array()) return fail(args.invalid("glossary", describe_mismatch(value, Kind::RecordList)));
  for (const auto& item : value) {
    auto term = read_glossary_term(item);
    if (!term) return fail(args.invalid("glossary", term.error()));
    out.push_back(std::move(*term));
  }
  return out;
}

}  // namespace pln
