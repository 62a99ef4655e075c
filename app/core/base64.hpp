// Standard base64 (padded) and the data URLs that carry images to the front end inside JSON.
#pragma once
#include <string>
#include <string_view>

namespace pln {

std::string base64_encode(std::string_view bytes);
// "data:<mime>;base64,<bytes in base64>".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace pln
