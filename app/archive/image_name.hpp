// Whether an archive entry or file name names a page image.
#pragma once
#include <string_view>

namespace pln {

// The whole name ends with "." and one of the image extensions, in any ASCII letter case.
bool is_image_name(std::string_view name);

}  // namespace pln
