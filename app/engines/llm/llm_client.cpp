/*
 * Talks to a language model server over its OpenAI-style HTTP interface: one function sends a chat
 * and returns the answer's text, the other lists the models. Both build the address with
 * llm_endpoint, check its scheme before any request goes out, and turn transport failures into
 * short codes or details with llm_error_text. The engine readers at the top supply the address and
 * model name from command arguments. Chats share one process-wide lock and run one at a time;
 * listing models does not take it.
 */
#include "engines/llm/llm_client.hpp"

#include <mutex>

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "core/unicode_space.hpp"
#include "ocr/text_classes.hpp"
#include "platform/url.hpp"

namespace pln {

namespace {

// A static local is created at first use, and C++ makes that initialisation thread-safe.
std::mutex& chat_lock() {
  static std::mutex m;
  return m;
}

// The reason phrase of the standard, whatever words the server sent.
std::string status_text(long status) {
  namespace http = boost::beast::http;
  auto s = http::int_to_status(static_cast<unsigned>(status));
  std::string phrase = s == http::status::unknown ? "<unknown status code>" : std::string(http::obsolete_reason(s));
  return fmt::format("{} {}", status, phrase);
}

// Only http and https reach a model: any other scheme (file: would read local files) is refused here.
// "localhost:1234" is a host and port, not a scheme.
Status check_scheme(std::string_view address) {
  auto scheme = url_scheme(address);
  if (!scheme) return {};
  auto rest = address.substr(scheme->size() + 1);
  if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') return {};
  if (*scheme != "http" && *scheme != "https") return fail("Only http and https addresses can reach a language model.");
  return {};
}

FetchRequest llm_request(std::string url, const LlmLimits& limits, std::chrono::milliseconds total) {
  FetchRequest r;
  r.url = std::move(url);
  r.headers = {{"Accept", "*/*"}};
  r.connect = limits.connect;
  r.total = total;
  r.max_bytes = kLlmAnswerCap;
  return r;
}

}  // namespace

Result<Engine> read_engine(const Json& value) {
  // An engine comes as the pair [url, model] or as an object with those keys. The pair must have
  // exactly two elements.
  if (value.is_array()) {
    if (value.size() != 2)
      return fail(fmt::format("invalid length {}, expected struct Engine with 2 elements", value.size()));
    Engine e;
    TRY(read_into(value[0], e.url));
    TRY(read_into(value[1], e.model));
    return e;
  }
  Engine e;
  bool url = false, model = false;
  TRY(read_fields(value, "Engine", [&](const std::string& k, const Json& x) -> Status {
    // The comma operator sets the flag and then returns the result of reading. The flags tell a
    // missing key from an empty string, which is accepted.
    if (k == "url") return url = true, read_into(x, e.url);
    if (k == "model") return model = true, read_into(x, e.model);
    return {};
  }));
  if (!url) return fail("missing field `url`");
  if (!model) return fail("missing field `model`");
  return e;
}

Result<Engine> engine_arg(const Args& args, std::string_view key) {
  auto engine = read_engine(TRY(args.any(key)));
  if (!engine) return fail(args.invalid(key, engine.error()));
  return *engine;
}

Result<std::optional<Engine>> opt_engine_arg(const Args& args, std::string_view key) {
  TRY(args.check(key, Kind::Any, true));
  const Json& raw = args.raw();
  const auto found = raw.is_object() ? raw.find(key) : raw.end();
  // A missing key and an explicit null both mean no engine. A value that is there has to be a
  // complete one, and a broken one is an error rather than no engine.
  if (found == raw.end() || found->is_null()) return std::nullopt;
  return TRY(engine_arg(args, key));
}

std::string llm_endpoint(std::string_view url, std::string_view path) {
  std::string_view base = trim_unicode_space(url);
  while (base.ends_with('/')) base.remove_suffix(1);
  if (base.ends_with("/v1")) base.remove_suffix(3);
  return fmt::format("{}/v1/{}", base, path);
}

std::string llm_error_text(const HttpFailure& failure) {
  // Once a response head has come the server is plainly reachable, so this test comes first and
  // even a later timeout reports its detail.
  if (failure.head_received) return failure.detail;
  if (failure.unreached) return "llmOffline";
  if (failure.fault == HttpFault::Timeout) return "llmTimeout";
  return failure.detail;
}

Result<std::string> llm_chat(const Engine& engine, std::string_view system, std::string_view user,
                             std::uint64_t max_tokens, const LlmLimits& limits) {
  const Json body = {
      {"max_tokens", max_tokens},
      {"messages",
       Json::array({Json{{"content", system}, {"role", "system"}}, Json{{"content", user}, {"role", "user"}}})},
      {"model", engine.model},
      {"reasoning_effort", "none"},
      {"temperature", 0.3},
  };
  auto url = llm_endpoint(engine.url, "chat/completions");
  TRY(check_scheme(url));
  auto request = llm_request(url, limits, limits.chat);
  request.method = "POST";
  request.headers.emplace_back("Content-Type", "application/json");
  // Recognised text may hold invalid UTF-8, on which a strict dump would throw; such bytes are
  // sent as U+FFFD.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);

  // Taken after the request is built and held until the function returns. Time spent waiting here
  // comes before the fetch starts.
  std::lock_guard lock(chat_lock());
  auto answer = http_fetch(request);
  if (!answer) return fail(llm_error_text(answer.error()));
  // Parsed before the status is looked at, because an error's message is in the body too. A body
  // that is not JSON therefore gives the decoding error whatever the status was.
  Json reply = Json::parse(answer->body, nullptr, false);
  if (reply.is_discarded()) return fail("error decoding response body");
  const long status = answer->head.status;
  if (status >= 200 && status <= 299) {
    // A successful reply without a text content gives an empty string, not a failure, so callers
    // have to cope with an empty answer.
    const auto pointer = "/choices/0/message/content"_json_pointer;
    if (reply.contains(pointer) && reply[pointer].is_string()) return reply[pointer].get<std::string>();
    return std::string();
  }
  std::string message;
  const auto error_message = "/error/message"_json_pointer;
  // Servers send either {"error": {"message": "..."}} or {"error": "..."}. With neither, the
  // message stays empty and the trim below removes the space left after the status, as in
  // "llmError: 404 Not Found".
  if (reply.contains(error_message)) {
    if (reply[error_message].is_string()) message = reply[error_message].get<std::string>();
  } else if (reply.is_object() && reply.contains("error") && reply["error"].is_string()) {
    message = reply["error"].get<std::string>();
  }
  return fail(std::string(trim_unicode_space(fmt::format("llmError: {} {}", status_text(status), message))));
}

Result<std::vector<std::string>> fetch_llm_models(std::string_view url, const LlmLimits& limits) {
  auto address = llm_endpoint(url, "models");
  TRY(check_scheme(address));
  auto answer = http_fetch(llm_request(address, limits, limits.list));
  if (!answer) return fail(llm_error_text(answer.error()));
  const long status = answer->head.status;
  // Unlike in a chat, the status is judged first and an error's body is not read.
  if (status < 200 || status > 299) return fail(status_text(status) + " from the server");
  Json list = Json::parse(answer->body, nullptr, false);
  if (list.is_discarded() || !list.is_object() || !list.contains("data") || !list["data"].is_array())
    return fail("llmNotOpenAI");
  std::vector<std::string> ids;
  for (const auto& item : list["data"]) {
    // One entry without a text id rejects the whole list, as a sign that the server speaks another
    // protocol.
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) return fail("llmNotOpenAI");
    auto id = item["id"].get<std::string>();
    // Embedding models cannot chat, so an id with "embed" in any letter case is left out; the
    // order of the others is kept.
    if (unicode_lower(id).find("embed") == std::string::npos) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace pln
