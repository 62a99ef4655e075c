// The music: scheme over loopback HTTP for the window's media elements, which cannot load a custom scheme:
// one server per run on 127.0.0.1 under a random path, answering exactly as the scheme does.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/scheme.hpp"
#include "net/http_server.hpp"

namespace pln {

struct MusicStream {
  std::optional<std::string> base;
  std::unique_ptr<HttpServer> server;
};

// "http://127.0.0.1:<port>/music/<token>/": a music:// URL's query after it reaches the same answer.
// The server starts at the first call.
Result<std::string> music_stream_base(MusicStream& state, std::function<SchemeResponse(const SchemeRequest&)> answer);

}  // namespace pln
