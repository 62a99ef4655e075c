/*
 * Keeps an activity shown in Discord from a background thread that the first discord_presence_set
 * starts. Later calls only put the new value into a channel. The thread sleeps until
 * PresenceLoop::deadline(), then passes either the value to on_value() or the elapsed wait to
 * on_timeout(), and all connecting and sending happens in the latter. Besides the channel, the two
 * sides share one atomic flag, which tells the status call whether the last exchange succeeded.
 */
#include "shell/discord.hpp"

#include <string_view>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <array>

#include "core/app.hpp"
#include "core/bytes.hpp"
#include "core/channel.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "platform/background.hpp"
#include "platform/processes.hpp"

#ifndef PAGELIN_DISCORD_CLIENT_ID
#error "PAGELIN_DISCORD_CLIENT_ID is a build setting"
#endif

namespace pln {

using namespace std::chrono_literals;

namespace {

// The shortest wait of the loop. It keeps an overdue deadline from spinning the thread and lets a
// burst of values settle into the last one.
constexpr auto kMinWait = 50ms;
constexpr auto kSendGap = 4s;
constexpr auto kHeartbeat = 60s;
constexpr auto kRetryAfterLoss = 2s;
constexpr auto kRetryConnect = 15s;
constexpr unsigned kSockets = 10;

// A reply without "evt", or with a null one, is no error.
bool is_error_event(const Json& reply) {
  auto it = reply.is_object() ? reply.find("evt") : reply.end();
  return reply.is_object() && it != reply.end() && *it == "ERROR";
}

// One request, one reply.
Result<IpcFrame> exchange(IpcStream& stream, std::uint32_t opcode, const Json& payload) {
  TRY(write_frame(stream, opcode, payload));
  return read_frame(stream);
}

}  // namespace

// The header is the opcode and the body length, four bytes each, lowest byte first. Opcode 1 with
// the body {} goes out as 01 00 00 00 02 00 00 00 7b 7d.
Status write_frame(IpcStream& stream, std::uint32_t opcode, const Json& payload) {
  std::string body = json_text(payload);
  std::string frame;
  append_le32(frame, opcode);
  append_le32(frame, static_cast<std::uint32_t>(body.size()));
  frame += body;
  return stream.write_all(frame);
}

Result<IpcFrame> read_frame(IpcStream& stream) {
  std::array<char, 8> header;
  TRY(stream.read_exact(header));
  IpcFrame frame;
  const std::string_view head(header.data(), header.size());
  frame.opcode = read_le32(head, 0);
  std::uint32_t length = read_le32(head, 4);
  // The length comes from the other side, so it is checked before that much memory is taken.
  if (length > kMaxFrameBytes) return fail("oversized frame from Discord");
  std::string body(length, '\0');
  TRY(stream.read_exact(body));
  frame.payload = Json::parse(body, nullptr, false);
  // A body that is not JSON becomes null instead of an error, so the caller can still act on the
  // opcode. The bytes have been read by then, and the next frame starts in the right place.
  if (frame.payload.is_discarded()) frame.payload = nullptr;
  return frame;
}

Json to_json(const PresenceStatus& s) { return Json{{"configured", s.configured}, {"connected", s.connected}}; }

// Stricter than ==, which takes 1 and 1.0 as equal: here the types must match at every level.
// Equal sizes plus every key of one found in the other mean the same set of keys, whatever their
// order.
bool same_json(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

PresenceLoop::PresenceLoop(IpcConnector& connector, const Clock& clock, std::atomic<bool>& connected,
                           std::string client_id, std::uint32_t pid)
    : connector_(connector),
      clock_(clock),
      connected_(connected),
      client_id_(std::move(client_id)),
      pid_(pid),
      log_(logger("app_lib::discord")) {
  Instant start = clock_.steady();
  // The first heartbeat is a full interval away, while sending and connecting are allowed at once.
  heartbeat_ = start + kHeartbeat;
  send_after_ = start;
  reconnect_after_ = start;
}

PresenceLoop::~PresenceLoop() = default;

std::chrono::steady_clock::time_point PresenceLoop::deadline() const {
  // With nothing pending the next event is the heartbeat; with a connection, the end of the send
  // gap; without one, the later of that and the retry time. Say a send at second 8 allows the next
  // at 12, and that one fails: the retry time becomes 14, so the loop wakes at 14.
  Instant target = !pending_ ? heartbeat_ : connection_ ? send_after_ : std::max(send_after_, reconnect_after_);
  return std::max(target, clock_.steady() + kMinWait);
}

// Only notes the value. A newer one replaces a value not sent yet, and an unchanged one causes no
// traffic.
void PresenceLoop::on_value(Json activity) {
  if (same_json(activity, activity_)) return;
  activity_ = std::move(activity);
  pending_ = true;
}

void PresenceLoop::on_timeout() {
  Instant now = clock_.steady();
  if (!pending_) {
    if (now < heartbeat_) return;
    // Moved on even when there is no activity, otherwise the deadline would stay in the past and
    // the loop would wake every 50 ms.
    heartbeat_ = now + kHeartbeat;
    if (activity_.is_null()) return;
    pending_ = true;  // the periodic re-send
  }
  if (now < send_after_) return;
  // With a connection a null activity is sent as well, which clears what is shown.
  if (connection_) return send();
  if (activity_.is_null()) {
    pending_ = false;  // nothing to clear on a client we are not connected to
    return;
  }
  if (now < reconnect_after_) return;
  connect();
}

// On failure pending_ stays set, so the same activity goes out again after the next connect.
void PresenceLoop::send() {
  ++nonce_;
  Json message{{"cmd", "SET_ACTIVITY"},
               {"args", {{"pid", pid_}, {"activity", activity_}}},
               {"nonce", "pagelin-" + std::to_string(nonce_)}};
  auto reply = exchange(*connection_, kOpFrame, message);
  std::string failure;
  if (!reply)
    failure = reply.error();
  else if (reply->opcode == kOpClose)
    failure = "Discord closed the connection";
  if (failure.empty()) {
    // A rejected activity still counts as sent: the connection stays, and it is not tried again
    // before the next change or heartbeat.
    if (is_error_event(reply->payload)) log_->warn("discord presence rejected: {}", json_text(reply->payload));
    Instant now = clock_.steady();
    send_after_ = now + kSendGap;
    heartbeat_ = now + kHeartbeat;
    pending_ = false;
    connected_ = true;
    return;
  }
  log_->debug("discord presence: connection lost ({})", failure);
  connection_.reset();
  reconnect_after_ = clock_.steady() + kRetryAfterLoss;
  connected_ = false;
}

void PresenceLoop::connect() {
  std::unique_ptr<IpcStream> stream;
  // Takes the first of the numbered sockets, 0 to 9, that opens. If that one fails the handshake,
  // the others are not tried until the next attempt.
  for (unsigned i = 0; i < kSockets && !stream; ++i)
    if (auto opened = connector_.open(i)) stream = std::move(*opened);
  std::string failure;
  if (!stream) {
    failure = "Discord isn't running";
  } else {
    auto reply = exchange(*stream, kOpHandshake, Json{{"v", 1}, {"client_id", client_id_}});
    if (!reply) {
      failure = reply.error();
    } else if (reply->opcode == kOpClose || is_error_event(reply->payload)) {
      failure = "Discord refused the handshake: " + json_text(reply->payload);
    } else {
      // Stored only after the handshake, so send() never meets a half-open connection. connected_
      // stays false until the first activity is through.
      connection_ = std::move(stream);
      nonce_ = 0;
      return send();
    }
  }
  log_->debug("discord presence: {}", failure);
  // The activity is still pending here, so on_timeout() tries again after this wait.
  reconnect_after_ = clock_.steady() + kRetryConnect;
}

namespace {

// Holds its own shares of the channel and the flag, so both outlive the caller's state. The loop
// keeps a reference to the connector, which is declared first and so destroyed last.
void run_presence(std::shared_ptr<Channel<Json>> channel, std::shared_ptr<std::atomic<bool>> connected) {
  const Clock& clock = system_clock();
  auto connector = discord_ipc_connector();
  PresenceLoop loop(*connector, clock, *connected, PAGELIN_DISCORD_CLIENT_ID, current_pid());
  for (;;) {
    auto got = channel->receive(loop.deadline() - clock.steady());
    // A closed channel is what ends the thread.
    if (std::holds_alternative<Closed>(got)) break;
    if (auto* value = std::get_if<Json>(&got))
      loop.on_value(std::move(*value));
    else
      loop.on_timeout();
  }
}

void start_presence(DiscordPresence& p) {
  auto channel = std::make_shared<Channel<Json>>();
  // If the thread cannot be started the sender stays empty, and the next discord_presence_set
  // tries again.
  if (spawn_background("discord-presence", [channel, connected = p.connected] { run_presence(channel, connected); }))
    p.sender.emplace(std::move(channel));
}

}  // namespace

namespace {
constexpr bool kConfigured = std::string_view(PAGELIN_DISCORD_CLIENT_ID).size() > 0;
}  // namespace

Status discord_presence_set(App& app, Json activity) {
  if (!kConfigured) return {};  // no application to show it under
  // The lock is held through the check and the start, so two calls at once cannot start two
  // threads.
  auto p = TRY(app.state<DiscordPresence>().lock());
  if (!p->sender) start_presence(*p);
  if (p->sender) p->sender->send(std::move(activity));
  return {};
}

// The flag itself never changes hands, so it is read without the lock.
PresenceStatus discord_presence_status(App& app) {
  return PresenceStatus{kConfigured, app.state<DiscordPresence>().unlocked().connected->load()};
}

}  // namespace pln
