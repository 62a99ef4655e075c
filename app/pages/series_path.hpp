// Series folders named by the front end or a page URL: a path from outside names a folder only when it
// is not empty, holds no NUL byte (which would cut the path the system sees) and is a directory.
#pragma once
#include <string_view>

namespace pln {

bool names_series_folder(std::string_view path);

}  // namespace pln
