// Commands of areas that are not built yet. Each is declared with its argument keys and kinds, so
// argument errors already answer exactly; the body answers that the part is not built. An area that
// lands registers its real commands and its rows leave this table.
#include "shell/commands.hpp"

namespace pln {
namespace {

constexpr bool opt = true;
constexpr auto S = Kind::String, B = Kind::Bool, U = Kind::UInt, N = Kind::Number, R = Kind::Record,
               SL = Kind::StringList, UL = Kind::UIntList, NL = Kind::NumberList, RL = Kind::RecordList,
               PL = Kind::PortList;

struct Row {
  const char* name;
  Shape shape;
  std::vector<ArgSpec> args;
};

std::vector<Row> pending_rows() {
  [[maybe_unused]] const auto sync = Shape::Sync, async = Shape::Async, inl = Shape::Inline;
  // Every area has landed; a new one that is not built yet lists its rows here.
  return {};
}

}  // namespace

void register_pending_commands(Registry& registry) {
  for (auto& row : pending_rows()) registry.add_pending(row.name, row.shape, std::move(row.args));
}

}  // namespace pln
