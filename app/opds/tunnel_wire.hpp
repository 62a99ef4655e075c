// What the relay tunnel reads and writes, free of any network code: the token's query form, the relay
// address, the local URL a relayed path may reach, the binary frames' id field and the
// header rules of a replayed request.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/websocket_address.hpp"

namespace pln {

using RelayAddress = WebSocketAddress;

// A ws:// or wss:// URL. Plain ws:// only to a loopback host: the token travels in the URL.
Result<RelayAddress> parse_relay_url(std::string_view url);
bool is_loopback_host(std::string_view host);

// The URL a relayed path reaches below `local_base` ("http://127.0.0.1:PORT"), dot segments resolved and
// characters percent-encoded as browsers do; none for a path outside "/opds…" or holding white space,
// control characters, "@" or "\".
std::optional<std::string> resolve_local_url(std::string_view local_base, std::string_view path);
// The request target of such a URL: its path and query, without the fragment.
std::string request_target_of(std::string_view url);

// The id's UTF-8 bytes cut or padded with "0" to exactly 16 bytes.
std::string relay_id_field(std::string_view id);

// An HTTP token (method or header name).
bool is_http_token(std::string_view text);
// A header value HTTP allows: no control character but tab.
bool is_header_value_allowed(std::string_view value);
// Headers that frame the message or the connection: never taken from the relay, so a relayed request
// cannot desynchronise a kept connection.
bool is_framing_header(std::string_view name);
// Visible ASCII and tab only: what a response header value must be to be relayed.
bool is_relayable_value(std::string_view value);

// The wait after `current`: doubled, at most `cap`.
std::chrono::milliseconds next_backoff(std::chrono::milliseconds current,
                                       std::chrono::milliseconds cap = std::chrono::milliseconds(15'000));
inline constexpr std::chrono::milliseconds kFirstBackoff{500};

}  // namespace pln
