// The one client of the user's own language-model server (an OpenAI-style chat server such as LM
// Studio's): chat requests, one at a time in the whole process, and the list of its models. Failures are
// the markers the front end knows: "llmOffline" (nothing answers), "llmTimeout", "llmError: <status>
// <message>", "llmNotOpenAI", or the HTTP client's own words.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace pln {

// Which server and model a command uses; read from {"url","model"} or [url, model].
struct Engine {
  std::string url;
  std::string model;
};
Result<Engine> read_engine(const Json& value);
// The command argument `key` as an Engine; refusals are the dispatcher's argument error. The optional
// form reads an absent key or null as none.
Result<Engine> engine_arg(const Args& args, std::string_view key);
Result<std::optional<Engine>> opt_engine_arg(const Args& args, std::string_view key);

struct LlmLimits {
  std::chrono::milliseconds connect{4'000};
  std::chrono::milliseconds chat{300'000};
  std::chrono::milliseconds list{6'000};
};

inline constexpr std::uint64_t kLlmAnswerCap = 16ull << 20;

// The address of `path` ("chat/completions" or "models") on the server the user typed: trimmed, trailing
// "/" dropped, one trailing "/v1" dropped, then "/v1/" and the path.
std::string llm_endpoint(std::string_view url, std::string_view path);

// The model's answer (the first choice's message content; empty when there is none). Waits for the chat
// lock first; the time limits start after it.
Result<std::string> llm_chat(const Engine& engine, std::string_view system, std::string_view user,
                             std::uint64_t max_tokens, const LlmLimits& limits = {});
// The server's model ids in its order, embedding models left out.
Result<std::vector<std::string>> fetch_llm_models(std::string_view url, const LlmLimits& limits = {});

std::string llm_error_text(const HttpFailure& failure);

}  // namespace pln
