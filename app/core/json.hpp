// JSON as the whole program speaks it: ordered objects, so result keys keep their declared order.
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace pln {
using Json = nlohmann::ordered_json;
}
