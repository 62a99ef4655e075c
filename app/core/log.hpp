// Named loggers ("app_lib::discord", …) writing to standard error. Never log command arguments:
// some carry passwords and tokens.
#pragma once
#include <memory>
#include <string_view>

namespace spdlog {
class logger;
}

namespace pln {
std::shared_ptr<spdlog::logger> logger(std::string_view target);
}
