// Base64, standard (padded) and URL-safe (unpadded), and the data URLs that carry images to the front end
// inside JSON. The decoders are strict: a text that is not the canonical form of some bytes gives none.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pln {

std::string base64_encode(std::string_view bytes);
// Length a multiple of 4, "=" only at the end, unused bits zero.
std::optional<std::string> base64_decode(std::string_view text);

// "-" and "_" for "+" and "/", without "=" padding.
std::string base64url_encode(std::string_view bytes);
// Padding, characters outside the alphabet, an impossible length or non-zero leftover bits fail.
std::optional<std::string> base64url_decode(std::string_view text);

// "data:<mime>;base64,<bytes in base64>".
std::string data_url(std::string_view mime, std::string_view bytes);

}  // namespace pln
