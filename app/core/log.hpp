// Named loggers ("app_lib::discord", …) writing to standard error. Never log command arguments:
// some carry passwords and tokens.
#pragma once
#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace spdlog {
class logger;
}

namespace pln {
std::shared_ptr<spdlog::logger> logger(std::string_view target);
}

// A message with arguments is formatted by fmt's vformat_to, which fmt 9's header leaves for every source that
// logs to compile again (a third of such a source's code, and more of its build in the sanitizer build).
// libfmt exports it compiled: this makes each such source call that one, as later versions of fmt declare.
#if FMT_VERSION >= 90000 && FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY)
FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<FMT_BUFFER_CONTEXT(type_identity_t<char>)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
