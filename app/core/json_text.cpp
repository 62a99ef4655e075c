/*
 * Serialises compactly: indent -1 puts no line breaks between elements.
 */
#include "core/json_text.hpp"

#include <nlohmann/json.hpp>

namespace pln {

std::string json_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace pln
