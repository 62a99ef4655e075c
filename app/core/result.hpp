// Results whose error is the one sentence shown to the user.
#pragma once
#include <expected>
#include <string>

namespace pln {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string sentence) { return std::unexpected(std::move(sentence)); }

}  // namespace pln

// Unwraps a Result (of a value or of void) or returns its error from the enclosing function.
#define TRY(...)                                                              \
  ({                                                                          \
    auto&& try_result_ = (__VA_ARGS__);                                       \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })
