// One request of a custom URI scheme (reader:, music:) and its complete answer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pln {

// The program's own origin, from which the window serves the front end. Its scheme is not "pagelin",
// which names the deep links the desktop hands to the program: no link from outside opens the page.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct SchemeRequest {
  std::string method = "GET";
  std::string uri;                                           // e.g. reader://localhost/?p=…&c=2&pg=5
  std::vector<std::pair<std::string, std::string>> headers;  // as sent; names compared case-insensitively
  std::string body;
};

// A span of an open file as the body, which the host streams instead of holding it in memory.
struct SchemeFileBody {
  int fd = -1;                  // open while `owner` lives
  std::shared_ptr<void> owner;  // closes the descriptor with its last copy
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<SchemeFileBody> file;  // instead of `body` when set

  std::uint64_t body_size() const { return file ? file->length : body.size(); }
};

// Runs on a blocking worker; the window answers the web view with what it returns.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

}  // namespace pln
