// The command channel between the page in the window and the back end. It knows nothing of GTK: the
// window hands it each message the page posts and sends its answers and event deliveries back.
//
// The page's side (the script from page_script(), injected only into the top frame of the program's own
// origin) is, for the front end:
//   window.__PAGELIN_INTERNALS__.invoke(cmd, args = {}) -> Promise
//       resolves with the command's JSON result, rejects with the plain error sentence (a string).
//       Plugin commands use the same call: "plugin:app|version", "plugin:event|listen",
//       "plugin:window|minimize", "toggle_maximize", "close", "start_dragging", "set_fullscreen"
//       ({value: boolean}), "is_fullscreen", "is_visible".
//   window.__PAGELIN_INTERNALS__.listen(event, handler) -> Promise<unlisten function>
//       the handler receives {event, payload}; calling the unlisten function stops it at once.
//   A primary-button press on an element with the attribute data-pagelin-drag-region moves the window;
//   a double click there toggles maximize.
//
// On the wire a message is "<token>\n<json>" with the json {"id": n, "cmd": name, "args": {...}}; an id
// is used once per document (the page counts up from 1). The token is known only to the injected script, so messages of
// other frames or origins are refused (and logged). Every message gets exactly one answer, the json
// {"ok": bool, "value": result or sentence}, or {"ok": true, "bytes": base64} for a byte answer, which the
// page hands its caller as an ArrayBuffer: malformed, oversized or repeated-id messages are rejected.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/random_token.hpp"
#include "shell/plugins.hpp"

namespace pln {

class Bridge {
 public:
  static constexpr std::size_t kMaxMessageBytes = 32u << 20;

  Bridge(App& app, WindowControl& window, Capabilities granted, std::string token);

  // The answer's JSON text; called exactly once per message, possibly later and from a worker thread.
  using Reply = std::function<void(std::string answer)>;
  void receive(std::string_view message, Reply reply);

  // A new document in the top frame: ids start again and its listeners are gone.
  void reset();

  // The script that hands one back-end event to the page's listeners; none when nobody listens.
  std::optional<std::string> event_script(std::string_view name, const Json& payload) const;

  // The script injected at document start into the top frame of `origin`. Test hooks add
  // window.__PAGELIN_TEST__.post(raw), which sends a raw message text with the token.
  std::string page_script(std::string_view origin, bool test_hooks) const;

 private:
  bool from_page(std::string_view token) const;
  bool take_id(std::uint64_t id);

  App& app_;
  WindowControl& window_;
  Capabilities granted_;
  std::string token_;
  EventListeners listeners_;
  std::mutex mutex_;
  // Used ids: every id up to used_below_, and the ones above it in used_above_ (few, since the page
  // counts up).
  std::uint64_t used_below_ = 0;
  std::set<std::uint64_t> used_above_;
};

}  // namespace pln
