/*
 * Runs a neural-network graph in a child process and talks to it in frames: a kind byte, a
 * little-endian 64-bit payload length, then the payload. Opening a session starts Node on the
 * helper script, waits for its 'H', sends the model as 'L' and expects 'K'; a run sends its
 * tensors as 'R' and expects 'O'. An 'E' frame carries the helper's own error text. A lock keeps
 * two runs from mixing their frames, and a run that gets no proper frame back kills the child and
 * ends the session.
 */
#include "platform/inference_engine.hpp"

#include <unistd.h>

#include <bit>
#include <cstdlib>

#include "core/bytes.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The larger cap (2^30 bytes) is for a run's answer, the smaller (65536 bytes) for the answers
// while loading and for error text.
constexpr std::size_t kMaxAnswer = 1u << 30, kMaxText = 64u << 10;

// Every number on the wire is little-endian; floats travel as their bits.
void put_u32(std::string& out, std::uint32_t v) { append_le32(out, v); }
void put_u64(std::string& out, std::uint64_t v) { append_le64(out, v); }

std::size_t element_size(OnnxType t) { return t == OnnxType::Int64 ? 8 : 4; }

std::string frame(char kind, std::string_view payload) {
  std::string out(1, kind);
  put_u64(out, payload.size());
  out += payload;
  return out;
}

// A count, then for each tensor its type and rank in one byte each, its dimensions, its byte
// length and its data: one float tensor of shape {2, 3} takes 4 + 2 + 16 + 8 + 24 = 54 bytes.
// decode_tensors reads the same layout.
std::string encode_tensors(const std::vector<EngineTensor>& ts) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(ts.size()));
  for (const auto& t : ts) {
    out += static_cast<char>(t.type);
    out += static_cast<char>(t.shape.size());
    for (auto d : t.shape) put_u64(out, static_cast<std::uint64_t>(d));
    put_u64(out, t.data.size());
    out += t.data;
  }
  return out;
}

Result<std::vector<EngineTensor>> decode_tensors(std::string_view s) {
  auto bad = [] { return fail("the inference engine answered something unreadable"); };
  std::size_t at = 0;
  // Compares with what is left instead of adding to `at`, so a huge length from the wire can't
  // wrap round; `at` never passes s.size(), which keeps the subtraction from wrapping too.
  auto need = [&](std::size_t n) { return n <= s.size() - at; };
  if (!need(4)) return bad();
  const auto count = read_le32(s, at);
  at += 4;
  std::vector<EngineTensor> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!need(2)) return bad();
    EngineTensor t;
    const auto type = static_cast<std::uint8_t>(s[at]);
    if (type != static_cast<int>(OnnxType::Float) && type != static_cast<int>(OnnxType::Int64)) return bad();
    t.type = static_cast<OnnxType>(type);
    const auto rank = static_cast<std::uint8_t>(s[at + 1]);
    at += 2;
    // One check covers the dimensions and the length field after them: rank 2 needs 24 bytes.
    if (!need(std::size_t{rank} * 8 + 8)) return bad();
    for (int d = 0; d < rank; ++d, at += 8) t.shape.push_back(static_cast<std::int64_t>(read_le64(s, at)));
    const auto bytes = read_le64(s, at);
    at += 8;
    // The data must be whole elements: 10 bytes of floats are refused, as 10 % 4 is 2.
    if (!need(bytes) || bytes % element_size(t.type) != 0) return bad();
    t.data = std::string(s.substr(at, bytes));
    at += bytes;
    out.push_back(std::move(t));
  }
  return out;
}

std::string describe(const KeptChildError& e, const EngineLimits& limits, bool loading) {
  switch (e.fault) {
    case KeptChildFault::Timeout:
      return "the inference engine didn't answer within " +
             std::to_string((loading ? limits.load : limits.run).count()) + " seconds";
    case KeptChildFault::Ended:
      return e.text.empty() ? std::string("the inference engine stopped")
                            : "the inference engine stopped (" + e.text + ")";
    case KeptChildFault::Start: return "the inference engine couldn't be started (" + e.text + ")";
    case KeptChildFault::Io: return "the inference engine couldn't be reached (" + e.text + ")";
  }
  return e.text;
}

struct Answer {
  char kind;
  std::string payload;
};

// One frame of the helper's, its payload at most `cap` bytes.
std::expected<Answer, KeptChildError> read_answer(KeptChild& child, std::size_t cap, KeptChild::Deadline deadline) {
  std::string head = TRY(child.read_exact(9, deadline));
  const auto size = read_le64(head, 1);
  // Checked before read_exact, which allocates the whole size up front. The child is killed
  // because its unread payload would otherwise be taken for the next frame.
  if (size > cap) {
    child.kill();
    return std::unexpected(KeptChildError{KeptChildFault::Io, "an answer larger than allowed"});
  }
  return Answer{head[0], TRY(child.read_exact(size, deadline))};
}

}  // namespace

