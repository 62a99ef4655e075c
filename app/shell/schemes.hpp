// The window's custom URI schemes: its own origin, which serves the embedded front end, and the
// "reader" and "music" schemes, whose requests go to handlers that areas set in a SchemeTable.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/app.hpp"
#include "core/scheme.hpp"

namespace pln {

// The content-security policy sent with every file of the program's own origin.
std::string content_security_policy();

// "scheme://host[:port]" of an absolute address; empty for anything else (or one carrying credentials).
std::string origin_of(std::string_view url);

// Handlers of the asynchronous schemes, set at start before the window serves anything.
class SchemeTable {
 public:
  void set(std::string scheme, SchemeHandler handler);
  // The handler's answer; an empty 404 while the scheme has no handler, an empty 500 when it throws.
  SchemeResponse answer(std::string_view scheme, const SchemeRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, SchemeHandler> handlers_;
};

// Sets the "reader" and "music" handlers of the areas that serve them.
void register_scheme_handlers(App& app, SchemeTable& table);

}  // namespace pln