EngineTensor float_tensor(std::span<const float> values, std::vector<std::int64_t> shape) {
  EngineTensor t{OnnxType::Float, std::move(shape), {}};
  t.data.reserve(values.size() * 4);
  for (float v : values) put_u32(t.data, std::bit_cast<std::uint32_t>(v));
  return t;
}

EngineTensor int64_tensor(std::span<const std::int64_t> values, std::vector<std::int64_t> shape) {
  EngineTensor t{OnnxType::Int64, std::move(shape), {}};
  t.data.reserve(values.size() * 8);
  for (auto v : values) put_u64(t.data, static_cast<std::uint64_t>(v));
  return t;
}

std::vector<float> tensor_floats(const EngineTensor& t) {
  std::vector<float> out;
  // A tensor of another type gives an empty vector; nothing is converted.
  if (t.type != OnnxType::Float) return out;
  out.reserve(t.data.size() / 4);
  for (std::size_t at = 0; at + 4 <= t.data.size(); at += 4) out.push_back(std::bit_cast<float>(read_le32(t.data, at)));
  return out;
}

fs::path inference_runner_script() {
  if (const char* p = std::getenv("PAGELIN_INFERENCE_RUNNER"); p && *p) return p;
  return PAGELIN_INFERENCE_RUNNER;
}

fs::path node_program() {
  if (const char* p = std::getenv("PAGELIN_NODE"); p && *p) return p;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      auto colon = rest.find(':');
      fs::path dir(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      // Empty and relative entries are passed over, so that the program found doesn't depend on
      // the current directory.
      if (dir.empty() || dir.is_relative()) continue;
      if (::access((dir / "node").c_str(), X_OK) == 0) return dir / "node";
    }
  }
  return "/usr/bin/node";
}

Result<std::unique_ptr<InferenceSession>> InferenceSession::open(const std::string& model, EngineLimits limits) {
  const fs::path script = inference_runner_script(), node = node_program();
  std::error_code ec;
  if (!fs::is_regular_file(script, ec))
    return fail("the inference engine's helper is missing (" + script.string() + ")");
  auto child = KeptChild::start(node, {script.string()});
  if (!child) return fail(describe(child.error(), limits, true));
  // One deadline covers the greeting, the sending of the model and the answer to it together.
  const auto deadline = std::chrono::steady_clock::now() + limits.load;
  auto loaded = [&]() -> std::expected<Answer, KeptChildError> {
    Answer hello = TRY(read_answer(*child, kMaxText, deadline));
    // Anything but a greeting skips the load and goes to the checks below, so an 'E' sent at
    // startup still reports its text.
    if (hello.kind != 'H') return hello;
    TRY(child->write_all(frame('L', model), deadline));
    return read_answer(*child, kMaxText, deadline);
  }();
  if (!loaded) return fail(describe(loaded.error(), limits, true));
  if (loaded->kind == 'E') return fail(loaded->payload);
  if (loaded->kind != 'K') return fail("the inference engine answered something unreadable");
  return std::unique_ptr<InferenceSession>(new InferenceSession(std::move(*child), limits));
}

Result<std::vector<EngineTensor>> InferenceSession::run(const std::vector<EngineTensor>& inputs) const {
  std::lock_guard l(m_);
  if (broken_) return fail("the inference engine stopped");
  const auto deadline = std::chrono::steady_clock::now() + limits_.run;
  auto answer = [&]() -> std::expected<Answer, KeptChildError> {
    TRY(child_.write_all(frame('R', encode_tensors(inputs)), deadline));
    return read_answer(child_, kMaxAnswer, deadline);
  }();
  if (!answer) {
    // After a failed exchange a late answer could be taken for the next run's, so the session
    // isn't used again.
    broken_ = true;
    child_.kill();
    return fail(describe(answer.error(), limits_, false));
  }
  // An error about one run leaves the frames in step, so the session stays usable. The text is cut
  // because this frame was read under the larger cap.
  if (answer->kind == 'E') return fail(answer->payload.substr(0, kMaxText));
  if (answer->kind != 'O') {
    broken_ = true;
    child_.kill();
    return fail("the inference engine answered something unreadable");
  }
  return decode_tensors(answer->payload);
}

// Takes the same lock as run, so it waits for a run in progress to end.
bool InferenceSession::usable() const {
  std::lock_guard l(m_);
  return !broken_;
}

}  // namespace pln
